#include "app/playback/media_playing.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/playback/paused_flag.h"
#include "app/playback/playback_messages.h"
#include "app/playback/render_calls.h"
#include "app/playback/seq_rec_manager.h"
#include "app/render/hdr_que.h"
#include "app/render/render_messages.h"
#include "app/render/render_thread.h"
#include "app/pipe/pipe_accessor.h"
#include "common/base/debug_log.h"
#include "platform/base/clock.h"

namespace {

constexpr uint32_t kFramePollMs = 33;  // longest wait for the next frame before looking again

}  // namespace

CMediaStatusManager::CMediaPlaying::CMediaPlaying(CPipeAccessor* accessor, CThreadBase* presentThread, int32_t index)
    : CMediaStatus(accessor, presentThread, index), m_nFrequency(platform::PerformanceFrequency()) {}

int32_t CMediaStatusManager::CMediaPlaying::TrickTarget(int32_t current, int32_t direction) {
    // Rows: current speed 0..5; columns: towards reverse, faster forward.
    static constexpr int32_t kTable[6][2] = {{3, 1}, {0, 2}, {1, -1}, {4, 0}, {5, 3}, {-1, 4}};
    if (current < 0 || current > 5) return -1;
    return kTable[current][direction != 0 ? 1 : 0];
}

int32_t CMediaStatusManager::CMediaPlaying::TrickPlay(int32_t direction) {
    const int32_t target = TrickTarget(m_nCurrentSpeed, direction);
    m_nTargetSpeed = target;
    if (target == -1) return -1;
    if (!m_nSpeedChangePending) {
        m_nSpeedChangePending = 1;
        // One PLAY_PAUSE serves a pause and a speed change asked for together.
        if (!m_nPausePending) RequestPause();
    }
    return -1;
}

void CMediaStatusManager::CMediaPlaying::resetRun() {
    m_nStopPhase = 0;
    m_nSeekPhase = 0;
    m_seekTarget = {0, 1};
    m_nSpeedChangePending = 0;
    m_nTargetSpeed = -1;
    m_nCurrentSpeed = 0;
    m_nLastFrameSeen = 0;
    m_nPausePending = 0;
    m_nPauseAfterSeek = 0;
    m_nSeekQueued = 0;
    restartTiming();
}

void CMediaStatusManager::CMediaPlaying::OnEnter(int32_t) {
    resetRun();
    // The engine starts at normal speed after the frame on screen; a pause before this run shows
    // a frame of its own asks for the one after that.
    m_nCurrentFrame = CMediaStatusManager::GetCurrentFrameIndex();
}

void CMediaStatusManager::CMediaPlaying::OnExit(int32_t) {
    // A pause or speed change that the engine had not answered when the run ended (the movie ran
    // out first) holds no frames back any more; its late answer is ignored.
    if (m_nPausePending || m_nSpeedChangePending) CPausedFlag::Instance().Set(0);
    resetRun();
}

void CMediaStatusManager::CMediaPlaying::restartTiming() {
    m_nRestartTiming = 1;
    m_nTimingBase = 0;
}

int64_t CMediaStatusManager::CMediaPlaying::ScalePts(const FrmHdr_t& header) const {
    const int64_t t = header.time;
    switch (m_nCurrentSpeed) {
    case 1: return t / 2;
    case 2: return t / 4;
    case 3: return -t;
    case 4: return -(t / 2);
    case 5: return -(t / 4);
    default: return t;
    }
}

void CMediaStatusManager::CMediaPlaying::WaitUntil(int64_t due) {
    if (m_nRestartTiming) {
        m_nRestartTiming = 0;
        m_nTimingBase = due;
        m_nBaseCount = platform::PerformanceCounter();
    }
    const int64_t elapsed =
        static_cast<int64_t>(static_cast<__int128>(platform::PerformanceCounter() - m_nBaseCount) * 10000000 / m_nFrequency) +
        m_nTimingBase;
    if (elapsed >= due) return;
    if (m_pWake) {
        // Rounded up, so that a frame is never shown before its time.
        const int64_t wait_ms = (due - elapsed + 9999) / 10000;
        m_pWake->WaitFor(static_cast<uint32_t>(std::min<int64_t>(wait_ms, 0xFFFFFFFEll)));
        return;
    }
    std::this_thread::sleep_for(std::chrono::nanoseconds((due - elapsed) * 100));
}

