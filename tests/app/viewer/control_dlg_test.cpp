// The Control Area panel: its layout, the codes it reports for buttons, slider and keys, and its
// end, after which it deletes itself.
#include <gtest/gtest.h>

#include <vector>

#include "app/viewer/control_dlg.h"
#include "platform/ui/testing/synthetic_input.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;
using platform::ui::Window;
using playback_test::ControlRect;

namespace {

// One report from the panel; the defaulted comparison lets a test check a whole sequence at once,
// and the owner is compared by address.
struct Call {
    int code;
    int value;
    Window* owner;
    bool operator==(const Call&) const = default;
};
std::vector<Call> g_calls;
int g_deleted = 0;

// The panel takes a plain function pointer, so the reports have to land in a global instead of in
// the fixture.
void Record(int code, int value, Window* owner) { g_calls.push_back({code, value, owner}); }

class CountedDlg : public CControlDlg {
public:
    using CControlDlg::CControlDlg;
    // The panel deletes itself when its window ends, so this count is how a test sees that happen.
    // Its pointer must not be used afterwards.
    ~CountedDlg() override { ++g_deleted; }
};

class ControlDlgTest : public ::testing::Test {
protected:
    // The globals outlive a case and are cleared here. The language is fixed because the captions
    // are compared as English text.
    void SetUp() override {
        resources::SetStringLanguage("en");
        g_calls.clear();
        g_deleted = 0;
        ASSERT_TRUE(owner_.Make());
    }
    void TearDown() override {
        owner_.DestroyWindow();
        Pump();
    }
    // The window must exist as soon as the constructor returns. The check is an EXPECT because
    // gtest's ASSERT macros need a function returning void. The caller gets a raw pointer that it
    // must end through the window, never with delete.
    CountedDlg* Open(int showCalibration, int speed) {
        auto* dlg = new CountedDlg(showCalibration, speed, &Record, &owner_);
        EXPECT_TRUE(dlg->IsWindow());
        Pump();
        return dlg;
    }
    Call Expect(int code, int value) { return {code, value, &owner_}; }

    playback_test::OwnerWindow owner_;
};

}  // namespace

TEST_F(ControlDlgTest, OpensCentredOverTheOwnerWithItsButtons) {
    CountedDlg* dlg = Open(1, 0);
    const Rect rect = dlg->GetWindowRect();
    const Rect over = owner_.GetWindowRect();
    EXPECT_EQ(rect.Width(), 318);
    EXPECT_EQ(rect.Height(), 162);
    // The halves are integer divisions, so an odd difference in size is rounded in the same way as
    // this expression does it.
    EXPECT_EQ(rect.left, over.left + (over.Width() - 318) / 2);
    EXPECT_EQ(rect.top, over.top + (over.Height() - 162) / 2);
    struct Control { int id; Rect rect; const char* caption; };
    for (const Control& c : {Control{IDCANCEL, {300, 8, 308, 16}, ""}, Control{2011, {13, 50, 79, 74}, "Left"},
                             Control{2012, {147, 50, 213, 74}, "Right"}, Control{2013, {80, 25, 146, 49}, "UP"},
                             Control{2010, {80, 75, 146, 99}, "Down"}, Control{2009, {80, 50, 146, 74}, "Center"},
                             Control{2008, {220, 60, 304, 84}, "Calibration"}, Control{2014, {220, 90, 244, 114}, "+"},
                             Control{2015, {250, 90, 274, 114}, "-"}}) {
        SCOPED_TRACE(c.id);
        ASSERT_NE(dlg->GetDlgItem(c.id), nullptr);
        EXPECT_EQ(ControlRect(*dlg, c.id), c.rect);
        EXPECT_EQ(dlg->GetDlgItem(c.id)->GetWindowText(), c.caption);
    }
    const platform::ui::Bitmap shot = dlg->Snapshot();
    ASSERT_EQ(shot.Width(), 318);
    // The track is white and the knob of speed 0 covers the centre mark.
    EXPECT_EQ(shot.GetPixel(30, 142), (platform::ui::Bgra{0xFF, 0xFF, 0xFF, 0xFF}));
    const Rect knob = dlg->GetKnobRect();
    const int mark = CControlDlg::kTrackRect.Width() / 2 + 11;
    // The right edge of a rectangle is exclusive, hence "at most" on the left but strictly greater
    // on the right: the column of the mark lies inside the knob.
    EXPECT_LE(knob.left, mark);
    EXPECT_GT(knob.right, mark);
    EXPECT_TRUE(shot.SavePng(playback_test::OutputDir() + "/control_area_dialog.png"));
    // This frees the dialog, so only the globals are read below.
    dlg->DestroyWindow();
    EXPECT_EQ(g_deleted, 1);
    EXPECT_TRUE(g_calls.empty()) << "an owner that closes the panel hears no code";
}

TEST_F(ControlDlgTest, ButtonsReportTheirCodes) {
    CountedDlg* dlg = Open(1, 20);
    struct Press { int id; int code; int value; };
    // The order matters because all presses go to one panel: the first press of 2008 reports value
    // 1 and the second reports 0, so it toggles.
    for (const Press& p : {Press{2011, 2, 0}, Press{2012, 3, 0}, Press{2013, 4, 0}, Press{2010, 5, 0}, Press{2014, 9, 0},
                           Press{2015, 10, 0}, Press{2008, 7, 1}, Press{2008, 7, 0}}) {
        SCOPED_TRACE(p.id);
        g_calls.clear();
        synthetic::Click(*dlg->GetDlgItem(p.id), {5, 5});
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0], Expect(p.code, p.value));
    }
    // None of the presses above touched the starting speed, so the reset by Center below is seen
    // to start from 20.
    EXPECT_EQ(dlg->GetPanningSpeed(), 20);
    g_calls.clear();
    synthetic::Click(*dlg->GetDlgItem(2009), {5, 5});  // Center stops the panning first
    EXPECT_EQ(dlg->GetPanningSpeed(), 0);
    // The speed drops from 20 to 0, yet only code 6 is reported, with no code 8 for the change.
    EXPECT_EQ(g_calls, (std::vector<Call>{Expect(6, 0)}));
    dlg->DestroyWindow();
}

