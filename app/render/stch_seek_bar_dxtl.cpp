/*
 * Works out the bar's rectangle from the owner's window and hands it to the inner seek bar, which
 * does the placing.
 */
#include "app/render/stch_seek_bar_dxtl.h"

BOOL CStchSeekBarDXTL::Create(CHolderOwner* owner) {
    // Must come before GetBarRect, which gives an empty rectangle while there is no owner.
    m_pOwner = owner;
    const RECT bar = GetBarRect();
    return m_pSeekBar->CreateInBar(owner, &bar);
}

BOOL CStchSeekBarDXTL::Layout() {
    const RECT bar = GetBarRect();
    return m_pSeekBar->PlaceInBar(&bar);
}

void CStchSeekBarDXTL::SetTotalTime(int64_t seconds) {
    m_pSeekBar->SetTotal(seconds);
    holderutil::PostNew(RTM_PB_SET_TOTAL_TIME, seconds);
}

RECT CStchSeekBarDXTL::GetBarRect() const {
    if (!GetOwner()) return RECT{};
    const RECT window = m_pOwner->GetWindowRect();
    return RECT{window.left + 100, window.bottom - 30, window.right - 350, window.bottom - 5};
}
