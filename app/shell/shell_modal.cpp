/*
 * Keeps the running dialogs in a vector used as a stack: a guard takes the entry out again when
 * DoModal returns or throws, so no pointer to a finished dialog stays behind.
 */
#include "app/shell/shell_modal.h"

#include <algorithm>
#include <vector>

namespace {
std::vector<platform::ui::Dialog*> g_dialogs;
}  // namespace

intptr_t RunShellModal(platform::ui::Dialog& dialog) {
    g_dialogs.push_back(&dialog);
    struct Guard {
        platform::ui::Dialog* dialog;
        ~Guard() { g_dialogs.erase(std::remove(g_dialogs.begin(), g_dialogs.end(), dialog), g_dialogs.end()); }
    } guard{&dialog};
    return dialog.DoModal();
}

platform::ui::Dialog* CurrentShellModal() { return g_dialogs.empty() ? nullptr : g_dialogs.back(); }

int ShellModalDepth() { return static_cast<int>(g_dialogs.size()); }
