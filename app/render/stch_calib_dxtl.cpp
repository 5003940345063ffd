#include "app/render/stch_calib_dxtl.h"

BOOL CStchCalibDXTL::Layout() {
    if (!m_pOwner) return FALSE;
    // The stitch page fills the desktop, so its window rectangle is its client area. Laid out once,
    // right after creation, when the top is still 0.
    const RECT window = m_pOwner->GetWindowRect();
    const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    const int right = window.right - w - 10;
    const int top = m_rect.top + 25;
    m_rect = RECT{right - w, top, right, top + h};
    moveTile();
    return TRUE;
}