TEST_F(ControlDlgTest, WithoutCalibrationThereIsNoCalibrationButton) {
    CountedDlg* dlg = Open(0, 0);
    EXPECT_EQ(dlg->GetDlgItem(2008), nullptr);
    // There is no button to click, so the command is sent directly; the panel must ignore it even
    // then.
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(2008u, 0u), 0);
    EXPECT_TRUE(g_calls.empty());
    dlg->DestroyWindow();
}

TEST_F(ControlDlgTest, TheSliderSetsTheSpeedFromItsEnds) {
    CountedDlg* dlg = Open(1, 0);
    const Rect hit = dlg->GetSliderHitRect();
    EXPECT_EQ(hit.top, CControlDlg::kTrackRect.top - dlg->GetKnobRect().Height());
    // The middle of the hit area's height keeps every press and move below inside it vertically,
    // so only x decides the speed.
    const int y = hit.top + hit.Height() / 2;

    synthetic::MouseDown(*dlg, {hit.left, y});
    EXPECT_EQ(dlg->GetPanningSpeed(), -50);
    // Dragging far outside the hit area stays at its ends; an unchanged speed is not reported.
    synthetic::MouseMove(*dlg, {hit.left - 40, y}, true);
    // The previous move, 40 pixels beyond the left end, kept -50 and so added no report; this one
    // jumps to the other limit.
    synthetic::MouseMove(*dlg, {hit.right + 40, y}, true);
    EXPECT_EQ(dlg->GetPanningSpeed(), 50);
    synthetic::MouseMove(*dlg, {(CControlDlg::kTrackRect.left + CControlDlg::kTrackRect.right) / 2, y}, true);
    // The release is far from the slider, and neither changes the speed nor adds a report.
    synthetic::MouseUp(*dlg, {0, 0});
    EXPECT_EQ(dlg->GetPanningSpeed(), 0);
    // One press and three moves give three reports, as the move beyond the left end changed
    // nothing.
    EXPECT_EQ(g_calls, (std::vector<Call>{Expect(8, -50), Expect(8, 50), Expect(8, 0)}));

    // After the release a move is no slide.
    synthetic::MouseMove(*dlg, {hit.left, y});
    EXPECT_EQ(dlg->GetPanningSpeed(), 0);
    // A press on the speed in force reports nothing.
    g_calls.clear();
    synthetic::Click(*dlg, {(CControlDlg::kTrackRect.left + CControlDlg::kTrackRect.right) / 2, y});
    EXPECT_TRUE(g_calls.empty());
    dlg->DestroyWindow();
}

TEST_F(ControlDlgTest, ArrowKeysStepTheSpeedAndRepeatItAtTheLimits) {
    CountedDlg* dlg = Open(1, 49);
    // From 49 the first key reaches 50 and the next two stay there, but each still reports. This
    // differs from the slider, which is silent when the speed is unchanged.
    for (int i = 0; i < 3; ++i) synthetic::KeyPress(*dlg, VK_RIGHT);
    EXPECT_EQ(g_calls, (std::vector<Call>{Expect(8, 50), Expect(8, 50), Expect(8, 50)}));
    g_calls.clear();
    // Brings the speed back to 0 and leaves its own code 6 as entry 0 of the list, so the n-th key
    // press below is entry n.
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(CControlDlg::IDC_CENTER), 0u), 0);
    for (int i = 0; i < 52; ++i) synthetic::KeyPress(*dlg, VK_LEFT);
    // One report from Center plus 52 from the keys. Entry 50 is the first at -50, and entries 51
    // and 52 repeat the limit.
    ASSERT_EQ(g_calls.size(), 53u);
    EXPECT_EQ(g_calls[1], Expect(8, -1));
    EXPECT_EQ(g_calls[50], Expect(8, -50));
    EXPECT_EQ(g_calls[52], Expect(8, -50));
    dlg->DestroyWindow();
}

TEST_F(ControlDlgTest, EnterEscapeAndTheCloseButtonEndThePanel) {
    struct Ending { const char* how; int code; };
    // Enter ends with code 0, while Escape and the close button share code 1.
    for (const Ending& e : {Ending{"enter", 0}, Ending{"escape", 1}, Ending{"close button", 1}}) {
        SCOPED_TRACE(e.how);
        g_calls.clear();
        g_deleted = 0;
        CountedDlg* dlg = Open(1, 0);
        // Both key names begin with 'e', so the second letter tells "enter" from "escape".
        if (e.how[0] == 'e' && e.how[1] == 'n') synthetic::KeyPress(*dlg, VK_RETURN);
        else if (e.how[0] == 'e') synthetic::KeyPress(*dlg, VK_ESCAPE);
        else synthetic::Click(*dlg->GetDlgItem(IDCANCEL), {2, 2});
        Pump();
        EXPECT_EQ(g_calls, (std::vector<Call>{Expect(e.code, 0)}));
        // Nothing here calls DestroyWindow: the panel has ended and freed itself, exactly once,
        // and dlg is dangling.
        EXPECT_EQ(g_deleted, 1);
    }
}