int32_t CMediaStatusManager::CMediaPlaying::FrameReceived(CSeqRecManager* sequences, FrameReceivedOut_t* out) {
    CRenderThread* thread = GetRenderThread();
    FrmHdr_t header{};
    if (thread && thread->GetHdrQue()->Deque(&header)) {
        out->time = header.time;
        out->presentTime = header.time;
        out->frameIndex = header.frameIndex;
        if (m_nPausePending) {
            playback::SendRender(RTM_SKIP_QUEUED_FRAME);
        } else {
            showFrame(header, sequences);
        }
    } else if (m_nLastFrameSeen) {
        onLastFrameShown();
        restartTiming();
        m_nLastFrameSeen = 0;
        out->end = 1;
        return kIdleLast;
    } else if (thread) {
        // The next frame is not in the ring yet: show it as soon as it is, rather than a frame's
        // time later (the first frames of a play come unevenly).
        thread->GetHdrQue()->WaitForHeader(kFramePollMs);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(kFramePollMs));
    }
    postFrameReceived();
    return -1;
}

void CMediaStatusManager::CMediaPlaying::showFrame(const FrmHdr_t& header, CSeqRecManager* sequences) {
    m_nCurrentFrame = header.frameIndex;
    WaitUntil(ScalePts(header));
    if (sequences) sequences->ApplyView(header.time);
    playback::SendRender(RTM_RENDER_NEXT_FRAME);
}

int32_t CMediaStatusManager::CMediaPlaying::LastFrameReceived(int32_t flag) {
    m_nLastFrameSeen = 1;
    return -1;
}

int32_t CMediaStatusManager::CMediaPlaying::Pause() {
    if (m_nStopPhase) {
        LogPrint(1, nullptr, 0, "Waiting stop\n");
    } else if (m_nSeekPhase) {
        LogPrint(1, nullptr, 0, "Waiting seek\n");
        // The viewer shows "paused" from the click on: the seek under way ends paused.
        m_nPauseAfterSeek = 1;
    } else if (!m_nPausePending) {
        m_nPausePending = 1;
        if (!m_nSpeedChangePending) RequestPause();
    }
    return -1;
}

bool CMediaStatusManager::CMediaPlaying::showSoughtFrame() {
    const qivutil::ImageInfo_t* info = CMediaStatusManager::GetImageInfo();
    if (CRenderThread::_enqueFrame(1, nullptr, info ? &info->pose : nullptr, nullptr) < 0) return false;
    if (CRenderThread* thread = GetRenderThread()) thread->GetHdrQue()->Deque(nullptr);
    playback::SendRender(RTM_RENDER_NEXT_FRAME);
    return true;
}

int32_t CMediaStatusManager::CMediaPlaying::Paused() {
    // The late answer to a pause of an earlier run: nothing of this run waits for it.
    if (!m_nPausePending && !m_nSpeedChangePending) return -1;
    // The engine may answer a stop asked for after the pause before the pause itself; once the
    // seek that follows the stop was asked for, the queues may already hold its frame.
    const bool seekAsked = m_nSeekPhase == 2 || m_nStopPhase == 2;
    if (!seekAsked) {
        if (CRenderThread* thread = GetRenderThread()) thread->GetHdrQue()->Clear();
        playback::SendRender(RTM_SKIP_QUEUED_FRAMES);
        playback::SendRender(RTM_FLUSH_DECODE_QUEUE);
    }
    restartTiming();
    const bool pause = m_nPausePending != 0;
    m_nPausePending = 0;
    if (m_nSpeedChangePending) {
        const int32_t target = m_nTargetSpeed;
        m_nTargetSpeed = -1;
        m_nSpeedChangePending = 0;
        // A pause, stop or seek asked for meanwhile wins over the speed change (a seek restarts
        // the engine at the normal speed anyway).
        if (!pause && !m_nStopPhase && !m_nSeekPhase) {
            // A later request that gave no change left no target: go on at the current speed.
            if (target >= 0) m_nCurrentSpeed = target;
            CPausedFlag::Instance().Set(0);
            if (m_pAccessor) m_pAccessor->PlayNextFrame(m_nCurrentSpeed);
            return -1;
        }
    }
    m_nCurrentSpeed = 0;
    // A stop or seek that came while the pause was under way carries on by itself; a seek then
    // ends paused.
    if (m_nStopPhase || m_nSeekPhase) {
        if (pause && m_nSeekPhase) m_nPauseAfterSeek = 1;
        return -1;
    }
    // Show the frame after the one on screen; on the last frame (or before any frame) there is
    // none, so the last one is asked for, and when the engine cannot be asked the pause ends here.
    const int64_t total = CMediaStatusManager::GetFrameCount() - 1;
    const int64_t next = std::min(std::max<int64_t>(m_nCurrentFrame + 1, 0), total);
    if (total > 0 && seek(next, total)) {
        m_nSeekPhase = 3;
        return -1;
    }
    notify(PT_NOTIFY_PAUSED);
    return kIdleSought;
}

