// The request to end the program (SIGTERM, as at log-out) reaching it while a modal loop runs
// over a page or over the shell: the loop ends as its dialog's Cancel would (a page's run given up
// as its own Cancel gives it up), whoever opened it finds its windows still there when it returns,
// and then the program ends with its engine and leaves no shared object behind. The signal takes
// the program's own road: its watcher's sigwait, the only thread that does not block it.
#include <gtest/gtest.h>
#include <pthread.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

#include "app/camera/page/wifi_ctrl_wnd.h"
#include "app/playback/effect_dlg.h"
#include "app/playback/lens_calib_dlg.h"
#include "app/playback/re_rec_prog_dlg.h"
#include "app/playback/review_wnd.h"
#include "app/playback/sequence_dlg.h"
#include "app/playback/single_review_wnd.h"
#include "app/playback/trim_prog_dlg.h"
#include "app/share/join_video_dlg.h"
#include "app/share/upload_dlg.h"
#include "app/shell/orvika_pc_tool_app.h"
#include "app/shell/render_thread_hook.h"
#include "app/shell/term_signal_watcher.h"
#include "app/stitch/stch_export_dlg.h"
#include "app/stitch/stch_export_prog_dlg.h"
#include "app/stitch/stch_jpg_export_dlg.h"
#include "app/stitch/stch_photo_export_prog_dlg.h"
#include "app/stitch/stitch_export_settings.h"
#include "app/stitch/stitch_export_steps.h"
#include "app/stitch/jpg_export.h"
#include "app/viewer/control_dlg.h"
#include "common/base/debug_log_setting.h"
#include "platform/profile/profile.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/modal_loops.h"
#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/testing/window_system_input.h"
#include "tests/app/shell/window/shell_test_support.h"
#include "tests/platform/ui/save_dialog_driver.h"
#include "ui/warning_dlg.h"

namespace {

// Before main and before any thread exists, as the program's main does with its watcher: every
// thread made later inherits the block, so the signal reaches the watcher alone.
const bool kTermSignalsBlocked = [] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}();

namespace synthetic = platform::ui::synthetic;
namespace wsi = platform::ui::window_system_input;
using shell_test::PumpUntil;

class NoRenderThread : public IRenderThreadHook {
public:
    bool StartRenderThread() override { return true; }
    void ShutdownRenderThread() override {}
};

std::string ProgramDir() { return std::string(ORVIKA_PROGRAM_DIR) + "/"; }

// The shared objects whose names carry this process's id (the frame queues, the engine's
// thumbnail cache).
std::vector<std::string> OwnSharedObjects() {
    char pid[16];
    std::snprintf(pid, sizeof pid, "%08X", static_cast<unsigned>(getpid()));
    const std::string prefix = "orvika-" + std::to_string(getuid()) + "-";
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.find(pid) != std::string::npos) found.push_back(name);
    }
    return found;
}

// The toolkit's file chooser that is shown, or null.
QFileDialog* ShownFileDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* chooser = qobject_cast<QFileDialog*>(widget); chooser && chooser->isVisible()) return chooser;
    return nullptr;
}

void SendTermSignal() { kill(getpid(), SIGTERM); }

// Once `shown` holds (inside the loop under test), `request` asks the program to end (SIGTERM
// unless told otherwise); a loop still running long after is ended by `giveUp`, so that a test
// that fails still ends.
class EndRequestWhenShown {
public:
    EndRequestWhenShown(std::function<bool()> shown, std::function<void()> giveUp,
                        std::function<void()> request = SendTermSignal)
        : shown_(std::move(shown)), giveUp_(std::move(giveUp)), request_(std::move(request)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (!sent_) {
                if (!shown_()) return;
                sent_ = true;
                request_();
            } else if (shown_() && ++polls_ > 6000) {
                stillRunning_ = true;
                giveUp_();
            }
        });
        timer_.start(10);
    }
    // Once the loop returned: nothing more is watched.
    void Stop() { timer_.stop(); }
    bool Sent() const { return sent_; }
    bool StillRunningLongAfter() const { return stillRunning_; }

private:
    std::function<bool()> shown_;
    std::function<void()> giveUp_, request_;
    QTimer timer_;
    bool sent_ = false, stillRunning_ = false;
    int polls_ = 0;
};

