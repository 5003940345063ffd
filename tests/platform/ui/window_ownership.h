#pragma once
// What a window manager needs of the program's windows: every shown top-level window other than
// the main window tells the window system its owner (its transient parent) and what it is (its
// window type), so that the manager keeps it above its owner and places it there; and it is shown
// only once its owner is, as the manager reads the owner when it maps the window.
#include <string>
#include <vector>

#include "platform/ui/window.h"
#include "platform/ui/testing/window_system_input.h"

namespace orvika_test {

// The shown top-level windows other than `main` (and the windows of their own that it lets stand
// beside it, such as a full-screen view) that lack an owner or a window type, each described by
// its type and screen rectangle; empty when every window is right. The splash comes before any
// other window: it has a type and belongs to the program's window group without an owner.
inline std::vector<std::string> WindowsWithoutOwnerOrType(const platform::ui::Window* main,
                                                         std::vector<const platform::ui::Window*> own = {}) {
    using platform::ui::WindowType;
    std::vector<std::string> faults;
    own.push_back(main);
    for (const auto& info : platform::ui::window_system_input::ShownTopLevelWindows()) {
        bool skip = false;
        for (const platform::ui::Window* window : own) skip |= window && info.window == window;
        if (skip) continue;
        const bool typed = info.type != WindowType::Normal;
        const bool owned = info.transient && (info.transient_for != nullptr || info.type == WindowType::Splash);
        if (typed && owned && !info.shown_before_owner) continue;
        faults.push_back("type " + std::to_string(static_cast<int>(info.type)) + (info.transient ? " transient" : " not transient") +
                         (info.transient_for ? " with an owner" : " without owner") +
                         (info.shown_before_owner ? " shown before its owner" : "") + " at (" + std::to_string(info.rect.left) + ", " +
                         std::to_string(info.rect.top) + ") " + std::to_string(info.rect.Width()) + " x " +
                         std::to_string(info.rect.Height()));
    }
    return faults;
}

}  // namespace orvika_test
