#include "app/stitch/write_project_file.h"

#include "app/stitch/project_file.h"
#include "common/base/text_util.h"
#include "platform/base/folder_access.h"
#include "resources/string_table.h"

namespace {

constexpr uint32_t kFolderNotWritable = 1990;  // "The folder "%s" cannot be written. ..."

}  // namespace

bool WriteProjectFile(const std::string& path, ProjectFileData_t& current, ProjectFileData_t& lastSaved,
                      bool rotationOn, const std::function<void(const WarningParam_t&)>& tell) {
    current.effect.savedFlag = 1;
    current.effect.rotationFlag = rotationOn ? 1 : 0;
    switch (CProjectFile::Write(path, current)) {
    case CProjectFile::WriteResult::kWritten:
        lastSaved.Assign(current);
        return true;
    case CProjectFile::WriteResult::kCannotCreate:
        if (tell) tell(ProjectFolderRefusedWarning(path));
        return false;
    case CProjectFile::WriteResult::kSaveFailed:
        if (tell) tell(ProjectSaveFailedWarning());
        return false;
    }
    return false;
}

WarningParam_t ProjectSaveFailedWarning() {
    WarningParam_t param;
    param.icon = 545;
    param.caption = resources::LoadResString(1225);
    param.message = resources::LoadResString(1164);
    param.size_kind = 1;
    param.button_count = 1;
    param.buttons[0] = resources::LoadResString(1065);
    return param;
}

WarningParam_t ProjectFolderRefusedWarning(const std::string& path) {
    const std::string folder = platform::FolderOf(path);
    // A folder that takes files but not this one (a name that is a folder, too long a name):
    // naming the folder would send the user the wrong way.
    if (platform::CanCreateFilesIn(folder)) return ProjectSaveFailedWarning();
    WarningParam_t param = ProjectSaveFailedWarning();
    std::string text = resources::LoadResString(kFolderNotWritable);
    const size_t mark = text.find("%s");
    if (mark != std::string::npos) text.replace(mark, 2, DisplayText(folder));
    param.message = text;
    param.size_kind = 0;  // a path needs the wide box
    return param;
}
