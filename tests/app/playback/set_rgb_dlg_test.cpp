// The Custom colour window: gains read from and sent to the render thread, OK storing them in
// the profile, Close leaving the profile alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/playback/set_rgb_dlg.h"
#include "platform/profile/profile.h"
#include "platform/ui/testing/synthetic_input.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/app/render/running_render_thread.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/ui_text.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;
using platform::ui::Window;
using playback_test::ControlRect;
using render_test::RunningRenderThread;

namespace {

// One run of the end callback, kept with its arguments. The defaulted comparison lets a test match
// the whole list at once, so a missing or extra call fails just as a wrong argument does.
struct Call {
    int result;
    int reserved;
    Window* parent;
    bool operator==(const Call&) const = default;
};
// Global because Record is passed as a plain function and has no test object to write to. It
// outlives each test, so SetUp has to empty it.
std::vector<Call> g_calls;
void Record(int result, int reserved, Window* parent) { g_calls.push_back({result, reserved, parent}); }

// The array is allocated here and not deleted here: it leaves with the message.
void SetRendererGains(float r, float g, float b) {
    CRenderThread::Send(RTM_SET_COLOR_COEFF, new float[3]{r, g, b});
}

class SetRGBDlgTest : public ::testing::Test {
protected:
    // The profile folder carries the running test's name, so gains stored by one test stay out of
    // the next. XDG_CONFIG_HOME is set before a Profile is made or a dialog opened, and the
    // language before captions are compared.
    void SetUp() override {
        resources::SetStringLanguage("en");
        ASSERT_TRUE(render_.Started());
        config_ = playback_test::ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        g_calls.clear();
        ASSERT_TRUE(owner_.Make());
    }
    void TearDown() override {
        owner_.DestroyWindow();
        Pump();
    }
    static std::vector<float> StoredGains() {
        platform::Profile profile;
        const auto bytes = profile.GetBinary(CSetRGBDlg::kSettingsKey, CSetRGBDlg::kValueName);
        // A missing value, or one that is not three 4-byte floats, comes back as an empty vector,
        // which tests read as "nothing stored".
        if (!bytes || bytes->size() != 12) return {};
        std::vector<float> gains(3);
        std::memcpy(gains.data(), bytes->data(), 12);
        return gains;
    }
    // Takes exactly three gains: the copy reads 12 bytes whatever the vector's length.
    static void StoreGains(std::vector<float> gains) {
        platform::Profile profile;
        std::vector<uint8_t> bytes(12);
        std::memcpy(bytes.data(), gains.data(), 12);
        ASSERT_TRUE(profile.SetBinary(CSetRGBDlg::kSettingsKey, CSetRGBDlg::kValueName, bytes));
    }
    // Clicks a slider at its track's end (right) or start.
    static void Slide(CSetRGBDlg& dlg, int id, bool toRight) {
        CSeekBar& bar = dlg.GetSlider(id);
        const int width = bar.GetClientRect().Width();
        // The sliders are 20 pixels high, so y = 10 is half way down. The right end gives position
        // 100 (gain 1.5), the left end position 0 (gain 0.5).
        synthetic::Click(bar, {toRight ? width - 2 : 1, 10});
        Pump();
        // Comes after Pump: the click must first make the dialog send its gains before waiting for
        // the render thread makes sense. Tests read the renderer's globals straight afterwards.
        RunningRenderThread::Sync();
    }
    // Only the result differs between endings: 0 after OK, 1 after Close or Escape.
    Call Expect(int result) { return {result, 0, &owner_}; }

    // Declared before owner_, so it is destroyed after it.
    RunningRenderThread render_;
    std::string config_;
    playback_test::OwnerWindow owner_;
};

}  // namespace

