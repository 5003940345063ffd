// The stitch effect dialog: level tables sent to the renderer, the sharpness switch, the position
// in tenths, Default, and what OK and Cancel give back and restore.
#include <cstdint>

#include <gtest/gtest.h>

#include "app/stitch/stitch_effect_dlg.h"
#include "resources/string_table.h"
#include "tests/app/stitch/render_recorder.h"
#include "tests/app/stitch/stitch_test_support.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace {

using platform::ui::CreateParams;
using platform::ui::WindowKind;
using stitch_test::RenderRecorder;

// Opens the effect dialog over a real owner window and checks the messages it sends to the
// renderer, the state of its controls and the record it reports on closing. RenderRecorder
// collects the messages, and OnClosed stores the dialog's single report in an Outcome. The helpers
// of the fixture imitate the user by sending the dialog the messages its buttons, bars and enable
// box would cause. Tests clear the recorded messages where earlier ones would blur a check.
struct Outcome {
    int calls = 0;
    bool gotResult = false;
    StitchEffectParam_t result;
};

void OnClosed(const StitchEffectParam_t* result, void* owner) {
    auto* outcome = static_cast<Outcome*>(owner);
    ++outcome->calls;
    outcome->gotResult = result != nullptr;
    // Copied during the callback, so no test depends on how long the pointer stays valid. A null
    // result, which Cancel gives, leaves the stored record untouched.
    if (result) outcome->result = *result;
}

class StitchEffectDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(50, 40, 900, 700);
        ASSERT_TRUE(owner_.CreateEx(params));
    }
    void TearDown() override {
        // Once the dialog has reported its closing, dlg_ may no longer point to a live object, so
        // it is destroyed here only when no report came. It goes before its owner, and the pump
        // runs while the recorder and the outcome still exist.
        if (dlg_ && outcome_.calls == 0) dlg_->DestroyWindow();
        owner_.DestroyWindow();
        orvika_test::Pump();
    }
    void Open(const StitchEffectParam_t& param) {
        // The constructor makes the window itself, so no Create call follows. The dialog keeps the
        // address of outcome_ for its report.
        dlg_ = new CStitchEffectDlg(param, &owner_, OnClosed, &outcome_);
        ASSERT_TRUE(dlg_->IsWindow());
    }
    // A high word of 0 in wParam is BN_CLICKED, and a nonzero lParam marks the command as coming
    // from a control.
    void Command(int id) { dlg_->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(id), 0), 1); }
    // The user moves a bar's knob; the bar tells the dialog.
    void Bar(int id, int maximum, int knob) {
        // The knob is moved before the dialog is told, so the bar and the message agree. The
        // message carries the maximum in the low word and the knob in the high word: 70 and 40
        // give 0x00280046.
        dlg_->GetBar(id).SetPos(static_cast<uint16_t>(knob));
        dlg_->SendMessage(WM_SEEKBAR_POS, static_cast<WPARAM>(id), MAKELPARAM(static_cast<uint32_t>(maximum), static_cast<uint32_t>(knob)));
    }
    // The clicks go to the dialog window itself, at a point inside the enable box, and not to a
    // child control. Moving the box in the layout means changing this point.
    void ClickEnable() {
        dlg_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(330, 79));
        dlg_->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(330, 79));
    }

    platform::ui::Window owner_;
    RenderRecorder render_;
    Outcome outcome_;
    CStitchEffectDlg* dlg_ = nullptr;
};

TEST(StitchEffectLevels, FollowTheTables) {
    RenderRecorder render;
    struct Case { int level; uint32_t message; float value; };
    // Levels 0, 3 and 5 sharpen by 6 minus the level, so 5 gives 1.0. Levels 6 and 7 switch to the
    // blur message, and values outside the table, -1 and 9, send sharpness 0.
    const Case sharpness[] = {{0, RTM_SET_SHARPNESS, 6.0f}, {3, RTM_SET_SHARPNESS, 3.0f}, {5, RTM_SET_SHARPNESS, 1.0f},
                              {6, RTM_SET_BLUR, 0.4f}, {7, RTM_SET_BLUR, 1.0f}, {-1, RTM_SET_SHARPNESS, 0.0f},
                              {9, RTM_SET_SHARPNESS, 0.0f}};
    for (const Case& c : sharpness) {
        SCOPED_TRACE(c.level);
        render.msgs.clear();
        ApplySharpnessLevel(c.level);
        ASSERT_EQ(render.msgs.size(), 1u);
        EXPECT_EQ(render.msgs[0].message, c.message);
        EXPECT_FLOAT_EQ(render.msgs[0].value, c.value);
    }
    // Level 3 is neutral at 1.0. The eighth entry is for level 7, one past the bar's maximum of 6,
    // which falls back to neutral.
    const float factors[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.33f, 1.66f, 2.0f, 1.0f};
    for (int level = 0; level <= 7; ++level) {
        SCOPED_TRACE(level);
        render.msgs.clear();
        ApplyContrastLevel(level);
        ApplyBrightnessLevel(level);
        ApplySaturationLevel(level);
        ASSERT_EQ(render.msgs.size(), 3u);
        EXPECT_EQ(render.msgs[0].message, static_cast<uint32_t>(RTM_SET_CONTRAST));
        EXPECT_EQ(render.msgs[1].message, static_cast<uint32_t>(RTM_SET_BRIGHTNESS));
        EXPECT_EQ(render.msgs[2].message, static_cast<uint32_t>(RTM_SET_SATURATION));
        for (const auto& m : render.msgs) EXPECT_FLOAT_EQ(m.value, factors[level]);
    }
}

