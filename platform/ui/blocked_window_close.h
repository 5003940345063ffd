#pragma once
// A window manager's close of a top-level window that a modal dialog blocks (WM_DELETE_WINDOW on
// X11, sent from a task bar or a window list while the dialog runs): the toolkit drops it, which
// would leave the user's close unanswered. Once routed, such a close reaches the window as
// WM_CLOSE, and the window's own handler decides what a close means while a loop runs over it.
// UI thread, once the toolkit's application exists.

namespace platform::ui::detail {

void RouteBlockedWindowCloses();

}  // namespace platform::ui::detail