TEST_F(SetRGBDlgTest, GainAndPositionConvertBothWays) {
    struct Case { int position; float gain; };
    // The scale is linear, 0.5 plus a hundredth per step: position 20 is 0.5 + 0.20 = 0.7. Since
    // 0.7 has no exact float, a way back that merely cut off the fraction could land on 19, which
    // the round trip would show.
    for (const Case& c : {Case{0, 0.5f}, Case{20, 0.7f}, Case{50, 1.0f}, Case{70, 1.2f}, Case{99, 1.49f}, Case{100, 1.5f}}) {
        SCOPED_TRACE(c.position);
        EXPECT_FLOAT_EQ(CSetRGBDlg::GainFromPosition(c.position), c.gain);
        EXPECT_EQ(CSetRGBDlg::PositionFromGain(CSetRGBDlg::GainFromPosition(c.position)), c.position);
    }
    // Gains beyond the scale stop at its ends; unclamped, 3.0 would be position 250 and -1.0 would
    // be -150.
    EXPECT_EQ(CSetRGBDlg::PositionFromGain(3.0f), 100);
    EXPECT_EQ(CSetRGBDlg::PositionFromGain(-1.0f), 0);
}

TEST_F(SetRGBDlgTest, OpensAtTheRenderersGainsAndSendsEveryMove) {
    SetRendererGains(1.2f, 0.7f, 1.5f);
    CSetRGBDlg dlg(&Record, &owner_);
    ASSERT_TRUE(dlg.IsWindow());
    Pump();
    const Rect over = owner_.GetWindowRect();
    // Centred over the owner: above one 800 pixels wide, the left edge would lie (800 - 318) / 2 =
    // 241 pixels in.
    EXPECT_EQ(dlg.GetWindowRect(), Rect::FromSize(over.left + (over.Width() - 318) / 2, over.top + (over.Height() - 162) / 2, 318, 162));
    struct Control { int id; Rect rect; const char* caption; };
    for (const Control& c : {Control{IDCANCEL, {300, 8, 308, 16}, ""}, Control{IDOK, {224, 128, 308, 152}, "OK"},
                             Control{2187, {10, 128, 94, 152}, "Reset"}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ControlRect(dlg, c.id), c.rect);
        EXPECT_EQ(dlg.GetDlgItem(c.id)->GetWindowText(), c.caption);
    }
    // Each slider starts 10 pixels right of the labels' band, which holds the widest label whole
    // ("Green" does not fit the 30 pixels the sliders leave at x = 50).
    CImage probe;
    ASSERT_TRUE(probe.Create(1, 1, 32));
    CDC measure(probe);
    struct Slider { int id; Rect rect; const char* label; };
    for (const Slider& c : {Slider{2188, {50, 30, 260, 50}, "Red"}, Slider{2189, {50, 60, 260, 80}, "Green"},
                            Slider{2190, {50, 90, 260, 110}, "Blue"}}) {
        SCOPED_TRACE(c.label);
        const Rect band = dlg.LabelRect(c.id);
        const Rect slider = ControlRect(dlg, c.id);
        EXPECT_EQ(band.left, 10);
        EXPECT_EQ(slider.left, band.right + 10);
        // The listed left edge is only a minimum, as a wide label may push the slider right. The
        // other three edges must match exactly.
        EXPECT_GE(slider.left, c.rect.left);
        EXPECT_EQ(slider.right, c.rect.right);
        EXPECT_EQ(slider.top, c.rect.top);
        EXPECT_EQ(slider.bottom, c.rect.bottom);
        EXPECT_LE(GetUITextExtent(measure, c.label, 0).cx, band.Width());
    }
    // (1.2 - 0.5) * 100 = 70, and in the same way 0.7 gives 20 and 1.5 gives 100.
    EXPECT_EQ(dlg.GetSlider(2188).GetPos(), 70);
    EXPECT_EQ(dlg.GetSlider(2189).GetPos(), 20);
    EXPECT_EQ(dlg.GetSlider(2190).GetPos(), 100);

    Slide(dlg, 2189, true);
    EXPECT_EQ(dlg.GetSlider(2189).GetPos(), 100);
    EXPECT_EQ(g_nColorPreset, 4);
    // Only green moved, but all three gains are compared: red and blue must keep the values the
    // dialog opened with.
    EXPECT_FLOAT_EQ(g_fColorCoeff[0], 1.2f);
    EXPECT_FLOAT_EQ(g_fColorCoeff[1], 1.5f);
    EXPECT_FLOAT_EQ(g_fColorCoeff[2], 1.5f);
    Slide(dlg, 2188, false);
    EXPECT_FLOAT_EQ(g_fColorCoeff[0], 0.5f);
    EXPECT_FLOAT_EQ(g_fColorCoeff[1], 1.5f);
    EXPECT_TRUE(dlg.Snapshot().SavePng(playback_test::OutputDir() + "/colour_gain_dialog.png"));
    // Destroying the window directly is neither OK nor Close, so the callback must not run.
    dlg.DestroyWindow();
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(SetRGBDlgTest, ResetThenOKStoresNeutralGains) {
    // Profile and renderer both start away from neutral, so the stored 1.0 values can only come
    // from Reset followed by OK.
    StoreGains({1.3f, 0.8f, 1.0f});
    SetRendererGains(1.3f, 0.8f, 1.0f);
    CSetRGBDlg dlg(&Record, &owner_);
    Pump();
    synthetic::Click(*dlg.GetDlgItem(2187), {5, 5});
    for (int id : {2188, 2189, 2190}) EXPECT_EQ(dlg.GetSlider(id).GetPos(), 50);
    synthetic::Click(*dlg.GetDlgItem(IDOK), {5, 5});
    // No Pump in between: the dialog must be gone by the time the click returns.
    EXPECT_FALSE(dlg.IsWindow());
    EXPECT_EQ(g_calls, (std::vector<Call>{Expect(0)}));
    EXPECT_EQ(StoredGains(), (std::vector<float>{1.0f, 1.0f, 1.0f}));
}

TEST_F(SetRGBDlgTest, CloseKeepsTheColoursOnScreenButNotInTheProfile) {
    StoreGains({1.3f, 0.8f, 1.0f});
    CSetRGBDlg dlg(&Record, &owner_);
    Pump();
    // Read from the profile, red would stand at (1.3 - 0.5) * 100 = 80.
    EXPECT_EQ(dlg.GetSlider(2188).GetPos(), 50) << "the renderer's gains, not the profile's";
    Slide(dlg, 2190, true);
    synthetic::KeyPress(dlg, VK_ESCAPE);
    EXPECT_FALSE(dlg.IsWindow());
    EXPECT_EQ(g_calls, (std::vector<Call>{Expect(1)}));
    RunningRenderThread::Sync();
    EXPECT_FLOAT_EQ(g_fColorCoeff[2], 1.5f);
    EXPECT_EQ(StoredGains(), (std::vector<float>{1.3f, 0.8f, 1.0f}));
}

TEST_F(SetRGBDlgTest, WithoutASettingsKeyOKStoresNothingAndStillEnds) {
    CSetRGBDlg dlg(&Record, &owner_);
    Pump();
    Slide(dlg, 2188, true);
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(IDOK), 0u), 0);
    EXPECT_EQ(g_calls, (std::vector<Call>{Expect(0)}));
    EXPECT_TRUE(StoredGains().empty());
    platform::Profile profile;
    // OK must not create the key either, not just leave the value out.
    EXPECT_FALSE(profile.KeyExists(CSetRGBDlg::kSettingsKey));
}

TEST_F(SetRGBDlgTest, WithoutARenderThreadTheSlidersStartInTheMiddle) {
    DeleteRenderThread();
    CSetRGBDlg dlg(&Record, &owner_);
    Pump();
    for (int id : {2188, 2189, 2190}) EXPECT_EQ(dlg.GetSlider(id).GetPos(), 50);
    Slide(dlg, 2188, true);  // nothing to send to
    // The dialog's own gains follow the slider even when no thread receives them.
    EXPECT_FLOAT_EQ(dlg.GetGains()[0], 1.5f);
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(IDCANCEL), 0u), 0);
    EXPECT_EQ(g_calls, (std::vector<Call>{Expect(1)}));
}
