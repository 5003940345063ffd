// The stitch page's commands without an engine (the engine's answers are posted as the reply
// callback posts them): view choices, the File menu, the mouse, full screen and its tiles, the
// option dialogs' results, the project commands with the save question, dropped files, and the
// upload hand-off after an export.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/render/play_button_base.h"
#include "app/render/render_thread.h"
#include "app/share/launch_uploader.h"
#include "app/stitch/stch_export_dlg.h"
#include "common/ipc/cache_manager.h"
#include "platform/base/process.h"
#include "platform/ui/drop_files.h"
#include "platform/ui/screen.h"
#include "platform/ui/testing/synthetic_input.h"
#include "resources/string_table.h"
#include "tests/app/stitch/render_recorder.h"
#include "tests/app/stitch/stitch_test_support.h"
#include "tests/app/stitch/test_stitch_wnd.h"
#include "tests/platform/base/named_pipe_guard.h"
#include "tests/platform/base/without_file_privileges.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace {

namespace fs = std::filesystem;
namespace synthetic = platform::ui::synthetic;
using platform::ui::CreateParams;
using platform::ui::WindowKind;
using stitch_test::RenderRecorder;
using stitch_test::TestStitchWnd;

// calloc hands back zeroed memory and runs no constructor, so T has to be a plain struct for which
// all-zero bytes are a usable start. Fields a test leaves alone read as 0. The block must be
// released with free, not delete; the tests pass it on in a message's WPARAM and do not free it
// themselves.
template <typename T>
T* HeapReply() {
    return static_cast<T*>(std::calloc(1, sizeof(T)));
}

// The process id in the path keeps test programs running side by side apart, and the name keeps
// the tests of one program apart. The folder is emptied first, so leftovers of an earlier run with
// the same id cannot satisfy an exists check. The path ends in a slash, so callers append file
// names directly.
std::string ScratchFolder(const std::string& name) {
    const std::string path = fs::temp_directory_path().string() + "/stitch_cmds_" + std::to_string(getpid()) + "/" + name + "/";
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

// Each test gets a real page inside a plain top-level window that plays the tab strip, while the
// render recorder collects the messages meant for rendering. Tests act by sending the page window
// messages; SendMessage returns once the page has handled one, so results can be checked on the
// next line. What the page posts to itself needs a Pump first.
class StitchCommandsTest : public ::testing::Test {
protected:
    // The language is set before the page exists because several tests compare captions and
    // warnings with English text. The page's folder is set before CreatePage, since the names the
    // page proposes for projects and videos are expected in it.
    void SetUp() override {
        resources::SetStringLanguage("en");
        CPipeAccessor::SetPendingWaitTurnForTesting(1);
        DeleteRenderThread();
        cache_ = CCacheManager::Create(static_cast<uint32_t>(platform::CurrentProcessId()));
        // The running test's own name becomes the folder name, so each test of the fixture works
        // in a folder of its own.
        folder_ = ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        CreateParams params;
        params.kind = WindowKind::TopLevel;
        params.rect = Rect::FromSize(20, 20, 1201, 800);
        ASSERT_TRUE(strip_.CreateEx(params));
        page_ = std::make_unique<TestStitchWnd>(&strip_);
        page_->folder = folder_;
        ASSERT_TRUE(page_->CreatePage(&strip_, "", 2101));
        // The page fills the strip window's 1201 x 800 area, and it has to be visible and active
        // before the tests check the visibility of its controls.
        page_->MoveWindow(Rect{0, 0, 1201, 800});
        page_->ShowWindow(true);
        page_->Activate(true);
        orvika_test::Pump();
    }
    // Hooks go first: a test's start hook captures that test's local variables by reference, and
    // those are gone by now. The page is destroyed before the strip that is its parent, and the
    // folder is removed last, when no window is left that could use it.
    void TearDown() override {
        SetUploaderStartHooks({});
        // The page may already have lost its window, so only a live one is destroyed.
        if (page_->IsWindow()) page_->DestroyWindow();
        page_.reset();
        strip_.DestroyWindow();
        orvika_test::Pump();
        cache_.reset();
        ResetRenderThreadShutdownForTesting();
        CPipeAccessor::SetPendingWaitTurnForTesting(0);
        fs::remove_all(folder_);
    }
    // The engine's answer to the open request.
    void Answer(bool ok = true) {
        // The reply describes a 1920 x 960 input with audio. A refusal carries the same sizes and
        // differs only in ok, so a test that sends one shows that the page goes by that flag.
        auto* reply = HeapReply<StitchInputsResult_t>();
        reply->ok = ok ? 1 : 0;
        reply->hasAudio = 1;
        reply->width = 1920;
        reply->height = 960;
        reply->kind = 1;
        reply->pitch[0] = 1920;
        reply->offset0 = {0, 1};
        reply->offset1 = {0, 1};
        // The pointer travels in WPARAM and is not touched here after the send. The Pump then
        // delivers whatever the page posted while handling the reply.
        page_->SendMessage(CStitchWnd::WM_STITCH_INPUTS_REPLY, reinterpret_cast<WPARAM>(reply), 0);
        orvika_test::Pump();
    }
    // A source file that exists (a project names it), in the test's folder.
    std::string Media(const std::string& name) {
        // The file holds just its own name as text, which is enough because no engine reads it. An
        // existing file is left as it is, so expectations can call Media again merely to spell the
        // path. The call does create a file that is missing, which matters to tests that remove
        // one.
        const std::string path = folder_ + "media/" + name;
        fs::create_directories(folder_ + "media");
        if (!fs::exists(path)) std::ofstream(path) << name;
        return path;
    }
    // A new pair through the source dialog, as the user picks it; by default two videos of the
    // test's folder.
    void NewPair(std::string a = {}, std::string b = {}, bool answer = true) {
        // An empty argument stands for the default video, so a pair with a source missing cannot
        // be made through this helper.
        if (a.empty()) a = Media("L0001.MP4");
        if (b.empty()) b = Media("R0001.MP4");
        // The step takes the place of the user in the source dialog: it fills both sources and
        // returns IDOK as the confirming button would.
        page_->sourceStep = [&](CStitchOpenVideoDlg& dialog) {
            dialog.SetSource(0, a);
            dialog.SetSource(1, b);
            return static_cast<intptr_t>(IDOK);
        };
        // The command opens the pair while the step is installed. With answer false the open
        // request stays unanswered, so the caller can send a refusal with Answer(false) or close
        // the pair first.
        page_->SendMessage(WM_COMMAND, MAKEWPARAM(CStitchWnd::IDC_OPEN_FILES, 0), 0);
        if (answer) Answer();
        // The step refers to this call's a and b, so it must not stay installed after the return.
        page_->sourceStep = nullptr;
    }
    // The id sits in the low word and the notification code in the high word is 0, which is how a
    // button click arrives.
    void Command(int id) { page_->SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0); }
    void Drop(const std::vector<std::string>& paths) {
        page_->SendMessage(WM_DROPFILES, platform::ui::MakeDrop(paths, Point{100, 100}), 0);
    }

    // The recorder is declared first and so is destroyed last: it is in place before the page is
    // made in SetUp and still there when TearDown takes the page down.
    RenderRecorder render_;
    std::unique_ptr<CCacheManager> cache_;
    std::string folder_;
    platform::ui::Window strip_;
    std::unique_ptr<TestStitchWnd> page_;
};

