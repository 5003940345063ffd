// OrvikaPCTool, the main program: shows the splash, starts the media engine OrvikaServer from
// its own folder and shows the main window once the engine answered. SIGTERM and SIGINT close it
// as the close button does.
#include <csignal>

#include "app/projections/projection_factory.h"
#include "app/share/sns_manage_dlg.h"
#include "app/share/yt_login_dlg.h"
#include "app/shell/orvika_pc_tool_app.h"
#include "app/shell/render_thread_glue.h"
#include "app/shell/term_signal_watcher.h"
#include "platform/ui/ui_application.h"

int main(int argc, char** argv) {
    // A write into a pipe whose reader is gone must fail, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any other thread exists, so that the signals reach the watcher only.
    CTermSignalWatcher watcher([](int) { COrvikaPCToolApp::RequestTermination(); });
    platform::ui::UiApplication ui(argc, argv);
    RegisterProjections();
    InstallRenderThreadGlue();
    CSnsManageDlg::SetSignInRunner(&CYTLoginDlg::RunSignIn);
    int exit_code = 0;
    {
        COrvikaPCToolApp app;
        exit_code = app.InitInstance() ? app.Run(ui) : app.ExitCode();
    }
    return exit_code;
}
