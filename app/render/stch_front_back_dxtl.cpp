/*
 * Pins the tile's top-left corner at (5, 5), keeping the size m_rect already holds.
 */
#include "app/render/stch_front_back_dxtl.h"

BOOL CStchFrontBackDXTL::Layout() {
    if (!m_pOwner) return FALSE;
    const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    m_rect = RECT{5, 5, 5 + w, 5 + h};
    moveTile();
    return TRUE;
}
