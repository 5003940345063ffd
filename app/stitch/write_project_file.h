#pragma once
#include <functional>
#include <string>

#include "app/stitch/project_file_data.h"
#include "ui/warning_dlg.h"

// The stitch page's save of its project (Save, Save As). Sets the current project's saved flag to 1
// and its rotation flag to the Rotation button's state, then writes the file. Returns true when
// written; the last-saved project then becomes a copy of the current one. A file that cannot be
// created gives false without a message; bytes that cannot be written (a full disk, a blob that
// cannot grow) call saveFailed, which shows ProjectSaveFailedWarning, and give false: the project
// does not count as saved and an earlier file of that name is untouched. UI thread.
bool WriteProjectFile(const std::string& path, ProjectFileData_t& current, ProjectFileData_t& lastSaved,
                      bool rotationOn, const std::function<void()>& saveFailed);

// The warning of a failed save: icon 545, "Error", "Save Failed!", the small size, one "Close".
WarningParam_t ProjectSaveFailedWarning();
