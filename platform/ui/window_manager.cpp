/*
 * Answers from Qt's platform name, asking the X server about a selection owner only under xcb.
 */
#include "platform/ui/window_manager.h"

#include <QGuiApplication>

#include "platform/ui/x11_selection.h"

namespace platform::ui {

bool IsWindowManagerRunning() {
    // Before the application object exists no platform is loaded, so the answer is false.
    if (!QGuiApplication::instance()) return false;
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland"))) return true;
    if (platform == QLatin1String("xcb")) return detail::X11ScreenSelectionOwned("WM_S");
    return false;
}

}  // namespace platform::ui
