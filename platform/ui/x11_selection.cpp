/*
 * Asks the X server whether a manager selection has an owner, by building its name from the prefix
 * and screen number, looking up the atom and querying its owner. Each failed step gives false.
 */
#include "platform/ui/x11_selection.h"

#include <QGuiApplication>
#include <cstdlib>
#include <string>

#include <xcb/xcb.h>

namespace platform::ui::detail {

bool X11ScreenSelectionOwned(const char* prefix) {
#if QT_CONFIG(xcb)
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return false;
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    // A result of 0 means that the display name could not be parsed, so screen 0 is assumed.
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) screen = 0;
    std::free(host);
    const std::string name = prefix + std::to_string(screen);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    if (!atom) return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE) return false;  // never interned: nobody ever owned it
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    // A missing reply counts as no owner, and free() accepts null.
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
#else
    (void)prefix;
    return false;
#endif
}

}  // namespace platform::ui::detail
