/*
 * Places the previous-file arrow against the left edge of the owner's client area and passes its
 * clicks on with the hover picture.
 */
#include "app/render/file_prev_dxtl.h"

#include "app/render/render_thread.h"

BOOL CFilePrevDXTL::Create(CHolderOwner* owner) {
    const int ids[4] = {301, 302, 0, 0};
    return createFromResources(owner, ids, "CFilePrevDXTL::Create");
}

BOOL CFilePrevDXTL::Layout() {
    if (!m_pOwner) return FALSE;
    const RECT client = m_pOwner->GetClientRect();
    const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    const int left = client.left + 5;
    // Half of the spare height goes above the arrow: a client height of 600 and an arrow height of
    // 100 give 250.
    const int top = client.top + (client.bottom - client.top - h) / 2;
    m_rect = RECT{left, top, left + w, top + h};
    moveTile();
    return TRUE;
}

BOOL CFilePrevDXTL::OnClick(const platform::ui::Point* pt, HolderClickCB callback, void* context) {
    return clickWithHover(pt, callback, context);
}