// The steps share one page and build on each other, so their order matters. The first step expects
// a new pair to start in Front-Back without rotation.
TEST_F(StitchCommandsTest, ViewChoicesSendTheirViewDirAndMode) {
    NewPair();
    ASSERT_TRUE(page_->IsProjectOpen());
    struct Step {
        int command;
        uintptr_t message;
        uintptr_t value;
    };
    // The view message carries 2 for Front-Back or 0 for Up-Down, plus 1 when rotation is on:
    // Front-Back with rotation is 2 + 1 = 3, Up-Down with rotation 0 + 1 = 1. The little planet
    // button toggles, so pressing it twice sends 3 and then 1.
    const Step steps[] = {
        {CStitchWnd::IDC_ROTATION, RTM_SET_VIEW_DIR, 3},      // rotation on, Front-Back
        {CStitchWnd::IDC_UP_DOWN, RTM_SET_VIEW_DIR, 1},       // Up-Down with rotation
        {CStitchWnd::IDC_ROTATION, RTM_SET_VIEW_DIR, 0},      // rotation off, Up-Down
        {CStitchWnd::IDC_FRONT_BACK, RTM_SET_VIEW_DIR, 2},
        {CStitchWnd::IDC_LITTLE_PLANET, RTM_SET_VR_EXP_MODE, 3},
        {CStitchWnd::IDC_LITTLE_PLANET, RTM_SET_VR_EXP_MODE, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        // Without clearing, Last could find the message of an earlier step and hide that this one
        // sent nothing.
        render_.msgs.clear();
        Command(s.command);
        ASSERT_NE(render_.Last(static_cast<uint32_t>(s.message)), nullptr);
        EXPECT_EQ(render_.Last(static_cast<uint32_t>(s.message))->wParam, s.value);
        ASSERT_FALSE(render_.msgs.empty());
        // The redraw request has to be the last message: sent before the new setting, it would
        // draw the old view.
        EXPECT_EQ(render_.msgs.back().message, static_cast<uint32_t>(RTM_RENDER));
    }
    // The project uses other numbers than the render message: Front-Back is stored as 0 although
    // it is sent as 2, and Up-Down as 1 although it is sent as 0 without rotation. Rotation is
    // kept in a flag of its own.
    EXPECT_EQ(page_->GetProject().effect.viewDirection, 0);
    EXPECT_EQ(page_->GetProject().effect.rotationFlag, 0);
    Command(CStitchWnd::IDC_UP_DOWN);
    EXPECT_EQ(page_->GetProject().effect.viewDirection, 1);
    // The two direction buttons exclude each other, so checking one has to clear the other.
    EXPECT_TRUE(page_->GetRadio(CStitchWnd::kUpDown).GetCheck());
    EXPECT_FALSE(page_->GetRadio(CStitchWnd::kFrontBack).GetCheck());
    render_.msgs.clear();
    Command(CStitchWnd::IDC_RESET);
    EXPECT_EQ(render_.Count(RTM_RESET_VIEW), 1);
}

TEST_F(StitchCommandsTest, EffectResultsSetTheProjectsSharpnessSwitch) {
    NewPair();
    // Level -1 is the one that switches sharpness off, while 0 is a real level with the switch on.
    // The level itself is stored in each case, -1 included.
    for (const int level : {-1, 0, 5}) {
        SCOPED_TRACE(level);
        // The result is made with new and handed over through WPARAM; the test does not delete it.
        auto* result = new StitchEffectParam_t;
        result->sharpness.level = level;
        result->saturation.level = 0;
        page_->SendMessage(CStitchWnd::WM_STITCH_EFFECT_CLOSED, reinterpret_cast<WPARAM>(result), 1);
        const Effect_t& effect = page_->GetProject().effect;
        EXPECT_EQ(effect.sharpness.on, level == -1 ? 0 : 1);
        EXPECT_EQ(effect.sharpness.level, level);
        EXPECT_EQ(effect.saturation.on, 1);  // on whatever its level
        EXPECT_EQ(effect.saturation.level, 0);
    }
    // Cancel changes nothing.
    const int16_t before = page_->GetProject().effect.sharpness.level;
    // A null WPARAM is how a cancelled dialog reports. The level to be kept is 5, from the last
    // round of the loop.
    page_->SendMessage(CStitchWnd::WM_STITCH_EFFECT_CLOSED, 0, 1);
    EXPECT_EQ(page_->GetProject().effect.sharpness.level, before);
}

TEST_F(StitchCommandsTest, WheelZoomsOnlyOverThePreview) {
    NewPair();
    // Wheel messages carry screen coordinates, and GetWindowRect gives just those, so the point
    // needs no conversion.
    const Rect overB = page_->Source(1).stripWnd.GetWindowRect();
    const Point pointB{overB.left + 20, overB.top + 10};
    render_.msgs.clear();
    // The wheel distance sits in the high word as a signed 16-bit value. The cast keeps the bit
    // pattern of -120, 0xFF88, which reads back as -120.
    page_->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<uint16_t>(-120)), MAKELPARAM(pointB.x, pointB.y));
    EXPECT_EQ(render_.Count(RTM_RENDER), 0);
    const Rect view = page_->View(0).GetWindowRect();
    page_->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(view.left + 10, view.top + 10));
    // The total is exactly 1 because the recorder was cleared before the first turn: the one over
    // the strip added nothing and this one asked for a single redraw.
    EXPECT_EQ(render_.Count(RTM_RENDER), 1);
}

