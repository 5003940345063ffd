/*
 * Keeps the tile 5 pixels inside the client area's top-right corner: client right 800 and width 40
 * give 755 to 795.
 */
#include "app/render/thtr_mode_enbl_dxtl.h"

BOOL CThtrModeEnblDXTL::Layout() {
    if (!m_pOwner) return FALSE;
    const RECT client = m_pOwner->GetClientRect();
    const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    const int right = client.right - 5;
    const int top = client.top + 5;
    m_rect = RECT{right - w, top, right, top + h};
    moveTile();
    return TRUE;
}