// The program, started with its engine and its SIGTERM watcher.
class EndRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kTermSignalsBlocked);
        COrvikaPCToolApp::ForgetTerminationRequestForTesting();
        ASSERT_EQ(access((ProgramDir() + "OrvikaServer").c_str(), X_OK), 0) << "OrvikaServer must be built next to the tests";
        platform::Profile profile;
        ASSERT_TRUE(profile.SetDword(kSettingsKey, "DebugLog", 1));
        SetRenderThreadHook(std::make_unique<NoRenderThread>());
        app_ = std::make_unique<COrvikaPCToolApp>(COrvikaPCToolApp::Options{ProgramDir(), false});
        ASSERT_TRUE(app_->InitInstance());
        ASSERT_TRUE(PumpUntil([&] { return app_->GetMainWnd().IsWindowVisible(); }, std::chrono::seconds(60)));
        EXPECT_FALSE(OwnSharedObjects().empty());
    }
    void TearDown() override {
        app_.reset();
        SetRenderThreadHook(nullptr);
    }

    CTabChildWnd& Page(int index) { return *app_->GetMainWnd().GetTabWnd().GetPage(index); }

    // After the loop returned: the main window goes, and with the program's object its engine
    // and every shared object of this process.
    void ExpectTheProgramEndsCleanly() {
        EXPECT_TRUE(PumpUntil([&] { return !app_->IsMainWindowAlive(); }, std::chrono::seconds(60)));
        EXPECT_EQ(platform::ui::ModalLoopDepth(), 0);
        app_.reset();
        EXPECT_TRUE(PumpUntil([] { return OwnSharedObjects().empty(); }, std::chrono::seconds(30)))
            << OwnSharedObjects().front();
    }

    shell_test::PrivateUserFolders folders_;
    CTermSignalWatcher watcher_{[](int) { COrvikaPCToolApp::RequestTermination(); }};
    std::unique_ptr<COrvikaPCToolApp> app_;
};

constexpr intptr_t kEndedByTheTest = 99;

// A dialog of a page, run modally over it as the page runs it.
struct PageDialogCase {
    const char* name;
    int page;  // 0 Playback, 2 Stitch
    std::function<std::unique_ptr<platform::ui::Dialog>(platform::ui::Window& page, const std::string& folder)> make;
};

void PrintTo(const PageDialogCase& c, std::ostream* out) { *out << c.name; }

const PageDialogCase kPageDialogs[] = {
    {"StitchedPhotoSettings", 2,
     [](platform::ui::Window& page, const std::string& folder) -> std::unique_ptr<platform::ui::Dialog> {
         JpgExport_t record;
         record.outputPath = folder + "/photo.jpg";
         return std::make_unique<CStchJpgExportDlg>(record, &page);
     }},
    {"StitchedPhotoWritten", 2,
     [](platform::ui::Window& page, const std::string& folder) -> std::unique_ptr<platform::ui::Dialog> {
         auto done = std::make_unique<CStchPhotoExportProgDlg>(&page);
         done->m_pszOutputPath = folder + "/photo.jpg";
         return done;
     }},
    {"StitchedVideoSettings", 2,
     [](platform::ui::Window& page, const std::string& folder) -> std::unique_ptr<platform::ui::Dialog> {
         CStchExportDlg::Export_t record;
         record.size = {VideoExportSizeOfIndex(0), -1};
         record.outputPath = folder + "/video.mp4";
         return std::make_unique<CStchExportDlg>(record, 1920, 1920, &page);
     }},
    {"TrimProgress", 0,
     [](platform::ui::Window& page, const std::string&) -> std::unique_ptr<platform::ui::Dialog> {
         return std::make_unique<CTrimProgDlg>(&page);
     }},
    {"UploadAfterATrim", 0,
     [](platform::ui::Window& page, const std::string&) -> std::unique_ptr<platform::ui::Dialog> {
         return std::make_unique<CUploadDlg>(1, "trimmed.mp4", &page);
     }},
    {"MessageBox", 0,
     [](platform::ui::Window& page, const std::string&) -> std::unique_ptr<platform::ui::Dialog> {
         WarningParam_t param;
         param.message = "?";
         param.button_count = 2;
         param.buttons = {"OK", "Cancel", ""};
         return std::make_unique<CWarningDlg>(param, &page);
     }},
};

class PageDialogEndRequestTest : public EndRequestTest, public ::testing::WithParamInterface<PageDialogCase> {};

