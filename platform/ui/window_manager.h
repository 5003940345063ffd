#pragma once
// Whether a window manager runs: one that iconifies, maximises and stacks top-level windows.

namespace platform::ui {

// True on Wayland (its compositor manages the windows), and on X11 while a manager holds the
// screen's WM_Sn selection (ICCCM); false on a plain X server and on the off-screen platform.
// Asked anew at each call, so that a manager started later is found. UI thread.
bool IsWindowManagerRunning();

}  // namespace platform::ui
