/*
 * Checks a window that covers the main window and keeps the mouse from it. Both sides count the
 * mouse messages they get, so a test can see that input reached the blocker and not the window
 * below. A blocker is made with new and deletes itself when its window is destroyed, directly or
 * along with the main window; if Create fails, the caller still has to delete it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/testing/synthetic_input.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/mouse_block_window.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;
using platform::ui::Bgra;
using platform::ui::CreateParams;
using platform::ui::Window;
using platform::ui::WindowKind;

namespace {

class MainWindow : public Window {
public:
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        // Relies on the mouse messages being numbered in a row, from the move over the buttons to
        // the wheel.
        if (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL) mouse.push_back(message);
        return DefWindowProc(message, wParam, lParam);
    }
    std::vector<uint32_t> mouse;
};

// A blocker that tells when it is deleted, and what it received.
class ProbeBlocker : public CMouseBlockWindow {
public:
    explicit ProbeBlocker(bool* deleted) : deleted_(deleted) {}
    // The object cannot be asked once it is gone, so it reports through a pointer; the flag has to
    // outlive it.
    ~ProbeBlocker() override { *deleted_ = true; }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        // Counted before the base class sees the message, so swallowed ones are included.
        if (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL) ++received;
        return CMouseBlockWindow::WindowProc(message, wParam, lParam);
    }
    int received = 0;

private:
    bool* deleted_;
};

class MouseBlockWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(80, 60, 500, 400);
        ASSERT_TRUE(main_.CreateEx(params));
    }
    void TearDown() override {
        main_.DestroyWindow();
        Pump();
    }
    MainWindow main_;
};

}  // namespace

TEST_F(MouseBlockWindowTest, CoversTheMainWindowAndSwallowsItsMouse) {
    bool deleted = false;
    auto* blocker = new ProbeBlocker(&deleted);
    ASSERT_TRUE(blocker->Create(&main_));
    EXPECT_TRUE(blocker->IsWindowVisible());
    EXPECT_EQ(blocker->GetWindowRect(), main_.GetWindowRect());
    EXPECT_EQ(blocker->GetParent(), &main_);

    synthetic::MouseMove(*blocker, {10, 10});
    synthetic::Click(*blocker, {250, 200});
    synthetic::MouseDown(*blocker, {250, 200}, synthetic::Button::Right);
    synthetic::MouseUp(*blocker, {250, 200}, synthetic::Button::Right);
    // The last pixel of the 500 x 400 window, so the cover has to reach the far corner.
    synthetic::DoubleClick(*blocker, {499, 399});
    synthetic::Wheel(*blocker, {100, 100}, 120);
    Pump();
    // One move, two for the click, two for the right button and one for the wheel make six; the
    // double click adds at least one.
    EXPECT_GE(blocker->received, 7);
    EXPECT_TRUE(main_.mouse.empty());
    EXPECT_EQ(blocker->Snapshot().GetPixel(250, 200), (Bgra{0, 0, 0, 0xFF}));  // painted black

    // Ending it deletes the object; the main window gets its mouse back.
    blocker->DestroyWindow();
    // From here on the blocker pointer is dangling and must not be used.
    EXPECT_TRUE(deleted);
    synthetic::Click(main_, {250, 200});
    EXPECT_FALSE(main_.mouse.empty());
}

TEST_F(MouseBlockWindowTest, GoesWithTheMainWindow) {
    bool deleted = false;
    auto* blocker = new ProbeBlocker(&deleted);
    ASSERT_TRUE(blocker->Create(&main_));
    main_.DestroyWindow();
    EXPECT_TRUE(deleted);

    // Without a main window there is nothing to cover.
    bool unused = false;
    auto* orphan = new ProbeBlocker(&unused);
    // The main window was destroyed above, so Create has to fail.
    EXPECT_FALSE(orphan->Create(&main_));
    delete orphan;  // never had a window: its creator frees it
    EXPECT_TRUE(unused);
}
