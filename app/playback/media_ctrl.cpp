/*
 * Turns calls from the viewer into messages for the control thread, which does the work. Range and
 * seek data travel as heap objects: once the post succeeds they belong to the receiving side, and
 * after a failed post they are deleted here. Open and Close bracket one run of the thread, with
 * m_nOpen telling whether it runs.
 */
#include "app/playback/media_ctrl.h"

#include <algorithm>
#include <cstring>

#include "common/ipc/pipe_media_bodies.h"

CMediaCtrl::CMediaCtrl(COpeRec* ope, MediaCtrlCallback callback, void* context)
    : m_pThread(std::make_unique<CMediaCtrlThread>(ope, callback, context)) {}

CMediaCtrl::~CMediaCtrl() {
    Close();
    m_pThread.reset();
}

int32_t CMediaCtrl::Open(const char* path) {
    if (m_nOpen != 0) return m_nOpen;
    // A null path is passed on as an empty string.
    const size_t length = path ? std::strlen(path) : 0;
    auto copy = std::make_unique<char[]>(length + 1);
    if (length) std::memcpy(copy.get(), path, length);
    copy[length] = '\0';
    // The thread frees the copy only when it ran.
    m_nOpen = m_pThread->Start(copy.get()) ? 1 : 0;
    if (m_nOpen) copy.release();
    return m_nOpen;
}

void CMediaCtrl::Close() {
    if (m_nOpen == 0) return;
    m_nOpen = 0;
    // Sent, so the file is closed before the thread is told to stop.
    m_pThread->SendMsg(MC_CLOSE, 0);
    m_pThread->Stop();
}

bool CMediaCtrl::RefreshFrame() { return m_pThread->PostMsg(MC_GET_CURRENT_FRAME, 0); }

bool CMediaCtrl::SetPlayRange(const int32_t* start, const int32_t* end) {
    auto* range = new PlayRangeMsg_t;
    if (start) {
        range->startNum = start[0];
        range->startDen = start[1];
    }
    if (end) {
        range->endNum = end[0];
        range->endDen = end[1];
    }
    if (m_pThread->PostMsg(MC_SET_PLAY_RANGE, reinterpret_cast<uintptr_t>(range))) return true;
    delete range;
    return false;
}

bool CMediaCtrl::ResetPlayRange() { return SetPlayRange(nullptr, nullptr); }
bool CMediaCtrl::Play() { return m_pThread->PostMsg(MC_PLAY, 0); }
bool CMediaCtrl::Play4TT() { return m_pThread->PostMsg(MC_PLAY4TT, 0); }
bool CMediaCtrl::TrickPlay(int32_t direction) { return m_pThread->PostMsg(MC_TRICK_PLAY, static_cast<uintptr_t>(direction)); }
bool CMediaCtrl::Pause() { return m_pThread->PostMsg(MC_PAUSE, 0); }
bool CMediaCtrl::Stop() { return m_pThread->PostMsg(MC_STOP, 0); }

bool CMediaCtrl::Seek(int64_t position, int64_t total) {
    if (total == 0) return false;
    // Only the upper end is limited: 150 of 100 becomes 100 of 100, while a negative position
    // passes unchanged.
    auto* target = new SeekPos_t{std::min(position, total), total};
    if (m_pThread->PostMsg(MC_SEEK, reinterpret_cast<uintptr_t>(target))) return true;
    delete target;
    return false;
}

bool CMediaCtrl::RequestCurrentFrame() { return m_pThread->PostMsg(MC_REQUEST_CURRENT_FRAME, 0); }
// The send waits until the control thread has handled the message, which there means posting it to
// the presentation thread. A true answer therefore does not mean that the new frame is already
// shown.
bool CMediaCtrl::StepForward(int32_t unit) { return m_pThread->SendMsg(MC_STEP_FORWARD, static_cast<uintptr_t>(unit)); }
bool CMediaCtrl::StepBackward(int32_t unit) { return m_pThread->SendMsg(MC_STEP_BACKWARD, static_cast<uintptr_t>(unit)); }
bool CMediaCtrl::SetOpeRecording(int32_t flag) { return m_pThread->PostMsg(MC_SET_OPE_REC, static_cast<uintptr_t>(flag)); }

void CMediaCtrl::GetPosition(int64_t* time, int64_t fraction[2], int64_t frames[2], int32_t* percent) {
    m_pThread->GetPresentThread().GetPosition(time, fraction, frames, percent);
}

bool CMediaCtrl::ReloadSequences() { return m_pThread->PostMsg(MC_RELOAD_SEQ, 0); }

bool CMediaCtrl::GetFrameHeader(FrmHdr_t* header) {
    // Sent because the control thread writes straight into the caller's header, which must stay
    // valid until the call returns.
    return m_pThread->SendMsg(MC_GET_FRAME_HEADER, reinterpret_cast<uintptr_t>(header));
}
