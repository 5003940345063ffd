#pragma once
// The message of the merge dialogs: icon 545, the small size and one "Close" button.
#include <cstdint>
#include <string>

#include "ui/warning_dlg.h"

// caption and message are string identifiers; caption 0 leaves the caption empty.
WarningParam_t MergeWarning(uint32_t caption, uint32_t message);
// The same for a message that names a file: its "%s" is filled with the name of the file at `path`
// (the part after the last "/"), shown in the wider face.
WarningParam_t MergeWarning(uint32_t caption, uint32_t message, const std::string& path);
// The output at `outputPath` could not be written. When the user cannot create files in its
// folder (missing, not a folder, no rights, read-only) the message is string 1990 naming that
// folder in full; otherwise string `otherId`, its "%s" (if any) filled with the output's file name.
// A message that names something is shown in the wider face.
WarningParam_t MergeOutputWarning(uint32_t caption, const std::string& outputPath, uint32_t otherId);
