/*
 * Checks the messages that windows, buttons and dialogs receive, with their order and parameters,
 * and the state that follows. A typical test creates a RecordingWindow through CreateTop or
 * CreateChild, drives it with the synthetic or window_system_input helpers, and reads its log.
 * Creation and synthetic input are checked straight after the call, but posted messages and
 * repaints need a Pump first. The fixture puts timers on a manual clock, so timer and hover tests
 * advance time themselves. Modal dialogs do their checks from a message they post to themselves,
 * as DoModal returns only when its loop has ended.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/dialog.h"
#include "platform/ui/drop_files.h"
#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/testing/window_system_input.h"
#include "platform/ui/timer_clock.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test_environment.h"

using namespace platform::ui;
using orvika_test::Pump;

namespace {

// Lies above WM_APP, in the range left to applications, and apart from the WM_APP + 1 and WM_APP +
// 5 used below. Its wParam carries a heap-allocated vector that the handler takes over.
constexpr uint32_t WM_TEST_RECORD = WM_APP + 0x20;

// The raw parameters, good for comparing numbers only: the entry of a WM_TEST_RECORD keeps the
// address of a vector that the handler has already deleted.
struct Logged {
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
};

// A window that records the messages it gets.
class RecordingWindow : public Window {
public:
    // Logs before handling, so messages answered here are in the log too. Painting and showing
    // messages stay out, which lets tests rely on fixed positions and on log.back().
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_PAINT && message != WM_ERASEBKGND && message != WM_SHOWWINDOW) log.push_back({message, wParam, lParam});
        // The sender must pass a vector made with new. The content is copied before the delete, so
        // tests can read it after delivery.
        if (message == WM_TEST_RECORD) {
            auto* record = reinterpret_cast<std::vector<int>*>(wParam);
            received = *record;
            delete record;
            return 0;
        }
        // Sets the smallest size to which a border drag can shrink the window; the size loop test
        // relies on this 200 x 100. The other fields keep the values they came with.
        if (message == WM_GETMINMAXINFO) {
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {200, 100};
            return 0;
        }
        return DefWindowProc(message, wParam, lParam);
    }
    // Only sets a flag and does not delete the object, since the tests hold their windows as
    // locals or in a unique_ptr and read the flag afterwards.
    void PostNcDestroy() override { nc_destroyed = true; }

    // Counts since the last log.clear(), so a test either clears the log first or compares with an
    // earlier count.
    int Count(uint32_t message) const {
        int n = 0;
        for (const Logged& entry : log) n += entry.message == message;
        return n;
    }
    std::vector<Logged> log;
    std::vector<int> received;
    bool nc_destroyed = false;
};

// With the default rectangle, client point (50, 10) is screen point (150, 110). Callers must check
// the result before they use the window.
bool CreateTop(Window& window, Rect rect = Rect::FromSize(100, 100, 300, 200), bool layered = false) {
    CreateParams params;
    params.kind = WindowKind::TopLevel;
    params.rect = rect;
    params.layered = layered;
    return window.CreateEx(params);
}

// The rectangle is in the parent's client coordinates, and the parent is created first. The
// default id 7 is the one the destruction test looks up with GetDlgItem.
bool CreateChild(Window& window, Window& parent, Rect rect, int id = 7) {
    CreateParams params;
    params.kind = WindowKind::Child;
    params.parent = &parent;
    params.rect = rect;
    params.control_id = id;
    return window.CreateEx(params);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { UseManualTimerClock(true); }
    // Runs after the test body's local windows are gone. The real clock comes back first, then the
    // pump drains what is still queued so that it does not run into the next test.
    void TearDown() override {
        UseManualTimerClock(false);
        Pump();
    }
};

}  // namespace

TEST_F(WindowTest, CreationSendsCreateMoveAndSizeWithTheirParameters) {
    RecordingWindow window;
    ASSERT_TRUE(CreateTop(window));
    ASSERT_GE(window.log.size(), 3u);
    EXPECT_EQ(window.log[0].message, WM_CREATE);
    EXPECT_EQ(window.log[1].message, WM_MOVE);
    // The low word holds x and the high word y. The size below packs the same way: 300 x 200 gives
    // 200 * 65536 + 300 = 13107500.
    EXPECT_EQ(window.log[1].lParam, MAKELPARAM(100, 100));
    EXPECT_EQ(window.log[2].message, WM_SIZE);
    EXPECT_EQ(window.log[2].lParam, MAKELPARAM(300, 200));
    EXPECT_EQ(window.GetWindowRect(), Rect::FromSize(100, 100, 300, 200));
    window.log.clear();
    // Only the width changes, from 300 to 320, while the origin stays, so a WM_MOVE here would be
    // wrong.
    window.MoveWindow(Rect::FromSize(100, 100, 320, 200));
    Pump();
    EXPECT_EQ(window.Count(WM_SIZE), 1);  // once, although the toolkit reports it too
    EXPECT_EQ(window.Count(WM_MOVE), 0);
}

TEST_F(WindowTest, AWorkerThreadPostsARecordThatTheHandlerFrees) {
    RecordingWindow window;
    ASSERT_TRUE(CreateTop(window));
    // Taken on the UI thread before the worker starts, so the worker needs only the handle and
    // never touches the window object.
    const WindowHandle handle = window.GetSafeHwnd();
    std::atomic<bool> posted{false};
    std::thread worker([&] {
        auto* record = new std::vector<int>{1, 2, 3};
        // The result decides who owns the record: once it is accepted the handler deletes it,
        // otherwise the worker must, or it would leak.
        posted = PostMessage(handle, WM_TEST_RECORD, reinterpret_cast<WPARAM>(record), 0);
        if (!posted) delete record;
    });
    // After the join the message is certainly queued, so an empty result below shows that delivery
    // waits for the UI thread and not that the worker was late.
    worker.join();
    ASSERT_TRUE(posted);
    EXPECT_TRUE(window.received.empty());  // delivered on the UI thread only
    Pump();
    EXPECT_EQ(window.received, (std::vector<int>{1, 2, 3}));
}

TEST_F(WindowTest, MessagesToADestroyedWindowAreDropped) {
    auto window = std::make_unique<RecordingWindow>();
    ASSERT_TRUE(CreateTop(*window));
    // Kept beyond the life of the window, as the later calls must work from the handle alone.
    const WindowHandle handle = window->GetSafeHwnd();
    // Queued before the window goes: dropped at delivery.
    ASSERT_TRUE(PostMessage(handle, WM_APP + 1, 0, 0));
    // Destroyed explicitly before the object is deleted, so that the flag and the window state can
    // still be read. The queued message is pumped only after the deletion, when delivering it
    // would reach a dead object.
    window->DestroyWindow();
    EXPECT_TRUE(window->nc_destroyed);
    EXPECT_FALSE(window->IsWindow());
    window.reset();
    Pump();
    // Posted after: refused, the record stays the caller's.
    std::thread worker([&] { EXPECT_FALSE(PostMessage(handle, WM_TEST_RECORD, 0, 0)); });
    worker.join();
    // A send to a dead handle answers 0 without running any handler; the record handler would
    // dereference the null wParam.
    EXPECT_EQ(SendMessage(handle, WM_TEST_RECORD, 0, 0), 0);
    EXPECT_EQ(Window::FromHandle(handle), nullptr);
}

TEST_F(WindowTest, DestroyingAParentDestroysItsChildrenAfterIt) {
    // Both tracers write to this through a reference. It is declared before them and so outlives
    // them, including anything their destructors might still record.
    std::vector<std::pair<int, uint32_t>> order;
    struct Tracer : Window {
        Tracer(int n, std::vector<std::pair<int, uint32_t>>& o) : id(n), out(o) {}
        LRESULT WindowProc(uint32_t m, WPARAM w, LPARAM l) override {
            if (m == WM_DESTROY || m == WM_NCDESTROY) out.push_back({id, m});
            return DefWindowProc(m, w, l);
        }
        int id;
        std::vector<std::pair<int, uint32_t>>& out;
    };
    Tracer parent(1, order), child(2, order);
    ASSERT_TRUE(CreateTop(parent));
    ASSERT_TRUE(CreateChild(child, parent, Rect::FromSize(10, 10, 50, 20)));
    EXPECT_EQ(parent.GetDlgItem(7), &child);
    parent.DestroyWindow();
    EXPECT_FALSE(child.IsWindow());
    // The two phases nest: WM_DESTROY goes from parent to child, so the child still exists when
    // the parent hears of it, and WM_NCDESTROY comes back from child to parent.
    const std::vector<std::pair<int, uint32_t>> expected = {{1, WM_DESTROY}, {2, WM_DESTROY}, {2, WM_NCDESTROY}, {1, WM_NCDESTROY}};
    EXPECT_EQ(order, expected);
}

TEST_F(WindowTest, MouseInputArrivesInClientCoordinatesAndFollowsTheCapture) {
    RecordingWindow window, child;
    ASSERT_TRUE(CreateTop(window));
    ASSERT_TRUE(CreateChild(child, window, Rect::FromSize(20, 30, 50, 40)));
    synthetic::MouseDown(child, {5, 6});
    ASSERT_EQ(child.Count(WM_LBUTTONDOWN), 1);
    EXPECT_EQ(child.log.back().lParam, MAKELPARAM(5, 6));
    // Masked, because wParam may carry other key and button flags beside the left button.
    EXPECT_EQ(child.log.back().wParam & MK_LBUTTON, MK_LBUTTON);
    child.SetCapture();
    // Over the parent, yet the captured child gets it, in its own coordinates.
    synthetic::MouseMove(window, {0, 0}, true);
    EXPECT_EQ(window.Count(WM_MOUSEMOVE), 0);
    EXPECT_EQ(child.log.back().message, WM_MOUSEMOVE);
    // The child sits at (20, 30) in the parent, so the parent's origin is (-20, -30) to the child.
    // Each word keeps the low 16 bits, here 0xFFEC and 0xFFE2, which a handler must read back as
    // signed.
    EXPECT_EQ(child.log.back().lParam, MAKELPARAM(static_cast<uint32_t>(-20), static_cast<uint32_t>(-30)));
    Window::ReleaseCapture();
    EXPECT_EQ(child.Count(WM_CAPTURECHANGED), 1);
    // With the capture released, the mouse goes to the window under the pointer again, so the
    // parent gets this release.
    synthetic::MouseUp(window, {1, 1});
    EXPECT_EQ(window.Count(WM_LBUTTONUP), 1);
    synthetic::Wheel(window, {3, 3}, -120);
    ASSERT_EQ(window.log.back().message, WM_MOUSEWHEEL);
    // The delta is a signed high word; reading it unsigned would turn -120 into 65416.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(window.log.back().wParam), -120);
}

// A wheel turn over a child that does not take it climbs to the parent and on to the top-level
// window, with the same flags, delta and screen point; a window that takes it ends the climb, and
// a window's owner is not its parent.
TEST_F(WindowTest, AWheelTurnNoWindowTakesGoesUpToTheTopLevelWindow) {
    class TakingWindow : public RecordingWindow {
    public:
        // Returning 0 without the default handling is what ends the climb. The message is logged
        // here because the base class, which normally logs it, is bypassed.
        LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
            if (message == WM_MOUSEWHEEL) {
                log.push_back({message, wParam, lParam});
                return 0;
            }
            return RecordingWindow::WindowProc(message, wParam, lParam);
        }
    };
    RecordingWindow top, pane, view, owned;
    TakingWindow list;
    ASSERT_TRUE(CreateTop(top));
    ASSERT_TRUE(CreateChild(pane, top, Rect::FromSize(10, 10, 200, 150), 1));
    ASSERT_TRUE(CreateChild(view, pane, Rect::FromSize(10, 10, 100, 100), 2));
    ASSERT_TRUE(CreateChild(list, pane, Rect::FromSize(120, 10, 60, 100), 3));
    CreateParams popup;
    popup.kind = WindowKind::Popup;
    // For a popup this names the owner, not a parent that contains it, and the rectangle is given
    // in screen coordinates.
    popup.parent = &top;
    popup.rect = Rect::FromSize(500, 100, 80, 60);
    ASSERT_TRUE(owned.CreateEx(popup));
    Pump();

    // Wheel messages carry the screen point: top at 100, pane and view 10 further in each, plus
    // 50, gives (170, 170). The point stays the same at each step of the climb, with no conversion
    // to the receiver's coordinates.
    const Point overView = view.ClientToScreen(Point{50, 50});
    window_system_input::Wheel(top, overView, -120);
    for (RecordingWindow* window : {&view, &pane, &top}) {
        ASSERT_EQ(window->Count(WM_MOUSEWHEEL), 1);
        EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(window->log.back().wParam), -120);
        EXPECT_EQ(window->log.back().lParam, MAKELPARAM(overView.x, overView.y));
    }
    window_system_input::Wheel(top, list.ClientToScreen(Point{5, 5}), 120);
    EXPECT_EQ(list.Count(WM_MOUSEWHEEL), 1);
    // Still the 1 from the first turn, as the log is not cleared between turns.
    EXPECT_EQ(pane.Count(WM_MOUSEWHEEL), 1) << "taken by the list";
    window_system_input::Wheel(owned, owned.ClientToScreen(Point{5, 5}), 120);
    EXPECT_EQ(owned.Count(WM_MOUSEWHEEL), 1);
    EXPECT_EQ(top.Count(WM_MOUSEWHEEL), 1) << "an owner is not a parent";
    // The wheel delta is 0 and the 120 goes to the sideways axis, so the counts must stay where
    // they were.
    window_system_input::Wheel(top, overView, 0, 120);
    EXPECT_EQ(view.Count(WM_MOUSEWHEEL), 1) << "a turn to the side is no turn of the wheel";
    EXPECT_EQ(top.Count(WM_MOUSEWHEEL), 1);
}

TEST_F(WindowTest, HoverAndLeaveTrackingWithTheManualClock) {
    RecordingWindow window, a, b;
    ASSERT_TRUE(CreateTop(window));
    ASSERT_TRUE(CreateChild(a, window, Rect::FromSize(0, 0, 50, 50), 1));
    ASSERT_TRUE(CreateChild(b, window, Rect::FromSize(100, 0, 50, 50), 2));
    synthetic::MouseMove(a, {10, 10});
    // Asks for hover and leave together, with a hover time of 1 ms. The request is used up by its
    // messages, so a window that wants more has to ask again.
    EXPECT_TRUE(a.TrackMouseEvent(true, true, 1));
    EXPECT_EQ(a.Count(WM_MOUSEHOVER), 0);
    AdvanceManualTimerClock(1);
    EXPECT_EQ(a.Count(WM_MOUSEHOVER), 1);
    EXPECT_EQ(a.log.back().lParam, MAKELPARAM(10, 10));
    AdvanceManualTimerClock(10);
    EXPECT_EQ(a.Count(WM_MOUSEHOVER), 1);  // once per request
    synthetic::MouseMove(b, {5, 5});
    EXPECT_EQ(a.Count(WM_MOUSELEAVE), 1);
    synthetic::MouseMove(a, {5, 5});
    EXPECT_EQ(a.Count(WM_MOUSELEAVE), 1);  // tracking ended with the leave
}

TEST_F(WindowTest, TimersFireByTheManualClockUntilKilled) {
    RecordingWindow window;
    ASSERT_TRUE(CreateTop(window));
    window.SetTimer(1, 100);
    window.SetTimer(2, 30);
    AdvanceManualTimerClock(99);
    EXPECT_EQ(window.Count(WM_TIMER), 3);  // timer 2 at 30, 60, 90
    AdvanceManualTimerClock(151);          // to 250 ms: timer 1 at 100, 200; timer 2 five more
    int first = 0;
    // The timer's id arrives in wParam, which separates timer 1 from the more frequent timer 2 in
    // the same log.
    for (const Logged& entry : window.log) first += entry.message == WM_TIMER && entry.wParam == 1;
    EXPECT_EQ(first, 2);
    window.KillTimer(1);
    window.KillTimer(2);
    const int before = window.Count(WM_TIMER);
    // Live timers would fire 43 more times up to 1250 ms, 10 from timer 1 and 33 from timer 2, so
    // an unchanged count shows that both are dead.
    AdvanceManualTimerClock(1000);
    EXPECT_EQ(window.Count(WM_TIMER), before);
}

TEST_F(WindowTest, CaptionMoveLoopAndBorderSizeLoopFollowThePointer) {
    RecordingWindow window;
    ASSERT_TRUE(CreateTop(window, Rect::FromSize(100, 100, 300, 200)));
    synthetic::MouseDown(window, {50, 10});
    // Starts the move from screen point (150, 110), which is client (50, 10) of the window at
    // (100, 100). The call returns with the loop running, and the moves that follow drive it.
    // Moving the pointer to (190, 135) is a shift of (40, 25), hence the new origin (140, 125).
    window.DefWindowProc(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(150, 110));
    synthetic::MouseMove(window, {90, 35}, true);  // screen (190, 135)
    EXPECT_EQ(window.GetWindowRect(), Rect::FromSize(140, 125, 300, 200));
    synthetic::MouseUp(window, {50, 10});
    // Counted after the release, so the next move must arrive as one ordinary WM_MOUSEMOVE and
    // leave the window where it is.
    const int moves = window.Count(WM_MOUSEMOVE);
    synthetic::MouseMove(window, {60, 60});
    EXPECT_EQ(window.GetWindowRect().TopLeft(), (Point{140, 125}));  // the loop ended
    EXPECT_EQ(window.Count(WM_MOUSEMOVE), moves + 1);

    // Dragging the bottom-right corner inwards stops at the minimum tracking size.
    synthetic::MouseDown(window, {299, 199});
    // The window is now at (140, 125), so client (299, 199) is screen (439, 324). Dragging to its
    // origin would leave about 1 x 1; the limit from WM_GETMINMAXINFO holds it at 200 x 100 with
    // the top-left corner fixed.
    window.DefWindowProc(WM_NCLBUTTONDOWN, HTBOTTOMRIGHT, MAKELPARAM(439, 324));
    synthetic::MouseMove(window, {0, 0}, true);
    EXPECT_EQ(window.GetWindowRect(), Rect::FromSize(140, 125, 200, 100));
    synthetic::MouseUp(window, {0, 0});
}

TEST_F(WindowTest, ButtonClicksOnlyWhenReleasedOverItself) {
    RecordingWindow parent;
    ASSERT_TRUE(CreateTop(parent));
    Button button;
    ASSERT_TRUE(button.Create("OK", Rect::FromSize(10, 10, 60, 20), &parent, 42));
    synthetic::Click(button, {5, 5});
    ASSERT_EQ(parent.Count(WM_COMMAND), 1);
    // The low word is the control id and the high word the notification code, so one parent
    // handler can tell several controls apart.
    EXPECT_EQ(parent.log.back().wParam, MAKEWPARAM(42, BN_CLICKED));
    EXPECT_EQ(static_cast<WindowHandle>(parent.log.back().lParam), button.GetSafeHwnd());
    synthetic::MouseDown(button, {5, 5});
    synthetic::MouseUp(button, {100, 100});  // released elsewhere: no click
    EXPECT_EQ(parent.Count(WM_COMMAND), 1);
    button.EnableWindow(false);
    synthetic::Click(button, {5, 5});
    EXPECT_EQ(parent.Count(WM_COMMAND), 1);
}

// A dialog that runs `step` once inside its own modal loop.
class SteppingDialog : public Dialog {
public:
    SteppingDialog(Window* owner, std::function<void(SteppingDialog&)> step) : Dialog(owner), step_(std::move(step)) {}
    bool OnInitDialog() override {
        // Posted and not called directly, because the dialog is still being set up here. The
        // message waits until the loop of DoModal delivers it.
        PostMessage(kStep, 0, 0);
        return true;
    }
    LRESULT WindowProc(uint32_t m, WPARAM w, LPARAM l) override {
        // Everything else must reach Dialog, whose default handling turns Escape and IDCANCEL into
        // the end of the loop.
        if (m != kStep) return Dialog::WindowProc(m, w, l);
        step_(*this);
        return 0;
    }

private:
    static constexpr uint32_t kStep = WM_APP + 5;
    std::function<void(SteppingDialog&)> step_;
};

TEST_F(WindowTest, ModalDialogDisablesItsOwnerAndReturnsTheEndValue) {
    RecordingWindow owner;
    ASSERT_TRUE(CreateTop(owner));
    // Starts as true so that the check below also fails if the step never runs.
    bool ownerEnabledInside = true;
    SteppingDialog dialog(&owner, [&](SteppingDialog& self) {
        ownerEnabledInside = owner.IsWindowEnabled();
        synthetic::KeyPress(self, VK_ESCAPE);  // ends through the default IDCANCEL
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_FALSE(dialog.IsWindow());
}

// A window manager's close while a modal dialog runs: the dialog's close is its Cancel (a run's
// dialog whose Escape does nothing keeps running); the close of the owner it blocks, which the
// toolkit would drop, reaches the owner as WM_CLOSE.
TEST_F(WindowTest, AWindowManagersCloseReachesTheDialogsCancelAndTheBlockedOwner) {
    namespace wsi = window_system_input;
    struct Owner : RecordingWindow {
        LRESULT WindowProc(uint32_t m, WPARAM w, LPARAM l) override {
            if (m == WM_CLOSE) {
                ++closes;
                // The default handling is skipped so that the owner survives for the second round.
                // This WM_CLOSE does not appear in the log either; only the counter shows it.
                return 0;  // the owner decides: it stays
            }
            return RecordingWindow::WindowProc(m, w, l);
        }
        int closes = 0;
    };
    Owner owner;
    ASSERT_TRUE(CreateTop(owner));
    struct Running : SteppingDialog {
        using SteppingDialog::SteppingDialog;
        LRESULT WindowProc(uint32_t m, WPARAM w, LPARAM l) override {
            if (m == WM_COMMAND && LOWORD(w) == IDCANCEL) {
                ++cancels;
                // Swallowing the command keeps the loop running. Otherwise it goes on to Dialog,
                // which ends with IDCANCEL.
                if (ignore_cancel) return 0;
            }
            return SteppingDialog::WindowProc(m, w, l);
        }
        bool ignore_cancel = true;
        int cancels = 0;
    };
    for (const bool ignoreCancel : {true, false}) {
        SCOPED_TRACE(ignoreCancel ? "Escape does nothing" : "Escape ends the dialog");
        const int closesBefore = owner.closes;
        // Both requests are made inside the loop, while the owner is disabled. When Cancel is
        // ignored, DoModal would never return without the EndDialog(7).
        Running dialog(&owner, [&](SteppingDialog& self) {
            wsi::CloseRequest(self);
            wsi::CloseRequest(owner);
            if (ignoreCancel) self.EndDialog(7);  // still running after the close: ended here
        });
        // Must be set before DoModal, as the member starts as true and the step runs within that
        // call.
        dialog.ignore_cancel = ignoreCancel;
        const intptr_t answer = dialog.DoModal();
        EXPECT_EQ(dialog.cancels, 1);
        EXPECT_EQ(answer, ignoreCancel ? 7 : IDCANCEL);
        // The owner's close came although the dialog blocked the owner.
        EXPECT_EQ(owner.closes, closesBefore + 1);
        EXPECT_TRUE(owner.IsWindow());
    }
}

// A control shows a new text at once (a progress dialog's Cancel becoming Close at 100 %), not
// only when the pointer next passes over it.
TEST_F(WindowTest, ANewTextRepaintsAControl) {
    RecordingWindow parent;
    ASSERT_TRUE(CreateTop(parent));
    struct Counting : Button {
        // Draws nothing and only counts, so each repaint of the button shows up as a number.
        void DrawItem(const DrawItemInfo&) override { ++paints; }
        int paints = 0;
    };
    Counting button;
    ASSERT_TRUE(button.Create("Cancel", Rect::FromSize(10, 10, 60, 20), &parent, 42));
    // Lets the first paint finish, so that later paints can be put down to the new text. The check
    // asks for more paints and not for exactly one, since the toolkit may paint more than once.
    Pump();
    int before = button.paints;
    button.SetWindowText("Close");
    Pump();
    EXPECT_GT(button.paints, before);
    before = button.paints;
    button.SetWindowText("Close");
    Pump();
    EXPECT_EQ(button.paints, before) << "the same text again repaints nothing";
}

// A child that paints all of its client itself (a video view) repaints alone: a new picture in it
// paints nothing of its parent beneath, where a child that leaves its background to the parent
// has the parent painted under it.
TEST_F(WindowTest, AnOpaquePaintingChildRepaintsWithoutItsParent) {
    struct Painted : RecordingWindow {
        LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
            // Counted here because RecordingWindow leaves WM_PAINT out of its log.
            if (message == WM_PAINT) ++paints;
            return RecordingWindow::WindowProc(message, wParam, lParam);
        }
        int paints = 0;
    };
    Painted parent, opaque, seeThrough;
    ASSERT_TRUE(CreateTop(parent));
    ASSERT_TRUE(CreateChild(opaque, parent, Rect::FromSize(10, 10, 120, 80), 1));
    ASSERT_TRUE(CreateChild(seeThrough, parent, Rect::FromSize(150, 10, 120, 80), 2));
    opaque.SetOpaquePaint(true);
    parent.ShowWindow(true);
    // The first paint of all three windows must be over before the counts are taken, or it would
    // be mistaken for the effect of Invalidate.
    Pump();
    for (const bool isOpaque : {true, false}) {
        SCOPED_TRACE(isOpaque ? "opaque child" : "child that shows its parent");
        Painted& child = isOpaque ? opaque : seeThrough;
        const int parentBefore = parent.paints, childBefore = child.paints;
        child.Invalidate(false);
        Pump();
        EXPECT_GT(child.paints, childBefore);
        if (isOpaque) EXPECT_EQ(parent.paints, parentBefore);
        else EXPECT_GT(parent.paints, parentBefore);
    }
}

// A window holding the mouse (a press not released yet) when a modal dialog starts would take the
// dialog's clicks too, and nothing could end the dialog: a modal loop releases the capture.
TEST_F(WindowTest, AModalLoopReleasesTheMouseCapture) {
    RecordingWindow owner;
    ASSERT_TRUE(CreateTop(owner));
    struct Clicked : Dialog {
        using Dialog::Dialog;
        bool OnInitDialog() override {
            ok.Create("OK", Rect::FromSize(5, 5, 40, 20), this, IDOK);
            // The click waits for the modal loop, because the capture is released by that loop and
            // not by creating the dialog.
            PostMessage(WM_APP + 5, 0, 0);
            return true;
        }
        LRESULT WindowProc(uint32_t m, WPARAM w, LPARAM l) override {
            if (m == WM_APP + 5) {
                // Read before the click, since pressing the button may itself change the capture.
                capture_inside = Window::GetCapture();
                synthetic::Click(ok, {5, 5});
                if (!clicked) EndDialog(-5);  // the click went elsewhere: end the loop anyway
                return 0;
            }
            // Notes the click and still passes it on, so that Dialog ends the loop with IDOK. The
            // flag is set before Click returns, which the check after the click depends on.
            if (m == WM_COMMAND && LOWORD(w) == IDOK) clicked = true;
            return Dialog::WindowProc(m, w, l);
        }
        Button ok;
        Window* capture_inside = nullptr;
        bool clicked = false;
    };
    owner.SetCapture();
    Clicked dialog(&owner);
    EXPECT_EQ(dialog.DoModal(), IDOK) << "the dialog's own button ended it";
    EXPECT_EQ(dialog.capture_inside, nullptr);
    EXPECT_GE(owner.Count(WM_CAPTURECHANGED), 1) << "the holder learns that it lost the mouse";
}

TEST_F(WindowTest, LayeredSurfaceIsShownWithClampedPremultipliedAlpha) {
    Window window;
    ASSERT_TRUE(CreateTop(window, Rect::FromSize(0, 0, 10, 10), true));
    Bitmap surface;
    ASSERT_TRUE(surface.Create(4, 2, 32));
    // In premultiplied pixels no colour may exceed its alpha. Here 0xFF is above alpha 0 and is
    // clamped to 0, while 0x40 under alpha 0x80 and the opaque pixel come back unchanged.
    surface.SetPixel(0, 0, {0xFF, 0x00, 0xFF, 0x00});  // key colour at alpha 0
    surface.SetPixel(1, 0, {0x40, 0x40, 0x40, 0x80});
    surface.SetPixel(2, 0, {0x10, 0x20, 0x30, 0xFF});
    ASSERT_TRUE(window.UpdateLayeredWindow(surface, {30, 40}));
    // The window takes the size of the surface as well as the new position, so the 10 x 10 it was
    // created with is gone.
    EXPECT_EQ(window.GetWindowRect(), Rect::FromSize(30, 40, 4, 2));
    const Bitmap shot = window.Snapshot();
    ASSERT_EQ(shot.Width(), 4);
    EXPECT_EQ(shot.GetPixel(0, 0), (Bgra{0, 0, 0, 0}));
    EXPECT_EQ(shot.GetPixel(1, 0), (Bgra{0x40, 0x40, 0x40, 0x80}));
    EXPECT_EQ(shot.GetPixel(2, 0), (Bgra{0x10, 0x20, 0x30, 0xFF}));
}

TEST(DropFilesTest, RecordsPathsAndPoint) {
    const HDROP drop = MakeDrop({"/tmp/a.mp4", "/tmp/b.mp4"}, {3, 4});
    EXPECT_EQ(DragQueryFileCount(drop), 2u);
    EXPECT_EQ(DragQueryFile(drop, 1), "/tmp/b.mp4");
    // Indexes start at 0, so 2 is one past the last path; it gives an empty string and not an
    // error.
    EXPECT_EQ(DragQueryFile(drop, 2), "");
    EXPECT_EQ(DragQueryPoint(drop), (Point{3, 4}));
    DragFinish(drop);
    // The null handle counts as a drop without files.
    EXPECT_EQ(DragQueryFileCount(0), 0u);
}

// A child is visible only if its own flag is set and its parent is shown. Showing the parent must
// not set the flag of a child that was created hidden or hidden later.
TEST_F(WindowTest, ChildrenKeepTheirOwnVisibilityWhileTheParentIsHidden) {
    CreateParams params;
    params.kind = WindowKind::TopLevel;
    params.rect = Rect::FromSize(100, 100, 300, 200);
    params.visible = false;
    RecordingWindow parent;
    ASSERT_TRUE(parent.CreateEx(params));
    const auto child = [&](RecordingWindow& window, int x, bool visible) {
        CreateParams p;
        p.kind = WindowKind::Child;
        p.parent = &parent;
        p.rect = Rect::FromSize(x, 0, 20, 20);
        p.visible = visible;
        return window.CreateEx(p);
    };
    RecordingWindow made_hidden, hidden_later, shown;
    ASSERT_TRUE(child(made_hidden, 0, false));
    ASSERT_TRUE(child(hidden_later, 20, true));
    hidden_later.ShowWindow(false);  // while the parent is still hidden
    ASSERT_TRUE(child(shown, 40, true));
    EXPECT_FALSE(shown.IsWindowVisible());  // its parent is not shown yet
    parent.ShowWindow(true);
    Pump();
    EXPECT_FALSE(made_hidden.IsWindowVisible());
    EXPECT_FALSE(hidden_later.IsWindowVisible());
    EXPECT_TRUE(shown.IsWindowVisible());
    made_hidden.ShowWindow(true);
    EXPECT_TRUE(made_hidden.IsWindowVisible());
}

TEST_F(WindowTest, TypedTextArrivesAsCharactersAfterTheKeyDown) {
    RecordingWindow window;
    ASSERT_TRUE(CreateTop(window));
    window.ShowWindow(true);
    window.log.clear();
    // Six bytes of UTF-8 that must arrive as three characters: C3 A9 becomes 0xE9 and E6 97 A5
    // becomes 0x65E5. One WM_CHAR per byte would give six entries.
    synthetic::TypeText(window, "a\xC3\xA9\xE6\x97\xA5");  // a, e acute, a CJK character
    synthetic::KeyPress(window, 'B');
    std::vector<WPARAM> chars;
    for (const Logged& entry : window.log)
        if (entry.message == WM_CHAR) chars.push_back(entry.wParam);
    // Key presses carry no text of their own in the synthetic 'B'; typed text does.
    EXPECT_EQ(chars, (std::vector<WPARAM>{'a', 0xE9, 0x65E5}));
    // Control keys give no characters.
    window.log.clear();
    synthetic::KeyPress(window, VK_DELETE);
    EXPECT_EQ(window.Count(WM_CHAR), 0);
    EXPECT_EQ(window.Count(WM_KEYDOWN), 1);
}

TEST_F(WindowTest, AKeyPressThatDestroysItsWindowEndsThere) {
    struct ClosingOnKey : RecordingWindow {
        LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
            if (message == WM_KEYDOWN || message == WM_CHAR) {
                // Destroys the window from inside its own message. The object is a local and lives
                // on, but whatever would follow, such as the character after a key down or the "b"
                // of "ab", must find no window.
                DestroyWindow();
                return 0;
            }
            return RecordingWindow::WindowProc(message, wParam, lParam);
        }
    };
    ClosingOnKey by_key, by_text;
    ASSERT_TRUE(CreateTop(by_key));
    ASSERT_TRUE(CreateTop(by_text));
    synthetic::KeyPress(by_key, VK_DELETE);
    synthetic::TypeText(by_text, "ab");
    EXPECT_FALSE(by_key.IsWindow());
    EXPECT_FALSE(by_text.IsWindow());
}

TEST_F(WindowTest, APictureShapesTheWindowByItsAlpha) {
    RecordingWindow window;
    ASSERT_TRUE(CreateTop(window, Rect::FromSize(50, 50, 40, 30)));
    Bitmap shape;
    ASSERT_TRUE(shape.Create(40, 30, 32));
    // Opaque except a transparent 10 x 10 top-left corner; one faint pixel stays inside.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // Rows are stepped by the pitch, which may be larger than width * 4, and each pixel
            // takes 4 bytes with the alpha last.
            uint8_t* pixel = shape.Bits() + y * shape.Pitch() + x * 4;
            const uint8_t alpha = (x < 10 && y < 10) ? 0 : 255;
            pixel[0] = pixel[1] = pixel[2] = pixel[3] = alpha;
        }
    // Byte 3 of pixel (5, 5) is its alpha. The value 1 of 255 shows that the shape includes a
    // pixel with the faintest alpha and leaves out only alpha 0.
    shape.Bits()[5 * shape.Pitch() + 5 * 4 + 3] = 1;
    window.SetShapeFromAlpha(shape);
    EXPECT_FALSE(window.IsInsideShape({2, 2}));
    EXPECT_TRUE(window.IsInsideShape({5, 5}));
    EXPECT_TRUE(window.IsInsideShape({20, 20}));
    EXPECT_TRUE(window.IsInsideShape({10, 0}));
    // Presses in the transparent corner are not the window's.
    window.ShowWindow(true);
    window.log.clear();
    synthetic::Click(window, {2, 2});
    EXPECT_EQ(window.Count(WM_LBUTTONDOWN), 0);
    synthetic::Click(window, {20, 20});
    EXPECT_EQ(window.Count(WM_LBUTTONDOWN), 1);
    // An empty bitmap removes the shape, so the former corner belongs to the window again; the
    // window's own 40 x 30 bounds still apply.
    window.SetShapeFromAlpha(Bitmap());
    EXPECT_TRUE(window.IsInsideShape({2, 2}));
    EXPECT_FALSE(window.IsInsideShape({45, 2}));  // outside the window
}

TEST_F(WindowTest, TopLevelWindowsLearnOfActivation) {
    RecordingWindow first, second;
    ASSERT_TRUE(CreateTop(first));
    ASSERT_TRUE(CreateTop(second, Rect::FromSize(400, 100, 100, 100)));
    first.BringToTop();
    Pump();
    // Cleared once the first window's activation has settled, so its log holds only what the
    // second window's activation causes.
    first.log.clear();
    second.BringToTop();
    Pump();
    std::vector<WPARAM> first_states, second_states;
    for (const Logged& entry : first.log)
        if (entry.message == WM_ACTIVATE) first_states.push_back(entry.wParam);
    for (const Logged& entry : second.log)
        if (entry.message == WM_ACTIVATE) second_states.push_back(entry.wParam);
    EXPECT_EQ(first_states, std::vector<WPARAM>{WA_INACTIVE});
    ASSERT_FALSE(second_states.empty());
    // Only the last state is checked, because this log was not cleared and may still hold
    // activations from creation.
    EXPECT_EQ(second_states.back(), WA_ACTIVE);
}
