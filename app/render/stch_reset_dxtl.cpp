#include "app/render/stch_reset_dxtl.h"

BOOL CStchResetDXTL::Layout() {
    if (!m_pOwner) return FALSE;
    // Laid out once, right after creation, when the top is still 0.
    const RECT window = m_pOwner->GetWindowRect();
    const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    const int right = window.right - 5;
    const int top = m_rect.top + 25;
    m_rect = RECT{right - w, top, right, top + h};
    moveTile();
    return TRUE;
}