TEST_F(StitchCommandsTest, APressOnALockedStripWarnsAndSelectsNothing) {
    NewPair();
    ASSERT_TRUE(page_->IsLocked());
    const Rect strip = page_->Source(0).stripWnd.GetWindowRect();
    // Unlike the wheel, button messages carry client coordinates, so the screen position of the
    // strip is converted to the page's own.
    const Point at = page_->ScreenToClient(Point{strip.left + 15, strip.top + 10});
    page_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    ASSERT_EQ(page_->warnings.size(), 1u);
    EXPECT_EQ(page_->warnings[0].icon, 548);
    EXPECT_EQ(page_->warnings[0].message, resources::LoadResString(1206));
    // The release completes the click, and frame 0 must still be selected afterwards: the refused
    // press may not turn into a selection when the button comes up.
    page_->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    EXPECT_EQ(page_->Source(0).strip.GetSelectedFrame(), 0);
    // Unlocked, the same press warns no more.
    Command(CStitchWnd::IDC_LOCK);
    page_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    page_->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    // The count is still the one warning of the locked press, as the list was not cleared in
    // between.
    EXPECT_EQ(page_->warnings.size(), 1u);
    // A press may take the mouse capture, and the release has to give it back, or later mouse
    // input would keep going to the page.
    EXPECT_EQ(platform::ui::Window::GetCapture(), nullptr);
}

TEST_F(StitchCommandsTest, FullScreenCoversTheStripAndTheRecoverTileComesBack) {
    NewPair();
    // The rectangle is taken before the switch, both to find the monitor the page stands on and to
    // check at the end that the page returns to exactly this place.
    const Rect before = page_->GetWindowRect();
    Command(CStitchWnd::IDC_FULL_SCREEN);
    ASSERT_TRUE(page_->IsFullScreen());
    // A window of its own over the whole monitor, out of the tab strip.
    EXPECT_EQ(page_->GetKind(), platform::ui::WindowKind::TopLevel);
    EXPECT_EQ(page_->GetWindowRect(), platform::ui::GetMonitorRect(before.TopLeft()));
    EXPECT_TRUE(page_->IsWindowVisible());
    EXPECT_EQ(page_->View(0).GetClientRect(), page_->GetClientRect());  // the preview fills the page
    EXPECT_TRUE(page_->View(0).IsWindowVisible());
    EXPECT_FALSE(page_->View(1).IsWindowVisible());
    EXPECT_FALSE(page_->GetButton(CStitchWnd::kExport).IsWindowVisible());
    EXPECT_FALSE(page_->GetPreviewBar().IsWindowVisible());
    EXPECT_TRUE(page_->Screenshot().SavePng((stitch_test::ScreenshotFolder() / "stitch_page_full_screen.png").string()));

    // Tiles: rotate and little planet act as their buttons and keep the tile states in step.
    page_->SendMessage(CStitchWnd::WM_STITCH_TILE, CStitchWnd::kTileRotate, 0);
    EXPECT_TRUE(page_->IsRotation());
    EXPECT_TRUE(page_->GetRadio(CStitchWnd::kRotation).GetCheck());
    page_->SendMessage(CStitchWnd::WM_STITCH_TILE, CStitchWnd::kTileUpDown, 0);
    // The rotate tile has just turned rotation on, so Up-Down is sent as 0 + 1 = 1. This shows
    // that tiles and buttons work on the same state.
    EXPECT_EQ(render_.Last(RTM_SET_VIEW_DIR)->wParam, 1u);
    page_->SendMessage(CStitchWnd::WM_STITCH_TILE, CStitchWnd::kTileLittlePlanet, 0);
    EXPECT_TRUE(page_->IsLittlePlanet());
    EXPECT_EQ(render_.Last(RTM_SET_VR_EXP_MODE)->wParam, 3u);

    // The seek-bar tile's in marker moves the bar's marker but not the project's range.
    const RATIONAL_t rangeStart = page_->GetProject().output.rangeStart;
    // The marker position is a heap object handed over in LPARAM. Its first value, 25, is what
    // both the marker and the bar's position read afterwards.
    page_->SendMessage(CStitchWnd::WM_STITCH_TILE, CStitchWnd::kTileInMarker, reinterpret_cast<LPARAM>(new PlaySeekClick_t{25, 100}));
    uint16_t in[2] = {0, 0};
    page_->GetPreviewBar().GetMarker(true, in);
    EXPECT_EQ(in[0], 25);
    EXPECT_EQ(page_->GetPreviewBar().GetPos(), 25);
    EXPECT_FALSE(page_->GetProject().output.rangeStart.Differs(rangeStart));

    // A press that no tile takes drags the view.
    render_.msgs.clear();
    // The middle of the page is used because the press must land where no tile is.
    const Point mid{page_->GetClientRect().Width() / 2, page_->GetClientRect().Height() / 2};
    page_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(mid.x, mid.y));
    // The press itself already asks for a redraw. The counts add up from the last clear, so the
    // move brings the total to 2.
    EXPECT_EQ(render_.Count(RTM_RENDER), 1);
    EXPECT_TRUE(page_->HasCapture());
    page_->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(mid.x + 5, mid.y));
    EXPECT_EQ(render_.Count(RTM_RENDER), 2);
    page_->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(mid.x + 5, mid.y));
    EXPECT_FALSE(page_->HasCapture());

    // Leaving full screen has to undo each part of entering it: the page is a child of the strip
    // again, at its old rectangle, and the controls that were hidden are shown.
    page_->SendMessage(CStitchWnd::WM_STITCH_TILE, CStitchWnd::kTileRecover, 0);
    EXPECT_FALSE(page_->IsFullScreen());
    EXPECT_EQ(page_->GetKind(), platform::ui::WindowKind::Child);
    EXPECT_EQ(page_->GetParent(), &strip_);
    EXPECT_EQ(page_->GetWindowRect(), before);
    EXPECT_TRUE(page_->GetButton(CStitchWnd::kExport).IsWindowVisible());
    EXPECT_TRUE(page_->View(1).IsWindowVisible());
    EXPECT_TRUE(page_->GetPreviewBar().IsWindowVisible());
}

