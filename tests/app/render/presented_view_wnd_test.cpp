// A view the render thread presents into takes itself back from the render thread before it goes,
// however it goes and while pictures keep coming, and leaves another view's claim alone.
#include "app/render/window/presented_view_wnd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/render/render_thread.h"
#include "platform/ui/window.h"
#include "tests/app/render/lazy_ui_application.h"
#include "tests/app/render/running_render_thread.h"

namespace {

using render_test::DrawingLoop;
using render_test::RunningRenderThread;

class TestView : public CPresentedViewWnd {
public:
    TestView() : CPresentedViewWnd(MouseForwarding::None) {}
};

// Waits until the view has been presented into `more` further times; false after 60 s.
bool WaitForPresents(const CPresentedViewWnd& view, int more) {
    const int target = view.Presents() + more;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (view.Presents() < target) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(PresentedViewWndTest, AViewGoesWhileTheRenderThreadPresentsIntoIt) {
    render_test::LazyUiApplication::Ensure();
    RunningRenderThread render;
    ASSERT_TRUE(render.Started());
    platform::ui::Window frame;
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::TopLevel;
    params.rect = {0, 0, 400, 300};
    ASSERT_TRUE(frame.CreateEx(params));

    // Its owner destroys the window first and then the object, or the object goes with its window.
    for (const bool windowFirst : {true, false}) {
        SCOPED_TRACE(windowFirst ? "window, then object" : "object with its window");
        auto earlier = std::make_unique<TestView>();
        auto shown = std::make_unique<TestView>();
        ASSERT_TRUE(earlier->Create({0, 0, 160, 120}, &frame, 1));
        ASSERT_TRUE(shown->Create({200, 0, 160, 120}, &frame, 2));
        CRenderThread::SetWindow(earlier.get(), nullptr, nullptr);
        CRenderThread::SetWindow(shown.get(), nullptr, nullptr);
        DrawingLoop drawing;
        ASSERT_TRUE(WaitForPresents(*shown, 3));

        // A view that showed the picture before goes: the one that shows it now keeps it.
        if (windowFirst) earlier->DestroyWindow();
        earlier.reset();
        EXPECT_TRUE(WaitForPresents(*shown, 3));

        if (windowFirst) shown->DestroyWindow();
        shown.reset();
        // Pictures still asked for reach no view: the renderer let go of the window and its device.
        EXPECT_TRUE(render_test::DrawsIntoNoWindow(drawing, 10));
        render_test::Pump();
    }
}

}  // namespace