TEST_F(StitchEffectDlgTest, OpensWithKnobsFromTheRecordAndSharpnessOff) {
    StitchEffectParam_t param;
    param.contrast.level = 4;
    param.position[0] = 3;
    param.position[1] = 2;  // 1.5
    Open(param);
    EXPECT_EQ(dlg_->GetWindowRect(), Rect::FromSize(50 + (900 - 354) / 2, 40 + (700 - 394) / 2, 354, 394));
    // The record holds a fraction, 3 over 2, which the dialog turns into tenths: 15 over 10, shown
    // as +1.5.
    EXPECT_EQ(dlg_->Current().position[0], 15);
    EXPECT_EQ(dlg_->Current().position[1], 10);
    EXPECT_EQ(dlg_->PositionText(), "+1.5");
    // Knob 35 is zero degrees on the 0 to 70 bar, so the whole part of 1.5 puts it at 36.
    EXPECT_EQ(dlg_->GetBar(CStitchEffectDlg::IDC_POSITION).GetPos(), 36);
    EXPECT_EQ(dlg_->GetBar(CStitchEffectDlg::IDC_POSITION).GetMax(), 70);
    EXPECT_EQ(dlg_->GetBar(CStitchEffectDlg::IDC_CONTRAST).GetPos(), 4);
    // With sharpness off the disabled bar still rests at 5, the level that enabling starts from.
    EXPECT_EQ(dlg_->GetBar(CStitchEffectDlg::IDC_SHARPNESS).GetPos(), 5);
    EXPECT_FALSE(dlg_->GetBar(CStitchEffectDlg::IDC_SHARPNESS).IsWindowEnabled());
    EXPECT_EQ(dlg_->GetRadio(true).GetCheck(), 1);
    EXPECT_EQ(dlg_->GetRadio(false).GetCheck(), 0);
    orvika_test::Pump();
    EXPECT_TRUE(dlg_->Snapshot().SavePng((stitch_test::ScreenshotFolder() / "stitch_effect_dialog.png").string()));
}

TEST_F(StitchEffectDlgTest, TheEnableBoxSwitchesSharpnessBetweenOffAndLevelFive) {
    Open(StitchEffectParam_t{});
    ClickEnable();
    EXPECT_EQ(dlg_->Current().sharpness.level, 5);
    EXPECT_TRUE(dlg_->GetBar(CStitchEffectDlg::IDC_SHARPNESS).IsWindowEnabled());
    EXPECT_FLOAT_EQ(render_.Last(RTM_SET_SHARPNESS)->value, 1.0f);
    Bar(CStitchEffectDlg::IDC_SHARPNESS, 7, 7);
    EXPECT_FLOAT_EQ(render_.Last(RTM_SET_BLUR)->value, 1.0f);
    ClickEnable();
    EXPECT_EQ(dlg_->Current().sharpness.level, -1);
    EXPECT_FALSE(dlg_->GetBar(CStitchEffectDlg::IDC_SHARPNESS).IsWindowEnabled());
    // The knob was left at 7, and switching off brings it back to 5.
    EXPECT_EQ(dlg_->GetBar(CStitchEffectDlg::IDC_SHARPNESS).GetPos(), 5);
    EXPECT_FLOAT_EQ(render_.Last(RTM_SET_SHARPNESS)->value, 0.0f);
}

