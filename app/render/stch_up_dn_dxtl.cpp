/*
 * Pins the tile at (150, 5), so the owner is checked but its size is not used.
 */
#include "app/render/stch_up_dn_dxtl.h"

BOOL CStchUpDnDXTL::Layout() {
    if (!m_pOwner) return FALSE;
    const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    m_rect = RECT{150, 5, 150 + w, 5 + h};
    moveTile();
    return TRUE;
}