int32_t CMediaStatusManager::CMediaPlaying::Stop() {
    if (!m_nStopPhase) {
        m_nStopPhase = 1;
        RequestStop();
    }
    return -1;
}

int32_t CMediaStatusManager::CMediaPlaying::Stopped() {
    playback::SendRender(RTM_SKIP_QUEUED_FRAMES);
    if (m_nStopPhase == 1) {
        m_nStopPhase = 2;
        seek(0, 1);
    } else if (m_nSeekPhase == 1) {
        m_nSeekPhase = 2;
        seek(m_seekTarget.position, m_seekTarget.total);
        m_seekTarget = {0, 1};
    }
    return -1;
}

int32_t CMediaStatusManager::CMediaPlaying::Seek(const SeekPos_t& target) {
    if (m_nStopPhase) {
        LogPrint(1, nullptr, 0, "Waiting stop\n");
        return -1;
    }
    // The latest target wins: the viewer shows where the user asked to go last.
    m_nLastFrameSeen = 0;
    m_seekTarget = target;
    if (m_nSeekPhase == 0) {
        m_nSeekPhase = 1;
        RequestStop();
    } else if (m_nSeekPhase != 1) {
        // The engine seeks already (phase 2, or the pause's seek): this one follows it. In phase 1
        // the engine has not been asked for the earlier target yet, and this one replaces it.
        m_nSeekQueued = 1;
    }
    return -1;
}

int32_t CMediaStatusManager::CMediaPlaying::Sought(const SeekResult_t& reply) {
    RememberSought(reply);
    if (m_nStopPhase == 2) {
        restartTiming();
        m_nStopPhase = 0;
        notify(PT_NOTIFY_STOPPED);
        return kIdle;
    }
    if (m_nSeekPhase == 2) {
        // The reply to a target the user has moved on from is not shown nor passed on.
        if (startQueuedSeek()) return -1;
        restartTiming();
        m_nSeekPhase = 0;
        if (m_nPausePending || m_nPauseAfterSeek) {
            // Paused before or while seeking: the sought frame is shown and playback stays paused.
            m_nPausePending = 0;
            m_nPauseAfterSeek = 0;
            postSought(reply);
            notify(PT_NOTIFY_PAUSED);
            return kIdleSought;
        }
        m_nCurrentSpeed = 0;  // PLAY_START plays at the normal speed
        RequestStart(1, 0);
        postSought(reply);
        return -1;
    }
    if (m_nSeekPhase == 3) {
        restartTiming();
        m_nSeekPhase = 0;
        // The idle state takes the reply of a seek asked for meanwhile and tells the viewer.
        if (!startQueuedSeek()) showSoughtFrame();
        notify(PT_NOTIFY_PAUSED);
        return kIdleSought;
    }
    return -1;
}

bool CMediaStatusManager::CMediaPlaying::startQueuedSeek() {
    if (!m_nSeekQueued) return false;
    m_nSeekQueued = 0;
    const SeekPos_t target = m_seekTarget;
    m_seekTarget = {0, 1};
    // When the engine cannot be asked, the reply at hand is the answer.
    return seek(target.position, target.total);
}
