// A request to end the program (SIGTERM) reaching it while a dialog's own loop runs: the program
// must still end, the dialog's work given up as its Cancel would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <unistd.h>

#include "app/share/join_video_dlg.h"
#include "app/shell/orvika_pc_tool_app.h"
#include "app/shell/render_thread_hook.h"
#include "common/base/debug_log_setting.h"
#include "platform/profile/profile.h"
#include "platform/ui/synthetic_input.h"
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

}  // namespace
