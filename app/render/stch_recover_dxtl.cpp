#include "app/render/stch_recover_dxtl.h"

BOOL CStchRecoverDXTL::Layout() {
    if (!m_pOwner) return FALSE;
    // The stitch page fills the desktop, so its window rectangle is its client area.
    const RECT window = m_pOwner->GetWindowRect();
    const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    const int right = window.right - w - 5;
    const int top = m_rect.top + 5;
    m_rect = RECT{right - w, top, right, top + h};
    moveTile();
    return TRUE;
}