TEST_F(StitchCommandsTest, TheMenusLastItemClosesTheProjectNotTheProgram) {
    NewPair();
    // WM_STITCH_MENU carries the row counted from 0. In these tests row 1 opens a project, 2
    // saves, 3 saves under a new name and 4, the last of the five, closes the project.
    page_->SendMessage(CStitchWnd::WM_STITCH_MENU, 4, 0);
    EXPECT_EQ(page_->warnings.size(), 1u);  // never saved
    EXPECT_FALSE(page_->IsProjectOpen());
    EXPECT_TRUE(page_->IsWindow());
    EXPECT_TRUE(strip_.IsWindow());
    EXPECT_TRUE(page_->GetButton(CStitchWnd::kOpenFiles).IsWindowVisible());
}

TEST_F(StitchCommandsTest, SavingAsThenReopeningKeepsTheProject) {
    NewPair();
    // A new pair already has an output name in the page's folder before anything is saved.
    EXPECT_EQ(page_->GetProject().output.outputFileName.value_or(""), folder_ + "NewVideo.mp4");
    EXPECT_EQ(page_->GetProject().input[0].path.value_or(""), Media("L0001.MP4"));
    // Two values of the effect are changed so that the reopened project can be told from one with
    // default settings.
    auto* result = new StitchEffectParam_t;
    result->contrast.level = 5;
    result->position[0] = 12;
    page_->SendMessage(CStitchWnd::WM_STITCH_EFFECT_CLOSED, reinterpret_cast<WPARAM>(result), 1);

    // Save with no file yet asks for a name; the proposal is unique in InputPath.
    fs::create_directories(folder_);
    { std::ofstream(folder_ + "NewProject.vrpj") << "taken"; }
    // The answer is the name the user is taken to choose, and it differs from the proposal.
    // NewProject.vrpj is taken, so the page has to propose NewProject(1).vrpj, yet it must save
    // under pair.vrpj.
    const std::string path = folder_ + "pair.vrpj";
    page_->saveProjectAnswer = path;
    page_->SendMessage(CStitchWnd::WM_STITCH_MENU, 2, 0);
    EXPECT_EQ(page_->saveProposals, std::vector<std::string>{folder_ + "NewProject(1).vrpj"});
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(page_->GetProjectPath(), path);

    // Saved and unchanged: closing does not ask.
    page_->CloseProject();
    EXPECT_TRUE(page_->warnings.empty());

    // OpenProject returns before the engine has answered. Paths, effect values and the hidden
    // start button are therefore checked first, and Answer follows only afterwards.
    ASSERT_TRUE(page_->OpenProject(path));
    EXPECT_EQ(page_->GetProjectPath(), path);
    EXPECT_EQ(page_->Source(0).path, Media("L0001.MP4"));
    EXPECT_EQ(page_->Source(1).path, Media("R0001.MP4"));
    EXPECT_EQ(page_->GetEffect().contrast.level, 5);
    EXPECT_EQ(page_->GetEffect().position[0], 12);
    EXPECT_FALSE(page_->GetButton(CStitchWnd::kOpenFiles).IsWindowVisible());
    Answer();
    page_->CloseProject();
    EXPECT_TRUE(page_->warnings.empty());  // read from a file, unchanged

    // A new pair after a project file: Save asks for a name again.
    ASSERT_TRUE(page_->OpenProject(path));
    Answer();
    NewPair();
    // The new pair must drop the path of the project it replaces, or Save would overwrite that
    // file with a different pair.
    EXPECT_TRUE(page_->GetProjectPath().empty());
    page_->saveProjectAnswer.clear();  // the user cancels the name
    page_->SaveProject();
    // The list holds the proposals of the whole test: one from the first save and one from this
    // save, which asked although the name was then cancelled.
    EXPECT_EQ(page_->saveProposals.size(), 2u);
}

TEST_F(StitchCommandsTest, TheFileMenuSavesAndReopensTheProjectWithTheMouse) {
    NewPair();
    CBmpButton& file = page_->GetButton(CStitchWnd::kFileMenu);
    ASSERT_TRUE(file.IsWindowVisible());
    CFlatPopupMenu& menu = page_->GetMenu();
    // Picks a row of the File menu as the user does: a click on File, a click on the row.
    auto pick = [&](int row) {
        // An ASSERT in here leaves only the lambda, not the test, so the steps after a failed pick
        // still run.
        const Rect button = file.GetClientRect();
        synthetic::Click(file, {button.Width() / 2, button.Height() / 2});
        ASSERT_TRUE(menu.IsWindowVisible());
        // The menu hangs from the File button: its top left corner is the button's bottom left
        // corner, in screen coordinates.
        EXPECT_EQ(menu.GetWindowRect().TopLeft(), (Point{file.GetWindowRect().left, file.GetWindowRect().bottom}));
        EXPECT_EQ(menu.GetClientRect().GetSize(), (Size{180, 5 * 26}));  // the row pictures' size
        Rect item;
        ASSERT_TRUE(menu.GetItemRect(row, &item));
        // Rows are 26 high, so 13 below the row's top is its middle. The move comes before the
        // click, as it would with a real mouse.
        synthetic::MouseMove(menu, {item.left + 40, item.top + 13});
        synthetic::Click(menu, {item.left + 40, item.top + 13});
        EXPECT_FALSE(menu.IsWindowVisible());
        orvika_test::Pump();  // the choice is posted to the page
    };

    const std::string path = folder_ + "menu.vrpj";
    page_->saveProjectAnswer = path;
    pick(2);  // "Save Project": no file yet, so a name is asked
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(page_->GetProjectPath(), path);

    // A change after saving, then "Open Project" on the saved file brings the saved state back.
    auto* result = new StitchEffectParam_t;
    result->contrast.level = 5;
    page_->SendMessage(CStitchWnd::WM_STITCH_EFFECT_CLOSED, reinterpret_cast<WPARAM>(result), 1);
    ASSERT_EQ(page_->GetEffect().contrast.level, 5);
    page_->openProjectAnswer = path;
    pick(1);
    EXPECT_EQ(page_->GetProjectPath(), path);
    // The file was saved before the change, so the level goes from 5 back to the saved 3. No
    // warning is expected on the way.
    EXPECT_EQ(page_->GetEffect().contrast.level, 3);
    EXPECT_EQ(page_->Source(0).path, Media("L0001.MP4"));
    EXPECT_TRUE(page_->warnings.empty());
}

