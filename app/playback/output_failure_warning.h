#pragma once
// The warnings shown when a file the user asked for (an export, a snapshot) could not be made.
#include <cstdint>
#include <string>

#include "ui/warning_dlg.h"

namespace playback {

// An error warning with a Close button. When the user cannot create files in the output's folder
// (missing, not a folder, no permission, read-only) it names that folder; otherwise it gives the
// text of `otherId`, its "%s" (if any) filled with the output path. Names are shown readably even
// when they are not valid UTF-8.
WarningParam_t OutputFailureWarning(const std::string& outputPath, uint32_t otherId);

// The same face telling that the engine did not answer and nothing was saved.
WarningParam_t EngineSilentWarning();

}  // namespace playback
