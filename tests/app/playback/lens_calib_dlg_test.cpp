// The lens-calibration panel: laid out over its owner, picks conditions and values, writes the
// profile on OK only, and tells its owner of its end before it deletes itself.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/playback/lens_calib_dlg.h"
#include "app/render/render_messages.h"
#include "app/render/render_thread.h"
#include "platform/profile/profile.h"
#include "platform/ui/testing/synthetic_input.h"
#include "resources/string_table.h"
#include "tests/app/playback/calib_render_stand.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace {

using orvika_test::Pump;
using platform::ui::CreateParams;
using platform::ui::Window;
using platform::ui::WindowKind;

// Runs the panel by sending it the messages its controls would send, then checks the owner's
// callback, the profile file and the renderer. The callback is a plain function, so calls and
// deletions are collected in globals that SetUp clears. SetUp also redirects the profile to a
// temporary directory before a panel exists, since the panel reads its values on opening. The
// first fixture works without a render thread; the derived one adds a stand whose projection
// stores what it receives. After OK or Cancel the messages must be pumped before the deletion is
// checked, and the panel pointer is then dead.
struct Call { int code; int value; Window* owner; };
std::vector<Call> g_calls;
int g_deleted = 0;

// Code 0 reports OK, 1 Cancel and 2 a newly picked condition, with the condition as value.
void Record(int code, int value, Window* owner) { g_calls.push_back({code, value, owner}); }

// Counts its own deletion, which the panel does itself once its window is gone.
class CountedDlg : public CLensCalibDlg {
public:
    using CLensCalibDlg::CLensCalibDlg;
    ~CountedDlg() override { ++g_deleted; }
};

class LensCalibDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        configHome_ = std::filesystem::temp_directory_path() / ("lens_calib_dlg_" + std::to_string(getpid()));
        std::filesystem::remove_all(configHome_);
        std::filesystem::create_directories(configHome_);
        // The default profile path follows this variable, so the tests neither read nor change the
        // user's own settings.
        setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1);
        // No render thread: the panel's render messages are skipped.
        DeleteRenderThread();
        g_calls.clear();
        g_deleted = 0;
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(100, 50, 800, 600);
        ASSERT_TRUE(owner_.CreateEx(params));
    }
    void TearDown() override {
        owner_.DestroyWindow();
        Pump();
        // Lifts the shutdown state left by deleting the render thread, so that later tests can
        // start one.
        ResetRenderThreadShutdownForTesting();
        std::filesystem::remove_all(configHome_);
    }
    // Sends a control's notice to the panel as the control would.
    static void Command(CLensCalibDlg& dlg, int id, uint32_t code = 0) {
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(id), code), 0);
    }
    static void MoveSlider(CLensCalibDlg& dlg, int id, int maximum, int position) {
        // The low word holds the slider's maximum and the high word its position.
        dlg.SendMessage(WM_SEEKBAR_POS, static_cast<WPARAM>(id), MAKELPARAM(static_cast<uint32_t>(maximum), static_cast<uint32_t>(position)));
    }
    // Serves as proof that nothing was saved: SetUp empties the directory, so the file appears
    // only after a write.
    static bool ProfileExists() { return std::filesystem::exists(platform::Profile::DefaultPath()); }

    std::filesystem::path configHome_;
    Window owner_;
};

TEST_F(LensCalibDlgTest, OpensCentredWithTheProfilesConditionAndValues) {
    {
        platform::Profile profile;
        profile.SetDword(CLensAdjustment::kKey, "ImgTakenCondition", 1);
        profile.SetDword("Software\\Corvane\\OrvikaPCTool\\LensAdjustment\\Bare", "RadiusLensA", 30);
        // RadiusLensB is left out on purpose; its slider must show the default of 50.
        profile.SetDword("Software\\Corvane\\OrvikaPCTool\\LensAdjustment\\Bare", "StitchPos", 17);
    }
    auto* dlg = new CountedDlg(&Record, &owner_);
    ASSERT_TRUE(dlg->IsWindow());
    const Rect rect = dlg->GetWindowRect();
    const Rect over = owner_.GetWindowRect();
    EXPECT_EQ(rect.Width(), CLensCalibDlg::kWidth);
    EXPECT_EQ(rect.Height(), CLensCalibDlg::kHeight);
    EXPECT_EQ(rect.left, over.left + (over.Width() - 318) / 2);
    EXPECT_EQ(rect.top, over.top + (over.Height() - 324) / 2);

    struct Control { int id; Rect rect; };
    for (const Control& c : {Control{IDCANCEL, {300, 9, 308, 17}}, Control{2112, {20, 65, 298, 90}},
                             Control{2108, {130, 140, 298, 158}}, Control{2109, {130, 170, 298, 188}},
                             Control{2110, {20, 235, 298, 253}}, Control{2205, {20, 255, 300, 280}},
                             Control{2111, {130, 290, 214, 314}}, Control{IDOK, {224, 290, 308, 314}}}) {
        SCOPED_TRACE(c.id);
        Window* control = dlg->GetDlgItem(c.id);
        ASSERT_NE(control, nullptr);
        // Window rectangles are in screen coordinates, so they are converted before being compared
        // with the layout inside the panel.
        EXPECT_EQ(dlg->ScreenToClient(control->GetWindowRect()), c.rect);
    }
    CCustomCB& box = dlg->GetConditionBox();
    ASSERT_EQ(box.GetCount(), 4);
    EXPECT_EQ(box.GetLBText(0), "Including Lens Cover");
    EXPECT_EQ(box.GetLBText(3), "With waterproof case(in air)");
    EXPECT_EQ(box.GetCurSel(), 1);
    EXPECT_EQ(dlg->GetSlider(2108).GetPos(), 30);
    EXPECT_EQ(dlg->GetSlider(2109).GetPos(), 50);
    EXPECT_EQ(dlg->GetSlider(2110).GetPos(), 17);
    EXPECT_EQ(dlg->GetSlider(2110).GetMax(), 20);
    Pump();

    // Escape (Cancel): the owner hears code 1, nothing is written, the panel deletes itself.
    const std::string before = [] {
        std::ifstream file(platform::Profile::DefaultPath());
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }();
    // Makes an unsaved change; without one, the comparison of the file would prove nothing.
    MoveSlider(*dlg, 2108, 100, 80);
    Command(*dlg, IDCANCEL);
    Pump();
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].code, 1);
    EXPECT_EQ(g_calls[0].owner, &owner_);
    EXPECT_EQ(g_deleted, 1);
    std::ifstream file(platform::Profile::DefaultPath());
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()), before);
}

