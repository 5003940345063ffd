// Minimising a window on a plain X server, where no window manager could iconify it: the window
// stays on screen as it was, and its pages stay drawn. The toolkit would otherwise take it for
// iconified and hide its child windows, and a page that hides its own content when hidden (as
// the program's Playback page does) would leave only its background. What the X server shows is
// checked, not only what the toolkit believes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/ui/screen.h"
#include "platform/ui/ui_application.h"
#include "platform/ui/window.h"
#include "platform/ui/window_manager.h"
#include "tests/platform/ui/x11/x_server_environment.h"

using namespace platform::ui;
using namespace std::chrono_literals;

namespace {

constexpr COLORREF kFrame = RGB(0x18, 0x18, 0x18);
constexpr COLORREF kPage = RGB(0x5B, 0x5B, 0x5B);
constexpr COLORREF kContent = RGB(0x30, 0x90, 0xD0);

bool ShowsColourAt(Point at, COLORREF colour) {
    const Bitmap shown = GrabScreen(Rect::FromSize(at.x, at.y, 1, 1));
    if (shown.IsNull()) return false;
    const auto p = shown.GetPixel(0, 0);
    return p.r == GetRValue(colour) && p.g == GetGValue(colour) && p.b == GetBValue(colour);
}

// Counts its paints.
class ContentWindow : public Window {
public:
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_PAINT) ++paints;
        return DefWindowProc(message, wParam, lParam);
    }
    int paints = 0;
};

// A page that hides its content while it is hidden, and shows it again when shown.
class PageWindow : public Window {
public:
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_SHOWWINDOW) {
            if (!wParam) ++hidden;
            if (content.IsWindow()) content.ShowWindow(wParam != 0);
        }
        return DefWindowProc(message, wParam, lParam);
    }
    ContentWindow content;
    int hidden = 0;
};

class FrameWindow : public Window {
public:
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_SYSCOMMAND) ++syscommands;
        return DefWindowProc(message, wParam, lParam);
    }
    int syscommands = 0;
};

}  // namespace

TEST(MinimiseWithoutAWindowManager, TheWindowAndItsPagesStayDrawn) {
    if (!orvika_test::XServer()) GTEST_SKIP() << "no X server: Xvfb is not installed or did not start";
    ASSERT_FALSE(IsWindowManagerRunning());
    FrameWindow frame;
    frame.SetBackgroundColor(kFrame);
    CreateParams params;
    params.kind = WindowKind::TopLevel;
    params.rect = Rect::FromSize(130, 90, 640, 480);
    ASSERT_TRUE(frame.CreateEx(params));
    PageWindow page;
    page.SetBackgroundColor(kPage);
    CreateParams page_params;
    page_params.parent = &frame;
    page_params.rect = Rect::FromSize(5, 40, 630, 435);
    ASSERT_TRUE(page.CreateEx(page_params));
    page.content.SetBackgroundColor(kContent);
    CreateParams content_params;
    content_params.parent = &page;
    content_params.rect = Rect::FromSize(20, 20, 400, 300);
    ASSERT_TRUE(page.content.CreateEx(content_params));
    const Point inside_content{130 + 5 + 20 + 50, 90 + 40 + 20 + 50};
    ASSERT_TRUE(orvika_test::PumpUntil([&] { return ShowsColourAt(inside_content, kContent); })) << "the content is on screen";

    // The minimise button's command.
    frame.PostMessage(WM_SYSCOMMAND, SC_MINIMIZE);
    ASSERT_TRUE(orvika_test::PumpUntil([&] { return frame.syscommands == 1; }));
    const int paints_before = page.content.paints;
    page.content.Invalidate(true);
    EXPECT_TRUE(orvika_test::PumpUntil([&] { return page.content.paints > paints_before; })) << "the content is no longer drawn";
    EXPECT_TRUE(orvika_test::PumpUntil([&] { return ShowsColourAt(inside_content, kContent); })) << "the screen lost the content";
    EXPECT_EQ(page.hidden, 0) << "the page was told it is hidden";
    EXPECT_TRUE(frame.IsWindowVisible());
    frame.DestroyWindow();
}
