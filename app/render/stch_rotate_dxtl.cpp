/*
 * Pins the tile at (250, 5) whatever the window's size; only width and height carry over from
 * m_rect.
 */
#include "app/render/stch_rotate_dxtl.h"

BOOL CStchRotateDXTL::Layout() {
    if (!m_pOwner) return FALSE;
    const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    m_rect = RECT{250, 5, 250 + w, 5 + h};
    moveTile();
    return TRUE;
}
