/*
 * Anchors the button by its bottom-right corner, 111 pixels left of the window's right edge and 5
 * above its bottom.
 */
#include "app/render/stch_effect_dxtl.h"

BOOL CStchEffectDXTL::Layout() {
    if (!m_pOwner) return FALSE;
    const RECT window = m_pOwner->GetWindowRect();
    const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    const int right = window.right - 111, bottom = window.bottom - 5;
    m_rect = RECT{right - w, bottom - h, right, bottom};
    moveTile();
    return TRUE;
}