TEST_F(LensCalibDlgTest, APickedConditionAndItsValuesAreWrittenOnOK) {
    auto* dlg = new CountedDlg(&Record, &owner_);
    ASSERT_TRUE(dlg->IsWindow());
    EXPECT_EQ(dlg->GetCondition(), 0) << "no profile: condition 0";
    // Condition 2 (under water): the sliders show its set and the owner is told.
    dlg->GetConditionBox().SetCurSel(2);
    // Selecting in the box by code does not inform the panel, so the notice of a user's pick is
    // sent by hand. One recorded call after both steps confirms this.
    Command(*dlg, 2112, CBN_SELCHANGE);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].code, 2);
    EXPECT_EQ(g_calls[0].value, 2);
    EXPECT_EQ(dlg->GetSlider(2108).GetPos(), 50);
    MoveSlider(*dlg, 2108, 100, 0);
    MoveSlider(*dlg, 2109, 100, 100);
    MoveSlider(*dlg, 2110, 20, 20);
    MoveSlider(*dlg, 2999, 20, 3);  // not a slider of the panel
    EXPECT_EQ(dlg->CurrentSet(), (LensAdjust_t{0, 100, 20}));
    // The opening set stays as it was while the sliders edit the current one, so there is a state
    // to go back to.
    EXPECT_EQ(dlg->OpeningSet(), (LensAdjust_t{50, 50, 10}));
    // Moving sliders and picking a condition change memory only; the file is created by OK.
    EXPECT_FALSE(ProfileExists());

    Command(*dlg, IDOK);
    Pump();
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].code, 0);
    EXPECT_EQ(g_deleted, 1);
    platform::Profile profile;
    CLensAdjustment saved;
    saved.Load(profile);
    EXPECT_EQ(saved.condition, 2);
    EXPECT_EQ(saved.sets[2], (LensAdjust_t{0, 100, 20}));
    // The untouched conditions keep their defaults, so the edits went to set 2 alone.
    for (int c : {0, 1, 3}) EXPECT_EQ(saved.sets[static_cast<size_t>(c)], (LensAdjust_t{50, 50, 10})) << c;
    EXPECT_EQ(profile.GetDword("Software\\Corvane\\OrvikaPCTool\\LensAdjustment\\WPH_InAir", "StitchPos"), 10u)
        << "all four sets are written";
}

TEST_F(LensCalibDlgTest, DefaultResetsOnlyTheCurrentSet) {
    {
        platform::Profile profile;
        CLensAdjustment values;
        values.condition = 3;
        // Set 0 differs from the defaults, so a reset that reached beyond the current condition
        // would be noticed at the end.
        values.sets[0] = {10, 20, 5};
        values.sets[3] = {70, 80, 15};
        ASSERT_TRUE(values.Save(profile));
    }
    auto* dlg = new CountedDlg(&Record, &owner_);
    ASSERT_TRUE(dlg->IsWindow());
    // The panel opened on condition 3 and shows that set's second radius.
    EXPECT_EQ(dlg->GetSlider(2109).GetPos(), 80);
    Command(*dlg, 2111);
    EXPECT_EQ(dlg->CurrentSet(), (LensAdjust_t{50, 50, 10}));
    EXPECT_EQ(dlg->GetSlider(2108).GetPos(), 50);
    EXPECT_EQ(dlg->GetSlider(2110).GetPos(), 10);

    // Without a renderer the switch still answers, and nothing of it reaches the profile.
    Command(*dlg, 2205);

    Command(*dlg, IDOK);
    Pump();
    platform::Profile profile;
    CLensAdjustment saved;
    saved.Load(profile);
    EXPECT_EQ(saved.condition, 3);
    EXPECT_EQ(saved.sets[3], (LensAdjust_t{50, 50, 10}));
    EXPECT_EQ(saved.sets[0], (LensAdjust_t{10, 20, 5}));
    // The switch acts on the renderer for the session and has no entry in the profile.
    EXPECT_FALSE(profile.GetDword(CLensAdjustment::kKey, "OpticalFlowStitch").has_value());
}

