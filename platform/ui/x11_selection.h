#pragma once
// Internal to platform/ui: what the X server of the toolkit's own connection says about the
// manager selections of its screen (ICCCM and EWMH name a running manager by the owner of a
// selection "<prefix><screen number>"). UI thread.

namespace platform::ui::detail {

// Whether a client owns the selection `prefix` followed by the display's screen number
// ("WM_S0", "_NET_WM_CM_S0"). False when the toolkit does not run on X11.
bool X11ScreenSelectionOwned(const char* prefix);

}  // namespace platform::ui::detail
