/*
 * Runs real modal warnings and checks their layout, results, check box, painting and dragging. A
 * posted message starts a scripted step inside the modal loop; the step measures or drives the
 * live dialog and stores what it saw in locals of the test. DoModal returns only once the step has
 * ended the dialog, and most checks follow then. A step must therefore be set before DoModal and
 * must close the dialog, or the test would hang.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/ui/testing/synthetic_input.h"
#include "resources/string_table.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/png_resource.h"
#include "ui/warning_dlg.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;
using platform::ui::Bgra;
using platform::ui::CreateParams;
using platform::ui::Window;
using platform::ui::WindowKind;

namespace {

constexpr uint32_t WM_TEST_STEP = WM_APP + 0x31;

// A warning that runs a scripted step once it is up.
class ScriptedWarning : public CWarningDlg {
public:
    using CWarningDlg::CWarningDlg;
    std::function<void(ScriptedWarning&)> step;

    bool OnInitDialog() override {
        const bool result = CWarningDlg::OnInitDialog();
        // Posted rather than called here, so the step waits for the message loop and finds the
        // dialog fully initialised, with its controls made by the base class.
        PostMessage(WM_TEST_STEP);
        return result;
    }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TEST_STEP) {
            if (step) step(*this);
            return 0;
        }
        return CWarningDlg::WindowProc(message, wParam, lParam);
    }
    // A button's rectangle in the dialog's client coordinates.
    Rect ButtonRect(int index) { return ScreenToClient(GetButton(index).GetWindowRect()); }
    // The point is in the button's own coordinates and lies inside even the smallest button, 66 x
    // 24.
    void ClickButton(int index) { synthetic::Click(GetButton(index), {5, 5}); }
};

class WarningDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The check-box test compares a loaded string with its English text, so the language is
        // fixed first.
        resources::SetStringLanguage("en");
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(200, 100, 800, 600);
        ASSERT_TRUE(parent_.CreateEx(params));
    }
    void TearDown() override {
        parent_.DestroyWindow();
        Pump();
    }
    // Gives valid parameters with the button count taken from the list. Tests for odd values
    // overwrite single fields afterwards.
    static WarningParam_t Param(int size_kind, std::initializer_list<std::string> buttons, std::string check = "") {
        WarningParam_t param;
        param.icon = 545;
        param.caption = "Warning!";
        param.message = "The file cannot be opened. It may be damaged or in a format this program does not read.";
        param.size_kind = size_kind;
        param.button_count = static_cast<int>(buttons.size());
        int i = 0;
        for (const std::string& text : buttons) param.buttons[static_cast<size_t>(i++)] = text;
        param.check_text = std::move(check);
        return param;
    }
    Window parent_;
};

}  // namespace

TEST_F(WarningDlgTest, SmallWarningWithOneShortButton) {
    ScriptedWarning dialog(Param(1, {"Close"}), &parent_);
    Rect window, button;
    dialog.step = [&](ScriptedWarning& self) {
        window = self.GetWindowRect();
        button = self.ButtonRect(0);
        self.ClickButton(0);
    };
    EXPECT_EQ(dialog.DoModal(), 0);
    // Centred over the parent: x = 200 + (800 - 284) / 2, y = 100 + (600 - 172) / 2.
    EXPECT_EQ(window, Rect::FromSize(458, 314, 284, 172));
    // Right edge 284 - 10 = 274, left 274 - 66 = 208. The 24-pixel button is centred in a 30-pixel
    // row that ends 10 above the bottom: 172 - 10 - 3 = 159, top 135.
    EXPECT_EQ(button, (Rect{208, 135, 274, 159}));
}

TEST_F(WarningDlgTest, ButtonsAreSizedByTheirTextRightToLeft) {
    // Never shown; it only measures texts the way the dialog does, so the expected sizes follow
    // the font in use.
    ScriptedWarning probe(Param(0, {}), &parent_);
    const std::string texts[] = {"OK", "Open the folder", "Retry with the other camera", std::string(60, 'W')};
    struct Expected {
        int width, height;
    };
    auto expected = [&](const std::string& text) {
        const int width = probe.GetTextWidth(text);
        EXPECT_GT(width, 0);
        // A text up to 65 wide gets the small button, up to 100 the middle one, and anything wider
        // the large one, even if the text does not fit.
        return width <= 65 ? Expected{66, 24} : width <= 100 ? Expected{101, 29} : Expected{162, 30};
    };
    ASSERT_LE(probe.GetTextWidth(texts[0]), 65);
    ASSERT_GT(probe.GetTextWidth(texts[1]), 65);
    ASSERT_GT(probe.GetTextWidth(texts[2]), 100);
    ASSERT_GT(probe.GetTextWidth(texts[3]), 161);  // wider than any button: the largest

    // Two overlapping sets of three cover the four texts: 0 to 2, then 1 to 3.
    for (int first = 0; first < 2; ++first) {
        ScriptedWarning dialog(Param(0, {texts[first], texts[first + 1], texts[first + 2]}), &parent_);
        Rect rects[3];
        dialog.step = [&](ScriptedWarning& self) {
            for (int i = 0; i < 3; ++i) rects[i] = self.ButtonRect(i);
            self.EndDialog(IDCANCEL);
        };
        dialog.DoModal();
        // The first button is the rightmost. With "OK" it spans 340 to 406, and the next one ends
        // at 330, after a gap of 10.
        int right = 416 - 10;
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(texts[first + i]);
            const Expected size = expected(texts[first + i]);
            // Lower buttons are centred in the 30-pixel row. Integer division gives heights 29 and
            // 30 the same bottom, 162, and height 24 gets 159.
            const int bottom = 172 - 10 - (30 - size.height) / 2;
            EXPECT_EQ(rects[i], (Rect{right - size.width, bottom - size.height, right, bottom}));
            right -= size.width + 10;
        }
    }
}

TEST_F(WarningDlgTest, ResultsOfButtonsEnterAndEscape) {
    struct Case {
        std::function<void(ScriptedWarning&)> act;
        intptr_t result;
    };
    // A button's result is its index, which makes the second IDOK (1) and the third IDCANCEL (2).
    // Enter therefore gives the second button's result, not the first's.
    const Case cases[] = {
        {[](ScriptedWarning& self) { self.ClickButton(0); }, 0},
        {[](ScriptedWarning& self) { self.ClickButton(1); }, IDOK},
        {[](ScriptedWarning& self) { self.ClickButton(2); }, IDCANCEL},
        {[](ScriptedWarning& self) { synthetic::KeyPress(self, VK_RETURN); }, IDOK},
        {[](ScriptedWarning& self) { synthetic::KeyPress(self, VK_ESCAPE); }, IDCANCEL},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        ScriptedWarning dialog(Param(0, {"Yes", "No", "Cancel"}), &parent_);
        dialog.step = c.act;
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_FALSE(dialog.IsWindow());
    }
}

TEST_F(WarningDlgTest, CheckBoxTogglesAndIsReadAfterwards) {
    const std::string dont_show = resources::LoadResString(1230);
    ASSERT_EQ(dont_show, "Don't Show Again");
    for (const int ticks : {0, 1, 2, 3}) {
        SCOPED_TRACE(ticks);
        ScriptedWarning dialog(Param(0, {"OK", "Cancel"}, dont_show), &parent_);
        Rect box;
        // Starts at a value no tick count gives, so a step that never ran would show up.
        int check_state = -1;
        dialog.step = [&](ScriptedWarning& self) {
            box = self.ScreenToClient(self.GetCheckBox().GetWindowRect());
            for (int t = 0; t < ticks; ++t) synthetic::Click(self.GetCheckBox(), {5, 5});
            check_state = self.GetCheckBox().GetCheck();
            synthetic::KeyPress(self, VK_ESCAPE);
        };
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        // The state outlives the window and is kept even when the dialog is cancelled: three
        // clicks and Escape still read as checked.
        EXPECT_EQ(dialog.IsChecked(), ticks % 2 == 1);
        EXPECT_EQ(check_state, ticks % 2);
        // Above the 24-pixel buttons, across the dialog.
        EXPECT_EQ(box, (Rect{10, 172 - 40 - 24, 416 - 10, 172 - 40}));
    }
    // Without a check-box text there is no check box.
    ScriptedWarning plain(Param(0, {"OK"}), &parent_);
    // Starts as true so that the check below passes only if the step really ran.
    bool has_box = true;
    plain.step = [&](ScriptedWarning& self) {
        has_box = self.GetCheckBox().IsWindow();
        self.EndDialog(0);
    };
    plain.DoModal();
    EXPECT_FALSE(has_box);
}

TEST_F(WarningDlgTest, PaintsCaptionPanelIconAndMessage) {
    CImage icon;
    ASSERT_TRUE(LoadPngResource(545, icon, true));
    ASSERT_EQ(icon.GetSize(), (Size{58, 56}));
    struct Case {
        int icon;
        int message_left;
    };
    // With an icon the message starts at 15 + 58 + 10 = 83. Zero and negative icon numbers mean no
    // icon, and the text moves left to 15.
    for (const Case c : {Case{545, 15 + 58 + 10}, Case{0, 15}, Case{-3, 15}}) {
        SCOPED_TRACE(c.icon);
        WarningParam_t param = Param(0, {"OK", "Cancel"}, resources::LoadResString(1230));
        param.icon = c.icon;
        ScriptedWarning dialog(param, &parent_);
        platform::ui::Bitmap shot;
        dialog.step = [&](ScriptedWarning& self) {
            // Lets pending paint messages through before the picture is taken.
            Pump();
            shot = self.Snapshot();
            self.EndDialog(0);
        };
        dialog.DoModal();
        ASSERT_EQ(shot.GetSize(), (Size{416, 172}));
        EXPECT_EQ(shot.GetPixel(2, 2), (Bgra{0x18, 0x18, 0x18, 0xFF}));
        EXPECT_EQ(shot.GetPixel(8, 100), (Bgra{0x3C, 0x3C, 0x3C, 0xFF}));
        // White caption in the top band.
        int caption_ink = 0;
        for (int y = 3; y < 27; ++y)
            for (int x = 150; x < 270; ++x) caption_ink += shot.GetPixel(x, y).r > 0xC0;
        EXPECT_GT(caption_ink, 20);
        // The icon, vertically centred in the message area (40..119): top at 40 + (79 - 56) / 2.
        const Bgra icon_middle = icon.GetPixel(29, 40);
        if (c.icon > 0) {
            EXPECT_EQ(shot.GetPixel(15 + 29, 51 + 40), (Bgra{icon_middle.b, icon_middle.g, icon_middle.r, 0xFF}));
        }
        // The message's leftmost ink (white), outside the icon's own pixels.
        const Rect icon_rect = c.icon > 0 ? Rect::FromSize(15, 51, 58, 56) : Rect{};
        // Starts at the dialog's width, so a message that was not painted fails the upper bound
        // below.
        int leftmost = 416;
        for (int y = 40; y < 172 - 40 - 24; ++y)  // above the check box
            for (int x = 15; x < 401; ++x)
                if (!icon_rect.Contains({x, y}) && shot.GetPixel(x, y).r > 0xA0 && shot.GetPixel(x, y).b > 0xA0) {
                    leftmost = std::min(leftmost, x);
                    break;
                }
        EXPECT_GE(leftmost, c.message_left);
        // The few pixels of slack allow for the blank space a glyph may have on its left.
        EXPECT_LE(leftmost, c.message_left + 3);
        // Only the case with the icon is saved, since the other passes would write over the same
        // file.
        if (c.icon == 545) {
            const std::filesystem::path folder = std::filesystem::path(ORVIKA_TEST_BINARY_DIR) / "tests" / "output" / "ui";
            std::filesystem::create_directories(folder);
            EXPECT_TRUE(shot.SavePng((folder / "warning_dlg.png").string()));
        }
    }
}

TEST_F(WarningDlgTest, OddParametersStillGiveAUsableDialog) {
    // Unknown size kinds get the large size; button counts are kept to 0..3.
    for (const int size_kind : {2, -1}) {
        WarningParam_t param = Param(size_kind, {"A", "B", "C"});
        // Set after Param filled in three texts, so the count now claims more buttons than there
        // are texts.
        param.button_count = 7;
        ScriptedWarning dialog(param, &parent_);
        Rect window;
        bool fourth = true;
        dialog.step = [&](ScriptedWarning& self) {
            window = self.GetWindowRect();
            fourth = self.GetDlgItem(CWarningDlg::kFirstButtonId + 3) != nullptr;
            self.ClickButton(2);
        };
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(window.GetSize(), (Size{416, 172}));
        EXPECT_FALSE(fourth);
    }
    WarningParam_t none = Param(1, {});
    none.button_count = -4;
    ScriptedWarning dialog(none, nullptr);  // no parent: centred on the screen
    dialog.step = [](ScriptedWarning& self) { synthetic::KeyPress(self, VK_RETURN); };
    // Enter gives IDOK even though the dialog has no button at all.
    EXPECT_EQ(dialog.DoModal(), IDOK);
}

TEST_F(WarningDlgTest, DraggedByItsCaptionBand) {
    ScriptedWarning dialog(Param(1, {"Close"}), &parent_);
    Rect before, after;
    dialog.step = [&](ScriptedWarning& self) {
        before = self.GetWindowRect();
        const Point press{before.left + 100, before.top + 12};
        // Converts a fixed screen point at the moment of each event, because the window moves in
        // between. After the move by (30, 20), the screen offset (-40, 35) lies (-70, 15) from the
        // pressed client point.
        auto at = [&](int dx, int dy) { return self.ScreenToClient(Point{press.x + dx, press.y + dy}); };
        synthetic::MouseDown(self, at(0, 0));
        synthetic::MouseMove(self, at(30, 20), true);
        synthetic::MouseMove(self, at(-40, 35), true);
        synthetic::MouseUp(self, at(-40, 35));
        after = self.GetWindowRect();
        self.ClickButton(0);
    };
    EXPECT_EQ(dialog.DoModal(), 0);
    // The window follows the pointer's total distance from the press, not the sum of the two
    // offsets, which would be (-10, 55).
    EXPECT_EQ(after, before.Offset(-40, 35));
}
