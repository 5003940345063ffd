#pragma once
// The uploader program's application object: registers the uploader's four fonts for its life,
// checks the launch token of the command line and runs the progress window, or shows the version
// box when the command line is not the main program's.
#include <array>
#include <string>
#include <string_view>

#include "uploader/uploader_command_line.h"

class CCorvYtUploaderApp {
public:
    CCorvYtUploaderApp();
    virtual ~CCorvYtUploaderApp();
    CCorvYtUploaderApp(const CCorvYtUploaderApp&) = delete;
    CCorvYtUploaderApp& operator=(const CCorvYtUploaderApp&) = delete;

    // Always false: the program ends after it, without a message loop of its own.
    virtual bool InitInstance(std::string_view command_text);

    static constexpr const char* kAppName = "OrvikaPCTool";

protected:
    // Runs the progress window modally with the hand-off path.
    virtual void RunUploadWindow(const std::string& handoff_path);
    // "Version\n%s" captioned with the application name.
    virtual void ShowVersionBox();

private:
    std::array<int, 4> m_fonts{};
};
