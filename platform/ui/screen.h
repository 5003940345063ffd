#pragma once
// Monitors, cursors and the shell.
#include <string>

#include "platform/ui/bitmap.h"
#include "platform/ui/ui_types.h"

namespace platform::ui {

// Whole area and work area (without panels) of the monitor nearest to a screen point.
Rect GetMonitorRect(Point near);
Rect GetWorkArea(Point near);
Rect GetPrimaryMonitorRect();

// What the screen shows in a rectangle of screen coordinates, as the window system has it (on X11
// the root window's pixels; on the off-screen platform the windows' pictures, stacked). Empty when
// the window system gives none.
Bitmap GrabScreen(const Rect& rect);

// Opens an address (http, https, mailto, file) in the user's program for it, without waiting.
// False when nothing could be started.
bool OpenUrl(const std::string& url);

// The system's double-click time in milliseconds.
uint32_t GetDoubleClickTimeMs();

}  // namespace platform::ui
