// The stitch calibration dialog: bar positions from the values, bounded steps, linked rolls,
// what goes to the renderer, and what the page gets back on OK and on Cancel.
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/stitch/stch_calib_dlg.h"
#include "resources/string_table.h"
#include "tests/app/stitch/render_recorder.h"
#include "tests/app/stitch/stitch_test_support.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace {

using platform::ui::CreateParams;
using platform::ui::WindowKind;
using stitch_test::RenderRecorder;

// What OnClosed saw, kept where the test can read it after the dialog is gone. The values in
// result mean something only when calls is above zero and gotNull is false.
struct Outcome {
    int calls = 0;
    bool gotNull = false;
    StchLensCalib_t result[2];
};

// Counts destroyed dialogs outside the object, since a deleted dialog cannot be asked whether it
// is gone. SetUp sets it back to zero for each test.
int g_deleted = 0;

class CountedCalibDlg : public CStchCalibDlg {
public:
    using CStchCalibDlg::CStchCalibDlg;
    ~CountedCalibDlg() override { ++g_deleted; }
};

// Takes over the array on OK: both lenses are copied out first, then it is freed with delete[], as
// it is an array. A null result means the page gets no values. Counting the calls lets a test
// notice a second answer.
void OnClosed(StchLensCalib_t* result, void* context) {
    auto* outcome = static_cast<Outcome*>(context);
    ++outcome->calls;
    outcome->gotNull = result == nullptr;
    if (result) {
        outcome->result[0] = result[0];
        outcome->result[1] = result[1];
        delete[] result;
    }
}

// Builds one lens from numerator and denominator pairs: pan goes to centerX, tilt to centerY and
// distance to radius. For instance (50, 10, 20, 1000, -3, 100, 100, 100) is a roll of 5.0, pan
// 0.020, tilt -0.030 and distance 1.000.
StchLensCalib_t Calib(int64_t roll, int64_t rollDen, int64_t pan, int64_t panDen, int64_t tilt, int64_t tiltDen,
                      int64_t dist, int64_t distDen) {
    StchLensCalib_t c;
    c.roll[0] = roll;
    c.roll[1] = rollDen;
    c.centerX[0] = pan;
    c.centerX[1] = panDen;
    c.centerY[0] = tilt;
    c.centerY[1] = tiltDen;
    c.radius[0] = dist;
    c.radius[1] = distDen;
    return c;
}

class StchCalibDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        g_deleted = 0;
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(100, 50, 800, 600);
        ASSERT_TRUE(owner_.CreateEx(params));
    }
    void TearDown() override {
        // The dialog deletes itself after closing, so dlg_ may already dangle here; g_deleted
        // tells whether it may still be used. It has to go before owner_, the window it was opened
        // on.
        if (dlg_ && g_deleted == 0) dlg_->DestroyWindow();
        owner_.DestroyWindow();
        orvika_test::Pump();
    }
    void Open(const StchLensCalib_t& a, const StchLensCalib_t& b) {
        const StchLensCalib_t calib[2] = {a, b};
        dlg_ = new CountedCalibDlg({"/media/left/A0001.MP4", "/media/right/B0001.MP4"}, calib, OnClosed, &outcome_, &owner_);
        ASSERT_TRUE(dlg_->IsWindow());
    }
    void Command(int id) { dlg_->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(id), 0), 1); }
    // The user moves a bar's knob; the bar tells the dialog.
    void Bar(int id, int maximum, int position) {
        dlg_->GetBar(id).SetPos(static_cast<uint16_t>(position));
        // The low word carries the bar's maximum and the high word the position. The knob was set
        // beforehand, so bar and message agree when the dialog handles it.
        dlg_->SendMessage(WM_SEEKBAR_POS, static_cast<WPARAM>(id),
                          MAKELPARAM(static_cast<uint32_t>(maximum), static_cast<uint32_t>(position)));
    }
    static StchLensCalib_t Defaults() { return Calib(0, 10, 0, 1000, 0, 1000, 100, 100); }

    platform::ui::Window owner_;
    RenderRecorder render_;
    Outcome outcome_;
    CStchCalibDlg* dlg_ = nullptr;
};

