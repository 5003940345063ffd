// CorvYtUploader, the uploader: started by the main program with the hand-off path and the
// launch token; uploads the listed videos and tells the outcome in a box.
#include <csignal>

#include "platform/ui/ui_application.h"
#include "resources/png_resources.h"
#include "uploader/corv_yt_uploader_app.h"
#include "uploader/login_sign_in_view.h"

int main(int argc, char** argv) {
    // A write into a connection whose peer is gone must fail, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string command_text = UploaderCommandLine::JoinArguments(argc, argv);
    platform::ui::UiApplication ui(argc, argv);
    platform::ui::Bitmap icon;
    if (icon.LoadPng(resources::ProgramIconPng())) platform::ui::UiApplication::SetWindowIcon(icon);
    CLoginSignInView::Register();
    CCorvYtUploaderApp app;
    app.InitInstance(command_text);
    return 0;
}