TEST_P(PageDialogEndRequestTest, EndsTheDialogBeforeThePageGoes) {
    platform::ui::Window& page = Page(GetParam().page);
    std::unique_ptr<platform::ui::Dialog> dialog = GetParam().make(page, folders_.documents().str());
    EndRequestWhenShown request([&] { return dialog->IsModal(); }, [&] { dialog->EndDialog(kEndedByTheTest); });
    const intptr_t answer = dialog->DoModal();
    const bool pageAliveAtReturn = page.IsWindow();
    request.Stop();
    EXPECT_TRUE(request.Sent());
    EXPECT_FALSE(request.StillRunningLongAfter());
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_TRUE(pageAliveAtReturn) << "the page was destroyed under its dialog";
    dialog.reset();
    ExpectTheProgramEndsCleanly();
}

INSTANTIATE_TEST_SUITE_P(PageDialogs, PageDialogEndRequestTest, ::testing::ValuesIn(kPageDialogs),
                         [](const ::testing::TestParamInfo<PageDialogCase>& info) { return std::string(info.param.name); });

// The stitched video export's progress as the page's steps run it, ended by SIGTERM or by a
// window manager's close of the main window or of the dialog (Escape does nothing there): its
// run is stopped as its button stops it and leaves no file (the engine has no lens pair open here,
// so the run may also have ended by then), and the program ends.
enum class EndBy { TermSignal, MainWindowClose, ExportDialogClose };

void PrintTo(EndBy by, std::ostream* out) {
    *out << (by == EndBy::TermSignal ? "TermSignal" : by == EndBy::MainWindowClose ? "MainWindowClose" : "ExportDialogClose");
}

class StitchedExportEndTest : public EndRequestTest, public ::testing::WithParamInterface<EndBy> {};

TEST_P(StitchedExportEndTest, StopsTheRunBeforeThePageGoes) {
    CTabChildWnd& page = Page(2);
    const std::string output = folders_.documents().str() + "/stitched.mp4";
    ProjectFileData_t project;
    project.output.outputFileName = output;
    StitchExportPage_t steps;
    steps.parent = &page;
    steps.project = &project;
    steps.sourceWidthA = steps.sourceWidthB = 1920;
    steps.outMarker = steps.barMax = 100;
    StitchExportDialogs_t dialogs = ModalStitchExportDialogs();
    dialogs.settings = [&](CStchExportDlg&) -> intptr_t { return IDOK; };
    const StitchExportDialogs_t modal = ModalStitchExportDialogs();
    CStchExportProgDlg* running = nullptr;
    bool ran = false, pageAliveAtReturn = false, endedForShutdown = false;
    dialogs.progress = [&](CStchExportProgDlg& progress) -> intptr_t {
        ran = true;
        running = &progress;
        const intptr_t answer = modal.progress(progress);
        running = nullptr;
        pageAliveAtReturn = page.IsWindow();
        endedForShutdown = progress.EndedForShutdown();
        return answer;
    };
    EndRequestWhenShown request([&] { return running && running->IsModal(); }, [&] { running->EndDialog(kEndedByTheTest); },
                                [&] {
                                    if (GetParam() == EndBy::TermSignal) SendTermSignal();
                                    else if (GetParam() == EndBy::MainWindowClose) wsi::CloseRequest(app_->GetMainWnd());
                                    else wsi::CloseRequest(*running);
                                });
    RunStitchedVideoExportSteps(steps, dialogs);
    request.Stop();
    ASSERT_TRUE(ran);
    EXPECT_TRUE(request.Sent());
    EXPECT_FALSE(request.StillRunningLongAfter());
    EXPECT_TRUE(pageAliveAtReturn) << "the page was destroyed under its dialog";
    EXPECT_TRUE(endedForShutdown) << "the run is stopped as the button stops it";
    EXPECT_FALSE(std::filesystem::exists(output));
    ExpectTheProgramEndsCleanly();
}

