/*
 * Runs real dialogs and checks how they end, where they are placed and how they are dragged.
 * DoModal does not return until the dialog ends, so each test dialog posts itself a message while
 * it initializes; the modal loop then delivers it and runs the test's step on the live dialog. The
 * step sends synthetic input or reads the window's rectangle, and the test checks the result after
 * DoModal returns. A step must therefore bring about the end of its dialog.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/screen.h"
#include "platform/ui/testing/synthetic_input.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/base_dlg.h"
#include "ui/bmp_button.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;

namespace {

// WM_APP starts the range for an application's private messages, so this number does not collide
// with system messages.
constexpr uint32_t WM_TEST_STEP = WM_APP + 0x30;

// A dialog that runs a scripted step once it is up, then ends with a result.
class ScriptedDlg : public CBaseDlg {
public:
    using CBaseDlg::CBaseDlg;
    // Set before DoModal. Steps capture the test's locals by reference, which works because
    // DoModal returns before those locals go out of scope.
    std::function<void(ScriptedDlg&)> step;

    bool OnInitDialog() override {
        MoveWindow(Rect::FromSize(200, 150, 300, 120));
        // Posted rather than sent, so the step runs after OnInitDialog has returned and the base
        // has finished bringing the dialog up.
        PostMessage(WM_TEST_STEP);
        return true;
    }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TEST_STEP) {
            if (step) step(*this);
            return 0;
        }
        return CBaseDlg::WindowProc(message, wParam, lParam);
    }
};

// A dialog that leaves OK and Cancel to the base, as a picture-button dialog does: OK with a
// caption, the close button without one. It only sizes itself, and runs `step` once it is up.
class ButtonDlg : public CBaseDlg {
public:
    using CBaseDlg::CBaseDlg;
    std::function<void(ButtonDlg&)> step;
    CBmpButton ok, close;
    // A flag of its own, since the position {0, 0} cannot stand for "not placed": it is one of the
    // places tested.
    bool placeItself = false;
    Point placeAt;

    bool OnInitDialog() override {
        SetWindowSize({415, 300});
        if (placeItself) SetWindowPos(placeAt);
        // The buttons carry the ids IDOK and IDCANCEL, and the dialog has no handler for them, so
        // a click that ends it with that result was handled by the base.
        ok.Create({"OK", 269, 270, 270}, WS_CHILD | WS_VISIBLE, Rect{300, 260, 401, 289}, this, IDOK);
        close.Create({"", 450, 451, 451}, WS_CHILD | WS_VISIBLE, Rect{364, 5, 410, 23}, this, IDCANCEL);
        PostMessage(WM_TEST_STEP);
        return true;
    }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TEST_STEP) {
            // The modeless dialog below is created without a step, and calling an empty
            // std::function would throw.
            if (step) step(*this);
            return 0;
        }
        return CBaseDlg::WindowProc(message, wParam, lParam);
    }
};

// The centre of a child window in its parent's client coordinates.
Point CentreIn(platform::ui::Window& parent, platform::ui::Window& child) {
    // The window rectangle is in screen coordinates and is converted first. The OK button {300,
    // 260, 401, 289} gives the centre {350, 274}.
    const Rect r = parent.ScreenToClient(child.GetWindowRect());
    return {r.left + r.Width() / 2, r.top + r.Height() / 2};
}

}  // namespace

// Presses and releases each button separately and notes in between whether the dialog is still up.
TEST(CBaseDlgTest, ClickingThePictureButtonsOkAndCloseEndsTheDialog) {
    struct Case {
        const char* button;
        intptr_t result;
    };
    for (const Case c : {Case{"OK", IDOK}, Case{"close", IDCANCEL}}) {
        SCOPED_TRACE(c.button);
        ButtonDlg dialog;
        bool stillUp = false;
        dialog.step = [&](ButtonDlg& self) {
            CBmpButton& button = c.result == IDOK ? self.ok : self.close;
            const Point at = CentreIn(self, button);
            // A press alone is not a click; the release over the button is.
            synthetic::MouseDown(button, button.ScreenToClient(self.ClientToScreen(at)));
            stillUp = self.IsWindowVisible();
            synthetic::MouseUp(button, button.ScreenToClient(self.ClientToScreen(at)));
            // Without this, a click that had no effect would leave DoModal waiting. The result -2
            // matches neither case, so the test fails instead of hanging.
            if (self.IsWindowVisible()) self.EndDialog(-2);  // the click did not end it
        };
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_TRUE(stillUp);
        EXPECT_FALSE(dialog.IsWindow());
    }
    Pump();
}

// The expected position is compared after the dialog is up, when any centring has been done. For
// the owned case it is {120 + 293, 80 + 200}, or {413, 280}.
TEST(CBaseDlgTest, ADialogThatDoesNotPlaceItselfIsCentredOnItsOwner) {
    platform::ui::Window owner;
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::TopLevel;
    params.rect = Rect::FromSize(120, 80, 1001, 700);
    ASSERT_TRUE(owner.CreateEx(params));
    const Rect screen = platform::ui::GetPrimaryMonitorRect();
    struct Case {
        const char* name;
        bool owned;
        bool placeItself;
        Point expected;
    };
    const Case cases[] = {
        {"owned", true, false, {120 + (1001 - 415) / 2, 80 + (700 - 300) / 2}},
        {"no owner: the screen", false, false, {screen.left + (screen.Width() - 415) / 2, screen.top + (screen.Height() - 300) / 2}},
        // A dialog that places itself stays there, even at the origin.
        {"placed at the origin", true, true, {0, 0}},
        {"placed", true, true, {40, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonDlg dialog(c.owned ? &owner : nullptr);
        dialog.placeItself = c.placeItself;
        // Used only when placeItself is set; in the centred cases OnInitDialog ignores it.
        dialog.placeAt = c.expected;
        Rect shown;
        dialog.step = [&](ButtonDlg& self) {
            shown = self.GetWindowRect();
            self.EndDialog(IDCANCEL);
        };
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(shown, Rect::FromSize(c.expected.x, c.expected.y, 415, 300));
    }
    // A modeless dialog is placed the same way.
    ButtonDlg modeless(&owner);
    ASSERT_TRUE(modeless.Create());
    EXPECT_EQ(modeless.GetWindowRect().TopLeft(), cases[0].expected);
    // The modeless dialog is destroyed before the owner it was given.
    modeless.DestroyWindow();
    owner.DestroyWindow();
    Pump();
}

TEST(CBaseDlgTest, ModalDialogEndsWithItsResult) {
    ScriptedDlg dialog;
    dialog.step = [](ScriptedDlg& self) { self.EndDialog(1234); };
    EXPECT_EQ(dialog.DoModal(), 1234);
    EXPECT_FALSE(dialog.IsWindow());
}

// The band that drags the dialog is its top 30 rows: a press at y = 29 moves it, one at y = 30
// does not.
TEST(CBaseDlgTest, DraggingTheTopBandMovesTheDialog) {
    struct Case {
        int press_y;
        bool moves;
    };
    for (const Case c : {Case{10, true}, Case{0, true}, Case{29, true}, Case{30, false}, Case{80, false}}) {
        SCOPED_TRACE(c.press_y);
        ScriptedDlg dialog;
        Rect before, after;
        dialog.step = [&](ScriptedDlg& self) {
            before = self.GetWindowRect();
            // Pointer positions on screen, relative to the press.
            const Point press{before.left + 50, before.top + c.press_y};
            // Converted anew on each call, because the dialog moves under the pointer. Once it has
            // followed by {40, 25}, the screen offset {50, 45} is client x = 60, not 100.
            auto at = [&](int dx, int dy) { return self.ScreenToClient(Point{press.x + dx, press.y + dy}); };
            synthetic::MouseDown(self, at(0, 0));
            synthetic::MouseMove(self, at(40, 25), true);
            synthetic::MouseMove(self, at(50, 45), true);  // the move loop follows on
            synthetic::MouseUp(self, at(50, 45));
            after = self.GetWindowRect();
            self.EndDialog(0);
        };
        EXPECT_EQ(dialog.DoModal(), 0);
        if (c.moves) {
            // The dialog moves by the pointer's total distance from the press, {50, 45}, not by
            // the sum of the two moves.
            EXPECT_EQ(after.TopLeft(), (Point{before.left + 50, before.top + 45}));
        } else {
            EXPECT_EQ(after, before);
        }
        // The mouse capture must be given up after the release, whether or not the press started a
        // drag.
        EXPECT_EQ(platform::ui::Window::GetCapture(), nullptr);
    }
}

TEST(CBaseDlgTest, EnterAndEscapeEndTheDialog) {
    for (const auto& [key, expected] : {std::pair{VK_RETURN, IDOK}, std::pair{VK_ESCAPE, IDCANCEL}}) {
        ScriptedDlg dialog;
        // The key is copied into the lambda. The step does not call EndDialog, so the dialog ends
        // only through the base's handling of the key.
        dialog.step = [key = key](ScriptedDlg& self) { synthetic::KeyPress(self, key); };
        EXPECT_EQ(dialog.DoModal(), expected);
    }
    Pump();
}
