/*
 * Loads a button's pictures, creates its tile, places it in the bar and reports presses through
 * the callback with the button's code.
 */
#include "app/render/play_button_base.h"

using platform::ui::Point;

BOOL CPlayButtonBase::CreateInBar(CHolderOwner* owner, const RECT* bar) {
    HolderPicture_t pictures[4];
    // Entries stay null for an id of 0 or a failed load. The pictures are locals, so they live
    // only until create returns.
    const HolderPicture_t* given[4] = {};
    if (owner)
        for (int i = 0; i < 4; ++i)
            if (m_ids[i] != 0 && owner->LoadPicture(m_ids[i], &pictures[i])) given[i] = &pictures[i];
    return create(owner, bar, given);
}

BOOL CPlayButtonBase::create(CHolderOwner* owner, const RECT* bar, const HolderPicture_t* pictures[4]) {
    if (!createTile(owner, pictures, "CPlayButtonBase::create")) return FALSE;
    if (bar) PlaceInBar(bar);
    return TRUE;
}

BOOL CPlayButtonBase::PlaceInBar(const RECT* bar) {
    if (!bar) return FALSE;
    const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    const int left = leftInBar(*bar);
    // A 24-pixel button in a 40-pixel bar starts 8 pixels below the bar's top.
    const int top = bar->top + (bar->bottom - bar->top - h) / 2;
    m_rect = RECT{left, top, left + w, top + h};
    moveTile();
    return TRUE;
}

BOOL CPlayButtonBase::OnLButtonDown(const Point* pt, PlayCtrlClickCB cb, void* context) {
    // A hidden button refuses the press, so of two buttons sharing a place only the shown one
    // answers.
    if (!m_bVisible || !GetOwner() || !pt) return FALSE;
    const RECT screen = screenRect();
    if (!holderutil::Contains(screen, *pt)) return FALSE;
    const Point relative{pt->x - screen.left, pt->y - screen.top};
    Notify(&relative, cb, context);
    return TRUE;
}

BOOL CPlayButtonBase::Notify(const Point*, PlayCtrlClickCB cb, void* context) {
    if (cb) cb(m_code, nullptr, context);
    return TRUE;
}
