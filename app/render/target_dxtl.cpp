/*
 * Makes the marker from a single resource id and centres it in the owner's client area.
 */
#include "app/render/target_dxtl.h"

BOOL CTargetDXTL::Create(CHolderOwner* owner) {
    const int ids[4] = {619, 0, 0, 0};
    return createFromResources(owner, ids, "CTargetDXTL::Create");
}

BOOL CTargetDXTL::Layout() {
    if (!m_pOwner) return FALSE;
    const RECT client = m_pOwner->GetClientRect();
    const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    // Half the spare width goes on each side: a 100 pixel tile in a client area from 0 to 1920
    // starts at 910.
    const int left = client.left + (client.right - client.left - w) / 2;
    const int top = client.top + (client.bottom - client.top - h) / 2;
    m_rect = RECT{left, top, left + w, top + h};
    moveTile();
    return TRUE;
}
