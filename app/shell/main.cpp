// OrvikaPCTool, the main program: shows the splash, starts the media engine OrvikaServer from
// its own folder and shows the main window once the engine answered. SIGTERM and SIGINT close it
// as the close button does.
#include <csignal>
#include <cstdio>

#include "app/camera/network_error_box.h"
#include "app/playback/multi_review_wnd.h"
#include "app/projections/projection_factory.h"
#include "app/share/launch_uploader.h"
#include "app/share/multi_upload_dlg.h"
#include "app/share/upload_dlg.h"
#include "app/share/sns_manage_dlg.h"
#include "app/share/yt_login_dlg.h"
#include "app/shell/orvika_pc_tool_app.h"
#include "app/shell/render_thread_glue.h"
#include "app/shell/term_signal_watcher.h"
#include "platform/ui/ui_application.h"

namespace {

// The Playback browser's Share runs the upload dialogs and hands their result to the uploader.
void InstallBrowserShareHooks() {
    MultiReviewShareHooks_t hooks;
    hooks.uploadOne = [](platform::ui::Window* parent, const std::string& path, UploadItem_t* item, int* service,
                         int* account, std::string* accountName) -> intptr_t {
        CUploadDlg dialog(1, path, parent);
        const intptr_t result = dialog.DoModal();
        if (result == IDOK) {
            item->title = dialog.m_strTitle;
            item->description = dialog.m_strDescription;
            item->privacy = dialog.m_nPrivacy;
            *service = dialog.m_nService;
            *account = dialog.m_nAccount;
            *accountName = dialog.m_strAccount;
        }
        return result;
    };
    hooks.uploadMany = [](platform::ui::Window* parent, int* privacy, int* account, std::string* accountName) -> intptr_t {
        CMultiUploadDlg dialog(parent);
        const intptr_t result = dialog.DoModal();
        if (result == IDOK) {
            *privacy = dialog.m_nPrivacy;
            *account = dialog.m_nAccount;
            *accountName = dialog.m_strAccount;
        }
        return result;
    };
    hooks.launch = [](const UploadItem_t* items, int count, int service, int account, const std::string& accountName) {
        return LaunchUploader(items, count, service, account, accountName);
    };
    CMultiReviewWnd::SetShareHooks(std::move(hooks));
}

}  // namespace

int main(int argc, char** argv) {
    if (!platform::ui::UiApplication::DesktopSessionAvailable()) {
        std::fputs("OrvikaPCTool needs a desktop session: neither DISPLAY nor WAYLAND_DISPLAY is set\n", stderr);
        return platform::ui::UiApplication::kExitNoWindowSystem;
    }
    // A write into a pipe whose reader is gone must fail, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any other thread exists, so that the signals reach the watcher only.
    CTermSignalWatcher watcher([](int) { COrvikaPCToolApp::RequestTermination(); });
    platform::ui::UiApplication ui(argc, argv);
    RegisterProjections();
    InstallRenderThreadGlue();
    CSnsManageDlg::SetSignInRunner(&CYTLoginDlg::RunSignIn);
    InstallBrowserShareHooks();
    int exit_code = 0;
    {
        COrvikaPCToolApp app;
        if (app.InitInstance()) {
            // The camera's network failures are shown over the main window while it runs.
            CNetworkErrorBox network_errors(&app.GetMainWnd());
            exit_code = app.Run(ui);
        } else {
            exit_code = app.ExitCode();
        }
    }
    return exit_code;
}