TEST_F(StitchCommandsTest, AnsweringYesSavesBeforeClosing) {
    NewPair();
    const std::string path = folder_ + "yes.vrpj";
    page_->saveProjectAnswer = path;
    // IDOK stands for the second button, "Yes". The saved file then proves that the save took
    // place and the closed project that the closing went on after it.
    page_->warningAnswer = IDOK;
    page_->CloseProject();
    ASSERT_EQ(page_->warnings.size(), 1u);
    EXPECT_EQ(page_->warnings[0].buttons[0], "No");
    EXPECT_EQ(page_->warnings[0].buttons[1], "Yes");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(page_->IsProjectOpen());
}

TEST_F(StitchCommandsTest, AProjectWhoseOutputFolderIsGoneMovesItsOutputIntoInputPath) {
    NewPair();
    // The output folder "gone" is never created. The project is changed directly and written with
    // WriteProjectFile, so no name is asked for.
    page_->Project().output.outputFileName = folder_ + "gone/result.mp4";
    const std::string path = folder_ + "moved.vrpj";
    ASSERT_TRUE(page_->WriteProjectFile(path));
    page_->CloseProject();
    ASSERT_TRUE(page_->OpenProject(path));
    // Only the folder is replaced and the file name is kept: gone/result.mp4 becomes result.mp4 in
    // the page's folder.
    EXPECT_EQ(page_->GetProject().output.outputFileName.value_or(""), folder_ + "result.mp4");
}

TEST_F(StitchCommandsTest, SavingAsIntoAFolderThatIsGoneNamesTheFolder) {
    NewPair();
    const std::string gone = folder_ + "gone";
    page_->saveProjectAnswer = gone + "/pair.vrpj";
    page_->SendMessage(CStitchWnd::WM_STITCH_MENU, 3, 0);  // Save Project As
    ASSERT_EQ(page_->warnings.size(), 1u);
    EXPECT_EQ(page_->warnings[0].message, "The folder \"" + gone + "\" cannot be written. Choose another folder.");
    EXPECT_EQ(page_->warnings[0].buttons[0], "Close");
    // A failed save must not create the missing folder, nor may the page take over the path of a
    // file it could not write.
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(page_->GetProjectPath().empty());
}

TEST_F(StitchCommandsTest, SavingIntoAReadOnlyFolderNamesTheFolderAndKeepsTheEarlierFile) {
    NewPair();
    // The object stays alive to the end of the test, so both read-only folders are met without the
    // rights that would let root write anyway.
    const orvika_test::WithoutFilePrivileges unprivileged;  // root, too, meets the read-only folders
    ASSERT_TRUE(unprivileged.active());
    // Save Project As into a read-only folder: told which folder; nothing is written.
    const std::string locked = folder_ + "locked";
    fs::create_directories(locked);
    // Read and execute let the folder be listed and entered, while creating a file in it fails for
    // want of write permission.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    page_->saveProjectAnswer = locked + "/pair.vrpj";
    page_->SendMessage(CStitchWnd::WM_STITCH_MENU, 3, 0);
    // The rights are given back before the next ASSERT, which could leave the test early; TearDown
    // could not empty a folder that is still read-only.
    fs::permissions(locked, fs::perms::owner_all);
    ASSERT_EQ(page_->warnings.size(), 1u);
    EXPECT_EQ(page_->warnings[0].message, "The folder \"" + locked + "\" cannot be written. Choose another folder.");
    EXPECT_EQ(page_->warnings[0].buttons[0], "Close");
    EXPECT_FALSE(fs::exists(locked + "/pair.vrpj"));
    EXPECT_TRUE(page_->GetProjectPath().empty());

    // Saved, changed, and its folder turned read-only: Save Project says so, the earlier file stays
    // and the project still counts as modified.
    const std::string later = folder_ + "later";
    fs::create_directories(later);
    page_->saveProjectAnswer = later + "/pair.vrpj";
    page_->SendMessage(CStitchWnd::WM_STITCH_MENU, 3, 0);
    ASSERT_EQ(page_->GetProjectPath(), later + "/pair.vrpj");
    std::ifstream in(later + "/pair.vrpj", std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration. The bytes are
    // kept to compare the file exactly after the failed save.
    const std::string before((std::istreambuf_iterator<char>(in)), {});
    auto* result = new StitchEffectParam_t;
    result->contrast.level = 6;
    page_->SendMessage(CStitchWnd::WM_STITCH_EFFECT_CLOSED, reinterpret_cast<WPARAM>(result), 1);
    fs::permissions(later, fs::perms::owner_read | fs::perms::owner_exec);
    page_->warnings.clear();
    // The project has a path by now, so this save goes straight to the file in the read-only
    // folder without asking for a name.
    page_->SendMessage(CStitchWnd::WM_STITCH_MENU, 2, 0);
    fs::permissions(later, fs::perms::owner_all);
    ASSERT_EQ(page_->warnings.size(), 1u);
    EXPECT_EQ(page_->warnings[0].message, "The folder \"" + later + "\" cannot be written. Choose another folder.");
    std::ifstream again(later + "/pair.vrpj", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), before);
    EXPECT_EQ(page_->GetProjectPath(), later + "/pair.vrpj");
    page_->warnings.clear();
    page_->CloseProject();
    // The question on closing shows that the failed save did not clear the modified mark;
    // otherwise the change would be lost without a word.
    EXPECT_EQ(page_->warnings.size(), 1u);  // the save question
}

