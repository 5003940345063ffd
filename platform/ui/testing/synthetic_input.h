#pragma once
// Input made by the program itself, delivered as the toolkit delivers real input (same
// translation into messages, capture honoured): for tests and automation. UI thread.
#include <cstdint>
#include <string>

#include "platform/ui/ui_types.h"

namespace platform::ui {

class Window;

namespace synthetic {

enum class Button { Left, Right, Middle };

// Points are in the client coordinates of `target`; the window holding the capture, when there
// is one, receives the event instead (at the same screen point).
void MouseMove(Window& target, Point client, bool left_down = false);
void MouseDown(Window& target, Point client, Button button = Button::Left);
void MouseUp(Window& target, Point client, Button button = Button::Left);
void DoubleClick(Window& target, Point client);
// A press and release at the same point.
void Click(Window& target, Point client);
// A left click at a point of `target` handed to the top-level window that holds it, as the window
// system hands it over: the toolkit's own hit testing picks the window that gets it (a child that
// covers the point, or none when the point is outside every window).
void ClickThroughTopLevel(Window& target, Point client);
void Wheel(Window& target, Point client, int delta);
// The pointer moves to the point and rests there: the deepest visible window at the point gets
// the toolkit's tool tip event (its tip is then GetToolTipText()).
void RestMouse(Window& target, Point client);
void KeyPress(Window& target, uint32_t virtual_key);
// Types UTF-8 text into the window, one key press (with its text) per character.
void TypeText(Window& target, const std::string& utf8);

}  // namespace synthetic
}  // namespace platform::ui
