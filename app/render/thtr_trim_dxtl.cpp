/*
 * Sets the tile 20 pixels from the right edge, centred in the band from y 30 to 60: height 20
 * gives top 35.
 */
#include "app/render/thtr_trim_dxtl.h"

BOOL CThtrTrimDXTL::Layout() {
    if (!m_pOwner) return FALSE;
    const RECT client = m_pOwner->GetClientRect();
    const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    const int right = client.right - 20;
    const int top = (30 - h) / 2 + 30;
    m_rect = RECT{right - w, top, right, top + h};
    moveTile();
    return TRUE;
}
