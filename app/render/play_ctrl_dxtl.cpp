/*
 * Runs the playback bar as one unit: a background tile, eleven buttons and a seek bar that are
 * created, placed, shown and released together. The current mode picks which of them are visible.
 * Pointer input goes to the buttons first and reaches the seek bar only if no button took it and
 * the mode allows it. Create has to succeed before Layout can place anything, and progress updates
 * are posted as messages.
 */
#include "app/render/play_ctrl_dxtl.h"

#include "app/render/render_thread.h"

using platform::ui::Point;

namespace {

// Shown buttons of each mode, in member order, then the seek bar.
constexpr int kModes[6][CPlayCtrlDXTL::kButtons + 1] = {
    {1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1},
    {0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1},
    {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
    {0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1},
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
};

// In these modes the seek bar is shown but takes no presses or pointer moves.
bool seekBarIgnored(int mode) { return mode == 3 || mode == 4 || mode == 5; }

}  // namespace

// m_buttons borrows pointers that the unique_ptr members own. Its order must match the columns of
// kModes, or SetMode would show the wrong buttons.
CPlayCtrlDXTL::CPlayCtrlDXTL()
    : CDxTileHolder("PlayCtrl"),
      m_pPlay(std::make_unique<CPlayDXTL>()),
      m_pPause(std::make_unique<CPauseDXTL>()),
      m_pRewind(std::make_unique<CRewindDXTL>()),
      m_pBegin(std::make_unique<CBeginDXTL>()),
      m_pEnd(std::make_unique<CEndDXTL>()),
      m_pForward(std::make_unique<CForwardDXTL>()),
      m_pSnapShot(std::make_unique<CSnapShotDXTL>()),
      m_pPhotoSnapShot(std::make_unique<CPhotoSnapShotDXTL>()),
      m_pRecord(std::make_unique<CRecordDXTL>()),
      m_pRecStop(std::make_unique<CRecStopDXTL>()),
      m_pTrim(std::make_unique<CTrimDXTL>()),
      m_pSeekBar(std::make_unique<CSeekBarDXTL>(1)),
      m_buttons{m_pPlay.get(),      m_pPause.get(),         m_pRewind.get(), m_pBegin.get(),
                m_pEnd.get(),       m_pForward.get(),       m_pSnapShot.get(), m_pPhotoSnapShot.get(),
                m_pRecord.get(),    m_pRecStop.get(),       m_pTrim.get()} {}

CPlayCtrlDXTL::~CPlayCtrlDXTL() = default;

// Uses owner without a null test, so Create checks it first. The rectangle at (0, 0) only supplies
// the size until Layout moves the bar.
BOOL CPlayCtrlDXTL::createBackground(CHolderOwner* owner) {
    HolderPicture_t background;
    const HolderPicture_t* pictures[4] = {};
    if (owner->LoadPicture(224, &background)) pictures[0] = &background;
    if (!createTile(owner, pictures, "CPlayCtrlDXTL::Create", "unknown")) return FALSE;
    m_rect = RECT{0, 0, kWidth, kHeight};
    return TRUE;
}

BOOL CPlayCtrlDXTL::Create(CHolderOwner* owner) {
    if (!checkOwner(owner, "CPlayCtrlDXTL::Create")) return FALSE;
    if (!createBackground(owner)) return FALSE;
    // Must be set before Layout, which does nothing without an owner. The background came first
    // because the children are placed inside m_rect; the results of their CreateInBar calls do not
    // affect Create's own.
    m_pOwner = owner;
    for (CPlayButtonBase* button : m_buttons) button->CreateInBar(owner, &m_rect);
    m_pSeekBar->CreateInBar(owner, &m_rect);
    Layout();
    SetMode(0);
    return m_pOwner ? TRUE : FALSE;
}

BOOL CPlayCtrlDXTL::Release() {
    for (CPlayButtonBase* button : m_buttons) button->Release();
    m_pSeekBar->Release();
    return CDxTileHolder::Release();
}

BOOL CPlayCtrlDXTL::Layout() {
    if (!m_pOwner) return FALSE;
    const RECT client = m_pOwner->GetClientRect();
    // Centres the bar; in a client area narrower than kWidth this turns negative and the bar
    // overhangs both sides equally.
    const int left = (client.right - client.left - kWidth) / 2;
    const int bottom = client.bottom - 20;
    m_rect = RECT{left, bottom - kHeight, left + kWidth, bottom};
    moveTile();
    for (CPlayButtonBase* button : m_buttons) button->PlaceInBar(&m_rect);
    m_pSeekBar->PlaceInBar(&m_rect);
    return TRUE;
}

// Not filtered by mode or visibility, unlike presses, so the seek bar still hears of a release
// after the mode has changed.
BOOL CPlayCtrlDXTL::OnLButtonUp(const Point* pt) { return m_pSeekBar->OnLButtonUp(pt); }

BOOL CPlayCtrlDXTL::SetVisible(int show) {
    if (show) {
        CDxTileHolder::SetVisible(1);
        // Brings back only what the current mode shows. Hiding leaves m_mode alone, so hiding and
        // showing again restores the same set.
        SetMode(m_mode);
    } else {
        for (CPlayButtonBase* button : m_buttons) button->SetVisible(0);
        m_pSeekBar->SetVisible(0);
        CDxTileHolder::SetVisible(0);
    }
    return TRUE;
}

// The first button that returns TRUE ends the walk, so later buttons and the seek bar do not see
// that move.
BOOL CPlayCtrlDXTL::TrackMouse(const Point* pt, SeekDragCB cb, void* context) {
    for (CPlayButtonBase* button : m_buttons)
        if (button->OnMouseMove(pt)) return TRUE;
    if (seekBarIgnored(m_mode)) return FALSE;
    return m_pSeekBar->TrackMouse(pt, cb, context);
}

BOOL CPlayCtrlDXTL::LeaveHover() {
    BOOL changed = FALSE;
    // The |= does not short-circuit, so every button is told to drop its hover state even after
    // one has reported a change.
    for (CPlayButtonBase* button : m_buttons) changed |= button->LeaveHover();
    changed |= m_pSeekBar->LeaveHover();
    return changed;
}

BOOL CPlayCtrlDXTL::OnLButtonDown(const Point* pt, PlayCtrlClickCB cb, void* context) {
    if (!m_bVisible) return FALSE;
    for (CPlayButtonBase* button : m_buttons)
        if (button->OnLButtonDown(pt, cb, context)) return TRUE;
    if (seekBarIgnored(m_mode)) return FALSE;
    return m_pSeekBar->OnLButtonDown(pt, cb, context);
}

// The order matters: SetVisible(0) hides the seek bar too, so it has to be shown again afterwards.
// The mode stays stored for the next SetVisible(1).
void CPlayCtrlDXTL::ShowProgressOnly() {
    SetVisible(0);
    m_pSeekBar->SetVisibleEx(1, 0);
}

void CPlayCtrlDXTL::SetTotalTime(int64_t seconds) {
    m_pSeekBar->SetTotal(seconds);
    holderutil::PostNew(RTM_PB_SET_TOTAL_TIME, seconds);
}

// The position is posted as percent out of 100 together with the seconds; reaching exactly 100
// also requests a render.
void CPlayCtrlDXTL::SetProgress(int percent, int64_t seconds) {
    holderutil::PostNew(RTM_PB_SET_POS, ProgressPosMsg_t{ProgressPos_t{percent, 100}, seconds});
    if (percent == 100) CRenderThread::Render(nullptr);
}

void CPlayCtrlDXTL::GetMarks(ProgressPos_t* start, ProgressPos_t* end) const { m_pSeekBar->GetMarks(start, end); }

// A mode outside 0..5 is stored and a render is requested, but the visibility of buttons and seek
// bar stays as it was.
void CPlayCtrlDXTL::SetMode(int mode) {
    m_mode = mode;
    if (mode >= 0 && mode <= 5) {
        for (int i = 0; i < kButtons; ++i) m_buttons[i]->SetVisible(kModes[mode][i]);
        m_pSeekBar->SetVisible(kModes[mode][kButtons]);
    }
    CRenderThread::Render(nullptr);
}

void CPlayCtrlDXTL::ResetProgress() {
    SetProgress(0, 0);
    m_pSeekBar->ResetMarks();
}
