/*
 * Fills the tile from its pictures and keeps it centred 20 pixels above the bottom of the owner's
 * client area.
 */
#include "app/render/wifi_rec_dxtl.h"

#include "app/render/render_thread.h"

BOOL CWiFiRecDXTL::Create(CHolderOwner* owner) {
    // The tile has no pressed picture: index 2 stays empty.
    const int ids[4] = {m_pictures.normal, m_pictures.hover, 0, m_pictures.disabled};
    return createFromResources(owner, ids, m_createFunction);
}

BOOL CWiFiRecDXTL::Layout() {
    if (!GetOwner()) return TRUE;
    const RECT client = m_pOwner->GetClientRect();
    const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    // Only the position changes: an 800 x 600 client and a 60 x 40 tile give left 370, top 540,
    // bottom 580.
    const int left = (client.right - client.left - w) / 2;
    const int bottom = client.bottom - client.top - 20;
    m_rect = RECT{left, bottom - h, left + w, bottom};
    moveTile();
    return TRUE;
}

BOOL CWiFiRecDXTL::OnClick(const platform::ui::Point* pt, HolderClickCB callback, void* context) {
    return clickWithHover(pt, callback, context);
}
