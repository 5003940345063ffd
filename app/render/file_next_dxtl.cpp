/*
 * Places the next-file arrow against the right edge of the owner's client area and passes its
 * clicks on with the hover picture.
 */
#include "app/render/file_next_dxtl.h"

#include "app/render/render_thread.h"

BOOL CFileNextDXTL::Create(CHolderOwner* owner) {
    const int ids[4] = {297, 298, 0, 0};
    return createFromResources(owner, ids, "CFileNextDXTL::Create");
}

BOOL CFileNextDXTL::Layout() {
    if (!m_pOwner) return FALSE;
    const RECT client = m_pOwner->GetClientRect();
    const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    // Leaves a 5 pixel margin: a client right of 800 and a width of 40 give 755 to 795.
    const int left = client.right - 5 - w;
    const int top = client.top + (client.bottom - client.top - h) / 2;
    m_rect = RECT{left, top, left + w, top + h};
    moveTile();
    return TRUE;
}

BOOL CFileNextDXTL::OnClick(const platform::ui::Point* pt, HolderClickCB callback, void* context) {
    return clickWithHover(pt, callback, context);
}
