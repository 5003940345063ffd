#pragma once
// Takes a child window (a page, a viewer pane) out of its parent to cover a whole monitor as a
// top-level window of its own, and puts it back exactly where it was.
#include "platform/ui/window.h"
#include "ui/ui_types.h"

class CFullScreenSwitch {
public:
    // Makes the window a top-level window over the whole monitor nearest to its centre and asks
    // the window system for full screen. The window keeps its visible style. False (nothing
    // changed) when it has no window or the switch is already on. UI thread.
    bool Enter(platform::ui::Window& window);
    // Returns the window to the parent, kind and rectangle it had before Enter. False when the
    // switch is off, or when that parent is gone (the window then stays where it is).
    bool Leave(platform::ui::Window& window);
    bool IsOn() const { return m_bOn; }

private:
    bool m_bOn = false;
    platform::ui::WindowHandle m_hParent = 0;
    platform::ui::WindowKind m_kind = platform::ui::WindowKind::Child;
    Rect m_rcPlace;  // parent client coordinates for a child, screen coordinates otherwise
};
