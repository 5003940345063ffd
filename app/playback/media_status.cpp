/*
 * Gives the playback states their shared steps: requests to the engine through the accessor and
 * notices posted to the present thread. Without an accessor or a thread the matching call is left
 * out, and seek answers false. The paused flag and the frame notice gate are process-wide, and
 * they are set before the pipe request goes out, so that the engine's answer finds them already
 * changed.
 */
#include "app/playback/media_status.h"

#include "app/playback/frame_notice_gate.h"
#include "app/playback/paused_flag.h"
#include "app/playback/playback_messages.h"
#include "app/render/hdr_que.h"
#include "app/render/render_thread.h"
#include "app/pipe/pipe_accessor.h"
#include "common/base/thread_base.h"

CMediaStatusManager::CMediaStatus::CMediaStatus(CPipeAccessor* accessor, CThreadBase* presentThread, int32_t index)
    : m_pAccessor(accessor), m_pThread(presentThread), m_nIndex(index) {}

void CMediaStatusManager::CMediaStatus::RequestStop() {
    CFrameNoticeGate::Instance().Close();
    if (m_pAccessor) m_pAccessor->PlayStop();
}

void CMediaStatusManager::CMediaStatus::RememberSought(const SeekResult_t& reply) {
    CMediaStatusManager::SetCurrentFrameIndex(reply.frameIndex);
    CMediaStatusManager::SetCurrentTime(reply.time100ns);
    if (CRenderThread* thread = GetRenderThread()) thread->GetHdrQue()->Clear();
}

void CMediaStatusManager::CMediaStatus::RequestStart(int32_t mode, int32_t tracking) {
    CPausedFlag::Instance().Set(0);
    CFrameNoticeGate::Instance().Open();
    if (m_pAccessor) m_pAccessor->PlayStart(mode != 0, tracking != 0);
}

void CMediaStatusManager::CMediaStatus::RequestPause() {
    CPausedFlag::Instance().Set(1);
    if (m_pAccessor) m_pAccessor->PlayPause();
}

void CMediaStatusManager::CMediaStatus::notify(uint32_t message) {
    if (m_pThread) m_pThread->PostMsg(message, 1);
}

void CMediaStatusManager::CMediaStatus::postSought(const SeekResult_t& reply) {
    auto* copy = new SeekResult_t(reply);
    // A successful post leaves the copy to the receiver of the message; with no thread or a failed
    // post it is freed here, or it would leak.
    if (!m_pThread || !m_pThread->PostMsg(PT_NOTIFY_SOUGHT, reinterpret_cast<uintptr_t>(copy))) delete copy;
}

void CMediaStatusManager::CMediaStatus::postFrameReceived() {
    if (m_pThread) m_pThread->PostMsg(PT_FRAME_RECEIVED, 0);
}

bool CMediaStatusManager::CMediaStatus::seek(int64_t position, int64_t total) {
    // Closed even when the seek is then refused; RequestStart opens the gate again.
    CFrameNoticeGate::Instance().Close();
    return m_pAccessor && m_pAccessor->SeekFrame(position, total);
}

void CMediaStatusManager::CMediaStatus::getCurrentFrameRequest() {
    if (m_pAccessor) m_pAccessor->GetCurrentFrame();
}

int32_t CMediaStatusManager::CMediaStatus::playedFromIdle(int32_t* pendingFlag) {
    notify(PT_NOTIFY_PLAYED);
    postFrameReceived();
    // Cleared as it is used, so that the next plain play goes to Playing.
    if (*pendingFlag) {
        *pendingFlag = 0;
        return kPlaying4TT;
    }
    return kPlaying;
}
