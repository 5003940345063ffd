/*
 * Lists each page dialog from just before DoModal until that call unwinds, so the last entry is
 * the innermost one.
 */
#include "app/page/page_modal.h"

#include <algorithm>
#include <vector>

namespace {
struct Running {
    platform::ui::Dialog* dialog;
    std::function<void()> cancel;
    bool cancelled = false;
};
std::vector<Running> g_running;
}  // namespace

intptr_t RunPageModal(platform::ui::Dialog& dialog, std::function<void()> cancel) {
    g_running.push_back({&dialog, std::move(cancel)});
    struct Unlist {
        platform::ui::Dialog* dialog;
        ~Unlist() {
            g_running.erase(std::remove_if(g_running.begin(), g_running.end(), [this](const Running& r) { return r.dialog == dialog; }),
                            g_running.end());
        }
    } unlist{&dialog};
    return dialog.DoModal();
}

int PageModalDepth() { return static_cast<int>(g_running.size()); }

void CancelPageModals() {
    // By position: a cancel may run a loop of its own in which the list changes.
    for (size_t i = g_running.size(); i-- > 0;) {
        if (i >= g_running.size() || g_running[i].cancelled || !g_running[i].dialog->IsWindow()) continue;
        // Marked before the call, so that a nested CancelPageModals skips this dialog.
        g_running[i].cancelled = true;
        // A copy, since the call may change g_running and so move or erase the entry that holds
        // the function.
        const std::function<void()> cancel = g_running[i].cancel;
        if (cancel) cancel();
    }
}
