#include "ui/bmp_repeat_button.h"

namespace {
constexpr uintptr_t kRepeatTimer = 1;
}

void CBmpRepeatButton::postCommand() {
    platform::ui::Window* target = m_pOwner && m_pOwner->IsWindow() ? m_pOwner : GetParent();
    if (!target) return;
    target->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(GetDlgCtrlID()), BN_CLICKED), static_cast<LPARAM>(GetSafeHwnd()));
}

LRESULT CBmpRepeatButton::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
        SetTimer(kRepeatTimer, kRepeatIntervalMs);
        m_bPressed = true;
        SetCapture();
        m_bRepeated = false;
        return 0;  // no pushed look, no click of its own
    case WM_TIMER:
        if (m_bPressed) {
            m_bRepeated = true;
            postCommand();
        }
        break;
    case WM_LBUTTONUP:
        // Only a press that began on this button counts (a release dragged in from elsewhere does not).
        if (m_bPressed && !m_bRepeated) postCommand();
        m_bPressed = false;
        if (HasCapture()) ReleaseCapture();
        KillTimer(kRepeatTimer);
        return 0;
    case WM_CAPTURECHANGED:
        // Losing the capture (another window took it) ends the repeat; otherwise it would run on.
        if (m_bPressed && static_cast<platform::ui::WindowHandle>(lParam) != GetSafeHwnd()) {
            m_bPressed = false;
            KillTimer(kRepeatTimer);
        }
        return 0;
    default:
        break;
    }
    return CBmpButton::WindowProc(message, wParam, lParam);
}
