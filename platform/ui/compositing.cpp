#include "platform/ui/compositing.h"

#include <QGuiApplication>
#include <chrono>
#include <cstdlib>
#include <string>

#include <xcb/xcb.h>

namespace platform::ui {
namespace {

CompositingOverride g_override = CompositingOverride::Detect;
bool g_cached = false;
std::chrono::steady_clock::time_point g_checked_at;
bool g_checked = false;

#if QT_CONFIG(xcb)
// A compositing manager owns the selection "_NET_WM_CM_S<screen>" while it runs (EWMH).
bool X11CompositorRuns() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return false;
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) screen = 0;
    std::free(host);
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    if (!atom) return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE) return false;  // never interned: nobody ever owned it
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}
#endif

bool Detect() {
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland"))) return true;
#if QT_CONFIG(xcb)
    if (platform == QLatin1String("xcb")) return X11CompositorRuns();
#endif
    return false;
}

}  // namespace

bool IsCompositingActive() {
    if (g_override != CompositingOverride::Detect) return g_override == CompositingOverride::Active;
    if (!QGuiApplication::instance()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (!g_checked || now - g_checked_at > std::chrono::seconds(1)) {
        g_cached = Detect();
        g_checked = true;
        g_checked_at = now;
    }
    return g_cached;
}

void SetCompositingForTesting(CompositingOverride mode) {
    g_override = mode;
    g_checked = false;
}

}  // namespace platform::ui