TEST_F(LensCalibDlgTest, PaintsItsBandsAndLabels) {
    auto* dlg = new CountedDlg(&Record, &owner_);
    ASSERT_TRUE(dlg->IsWindow());
    Pump();
    const platform::ui::Bitmap shot = dlg->Snapshot();
    ASSERT_EQ(shot.Width(), 318);
    // A header band is dark, the panel below it light.
    const platform::ui::Bgra band = shot.GetPixel(22, 42);
    EXPECT_EQ(band.r, 0x28);
    const platform::ui::Bgra panel = shot.GetPixel(10, 200);
    EXPECT_GT(panel.r, 0xD0);
    // Destroying the window directly, without OK or Cancel, also has to end in the panel deleting
    // itself.
    dlg->DestroyWindow();
    Pump();
    EXPECT_EQ(g_deleted, 1);
}

// The panel with a running render thread whose projection keeps the values.
class LensCalibRenderTest : public LensCalibDlgTest {
protected:
    void SetUp() override {
        // The base comes first because it deletes any existing render thread; the stand then
        // starts its own.
        LensCalibDlgTest::SetUp();
        stand_ = std::make_unique<playback_test::CalibRenderStand>();
        ASSERT_TRUE(stand_->ready());
    }
    void TearDown() override {
        // The stand goes first because it deletes the render thread, and the base then resets the
        // shutdown state that this leaves behind.
        stand_.reset();
        LensCalibDlgTest::TearDown();
    }
    static LensParam_t Lens(int32_t index) { return playback_test::CalibRenderStand::Lens(index); }
    static float StitchAngle() { return playback_test::CalibRenderStand::StitchAngle(); }

    std::unique_ptr<playback_test::CalibRenderStand> stand_;
};

TEST_F(LensCalibRenderTest, SlidersReachTheRendererAndCancelRestoresTheOpeningValues) {
    auto* dlg = new CountedDlg(&Record, &owner_);
    ASSERT_TRUE(dlg->IsWindow());
    MoveSlider(*dlg, 2108, 100, 40);
    MoveSlider(*dlg, 2109, 100, 100);
    MoveSlider(*dlg, 2110, 20, 20);
    const LensParam_t a = Lens(0);
    // 0.95 + 40 / 1000 = 0.99. Offsets and roll still hold the values the stand sent at the start,
    // so the panel changes the radius in the existing record instead of sending a new one.
    EXPECT_FLOAT_EQ(a.radiusCoef, 0.99f);
    EXPECT_FLOAT_EQ(a.offsetX, 0.25f);
    EXPECT_FLOAT_EQ(a.offsetY, -0.5f);
    EXPECT_FLOAT_EQ(a.roll, 0.75f);
    EXPECT_FLOAT_EQ(Lens(1).radiusCoef, 1.05f);
    // (20 - 10) / 3 = 3.33, the largest angle the slider can reach.
    EXPECT_NEAR(StitchAngle(), 3.3333333f, 1e-5);

    Command(*dlg, IDCANCEL);
    Pump();
    // The opening set was 50, 50, 10, which converts back to a factor of 1.0 for both lenses and
    // an angle of 0.
    EXPECT_FLOAT_EQ(Lens(0).radiusCoef, 1.0f);
    EXPECT_FLOAT_EQ(Lens(0).offsetX, 0.25f);
    EXPECT_FLOAT_EQ(Lens(1).radiusCoef, 1.0f);
    EXPECT_NEAR(StitchAngle(), 0.0f, 1e-6);
    EXPECT_FALSE(ProfileExists());
}

TEST_F(LensCalibRenderTest, TheOpticalFlowSwitchTogglesTheRendererOnly) {
    auto* dlg = new CountedDlg(&Record, &owner_);
    ASSERT_TRUE(dlg->IsWindow());
    EXPECT_EQ(dlg->GetOpticalFlowSwitch().GetCheck(), 0);
    Command(*dlg, 2205);
    // Starts at -1, so an unanswered query cannot pass for on or off.
    int32_t flow = -1;
    CRenderThread::Send(RTM_GET_OPTICAL_FLOW_STITCH, &flow);
    EXPECT_EQ(flow, 1);
    // The button and the renderer are checked separately, since they could drift apart.
    EXPECT_EQ(dlg->GetOpticalFlowSwitch().GetCheck(), 1);
    Command(*dlg, 2205);
    CRenderThread::Send(RTM_GET_OPTICAL_FLOW_STITCH, &flow);
    EXPECT_EQ(flow, 0);
    EXPECT_EQ(dlg->GetOpticalFlowSwitch().GetCheck(), 0);
    Command(*dlg, IDCANCEL);
    Pump();
    EXPECT_FALSE(ProfileExists());
}

}  // namespace
