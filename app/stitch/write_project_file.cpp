#include "app/stitch/write_project_file.h"

#include "app/stitch/project_file.h"
#include "resources/string_table.h"

bool WriteProjectFile(const std::string& path, ProjectFileData_t& current, ProjectFileData_t& lastSaved,
                      bool rotationOn, const std::function<void()>& saveFailed) {
    current.effect.savedFlag = 1;
    current.effect.rotationFlag = rotationOn ? 1 : 0;
    switch (CProjectFile::Write(path, current)) {
    case CProjectFile::WriteResult::kWritten:
        lastSaved.Assign(current);
        return true;
    case CProjectFile::WriteResult::kCannotCreate:
        return false;
    case CProjectFile::WriteResult::kSaveFailed:
        if (saveFailed) saveFailed();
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
