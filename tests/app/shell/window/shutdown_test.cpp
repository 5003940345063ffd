// A request to end the program (SIGTERM) reaching it while a dialog's own loop runs: the program
// must still end, the dialog's work given up as its Cancel would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <unistd.h>

#include "app/page/page_modal.h"
#include "app/playback/re_rec_prog_dlg.h"
#include "app/share/join_video_dlg.h"
#include "app/shell/orvika_pc_tool_app.h"
#include "app/shell/render_thread_hook.h"
#include "common/base/debug_log_setting.h"
#include "platform/profile/profile.h"
#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/timer_clock.h"
#include "shell_test_support.h"

namespace {

namespace synthetic = platform::ui::synthetic;
using shell_test::PumpUntil;

class NoRenderThread : public IRenderThreadHook {
public:
    bool StartRenderThread() override { return true; }
    void ShutdownRenderThread() override {}
};

std::string ProgramDir() { return std::string(ORVIKA_PROGRAM_DIR) + "/"; }

// The toolkit's file chooser that is shown, or null.
QFileDialog* ShownFileDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* chooser = qobject_cast<QFileDialog*>(widget); chooser && chooser->isVisible()) return chooser;
    return nullptr;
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

class ShutdownTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Profile profile;
        ASSERT_TRUE(profile.SetDword(kSettingsKey, "DebugLog", 1));
        SetRenderThreadHook(std::make_unique<NoRenderThread>());
    }
    void TearDown() override { SetRenderThreadHook(nullptr); }

    shell_test::PrivateUserFolders folders_;
    shell_test::ModalStep step_;
};

TEST_F(ShutdownTest, AnEndRequestWhileMergeChoosesFilesCancelsTheChooserAndCloses) {
    ASSERT_EQ(access((ProgramDir() + "OrvikaServer").c_str(), X_OK), 0) << "OrvikaServer must be built next to the tests";
    COrvikaPCToolApp app({ProgramDir(), false});
    ASSERT_TRUE(app.InitInstance());
    CMainWnd& main = app.GetMainWnd();
    ASSERT_TRUE(PumpUntil([&] { return main.IsWindowVisible(); }));

    // Once the chooser of the Merge dialog's Add is shown, the program is asked to end as SIGTERM
    // asks it. A chooser still open long after is closed by the test so that it ends either way.
    bool chooser_shown = false, still_open = false;
    QTimer watch;
    int polls = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QFileDialog* chooser = ShownFileDialog();
        if (chooser && !chooser_shown) {
            chooser_shown = true;
            COrvikaPCToolApp::RequestTermination();
        } else if (chooser && ++polls > 6000) {
            still_open = true;
            chooser->reject();
        }
    });
    watch.start(10);
    step_.Post([&](platform::ui::Dialog& dialog) {
        auto* merge = dynamic_cast<CJoinVideoDlg*>(&dialog);
        ASSERT_NE(merge, nullptr);
        synthetic::Click(*merge->GetButton(CJoinVideoDlg::IDC_ADD), {5, 5});
    });
    synthetic::Click(main.GetButton(3), {5, 5});
    EXPECT_TRUE(chooser_shown);
    EXPECT_FALSE(still_open) << "the chooser stayed open after the request to end";
    EXPECT_TRUE(PumpUntil([&] { return !app.IsMainWindowAlive(); }, std::chrono::seconds(60)));
    EXPECT_EQ(ShellModalDepth(), 0);
    watch.stop();
}

TEST_F(ShutdownTest, AnEndRequestDuringARunOfAPageStopsTheRunBeforeThePageGoes) {
    ASSERT_EQ(access((ProgramDir() + "OrvikaServer").c_str(), X_OK), 0) << "OrvikaServer must be built next to the tests";
    COrvikaPCToolApp app({ProgramDir(), false});
    ASSERT_TRUE(app.InitInstance());
    CMainWnd& main = app.GetMainWnd();
    ASSERT_TRUE(PumpUntil([&] { return main.IsWindowVisible(); }));
    CTabChildWnd* viewer = main.GetTabWnd().GetPage(1);
    ASSERT_NE(viewer, nullptr);

    // The run's progress over the Playback page, as the viewer runs it; once it shows, the program
    // is asked to end as SIGTERM asks it. A dialog still running long after is ended by the test.
    ReRecProgParam_t param;
    param.outputPath = folders_.documents().str() + "/out.mp4";
    StartedRun progress(param, viewer);
    constexpr intptr_t kEndedByTheTest = 99;
    bool asked = false, still_running = false;
    QTimer watch;
    int polls = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!asked) {
            if (!progress.IsWindow() || !progress.IsModal()) return;
            asked = true;
            COrvikaPCToolApp::RequestTermination();
        } else if (progress.IsModal() && ++polls > 6000) {
            still_running = true;
            progress.EndDialog(kEndedByTheTest);
        }
    });
    watch.start(10);
    const intptr_t answer = RunPageModal(progress, [&progress] { progress.EndForShutdown(); });
    const bool window_alive_at_return = app.IsMainWindowAlive();
    watch.stop();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(still_running);
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_EQ(progress.cancels, 1) << "the run is stopped as its Cancel stops it";
    EXPECT_TRUE(window_alive_at_return) << "the page was destroyed under its dialog";
    EXPECT_TRUE(PumpUntil([&] { return !app.IsMainWindowAlive(); }, std::chrono::seconds(60)));
}

}  // namespace