INSTANTIATE_TEST_SUITE_P(EndRequests, StitchedExportEndTest,
                         ::testing::Values(EndBy::TermSignal, EndBy::MainWindowClose, EndBy::ExportDialogClose),
                         [](const ::testing::TestParamInfo<EndBy>& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

// A window manager's close of a message box is its Escape: the box ends, the program goes on.
TEST_F(EndRequestTest, AWindowManagersCloseOfAMessageBoxEndsOnlyTheBox) {
    CTabChildWnd& page = Page(0);
    WarningParam_t param;
    param.message = "?";
    param.button_count = 2;
    param.buttons = {"OK", "Cancel", ""};
    CWarningDlg box(param, &page);
    EndRequestWhenShown close([&] { return box.IsModal(); }, [&] { box.EndDialog(kEndedByTheTest); },
                              [&] { wsi::CloseRequest(box); });
    EXPECT_EQ(box.DoModal(), IDCANCEL);
    close.Stop();
    EXPECT_TRUE(close.Sent());
    EXPECT_FALSE(close.StillRunningLongAfter());
    // A close taken for the program's would have posted the end request by now.
    for (int i = 0; i < 3; ++i) platform::ui::UiApplication::ProcessPendingMessages();
    EXPECT_TRUE(app_->IsMainWindowAlive());
}

// A re-recording's progress whose run the engine took; the Cancel button's presses are counted.
class StartedRun : public CReRecProgDlg {
public:
    using CReRecProgDlg::CReRecProgDlg;
    bool StartJob() override { return true; }
    int cancels = 0;

protected:
    void OnOK() override {
        ++cancels;
        CReRecProgDlg::OnOK();
    }
};

TEST_F(EndRequestTest, AReRecordingsRunStopsBeforeThePageGoes) {
    ReRecProgParam_t param;
    param.outputPath = folders_.documents().str() + "/out.mp4";
    CTabChildWnd& page = Page(0);
    StartedRun progress(param, &page);
    EndRequestWhenShown request([&] { return progress.IsModal(); }, [&] { progress.EndDialog(kEndedByTheTest); });
    const intptr_t answer = progress.DoModal();
    const bool pageAliveAtReturn = page.IsWindow();
    EXPECT_TRUE(request.Sent());
    EXPECT_FALSE(request.StillRunningLongAfter());
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_EQ(progress.cancels, 1) << "the run is stopped as its Cancel stops it";
    EXPECT_TRUE(pageAliveAtReturn) << "the page was destroyed under its dialog";
    ExpectTheProgramEndsCleanly();
}

// Loops inside loops: a message box over a page's dialog, and the Merge dialog's file chooser
// over the shell's Merge dialog. Each is ended, innermost first, before the main window goes.
TEST_F(EndRequestTest, EndsNestedLoopsInnermostFirst) {
    CTabChildWnd& page = Page(0);
    CUploadDlg upload(1, "trimmed.mp4", &page);
    WarningParam_t param;
    param.message = "?";
    param.button_count = 1;
    param.buttons[0] = "OK";
    intptr_t boxAnswer = -1;
    bool uploadAliveAtBoxReturn = false;
    QTimer openBox;
    openBox.setSingleShot(true);
    QObject::connect(&openBox, &QTimer::timeout, [&] {
        CWarningDlg box(param, &upload);
        boxAnswer = box.DoModal();
        uploadAliveAtBoxReturn = upload.IsWindow();
    });
    openBox.start(0);
    EndRequestWhenShown request([&] { return platform::ui::ModalLoopDepth() == 2; }, [&] { platform::ui::EndModalLoops(); });
    const intptr_t answer = upload.DoModal();
    EXPECT_TRUE(request.Sent());
    EXPECT_FALSE(request.StillRunningLongAfter());
    EXPECT_EQ(boxAnswer, IDCANCEL);
    EXPECT_TRUE(uploadAliveAtBoxReturn);
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_TRUE(page.IsWindow());
    ExpectTheProgramEndsCleanly();
}

TEST_F(EndRequestTest, AnEndRequestWhileMergeChoosesFilesCancelsTheChooserAndCloses) {
    CMainWnd& main = app_->GetMainWnd();
    shell_test::ModalStep step;
    EndRequestWhenShown request([] { return ShownFileDialog() != nullptr; }, [] { ShownFileDialog()->reject(); });
    step.Post([&](platform::ui::Dialog& dialog) {
        auto* merge = dynamic_cast<CJoinVideoDlg*>(&dialog);
        ASSERT_NE(merge, nullptr);
        synthetic::Click(*merge->GetButton(CJoinVideoDlg::IDC_ADD), {5, 5});
    });
    synthetic::Click(main.GetButton(3), {5, 5});
    EXPECT_TRUE(request.Sent());
    EXPECT_FALSE(request.StillRunningLongAfter()) << "the chooser stayed open after the request to end";
    EXPECT_EQ(ShellModalDepth(), 0);
    ExpectTheProgramEndsCleanly();
}

// A save dialog of a page (a trim's, an export's) asking whether to replace an existing file:
// SIGTERM ends the question with the dialog at once, no file is handed to the page, and the
// program ends.
TEST_F(EndRequestTest, AnEndRequestWhileASaveDialogAsksToReplaceAFileEndsBothAndChoosesNothing) {
    CTabChildWnd& page = Page(0);
    const std::string folder = folders_.documents().str();
    std::ofstream(folder + "/existing.mp4") << "a movie of the user's";
    platform::ui::FileDialogOptions options;
    options.folder = folder;
    options.filter = "MP4 (*.mp4)";
    options.default_extension = "mp4";
    std::string chosen = "not returned";
    bool pageAliveAtReturn = false;
    const orvika_test::SaveDialogOutcome outcome = orvika_test::TypeIntoSaveDialog(
        "existing.mp4",
        [&] {
            chosen = platform::ui::ShowSaveFileDialog(&page, options);
            pageAliveAtReturn = page.IsWindow();
        },
        [](QMessageBox&) { SendTermSignal(); });
    EXPECT_EQ(outcome.box_text.substr(0, 28), "existing.mp4 already exists.");
    EXPECT_EQ(chosen, "");
    EXPECT_TRUE(pageAliveAtReturn) << "the page was destroyed under its dialog";
    ExpectTheProgramEndsCleanly();
    EXPECT_EQ(shell_test::ReadFile(folder + "/existing.mp4"), "a movie of the user's");
}

// The pages' modeless option dialogs delete themselves with their windows, and the end of the
// program takes those with the main window's owned windows, before the page that opened them
// goes: the page must not touch them then. Each is opened as its button opens it.
struct OptionDialogCase {
    const char* name;
    int page;     // 0 Playback (its viewer's toolbar), 1 Wi-Fi
    int command;  // the button's
    platform::ui::Window* (*shown)(CTabChildWnd& page);
};

void PrintTo(const OptionDialogCase& c, std::ostream* out) { *out << c.name; }

CSingleReviewWnd& Viewer(CTabChildWnd& page) { return static_cast<CReviewWnd&>(page).GetViewer(); }

const OptionDialogCase kOptionDialogs[] = {
    {"ViewerControlPanel", 0, 2031, [](CTabChildWnd& page) -> platform::ui::Window* { return Viewer(page).GetControlDlg(); }},
    {"ViewerLensCalibration", 0, 2113,
     [](CTabChildWnd& page) -> platform::ui::Window* { return Viewer(page).GetLensCalibDlg(); }},
    {"ViewerEffect", 0, 2033, [](CTabChildWnd& page) -> platform::ui::Window* { return Viewer(page).GetEffectDlg(); }},
    {"ViewerAutoMove", 0, 2196, [](CTabChildWnd& page) -> platform::ui::Window* { return Viewer(page).GetSequenceDlg(); }},
    {"WiFiControlPanel", 1, CWiFiCtrlWnd::IDC_CONTROL_AREA,
     [](CTabChildWnd& page) -> platform::ui::Window* { return static_cast<CWiFiCtrlWnd&>(page).GetControlDlg(); }},
};

class OptionDialogEndRequestTest : public EndRequestTest, public ::testing::WithParamInterface<OptionDialogCase> {};

TEST_P(OptionDialogEndRequestTest, TheProgramEndsWithTheDialogOpen) {
    CTabChildWnd& page = Page(GetParam().page);
    platform::ui::Window& buttons = GetParam().page == 0 ? static_cast<platform::ui::Window&>(Viewer(page)) : page;
    ASSERT_TRUE(buttons.IsWindow());
    buttons.SendMessage(WM_COMMAND, MAKEWPARAM(GetParam().command, BN_CLICKED), 0);
    platform::ui::Window* dialog = GetParam().shown(page);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->IsWindow());
    SendTermSignal();
    ExpectTheProgramEndsCleanly();
}

INSTANTIATE_TEST_SUITE_P(OptionDialogs, OptionDialogEndRequestTest, ::testing::ValuesIn(kOptionDialogs),
                         [](const ::testing::TestParamInfo<OptionDialogCase>& info) { return std::string(info.param.name); });

}  // namespace
