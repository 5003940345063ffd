#pragma once
// The modal dialogs of the shell, kept as a stack so that tests can reach the one that runs (a
// request to end the program ends them as it ends every modal loop). UI thread only.
#include <cstdint>

#include "platform/ui/dialog.h"

// Runs `dialog` modally (Dialog::DoModal) while it is the current shell dialog.
intptr_t RunShellModal(platform::ui::Dialog& dialog);
// The innermost shell dialog that runs, or null.
platform::ui::Dialog* CurrentShellModal();
int ShellModalDepth();
