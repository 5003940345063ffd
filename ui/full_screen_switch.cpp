/*
 * Moves a window between its normal place and a full-screen top-level one. Enter records kind,
 * parent and rectangle, and Leave hands them back to Reparent. m_bOn changes only once Reparent
 * has succeeded.
 */
#include "ui/full_screen_switch.h"

#include "platform/ui/screen.h"

bool CFullScreenSwitch::Enter(platform::ui::Window& window) {
    if (m_bOn || !window.IsWindow()) return false;
    platform::ui::Window* parent = window.GetParent();
    m_kind = window.GetKind();
    m_hParent = parent ? parent->GetSafeHwnd() : 0;
    const Rect onScreen = window.GetWindowRect();
    m_rcPlace = m_kind == platform::ui::WindowKind::Child && parent ? parent->ScreenToClient(onScreen) : onScreen;
    const Rect monitor = platform::ui::GetMonitorRect(
        Point{onScreen.left + onScreen.Width() / 2, onScreen.top + onScreen.Height() / 2});
    if (!window.Reparent(platform::ui::WindowKind::TopLevel, nullptr, monitor)) return false;
    window.SetFullScreen(true);
    m_bOn = true;
    return true;
}

bool CFullScreenSwitch::Leave(platform::ui::Window& window) {
    if (!m_bOn || !window.IsWindow()) return false;
    // The parent is held as a handle and looked up again, because it may have been destroyed
    // meanwhile. Handle 0 means there was none.
    platform::ui::Window* parent = platform::ui::Window::FromHandle(m_hParent);
    if (m_hParent != 0 && !parent) return false;
    window.SetFullScreen(false);
    if (!window.Reparent(m_kind, parent, m_rcPlace)) return false;
    m_bOn = false;
    return true;
}
