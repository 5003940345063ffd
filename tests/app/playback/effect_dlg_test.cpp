// The Effect panel: the levels it opens with, every change sent to the render thread, OK and
// Close with the notice to the owner, after which it deletes itself.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "app/playback/effect_dlg.h"
#include "platform/ui/testing/synthetic_input.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/app/render/running_render_thread.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;
using playback_test::ControlRect;
using render_test::RunningRenderThread;

namespace {

// An owner that keeps what the panel's closing notice carried.
class NoticeOwner : public playback_test::OwnerWindow {
public:
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_EFFECT_DLG_CLOSED) {
            ++notices;
            // The notice passes ownership of a heap copy in wParam, so the receiver has to delete
            // it. Cancel sends null, which becomes an empty optional.
            std::unique_ptr<EffectLevels_t> copy(reinterpret_cast<EffectLevels_t*>(wParam));
            received = copy ? std::optional<EffectLevels_t>(*copy) : std::nullopt;
            return 0;
        }
        return OwnerWindow::WindowProc(message, wParam, lParam);
    }
    int notices = 0;
    std::optional<EffectLevels_t> received;
};

// The panel deletes itself, so its pointer cannot be asked whether it still exists. The derived
// class counts destructor runs here, and SetUp resets the count.
int g_deleted = 0;
class CountedDlg : public CEffectDlg {
public:
    using CEffectDlg::CEffectDlg;
    ~CountedDlg() override { ++g_deleted; }
};

void MoveSlider(CEffectDlg& dlg, int id, int position) {
    // The low word carries a maximum and the high word the position. The maximum is 7 for all
    // sliders here, although three of them end at 6; the position decides the level.
    dlg.SendMessage(WM_SEEKBAR_POS, static_cast<WPARAM>(id), MAKELPARAM(7u, static_cast<uint32_t>(position)));
}

void Command(CEffectDlg& dlg, int id) { dlg.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(id), 0u), 0); }

class EffectDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        g_deleted = 0;
        ASSERT_TRUE(render_.Started());
        ASSERT_TRUE(owner_.Make());
    }
    void TearDown() override {
        // Pumping after the window is destroyed lets queued messages run while the owner and the
        // render thread still exist.
        owner_.DestroyWindow();
        Pump();
    }
    CountedDlg* Open(const EffectLevels_t& levels) {
        // Nobody frees this pointer in the tests: destroying the window makes the panel delete
        // itself. The owner fills both window arguments; the last one is where the closing notice
        // goes, as NoNoticeWhenTheOwnerIsGone shows by passing two different windows.
        auto* dlg = new CountedDlg(levels, &owner_, &owner_);
        EXPECT_TRUE(dlg->IsWindow());
        Pump();
        return dlg;
    }
    // The renderer's state once the posted messages ran.
    static void Settle() {
        // The render thread has to finish first, since the tests read the values it sets right
        // after this call.
        RunningRenderThread::Sync();
        Pump();
    }

    // Declared before the owner, so the render thread is started first and outlives it.
    RunningRenderThread render_;
    NoticeOwner owner_;
};

}  // namespace

TEST_F(EffectDlgTest, DefaultLevelsShowTheSharpnessSliderOffAtFive) {
    CountedDlg* dlg = Open(EffectLevels_t{});
    const Rect rect = dlg->GetWindowRect();
    const Rect over = owner_.GetWindowRect();
    EXPECT_EQ(rect, Rect::FromSize(over.left + (over.Width() - 354) / 2, over.top + (over.Height() - 280) / 2, 354, 280));
    struct Control { int id; Rect rect; uint16_t maximum; uint16_t position; bool enabled; };
    // The middle position 3 of 6 stands for the factor 1.0. Sharpness has its own range up to 7
    // and is disabled, because the default level is off, yet its slider already shows 5.
    for (const Control& c : {Control{2091, {150, 60, 344, 78}, 7, 5, false}, Control{2089, {150, 100, 344, 118}, 6, 3, true},
                             Control{2088, {150, 140, 344, 158}, 6, 3, true}, Control{2090, {150, 180, 344, 198}, 6, 3, true}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ControlRect(*dlg, c.id), c.rect);
        EXPECT_EQ(dlg->GetSlider(c.id).GetMax(), c.maximum);
        EXPECT_EQ(dlg->GetSlider(c.id).GetPos(), c.position);
        EXPECT_EQ(dlg->GetSlider(c.id).IsWindowEnabled(), c.enabled);
    }
    EXPECT_EQ(ControlRect(*dlg, 2016), (Rect{25, 246, 109, 270}));
    EXPECT_EQ(ControlRect(*dlg, IDOK), (Rect{134, 246, 218, 270}));
    EXPECT_EQ(dlg->GetDlgItem(IDOK)->GetWindowText(), "OK");
    EXPECT_EQ(dlg->GetDlgItem(2016)->GetWindowText(), "Default");
    // The Enable switch shows its "off" picture (dark box), then its "on" picture (blue).
    platform::ui::Bitmap shot = dlg->Snapshot();
    EXPECT_EQ(shot.GetPixel(156, 44), (platform::ui::Bgra{0x28, 0x28, 0x28, 0xFF}));
    EXPECT_TRUE(shot.SavePng(playback_test::OutputDir() + "/effect_dialog.png"));
    synthetic::Click(*dlg, {200, 40});
    // A snapshot is a fixed picture, so a new one is needed to see the effect of the click.
    shot = dlg->Snapshot();
    EXPECT_EQ(shot.GetPixel(156, 44), (platform::ui::Bgra{0xDA, 0x91, 0x00, 0xFF}));
    dlg->DestroyWindow();
}

