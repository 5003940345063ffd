#pragma once
// The message box of a start that cannot go on (no private runtime folder, shared memory not
// private to the user or held unfinished by another program): the text `text_id` with the
// object's, folder's or program's name in its "%s".
#include <cstdint>
#include <string>

#include "ui/warning_dlg.h"

// Texts of the start-up's refusals.
inline constexpr uint32_t kSharedMemoryRefusedText = 1960;
inline constexpr uint32_t kSharedMemoryFailedText = 1961;
inline constexpr uint32_t kNoRuntimeFolderText = 1962;
inline constexpr uint32_t kSharedMemoryUnfinishedText = 1963;  // "%s": the program that holds it

WarningParam_t StartFailureWarning(uint32_t text_id, const std::string& name);
