#pragma once
// Input handed to the toolkit the way the window system hands it a user's pointer and keyboard:
// at a top-level window, at a screen point. The toolkit's own hit testing, implicit grabs, popup
// menus, modal blocking and keyboard focus then decide which window gets it, as they do for real
// input; no window is picked by the caller. For tests and automation; UI thread.
//
// `top` names the top-level window the window system would deliver to: the one under the pointer
// (or the one grabbing it) for mouse input, the active window for keys. Any window may be passed;
// its top-level window is used. Each call is delivered before it returns.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"
#include "platform/ui/window.h"

namespace platform::ui::window_system_input {

enum class Button { Left, Right, Middle };

// The pointer moves to `screen`; the buttons pressed before stay down (a drag).
void MouseMove(Window& top, Point screen);
void MouseDown(Window& top, Point screen, Button button = Button::Left);
void MouseUp(Window& top, Point screen, Button button = Button::Left);
// A press and release at the same point; far enough in time from any earlier click that it never
// makes a double click.
void Click(Window& top, Point screen, Button button = Button::Left);
void DoubleClick(Window& top, Point screen);
// Press at `from`, move in `steps` even steps to `to`, release there.
void Drag(Window& top, Point from, Point to, int steps = 4);
// One wheel turn of `delta` (120 a notch; positive away from the user) with the pointer at `screen`;
// `sideways` is the turn to the side (a touchpad's or a tilt wheel's, positive to the left).
void Wheel(Window& top, Point screen, int delta, int sideways = 0);
// A key (a virtual key code of window_messages.h) pressed and released in the active window.
void KeyPress(Window& top, uint32_t virtual_key);
// Keys and typed text (UTF-8, one key per character) at whichever window has the keyboard: one of
// ours, or a toolkit dialog that is no Window (a file chooser, a message box).
void KeyPressInFocusWindow(uint32_t virtual_key);
void TypeTextInFocusWindow(const std::string& utf8);

// The window system makes `top` the active window, as a window manager does when the user clicks it.
void Activate(Window& top);
// A window manager asks `top` to close (WM_DELETE_WINDOW on X11: its close button or Alt+F4),
// queued as the window system queues it and handled before this returns. While a modal window
// blocks `top`, the toolkit would drop it; it reaches `top` as WM_CLOSE (blocked_window_close.h).
void CloseRequest(Window& top);
// The top-level Window that has the keyboard now; null when none of ours has it.
Window* ActiveTopLevel();

// What the window system is told about a shown top-level window of the program.
struct TopLevelInfo {
    Window* window = nullptr;          // null for a toolkit window of no Window (a tool tip label)
    Rect rect;                         // on screen
    bool transient = false;            // the window system is told an owner (WM_TRANSIENT_FOR)
    Window* transient_for = nullptr;   // that owner's top-level Window, when it is one of ours
    bool toolkit_tool_tip = false;     // the toolkit's own tip label
    WindowType type = WindowType::Normal;  // as the window system is told it
    bool modal = false;                // told modal for its owner (_NET_WM_STATE_MODAL on X11)
    bool shown_before_owner = false;   // mapped while its owner was not: a window manager loses the owner
};
// Every shown top-level window, in no particular order.
std::vector<TopLevelInfo> ShownTopLevelWindows();

}  // namespace platform::ui::window_system_input