TEST_F(EffectDlgTest, TheEnableSwitchTurnsTheSharpeningOnAtFiveAndOff) {
    CountedDlg* dlg = Open(EffectLevels_t{});
    synthetic::Click(*dlg, {300, 35});
    Settle();
    EXPECT_EQ(dlg->GetCurrent().sharpness, 5);
    EXPECT_TRUE(dlg->GetSlider(2091).IsWindowEnabled());
    EXPECT_EQ(g_bFilter, 1);
    // Centre of a nine-value kernel: the picture plus its difference from a plain average gives 1
    // + (1 - 1/9) = 1.889 at strength 1.0.
    EXPECT_FLOAT_EQ(g_fFilter[4], 1.0f + 8.0f / 9.0f);  // strength 1.0
    synthetic::Click(*dlg, {300, 35});
    Settle();
    // Off is stored as level -1 while the slider stays at 5, so the slider position alone does not
    // tell whether sharpening is active.
    EXPECT_EQ(dlg->GetCurrent().sharpness, -1);
    EXPECT_FALSE(dlg->GetSlider(2091).IsWindowEnabled());
    EXPECT_EQ(dlg->GetSlider(2091).GetPos(), 5);
    EXPECT_EQ(g_bFilter, 0);
    // With sharpening off the centre weight is exactly 1, not a value left over from the last
    // strength.
    EXPECT_EQ(g_fFilter[4], 1.0f);
    dlg->DestroyWindow();
}

TEST_F(EffectDlgTest, SlidersSetTheRenderersValues) {
    // The levels come in pairs of position and maximum, in the order sharpness, contrast,
    // brightness, saturation: here 4 of 7, then 3 of 6 three times. Sharpness starts switched on.
    CountedDlg* dlg = Open(EffectLevels_t{4, 7, 3, 6, 3, 6, 3, 6});
    struct Factor { int level; float value; };
    for (const Factor& f : {Factor{0, 0.25f}, Factor{1, 0.5f}, Factor{2, 0.75f}, Factor{3, 1.0f}, Factor{4, 1.33f},
                            Factor{5, 1.66f}, Factor{6, 2.0f}}) {
        SCOPED_TRACE(f.level);
        MoveSlider(*dlg, 2089, f.level);
        // Brightness runs against the other two, so swapped sliders would show: at level 0
        // contrast is 0.25 while brightness, at level 6, is 2.0.
        MoveSlider(*dlg, 2088, 6 - f.level);
        MoveSlider(*dlg, 2090, f.level);
        Settle();
        EXPECT_EQ(g_fContrast, f.value);
        EXPECT_EQ(g_fBrightness, CEffectDlg::FactorValue(6 - f.level));
        EXPECT_EQ(g_fSaturation, f.value);
    }
    // Sharpening weakens from level 0 to 5; levels 6 and 7 blur instead (a centre weight below 1).
    float previous = 100.0f;
    for (int level = 0; level <= 5; ++level) {
        MoveSlider(*dlg, 2091, level);
        Settle();
        // The start value of 100 lies above any expected weight, so level 0 passes and each later
        // level must be strictly weaker than the one before.
        EXPECT_LT(g_fFilter[4], previous) << level;
        EXPECT_GT(g_fFilter[4], 1.0f) << level;
        previous = g_fFilter[4];
    }
    MoveSlider(*dlg, 2091, 6);
    Settle();
    const float blur04 = g_fFilter[4];
    EXPECT_LT(blur04, 1.0f);
    MoveSlider(*dlg, 2091, 7);
    Settle();
    EXPECT_LT(g_fFilter[4], blur04) << "sigma 1.0 spreads more than 0.4";
    // The last loop step left contrast and saturation at 6 and brightness at 6 - 6 = 0.
    EXPECT_EQ(dlg->GetCurrent(), (EffectLevels_t{7, 7, 6, 6, 0, 6, 6, 6}));
    // An unknown slider changes nothing.
    MoveSlider(*dlg, 2092, 1);
    EXPECT_EQ(dlg->GetCurrent(), (EffectLevels_t{7, 7, 6, 6, 0, 6, 6, 6}));
    dlg->DestroyWindow();
}