TEST_F(StitchCommandsTest, ARefusedProjectFileIsNamedAndTheOpenProjectStaysAsItWas) {
    NewPair();
    const std::string good = folder_ + "good.vrpj";
    page_->saveProjectAnswer = good;
    page_->SaveProjectAs();
    ASSERT_EQ(page_->GetProjectPath(), good);
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The damaged copies depend on this size: byte 33 has to exist, a cut at 300 has to lose a
    // good part of the file, and taking 20 bytes off the end has to leave more than that first cut
    // does.
    ASSERT_GT(bytes.size(), 600u);
    std::string future = bytes;
    future[33] = 3;  // a sub-version this program does not know
    struct Case {
        std::string name, content;
    };
    // The cases fail at different depths: no content at all, content of another kind, an unknown
    // sub-version, a file cut early and a file cut just before its end. The last is the hardest to
    // refuse cleanly, as nearly all the data can be read before the loss shows.
    const Case cases[] = {
        {"cut_header.vrpj", bytes.substr(0, 300)},
        {"cut_data.vrpj", bytes.substr(0, bytes.size() - 20)},
        {"empty.vrpj", ""},
        {"text.vrpj", "not a project"},
        {"future.vrpj", future},
    };
    // Both what the page shows and the project data behind it are checked. If a refused file were
    // read straight into the open project, the page could look right while the next save wrote the
    // wrong sources.
    auto expectUnchanged = [&] {
        EXPECT_TRUE(page_->IsProjectOpen());
        EXPECT_EQ(page_->GetProjectPath(), good);
        EXPECT_EQ(page_->Source(0).path, Media("L0001.MP4"));
        EXPECT_EQ(page_->GetProject().input[0].path.value_or(""), Media("L0001.MP4"));
        EXPECT_EQ(page_->GetProject().input[1].path.value_or(""), Media("R0001.MP4"));
        EXPECT_TRUE(page_->GetButton(CStitchWnd::kFileMenu).IsWindowVisible());
        EXPECT_FALSE(page_->GetButton(CStitchWnd::kOpenFiles).IsWindowVisible());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_ + c.name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the page reads the file.
        std::ofstream(path, std::ios::binary) << c.content;
        page_->warnings.clear();
        page_->openProjectAnswer = path;
        page_->SendMessage(CStitchWnd::WM_STITCH_MENU, 1, 0);  // Open Project
        ASSERT_EQ(page_->warnings.size(), 1u);
        EXPECT_EQ(page_->warnings[0].message, "The project file \"" + c.name + "\" is damaged or incomplete and cannot be opened.");
        EXPECT_EQ(page_->warnings[0].caption, "Error");
        expectUnchanged();
    }
    // Dropped on the page: the same.
    page_->warnings.clear();
    Drop({folder_ + "cut_header.vrpj"});
    ASSERT_EQ(page_->warnings.size(), 1u);
    expectUnchanged();
    // A file that cannot be read at all (by root either, here).
    {
        // The block limits the loss of rights to this one case; the save that follows it runs with
        // the usual ones again.
        const orvika_test::WithoutFilePrivileges unprivileged;
        ASSERT_TRUE(unprivileged.active());
        const std::string locked = folder_ + "locked.vrpj";
        std::ofstream(locked, std::ios::binary) << bytes;
        fs::permissions(locked, fs::perms::none);
        page_->warnings.clear();
        EXPECT_FALSE(page_->OpenProject(locked));
        ASSERT_EQ(page_->warnings.size(), 1u);
        // A file that cannot be read gets other words than a damaged one: its content is whole,
        // only the access is missing.
        EXPECT_EQ(page_->warnings[0].message, "The project file \"locked.vrpj\" cannot be opened.");
        expectUnchanged();
    }

    // Save As afterwards writes the project the page shows, with its sources.
    const std::string after = folder_ + "after.vrpj";
    page_->saveProjectAnswer = after;
    page_->SaveProjectAs();
    page_->warnings.clear();
    page_->CloseProject();
    ASSERT_TRUE(page_->OpenProject(after));
    EXPECT_EQ(page_->Source(0).path, Media("L0001.MP4"));
    EXPECT_EQ(page_->Source(1).path, Media("R0001.MP4"));
    EXPECT_TRUE(page_->warnings.empty());
}

// A named pipe chosen or dropped as a project is refused at once in the words of a project file
// that cannot be opened: reading it would wait for a writer, and hold the page, for ever. The open
// project stays as it was, and the page goes on answering.
TEST_F(StitchCommandsTest, ANamedPipeAsAProjectIsRefusedAtOnceAndThePageAnswers) {
    NewPair();
    const std::string good = folder_ + "good.vrpj";
    page_->saveProjectAnswer = good;
    page_->SaveProjectAs();
    ASSERT_EQ(page_->GetProjectPath(), good);
    const std::string pipe = folder_ + "pipe.vrpj";
    ASSERT_TRUE(orvika_test::MakeNamedPipe(pipe));
    orvika_test::NamedPipeGuard guard({pipe});
    // The menu and the drop are separate ways in, so both are tried with the same pipe and must
    // give the same single warning.
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "dropped" : "Open Project");
        page_->warnings.clear();
        if (dropped) {
            Drop({pipe});
        } else {
            page_->openProjectAnswer = pipe;
            page_->SendMessage(CStitchWnd::WM_STITCH_MENU, 1, 0);  // Open Project
        }
        ASSERT_EQ(page_->warnings.size(), 1u);
        EXPECT_EQ(page_->warnings[0].message, "The project file \"pipe.vrpj\" cannot be opened.");
        EXPECT_TRUE(page_->IsProjectOpen());
        EXPECT_EQ(page_->GetProjectPath(), good);
        EXPECT_EQ(page_->Source(0).path, Media("L0001.MP4"));
    }
    page_->warnings.clear();
    // Opening a proper project straight afterwards shows that the page still works and that the
    // refused pipe left nothing pending.
    ASSERT_TRUE(page_->OpenProject(good));
    EXPECT_TRUE(page_->warnings.empty());
    EXPECT_FALSE(guard.Blocked());
}

