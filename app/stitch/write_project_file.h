#pragma once
#include <functional>
#include <string>

#include "app/stitch/project_file_data.h"
#include "ui/warning_dlg.h"

// The stitch page's save of its project (Save, Save As). Sets the current project's saved flag to 1
// and its rotation flag to the Rotation button's state, then writes the file. Returns true when
// written; the last-saved project then becomes a copy of the current one. Every failure calls
// `tell` with the warning to show and gives false: the project does not count as saved and an
// earlier file of that name is untouched. A folder that refuses new files (read-only, missing)
// is named (ProjectFolderRefusedWarning); bytes that cannot be written (a full disk, a blob that
// cannot grow) or any other refusal give ProjectSaveFailedWarning. UI thread.
bool WriteProjectFile(const std::string& path, ProjectFileData_t& current, ProjectFileData_t& lastSaved,
                      bool rotationOn, const std::function<void(const WarningParam_t&)>& tell);

// The warning of a failed save: icon 545, "Error", "Save Failed!", the small size, one "Close".
WarningParam_t ProjectSaveFailedWarning();
// The warning of a project file that could not be created at `path` (ProjectSaveFailedWarning
// when its folder does accept new files): "The folder "<folder>" cannot be written. Choose another
// folder." in the wide box, icon 545, "Error", one "Close".
WarningParam_t ProjectFolderRefusedWarning(const std::string& path);