TEST_F(EffectDlgTest, DefaultThenCloseRestoresTheOpeningSettings) {
    const EffectLevels_t opening{2, 7, 5, 6, 1, 6, 6, 6};
    CountedDlg* dlg = Open(opening);
    EXPECT_EQ(dlg->GetSlider(2091).GetPos(), 2);
    EXPECT_TRUE(dlg->GetSlider(2091).IsWindowEnabled());
    // Resetting first separates three possible outcomes of Close: the defaults, the last values
    // shown and the opening levels. Only the last of these may come back.
    Command(*dlg, 2016);
    Settle();
    EXPECT_EQ(dlg->GetCurrent(), EffectLevels_t{});
    EXPECT_EQ(g_fContrast, 1.0f);
    EXPECT_EQ(g_bFilter, 0);
    EXPECT_FALSE(dlg->GetSlider(2091).IsWindowEnabled());
    EXPECT_EQ(dlg->GetSlider(2091).GetPos(), 5);
    EXPECT_EQ(dlg->GetSlider(2088).GetPos(), 3);

    synthetic::Click(*dlg->GetDlgItem(IDCANCEL), {5, 5});  // Close
    Settle();
    // The panel is gone from here on, so the checks read only the renderer's globals and the
    // owner.
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(g_fContrast, 1.66f);
    EXPECT_EQ(g_fBrightness, 0.5f);
    EXPECT_EQ(g_fSaturation, 2.0f);
    EXPECT_EQ(g_bFilter, 1);
    // Level 2 means strength 4, so the centre weight is 1 + 32/9 = 4.556.
    EXPECT_FLOAT_EQ(g_fFilter[4], 1.0f + 8.0f * 4.0f / 9.0f);
    EXPECT_EQ(owner_.notices, 1);
    EXPECT_FALSE(owner_.received.has_value()) << "Cancel hands back no settings";
}

TEST_F(EffectDlgTest, OKHandsTheChangedLevelsToTheOwner) {
    CountedDlg* dlg = Open(EffectLevels_t{});
    MoveSlider(*dlg, 2089, 5);
    // The switch sets sharpness to level 5, and the slider then moves it to 7. The first pair of
    // the received levels is therefore 7 of 7.
    synthetic::Click(*dlg, {300, 35});
    MoveSlider(*dlg, 2091, 7);
    synthetic::Click(*dlg->GetDlgItem(IDOK), {5, 5});
    Settle();
    EXPECT_EQ(g_deleted, 1);
    ASSERT_EQ(owner_.notices, 1);
    ASSERT_TRUE(owner_.received.has_value());
    EXPECT_EQ(*owner_.received, (EffectLevels_t{7, 7, 5, 6, 3, 6, 3, 6}));
    EXPECT_EQ(g_fContrast, 1.66f) << "OK leaves the renderer as it is";
}

TEST_F(EffectDlgTest, NoNoticeWhenTheOwnerIsGone) {
    auto owner = std::make_unique<NoticeOwner>();
    ASSERT_TRUE(owner->Make());
    auto* dlg = new CountedDlg(EffectLevels_t{}, &owner_, owner.get());
    owner->DestroyWindow();
    // The window named in the last argument is now deleted as an object, so OK must finish without
    // touching it. The other window argument is still alive and must not receive the notice in its
    // place.
    owner.reset();
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(IDOK), 0u), 0);
    Pump();
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(owner_.notices, 0);
}