TEST_F(StchCalibDlgTest, OpensCentredWithBarsFromTheValuesAndTheLensViews) {
    Open(Calib(50, 10, 20, 1000, -3, 100, 100, 100), Defaults());
    EXPECT_EQ(dlg_->GetWindowRect(), Rect::FromSize(100 + (800 - 418) / 2, 50 + (600 - 488) / 2, 418, 488));
    // The roll bar counts whole degrees from -180, so 50 tenths stand at 5 + 180 = 185. The pan
    // and tilt bars move one place per ten thousandths from -0.100: 20 gives 12, and -3/100
    // becomes -30 and gives 7. Distance counts from 0.500, so 1000 gives (1000 - 500) / 10 = 50.
    EXPECT_EQ(dlg_->GetBar(CStchCalibDlg::IDC_ROLL_BAR_A).GetPos(), 185);
    EXPECT_EQ(dlg_->GetBar(CStchCalibDlg::IDC_ROLL_BAR_B).GetPos(), 180);
    EXPECT_EQ(dlg_->GetBar(CStchCalibDlg::IDC_PAN_BAR).GetPos(), 12);
    EXPECT_EQ(dlg_->GetBar(CStchCalibDlg::IDC_TILT_BAR).GetPos(), 7);
    EXPECT_EQ(dlg_->GetBar(CStchCalibDlg::IDC_DIST_BAR).GetPos(), 50);
    EXPECT_EQ(dlg_->GetBar(CStchCalibDlg::IDC_DIST_BAR).GetMax(), 100);
    EXPECT_EQ(dlg_->ValueText(CStchCalibDlg::kTiltA), "-0.030");  // normalised to thousandths
    EXPECT_EQ(dlg_->ValueText(CStchCalibDlg::kDistA), "+1.000");
    EXPECT_EQ(dlg_->ValueText(CStchCalibDlg::kRollA), "+5.0");
    EXPECT_FALSE(dlg_->GetLinkButton(true).IsWindowVisible());
    EXPECT_TRUE(dlg_->GetLinkButton(false).IsWindowVisible());
    const stitch_test::RenderMsg* views = render_.Last(RTM_INIT_CALIB_VIEWS);
    ASSERT_NE(views, nullptr);
    ASSERT_TRUE(views->hasRecord);
    EXPECT_EQ(views->views.entries[0].hwnd, static_cast<CRenderWindow*>(&dlg_->GetView(0)));
    EXPECT_EQ(views->views.entries[1].hwnd, static_cast<CRenderWindow*>(&dlg_->GetView(1)));
    EXPECT_EQ(views->views.entries[0].width, 145);
    EXPECT_EQ(views->views.entries[1].height, 145);
    // The renderer is asked to draw them: a preview standing still would leave them black.
    ASSERT_EQ(render_.msgs.back().message, static_cast<uint32_t>(RTM_RENDER));
    orvika_test::Pump();
    EXPECT_TRUE(dlg_->Snapshot().SavePng((stitch_test::ScreenshotFolder() / "stitch_calibration_dialog.png").string()));
}

