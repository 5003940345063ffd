#pragma once
// The message boxes of a stitched video export that did not end well: a failed run told by what
// the user can do about it, and an engine that did not answer in time.
#include <cstdint>
#include <optional>
#include <string>

#include "ui/warning_dlg.h"

// What is known of the output's folder after the run failed.
struct StitchOutputFolderState_t {
    bool takesFiles = true;                 // the user may create files in it
    std::optional<uint64_t> availableBytes;  // room its file system has left for the user
    // The engine's writes met a full disk. The room it had taken is free again once its part file
    // went, so the room looked at afterwards does not show it.
    bool filledByTheRun = false;
};

// Less room than this and the disk counts as full: no video of any length fits.
inline constexpr uint64_t kStitchExportFullDiskBytes = uint64_t{16} << 20;

// Looks at the folder of outputPath now.
StitchOutputFolderState_t LookAtOutputFolder(const std::string& outputPath);

// The error box of a failed run: the folder that cannot be written (named), the disk that is
// full or that the run filled (the folder named), otherwise the general failure.
WarningParam_t StitchExportFailureWarning(const std::string& outputPath, const StitchOutputFolderState_t& folder);

// The error box of a run given up because the engine did not answer.
WarningParam_t StitchExportNoAnswerWarning();
