/*
 * Answers whether the window system blends translucent windows, probing it again only when the
 * kept answer is more than a second old. A mode forced through the test hook is looked at first
 * and bypasses both the probe and the cache.
 */
#include "platform/ui/compositing.h"

#include <QGuiApplication>
#include <chrono>

#include "platform/ui/x11_selection.h"

namespace platform::ui {
namespace {

CompositingOverride g_override = CompositingOverride::Detect;
bool g_cached = false;
std::chrono::steady_clock::time_point g_checked_at;
bool g_checked = false;

bool Detect() {
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland"))) return true;
    // A compositing manager owns the selection "_NET_WM_CM_S<screen>" while it runs (EWMH).
    if (platform == QLatin1String("xcb")) return detail::X11ScreenSelectionOwned("_NET_WM_CM_S");
    return false;
}

}  // namespace

bool IsCompositingActive() {
    if (g_override != CompositingOverride::Detect) return g_override == CompositingOverride::Active;
    // There is no platform to ask before the application object exists; this false is not cached,
    // so the first call after startup probes at once.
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
    // Drops the kept answer, so that a return to Detect probes anew.
    g_checked = false;
}

}  // namespace platform::ui