TEST_F(StchCalibDlgTest, StepsStopAtTheirBounds) {
    Open(Defaults(), Defaults());
    struct Case { int id; int presses; CStchCalibDlg::Value value; int64_t num; int barId; int bar; const char* text; uint32_t msg; };
    const Case cases[] = {
        {CStchCalibDlg::IDC_ROLL_DOWN_A, 1805, CStchCalibDlg::kRollA, -1800, CStchCalibDlg::IDC_ROLL_BAR_A, 0, "-180.0", RTM_SET_LENS_ROTATION},
        {CStchCalibDlg::IDC_ROLL_UP_A, 3605, CStchCalibDlg::kRollA, 1800, CStchCalibDlg::IDC_ROLL_BAR_A, 360, "+180.0", RTM_SET_LENS_ROTATION},
        {CStchCalibDlg::IDC_PAN_UP, 105, CStchCalibDlg::kPanA, 100, CStchCalibDlg::IDC_PAN_BAR, 20, "+0.100", RTM_SET_LENS_CENTER},
        {CStchCalibDlg::IDC_PAN_DOWN, 205, CStchCalibDlg::kPanA, -100, CStchCalibDlg::IDC_PAN_BAR, 0, "-0.100", RTM_SET_LENS_CENTER},
        {CStchCalibDlg::IDC_TILT_UP, 105, CStchCalibDlg::kTiltA, 100, CStchCalibDlg::IDC_TILT_BAR, 20, "+0.100", RTM_SET_LENS_CENTER},
        {CStchCalibDlg::IDC_DIST_DOWN, 505, CStchCalibDlg::kDistA, 500, CStchCalibDlg::IDC_DIST_BAR, 0, "+0.500", RTM_SET_LENS_RADIUS},
        {CStchCalibDlg::IDC_DIST_UP, 1005, CStchCalibDlg::kDistA, 1500, CStchCalibDlg::IDC_DIST_BAR, 100, "+1.500", RTM_SET_LENS_RADIUS},
    };
    // The cases share one dialog, so a case starts where an earlier one left its value, and their
    // order matters. Roll A reaches -1800 in 1800 presses, with five more to hit the bound, then
    // needs 3600 to reach +1800, again with five to spare. Distance starts at 1000: 505 presses
    // down end at 500, and 1005 up end at 1500.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (int i = 0; i < c.presses; ++i) Command(c.id);
        EXPECT_EQ(dlg_->GetValue(c.value)[0], c.num);
        EXPECT_EQ(dlg_->GetBar(c.barId).GetPos(), c.bar);
        EXPECT_EQ(dlg_->ValueText(c.value), c.text);
        const stitch_test::RenderMsg* last = render_.Last(c.msg, 0);
        ASSERT_NE(last, nullptr);
        // One centre message carries pan in a and tilt in b, so the tilt case has to read the
        // other fraction.
        const int64_t sent = c.value == CStchCalibDlg::kTiltA ? last->b[0] : last->a[0];
        EXPECT_EQ(sent, c.num);
    }
    EXPECT_GT(render_.Count(RTM_RENDER), 1000);
}

TEST_F(StchCalibDlgTest, LinkedRollsKeepTheirSumAndStopAtTheEnds) {
    Open(Calib(50, 10, 0, 1000, 0, 1000, 100, 100), Defaults());  // bars 185 and 180
    Command(CStchCalibDlg::IDC_LINK);
    EXPECT_TRUE(dlg_->IsLinked());
    EXPECT_TRUE(dlg_->GetLinkButton(true).IsWindowVisible());
    EXPECT_FALSE(dlg_->GetLinkButton(false).IsWindowVisible());

    Bar(CStchCalibDlg::IDC_ROLL_BAR_A, 360, 200);  // B follows the other way
    // The link holds on to the sum the bars had when it was set, 185 + 180 = 365, so B goes to 365
    // - 200 = 165.
    EXPECT_EQ(dlg_->GetBar(CStchCalibDlg::IDC_ROLL_BAR_B).GetPos(), 165);
    EXPECT_EQ(render_.Last(RTM_SET_LENS_ROTATION, 1)->a[0], 1650 - 1800);
    EXPECT_EQ(render_.Last(RTM_SET_LENS_ROTATION, 0)->a[0], 2000 - 1800);

    Bar(CStchCalibDlg::IDC_ROLL_BAR_A, 360, 2);  // B would pass 360: A stops at 5
    // B would need 365 - 2 = 363, so it stops at 360 and A is put back to 365 - 360 = 5, although
    // the knob was at 2. The values follow the bars: -1750 and +1800 tenths.
    EXPECT_EQ(dlg_->GetBar(CStchCalibDlg::IDC_ROLL_BAR_A).GetPos(), 5);
    EXPECT_EQ(dlg_->GetBar(CStchCalibDlg::IDC_ROLL_BAR_B).GetPos(), 360);
    EXPECT_EQ(dlg_->GetValue(CStchCalibDlg::kRollA)[0], 50 - 1800);
    EXPECT_EQ(dlg_->GetValue(CStchCalibDlg::kRollB)[0], 3600 - 1800);

    // A roll button with the link on moves the other lens the opposite way.
    const int64_t a = dlg_->GetValue(CStchCalibDlg::kRollA)[0];
    const int64_t b = dlg_->GetValue(CStchCalibDlg::kRollB)[0];
    Command(CStchCalibDlg::IDC_ROLL_UP_B);
    // At the bound the pressed lens stays at 1800 while the other still goes from -1750 to -1751,
    // so the sum of the two values drops from 50 to 49 tenths. The next press moves both and keeps
    // 49.
    EXPECT_EQ(dlg_->GetValue(CStchCalibDlg::kRollB)[0], b);  // already at +180
    EXPECT_EQ(dlg_->GetValue(CStchCalibDlg::kRollA)[0], a - 1);  // A still steps the other way
    Command(CStchCalibDlg::IDC_ROLL_DOWN_B);
    EXPECT_EQ(dlg_->GetValue(CStchCalibDlg::kRollB)[0], b - 1);
    EXPECT_EQ(dlg_->GetValue(CStchCalibDlg::kRollA)[0], a);

    Command(CStchCalibDlg::IDC_LINK);
    EXPECT_FALSE(dlg_->IsLinked());
    Bar(CStchCalibDlg::IDC_ROLL_BAR_A, 360, 100);
    // Unlinked, B no longer follows A. It stands at 359 rather than 360 because its value is 1799
    // after the last button press: (1799 + 1800) / 10 is 359.9, cut to 359.
    EXPECT_EQ(dlg_->GetBar(CStchCalibDlg::IDC_ROLL_BAR_B).GetPos(), 359);
}

