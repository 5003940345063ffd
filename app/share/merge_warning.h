#pragma once
// The message of the merge dialogs: icon 545, the small size and one "Close" button.
#include <cstdint>

#include "ui/warning_dlg.h"

// caption and message are string identifiers; caption 0 leaves the caption empty.
WarningParam_t MergeWarning(uint32_t caption, uint32_t message);