TEST_F(StitchEffectDlgTest, PositionStepsByATenthWithoutBoundAndTheBarByWholeDegrees) {
    Open(StitchEffectParam_t{});
    Bar(CStitchEffectDlg::IDC_POSITION, 70, 0);
    EXPECT_EQ(dlg_->PositionText(), "-35.0");
    EXPECT_FLOAT_EQ(render_.Last(RTM_SET_STITCH_ANGLE)->value, -35.0f);
    Command(CStitchEffectDlg::IDC_POS_DOWN);  // the knob follows a step down, even past the bar
    EXPECT_EQ(dlg_->PositionText(), "-35.1");
    EXPECT_FLOAT_EQ(render_.Last(RTM_SET_STITCH_ANGLE)->value, -35.1f);
    // The value has left the bar's range of -35 to +35, but the knob stays at its end.
    EXPECT_EQ(dlg_->GetBar(CStitchEffectDlg::IDC_POSITION).GetPos(), 0);
    // Steps either way move the knob with the value's whole part.
    Bar(CStitchEffectDlg::IDC_POSITION, 70, 40);
    Command(CStitchEffectDlg::IDC_POS_UP);
    EXPECT_EQ(dlg_->PositionText(), "+5.1");
    EXPECT_EQ(dlg_->GetBar(CStitchEffectDlg::IDC_POSITION).GetPos(), 40);
    // Nine more tenths take +5.1 to +6.0, and only then does the knob move from 40 to 41.
    for (int i = 0; i < 9; ++i) Command(CStitchEffectDlg::IDC_POS_UP);
    EXPECT_EQ(dlg_->PositionText(), "+6.0");
    EXPECT_EQ(dlg_->GetBar(CStitchEffectDlg::IDC_POSITION).GetPos(), 41);
    for (int i = 0; i < 10; ++i) Command(CStitchEffectDlg::IDC_POS_DOWN);
    EXPECT_EQ(dlg_->PositionText(), "+5.0");
    EXPECT_EQ(dlg_->GetBar(CStitchEffectDlg::IDC_POSITION).GetPos(), 40);
    Command(CStitchEffectDlg::IDC_SHARP);
    EXPECT_EQ(render_.Last(RTM_SET_NARROW_SEAM)->wParam, 1u);
    EXPECT_EQ(dlg_->GetRadio(false).GetCheck(), 1);
    EXPECT_EQ(dlg_->GetRadio(true).GetCheck(), 0);
    EXPECT_GT(render_.Count(RTM_RENDER), 4);
}

TEST_F(StitchEffectDlgTest, CancelRestoresTheLevelsButNotPositionOrBlending) {
    StitchEffectParam_t param;
    param.sharpness.level = 2;
    Open(param);
    Bar(CStitchEffectDlg::IDC_SHARPNESS, 7, 6);
    Bar(CStitchEffectDlg::IDC_CONTRAST, 6, 0);
    Bar(CStitchEffectDlg::IDC_BRIGHTNESS, 6, 6);
    Bar(CStitchEffectDlg::IDC_SATURATION, 6, 1);
    Bar(CStitchEffectDlg::IDC_POSITION, 70, 50);
    Command(CStitchEffectDlg::IDC_SHARP);
    // Drops the messages of the edits above, so the checks below see only what Cancel sends.
    render_.msgs.clear();
    Command(IDCANCEL);  // the close button
    orvika_test::Pump();
    EXPECT_EQ(outcome_.calls, 1);
    EXPECT_FALSE(outcome_.gotResult);
    // The opening level 2 gives 6 - 2 = 4.0. The other three return to level 3, factor 1.0.
    EXPECT_FLOAT_EQ(render_.Last(RTM_SET_SHARPNESS)->value, 4.0f);
    EXPECT_FLOAT_EQ(render_.Last(RTM_SET_CONTRAST)->value, 1.0f);
    EXPECT_FLOAT_EQ(render_.Last(RTM_SET_BRIGHTNESS)->value, 1.0f);
    EXPECT_FLOAT_EQ(render_.Last(RTM_SET_SATURATION)->value, 1.0f);
    // The angle of +15.0 and the narrow seam stay as the user set them.
    EXPECT_EQ(render_.Count(RTM_SET_STITCH_ANGLE), 0);
    EXPECT_EQ(render_.Count(RTM_SET_NARROW_SEAM), 0);
}

TEST_F(StitchEffectDlgTest, DefaultThenOkReturnsTheDefaults) {
    StitchEffectParam_t param;
    param.sharpness.level = 1;
    param.saturation.level = 6;
    param.position[0] = 7;
    param.position[1] = 10;
    Open(param);
    Command(CStitchEffectDlg::IDC_DEFAULT);
    EXPECT_FALSE(dlg_->GetBar(CStitchEffectDlg::IDC_SHARPNESS).IsWindowEnabled());
    EXPECT_EQ(dlg_->GetBar(CStitchEffectDlg::IDC_POSITION).GetPos(), 35);
    EXPECT_EQ(render_.Last(RTM_SET_NARROW_SEAM)->wParam, 0u);
    EXPECT_FLOAT_EQ(render_.Last(RTM_SET_STITCH_ANGLE)->value, 0.0f);
    Command(IDOK);
    orvika_test::Pump();
    // The record is worth reading only if the callback ran once with a result, so these two checks
    // stop the test otherwise.
    ASSERT_EQ(outcome_.calls, 1);
    ASSERT_TRUE(outcome_.gotResult);
    EXPECT_EQ(outcome_.result.sharpness.level, -1);
    EXPECT_EQ(outcome_.result.sharpness.maxLevel, 7);
    EXPECT_EQ(outcome_.result.saturation.level, 3);
    EXPECT_EQ(outcome_.result.saturation.maxLevel, 6);
    EXPECT_EQ(outcome_.result.position[0], 0);
    // Zero is still written as a fraction in tenths, 0 over 10.
    EXPECT_EQ(outcome_.result.position[1], 10);
}

}  // namespace