TEST_F(StchCalibDlgTest, ViewClicksPickTheLensThatPanTiltAndDistanceAct) {
    Open(Defaults(), Calib(0, 10, 50, 1000, 0, 1000, 120, 100));
    CStitchViewWnd& viewB = dlg_->GetView(1);
    viewB.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    EXPECT_EQ(dlg_->GetSelectedLens(), 1);
    // The shared bars now show lens B: its pan of 50 gives (50 + 100) / 10 = 15, and 120/100, held
    // as 1200, gives (1200 - 500) / 10 = 70.
    EXPECT_EQ(dlg_->GetBar(CStchCalibDlg::IDC_PAN_BAR).GetPos(), 15);
    EXPECT_EQ(dlg_->GetBar(CStchCalibDlg::IDC_DIST_BAR).GetPos(), 70);
    Command(CStchCalibDlg::IDC_TILT_DOWN);
    const stitch_test::RenderMsg* centre = render_.Last(RTM_SET_LENS_CENTER);
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(centre->lens, 1);
    // The message holds both axes, so lens B's untouched pan of 50 goes along with the tilt that
    // one press took from 0 to -1.
    EXPECT_EQ(centre->a[0], 50);
    EXPECT_EQ(centre->b[0], -1);
    // A press outside both views and below the drag band changes nothing.
    dlg_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 420));
    EXPECT_EQ(dlg_->GetSelectedLens(), 1);
    dlg_->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(300, 420));
}

TEST_F(StchCalibDlgTest, OkReturnsThousandthsAndDeletesTheDialog) {
    Open(Calib(5, 10, 2, 100, 0, 1, 100, 100), Defaults());
    Command(CStchCalibDlg::IDC_DIST_UP);
    Command(IDOK);
    orvika_test::Pump();
    ASSERT_EQ(outcome_.calls, 1);
    ASSERT_FALSE(outcome_.gotNull);
    EXPECT_EQ(outcome_.result[0].roll[0], 5);
    EXPECT_EQ(outcome_.result[0].roll[1], 10);
    // 2/100 comes back as 20/1000: pan and distance are returned in thousandths, while roll keeps
    // its tenths. Distance was 100/100, held as 1000, and the one press made it 1001.
    EXPECT_EQ(outcome_.result[0].centerX[0], 20);
    EXPECT_EQ(outcome_.result[0].centerX[1], 1000);
    EXPECT_EQ(outcome_.result[0].radius[0], 1001);
    EXPECT_EQ(outcome_.result[1].radius[0], 1000);
    EXPECT_EQ(outcome_.result[1].radius[1], 1000);
    EXPECT_EQ(g_deleted, 1);
    // The last message about the views is the one from closing. It carries no record, where the
    // one from opening named both views.
    const stitch_test::RenderMsg* off = render_.Last(RTM_INIT_CALIB_VIEWS);
    ASSERT_NE(off, nullptr);
    EXPECT_TRUE(off->sent);
    EXPECT_FALSE(off->hasRecord);
}

