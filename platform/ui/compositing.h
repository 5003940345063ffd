#pragma once
// Whether the window system blends translucent windows with what lies beneath them.
//
// Without a compositing manager (a plain X server, the off-screen platform of the tests) a window's
// opacity and the alpha of its pixels are ignored: the window layer then draws translucent
// windows itself, over a picture of the program's own windows beneath them (see
// Window::SetLayeredWindowAttributes). UI thread.

namespace platform::ui {

// True on Wayland, and on X11 while a compositing manager holds the screen's _NET_WM_CM_Sn
// selection; false on the off-screen and other platforms. The X11 answer is kept for one second.
bool IsCompositingActive();

enum class CompositingOverride { Detect, Active, Inactive };
// Test hook: fixes the answer of IsCompositingActive (Detect asks the window system again).
void SetCompositingForTesting(CompositingOverride mode);

}  // namespace platform::ui
