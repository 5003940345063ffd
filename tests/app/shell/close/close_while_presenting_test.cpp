// The program's pages close while the render thread presents into the view of the page that shows
// it, as at the main window's close (hidden, every page closed, then destroyed with its pages):
// nothing is drawn into a page's view once it has gone.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "app/camera/page/wifi_ctrl_wnd.h"
#include "app/render/render_thread.h"
#include "app/render/window/presented_view_wnd.h"
#include "app/shell/tab_wnd.h"
#include "app/stitch/stitch_wnd.h"
#include "platform/ui/window.h"
#include "tests/app/render/running_render_thread.h"
#include "tests/app/shell/window/shell_test_support.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace {

using render_test::DrawingLoop;
using render_test::RunningRenderThread;

struct OwnerPage {
    const char* name;
    int tab;
    std::function<CPresentedViewWnd&(CTabWnd&)> view;  // the view the page gives the renderer
};

TEST(CloseWhilePresentingTest, NoPageViewIsDrawnIntoOnceThePagesHaveGone) {
    const OwnerPage pages[] = {
        {"Wi-Fi Control", 1, [](CTabWnd& strip) -> CPresentedViewWnd& {
             return static_cast<CWiFiCtrlWnd*>(strip.GetPage(1))->GetLiveView();
         }},
        {"STITCH", 2, [](CTabWnd& strip) -> CPresentedViewWnd& {
             return static_cast<CStitchWnd*>(strip.GetPage(2))->View(0);
         }},
    };
    for (const OwnerPage& page : pages) {
        SCOPED_TRACE(page.name);
        RunningRenderThread render;
        ASSERT_TRUE(render.Started());
        platform::ui::Window frame;
        CTabWnd strip;
        ASSERT_TRUE(shell_test::OpenTabStrip(frame, strip, 100, 100));
        strip.Select(page.tab);  // the page gives its view to the renderer
        orvika_test::Pump();
        const CPresentedViewWnd& view = page.view(strip);
        DrawingLoop drawing;
        ASSERT_TRUE(shell_test::PumpUntil([&] { return view.Presents() >= 3; }, std::chrono::seconds(60)));

        frame.ShowWindow(false);
        EXPECT_TRUE(strip.CloseAll());
        frame.DestroyWindow();
        // Pictures asked for after the pages went reach none of their views: the renderer let go
        // of the view and of its device.
        EXPECT_TRUE(render_test::DrawsIntoNoWindow(drawing, 20));
        orvika_test::Pump();
    }
}

}  // namespace