TEST_F(StchCalibDlgTest, CancelPutsTheStartingValuesBackUnnormalised) {
    Open(Calib(5, 10, 2, 100, 0, 1, 100, 100), Defaults());
    // Four presses each take roll from 5 to 9, pan from 20 to 24 and distance from 1000 to 996, so
    // values left as they were would show in the checks below.
    for (int id : {CStchCalibDlg::IDC_ROLL_UP_A, CStchCalibDlg::IDC_PAN_UP, CStchCalibDlg::IDC_DIST_DOWN})
        for (int i = 0; i < 4; ++i) Command(id);
    render_.msgs.clear();
    Command(IDCANCEL);
    orvika_test::Pump();
    EXPECT_EQ(outcome_.calls, 1);
    EXPECT_TRUE(outcome_.gotNull);
    EXPECT_EQ(g_deleted, 1);
    const auto rotations = render_.Of(RTM_SET_LENS_ROTATION);
    ASSERT_EQ(rotations.size(), 2u);
    EXPECT_EQ(rotations[0].lens, 0);
    EXPECT_EQ(rotations[0].a[0], 5);
    EXPECT_EQ(rotations[1].lens, 1);
    const stitch_test::RenderMsg* centre = render_.Last(RTM_SET_LENS_CENTER, 0);
    EXPECT_EQ(centre->a[0], 2);
    // The denominators 100 and 1 are the ones the dialog was opened with; the same pan sent as
    // 20/1000 would fail here.
    EXPECT_EQ(centre->a[1], 100);
    EXPECT_EQ(centre->b[1], 1);
    const stitch_test::RenderMsg* radius = render_.Last(RTM_SET_LENS_RADIUS, 0);
    EXPECT_EQ(radius->a[0], 100);
    EXPECT_EQ(radius->a[1], 100);
}

TEST_F(StchCalibDlgTest, ResetSendsTheDefaultsButTellsThePageNothing) {
    Open(Calib(50, 10, 20, 1000, 30, 1000, 90, 100), Calib(-20, 10, 0, 1000, 0, 1000, 110, 100));
    Command(CStchCalibDlg::IDC_LINK);
    dlg_->GetView(1).SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    render_.msgs.clear();
    Command(CStchCalibDlg::IDC_RESET);
    EXPECT_EQ(outcome_.calls, 0);
    EXPECT_FALSE(dlg_->IsLinked());
    EXPECT_EQ(dlg_->GetSelectedLens(), 0);
    for (int lens = 0; lens < 2; ++lens) {
        SCOPED_TRACE(lens);
        EXPECT_EQ(render_.Last(RTM_SET_LENS_ROTATION, lens)->a[0], 0);
        EXPECT_EQ(render_.Last(RTM_SET_LENS_ROTATION, lens)->a[1], 10);
        EXPECT_EQ(render_.Last(RTM_SET_LENS_CENTER, lens)->a[0], 0);
        EXPECT_EQ(render_.Last(RTM_SET_LENS_RADIUS, lens)->a[0], 1000);
        EXPECT_EQ(render_.Last(RTM_SET_LENS_RADIUS, lens)->a[1], 1000);
    }
    // Lens A's rotation leads and a draw request ends the series, so the draw comes after the
    // values it has to show.
    EXPECT_EQ(render_.msgs.front().message, static_cast<uint32_t>(RTM_SET_LENS_ROTATION));
    EXPECT_EQ(render_.msgs.front().lens, 0);
    EXPECT_EQ(dlg_->GetBar(CStchCalibDlg::IDC_ROLL_BAR_B).GetPos(), 180);
    EXPECT_EQ(dlg_->GetBar(CStchCalibDlg::IDC_DIST_BAR).GetPos(), 50);
    EXPECT_TRUE(dlg_->GetLinkButton(false).IsWindowVisible());
    EXPECT_EQ(render_.msgs.back().message, static_cast<uint32_t>(RTM_RENDER));  // shown at once
}

}  // namespace
