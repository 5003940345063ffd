// Maximising a window on a plain X server, where no window manager answers the request: a
// double-click on a caption, as the main window's, fills the work area, and a second one puts the
// window back on its rectangle. What the X server shows is checked, not only what the toolkit
// believes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/ui/screen.h"
#include "platform/ui/testing/window_system_input.h"
#include "platform/ui/ui_application.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/x11/x_server_environment.h"

using namespace platform::ui;
using namespace std::chrono_literals;

namespace {

constexpr COLORREF kColour = RGB(0x30, 0x90, 0xD0);

// A borderless top-level window whose top 30 pixels are its caption: a double-click there
// maximises it or restores it, as the program's main window does.
class CaptionWindow : public Window {
public:
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_LBUTTONDBLCLK && GET_Y_LPARAM(lParam) < 30) {
            PostMessage(WM_SYSCOMMAND, IsMaximized() ? SC_RESTORE : SC_MAXIMIZE);
            return 0;
        }
        if (message == WM_SIZE) last_size_state = wParam;
        return DefWindowProc(message, wParam, lParam);
    }
    WPARAM last_size_state = SIZE_RESTORED;
};

// Whether the screen shows the window's colour at a screen point.
bool ShowsWindowAt(Point at) {
    const Bitmap shown = GrabScreen(Rect::FromSize(at.x, at.y, 1, 1));
    if (shown.IsNull()) return false;
    const auto p = shown.GetPixel(0, 0);
    return p.r == GetRValue(kColour) && p.g == GetGValue(kColour) && p.b == GetBValue(kColour);
}

}  // namespace

TEST(MaximiseWithoutAWindowManager, ACaptionDoubleClickFillsTheWorkAreaAndASecondOneRestoresTheRectangle) {
    if (!orvika_test::XServer()) GTEST_SKIP() << "no X server: Xvfb is not installed or did not start";
    CaptionWindow window;
    CreateParams params;
    params.kind = WindowKind::TopLevel;
    params.rect = Rect::FromSize(130, 90, 640, 480);
    window.SetBackgroundColor(kColour);
    ASSERT_TRUE(window.CreateEx(params));
    const Rect before = window.GetWindowRect();
    ASSERT_TRUE(orvika_test::PumpUntil([&] { return ShowsWindowAt(Point{before.left + 5, before.top + 5}); })) << "the window is on screen";
    const Rect work = GetWorkArea(Point{before.left + 10, before.top + 10});
    ASSERT_GT(work.Width(), before.Width());

    window_system_input::DoubleClick(window, Point{before.left + 100, before.top + 10});
    EXPECT_TRUE(orvika_test::PumpUntil([&] { return window.GetWindowRect() == work; })) << "the window takes the work area";
    EXPECT_TRUE(window.IsMaximized());
    EXPECT_EQ(window.last_size_state, static_cast<WPARAM>(SIZE_MAXIMIZED));
    EXPECT_TRUE(orvika_test::PumpUntil([&] {
        return ShowsWindowAt(Point{work.left + 2, work.top + 2}) && ShowsWindowAt(Point{work.right - 3, work.bottom - 3});
    })) << "the screen shows it from corner to corner";

    window_system_input::DoubleClick(window, Point{work.left + 100, work.top + 10});
    EXPECT_TRUE(orvika_test::PumpUntil([&] { return window.GetWindowRect() == before; })) << "back on its rectangle";
    EXPECT_FALSE(window.IsMaximized());
    EXPECT_EQ(window.last_size_state, static_cast<WPARAM>(SIZE_RESTORED));
    EXPECT_TRUE(orvika_test::PumpUntil([&] { return !ShowsWindowAt(Point{work.right - 3, work.bottom - 3}); })) << "the screen shows it small again";
    window.DestroyWindow();
}
