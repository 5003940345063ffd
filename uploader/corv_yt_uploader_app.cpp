/*
 * Chooses the one window this process shows. The upload window opens only if the command line
 * parses, a token can be computed here and it equals the one passed in; otherwise the version box
 * appears. Both are modal, so InitInstance returns after the chosen one has closed, and the fonts
 * registered by the constructor stay available to it until the destructor.
 */
#include "uploader/corv_yt_uploader_app.h"

#include <optional>

#include "ui/font_resource.h"
#include "ui/warning_dlg.h"
#include "uploader/corv_yt_uploader_dlg.h"
#include "uploader/launch_token.h"
#include "uploader/uploader_warning_dlg.h"

CCorvYtUploaderApp::CCorvYtUploaderApp() {
    constexpr std::array<uint32_t, 4> kFontIds = {146, 145, 144, 143};
    for (size_t i = 0; i < kFontIds.size(); ++i) m_fonts[i] = LoadFontResource(kFontIds[i]);
}

CCorvYtUploaderApp::~CCorvYtUploaderApp() {
    for (int handle : m_fonts) RemoveFontResource(handle);
}

bool CCorvYtUploaderApp::InitInstance(std::string_view command_text) {
    const std::optional<UploaderCommandLine> command = UploaderCommandLine::Parse(command_text);
    // No token is computed for a command line that did not parse, and both optionals are tested
    // before the comparison dereferences them.
    const std::optional<std::string> own = command ? MakeLaunchToken() : std::nullopt;
    if (command && own && *own == command->token) {
        RunUploadWindow(command->handoffPath);
    } else {
        ShowVersionBox();
    }
    return false;
}

void CCorvYtUploaderApp::RunUploadWindow(const std::string& handoff_path) {
    CCorvYtUploaderDlg window(handoff_path);
    window.DoModal();
}

void CCorvYtUploaderApp::ShowVersionBox() {
    WarningParam_t param;
    param.caption = kAppName;
    param.message = CCorvYtUploaderDlg::VersionText();
    param.size_kind = 1;
    param.button_count = 1;
    param.buttons[0] = "OK";
    CUploaderWarningDlg box(param, nullptr);
    box.DoModal();
}