TEST_F(StitchCommandsTest, AProjectWhoseSourcesAreGoneNamesThemAndKeepsThePairOnThePage) {
    // The paths are spelled out rather than taken from Media, because Media would create the files
    // again just when the test needs them gone.
    const std::string movedA = folder_ + "media/moved_L.MP4";
    const std::string movedB = folder_ + "media/moved_R.MP4";
    NewPair(Media("moved_L.MP4"), Media("moved_R.MP4"));
    const std::string project = folder_ + "moved.vrpj";
    // The project is written while both movies exist; they are removed only later, in the loop.
    ASSERT_TRUE(page_->WriteProjectFile(project));
    struct Case {
        std::string a, b;
        bool video;
    };
    // The refusal is tried over a video pair and over a photo pair, because the page looks
    // different for each: the strips and the preview bar show only for videos.
    const Case cases[] = {
        {Media("L0001.MP4"), Media("R0001.MP4"), true},
        {Media("L0001.JPG"), Media("R0001.JPG"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        NewPair(c.a, c.b);
        ASSERT_TRUE(page_->IsProjectOpen());
        ASSERT_EQ(page_->IsVideo(), c.video);
        // The preview's place is taken anew for each pair, since it is compared with the place
        // after the refusal.
        const Rect preview = page_->View(0).GetWindowRect();
        auto expectUnchanged = [&] {
            EXPECT_TRUE(page_->IsProjectOpen());
            EXPECT_EQ(page_->IsVideo(), c.video);
            EXPECT_EQ(page_->Source(0).path, c.a);
            EXPECT_EQ(page_->GetProject().input[0].path.value_or(""), c.a);
            EXPECT_EQ(page_->View(0).GetWindowRect(), preview);
            EXPECT_TRUE(page_->View(0).IsWindowVisible());
            EXPECT_TRUE(page_->GetButton(CStitchWnd::kFileMenu).IsWindowVisible());
            EXPECT_EQ(page_->Source(0).stripWnd.IsWindowVisible(), c.video);
            EXPECT_EQ(page_->GetPreviewBar().IsWindowVisible(), c.video);
            EXPECT_FALSE(page_->GetButton(CStitchWnd::kOpenFiles).IsWindowVisible());
        };
        // One movie moved away: it is named.
        fs::remove(movedA);
        page_->warnings.clear();
        // Missing sources make OpenProject itself return false, before the engine is asked, so no
        // Answer is sent here.
        EXPECT_FALSE(page_->OpenProject(project));
        ASSERT_EQ(page_->warnings.size(), 1u);
        EXPECT_EQ(page_->warnings[0].message,
                  "The source file \"moved_L.MP4\" of this project cannot be found. It may have been moved or deleted.");
        expectUnchanged();
        // Both: both are named.
        fs::remove(movedB);
        page_->warnings.clear();
        EXPECT_FALSE(page_->OpenProject(project));
        ASSERT_EQ(page_->warnings.size(), 1u);
        EXPECT_EQ(page_->warnings[0].message,
                  "The source files \"moved_L.MP4\" and \"moved_R.MP4\" of this project cannot be found. They may have "
                  "been moved or deleted.");
        expectUnchanged();
        // Both files are gone at this point, so Media writes them again; the next case has to
        // start with one movie missing, not two.
        Media("moved_L.MP4");
        Media("moved_R.MP4");
    }
}

TEST_F(StitchCommandsTest, APairTheEngineRefusesBringsBackTheStartButtonsAndSaysSo) {
    // After a refusal no project may be left behind: the project path is empty and the two start
    // buttons are back in place of the File menu and the previews.
    auto expectStartState = [&] {
        EXPECT_FALSE(page_->IsProjectOpen());
        EXPECT_TRUE(page_->GetProjectPath().empty());
        EXPECT_TRUE(page_->GetButton(CStitchWnd::kOpenFiles).IsWindowVisible());
        EXPECT_TRUE(page_->GetButton(CStitchWnd::kOpenProject).IsWindowVisible());
        EXPECT_FALSE(page_->GetButton(CStitchWnd::kFileMenu).IsWindowVisible());
        EXPECT_FALSE(page_->View(0).IsWindowVisible());
        EXPECT_FALSE(page_->Source(0).stripWnd.IsWindowVisible());
        EXPECT_FALSE(page_->GetPreviewBar().IsWindowVisible());
    };
    // A project opened over a photo pair, whose movies the engine cannot open.
    NewPair(Media("L0001.JPG"), Media("R0001.JPG"));
    ASSERT_FALSE(page_->IsVideo());
    // The sources are replaced in the project data only, while the page still shows the photos.
    // That gives a project file of movies to open over a photo pair, a change of kind as well as
    // of files.
    page_->Project().input[0].path = Media("L0001.MP4");
    page_->Project().input[1].path = Media("R0001.MP4");
    const std::string project = folder_ + "damaged.vrpj";
    ASSERT_TRUE(page_->WriteProjectFile(project));
    page_->warnings.clear();
    // The movies exist as files, so OpenProject succeeds; the refusal comes only with the engine's
    // reply.
    ASSERT_TRUE(page_->OpenProject(project));
    Answer(false);
    ASSERT_EQ(page_->warnings.size(), 1u);
    EXPECT_EQ(page_->warnings[0].message, resources::LoadResString(1246));
    expectStartState();
    // A new pair the engine refuses, over an open video pair.
    NewPair();
    page_->warnings.clear();
    // With answer false the helper leaves the pair waiting, so the refusal below is the first
    // reply this pair gets.
    NewPair(Media("A.MP4"), Media("B.MP4"), false);
    Answer(false);
    EXPECT_EQ(page_->warnings.size(), 1u);
    expectStartState();
    // The refusal of a pair closed before the answer came says nothing.
    NewPair(Media("A.MP4"), Media("B.MP4"), false);
    page_->CloseProject();
    // Closing may itself have raised the save question, so the list is cleared to count only what
    // the late refusal brings.
    page_->warnings.clear();
    Answer(false);
    EXPECT_TRUE(page_->warnings.empty());
    expectStartState();
}

TEST_F(StitchCommandsTest, DroppedFilesOpenAProjectOrOfferTheirPair) {
    NewPair();
    const std::string project = folder_ + "dropped.vrpj";
    ASSERT_TRUE(page_->WriteProjectFile(project));
    struct Case {
        std::vector<std::string> files;
        int dialogs;  // source dialogs run
        std::string a, b;
    };
    // A project among the files wins over the videos around it, wherever it stands. Otherwise the
    // first two media files fill the dialog in drop order, with the extension's case ignored and a
    // third file left out; a single file fills only the first source. Files of other kinds open
    // nothing.
    const Case cases[] = {
        {{"/m/x.mp4", project, "/m/y.mp4"}, 0, "", ""},
        {{"/m/1.jpg", "/m/2.JPG", "/m/3.jpg"}, 1, "/m/1.jpg", "/m/2.JPG"},
        {{"/m/only.mp4"}, 1, "/m/only.mp4", ""},
        {{"/m/readme.txt", "/m/noextension"}, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.front());
        page_->sourceDialogs = 0;
        // The dash marks a value the dialog never set. In the single-file case b has to become
        // empty, which could not be told from an untouched empty string.
        std::string a = "-", b = "-";
        page_->sourceStep = [&](CStitchOpenVideoDlg& dialog) {
            dialog.GetSources(&a, &b);
            // Cancelling leaves the open pair alone, so the next case starts from the same page.
            return static_cast<intptr_t>(IDCANCEL);
        };
        page_->warnings.clear();
        page_->OnDropFiles(platform::ui::MakeDrop(c.files, Point{5, 5}));
        EXPECT_EQ(page_->sourceDialogs, c.dialogs);
        if (c.dialogs) {
            EXPECT_EQ(a, c.a);
            EXPECT_EQ(b, c.b);
        } else if (c.files.size() == 3) {
            // Of the cases that run no dialog only the first has three files; the last has two and
            // opens no project.
            EXPECT_EQ(page_->GetProjectPath(), project);
        }
    }
}

TEST_F(StitchCommandsTest, ExportedFilesGoToTheUploaderOnlyWhenAsked) {
    NewPair();
    std::vector<std::vector<std::string>> started;
    UploaderStartHooks_t hooks;
    hooks.folder = folder_;
    // The hook records the arguments and reports success, so no uploader is started by the test.
    hooks.start = [&](const std::string&, const std::vector<std::string>& arguments) {
        started.push_back(arguments);
        return true;
    };
    SetUploaderStartHooks(hooks);
    StitchExportUpload_t upload;
    upload.upload = 0;
    page_->UploadExportedFile(upload, "/out/a.mp4");
    // With the switch off nothing is started, and the project records the choice as 0.
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(page_->GetProject().output.uploadFlag, 0);

    upload.upload = 1;
    upload.title = "Lake";
    upload.description = "Morning";
    upload.privacy = 1;
    upload.account = 0;
    upload.accountName = "me";
    page_->UploadExportedFile(upload, "/out/a.mp4");
    EXPECT_EQ(started.size(), 1u);
    const ProjectFileData_t& project = page_->GetProject();
    EXPECT_EQ(project.output.uploadFlag, 1);
    // The project numbers privacy differently from the dialog's result: choice 1 is stored as kind
    // 2. The title and description are carried over as they are.
    EXPECT_EQ(project.upload.privacyKind, 2);
    EXPECT_EQ(project.upload.title.value_or(""), "Lake");
    EXPECT_EQ(project.upload.description.value_or(""), "Morning");
}

TEST_F(StitchCommandsTest, ExportStartsFromThePageWithItsProject) {
    NewPair();
    std::string proposed;
    int settingsShown = 0;
    page_->exportSteps = [&] {
        // The ordinary set of dialogs is taken and only the settings step replaced.
        StitchExportDialogs_t dialogs = ModalStitchExportDialogs();
        dialogs.settings = [&](CStchExportDlg& settings) -> intptr_t {
            ++settingsShown;
            // Create builds the dialog without running it modally, so its file name can be read
            // and the dialog closed with no user there. IDCANCEL then ends the export before it
            // starts.
            EXPECT_TRUE(settings.Create());
            proposed = settings.GetFileEdit().GetText();
            settings.DestroyWindow();
            return IDCANCEL;
        };
        return dialogs;
    };
    page_->SendMessage(CStitchWnd::WM_STITCH_TILE, CStitchWnd::kTileExport, 0);
    EXPECT_EQ(settingsShown, 1);
    // The proposed file is the output name of the open project, which shows that the export was
    // handed this page's project and not an empty one.
    EXPECT_EQ(proposed, folder_ + "NewVideo.mp4");
}

TEST_F(StitchCommandsTest, AudioSyncShowsTheBusyIndicatorUntilItsReply) {
    NewPair();
    Command(CStitchWnd::IDC_AUDIO_SYNC);
    ASSERT_TRUE(page_->IsBusy());
    Command(CStitchWnd::IDC_AUDIO_SYNC);  // one at a time
    // A reply with all fields zero is enough here: it must end the busy state whatever it says.
    // One reply does so even though the command was given twice.
    auto* reply = HeapReply<AudioSyncResult_t>();
    page_->SendMessage(CStitchWnd::WM_STITCH_AUDIO_SYNC_REPLY, reinterpret_cast<WPARAM>(reply), 0);
    EXPECT_FALSE(page_->IsBusy());
}

}  // namespace
