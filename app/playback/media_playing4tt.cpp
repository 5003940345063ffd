/*
 * Plays while the renderer follows a target, and records the view it reports for each tracked
 * frame. Entering sends the tracker a start request and either opens a new recorder entry with its
 * marker or goes on with the run in m_entry. The keyframes live in the recorder, so m_entry's
 * start time and bookmark id serve to find them again under the lock. Pause and Stop both use the
 * base class's pause; m_nStopAfterPause decides where it ends.
 */
#include "app/playback/media_playing4tt.h"

#include "app/playback/playback_messages.h"
#include "app/playback/render_calls.h"
#include "app/playback/seq_rec_table.h"
#include "app/render/qiv_expander.h"
#include "app/render/render_messages.h"

namespace {

// Numerator in the low half, denominator in the high: Pair(250, 1000) is 250 + (1000 << 32). Going
// through uint32_t keeps a negative numerator's sign bits out of the denominator.
int64_t Pair(int32_t numerator, int32_t denominator) {
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(numerator)) |
                                (static_cast<uint64_t>(static_cast<uint32_t>(denominator)) << 32));
}

// Frame 30 of 120 gives 250; a count of 0 gives 0 rather than a division by zero.
int32_t Permille(int64_t index, int64_t count) {
    return count == 0 ? 0 : static_cast<int32_t>(static_cast<double>(index) / static_cast<double>(count) * 1000.0);
}

}  // namespace

void CMediaStatusManager::CMediaPlaying4TT::OnEnter(int32_t previous) {
    CMediaPlaying::OnEnter(previous);
    m_nStopAfterPause = 0;
    TrackRequest_t request;
    request.start = 1;
    playback::SendRender(RTM_TRACK_AND_RENDER, &request);
    const int64_t now = CMediaStatusManager::GetCurrentTime();
    // Coming from PausedForTT with a tracking entry at hand continues that run, so its start time
    // and bookmark id must stay as they are.
    if (previous != kPaused4TT || m_entry.kind != CSeqRec::TargetTracking_) {
        m_entry = CSeqRec::Param();
        m_entry.kind = CSeqRec::TargetTracking_;
        m_entry.startTime = now;
        m_entry.time[0] = now;
        m_entry.time[1] = 10000000;
        m_entry.frames[0] = CMediaStatusManager::GetCurrentFrameIndex();
        m_entry.frames[1] = CMediaStatusManager::GetFrameCount();
        int32_t marker = -1;
        playback::SendRender(RTM_PB_ADD_MARKER, &marker);
        m_entry.bookmarkId = marker;

        CSeqRec::Param added = m_entry;
        added.sequence = std::make_unique<CSeqRec::TargetTracking>();
        // A full recorder keeps nothing: the run is tracked without being recorded.
        m_bRecorded = CSeqRecTable::Add(CSeqRec::Global(), std::move(added));
        updateBookmark(1);
    }
    addKeyframe(now, request.pan, request.tilt);
}

void CMediaStatusManager::CMediaPlaying4TT::addKeyframe(int64_t time, float pan, float tilt) {
    if (!m_bRecorded) return;
    CSeqRec& recorder = CSeqRec::Global();
    CSeqRecLock lock(recorder);
    // The run is looked up each time rather than held: the viewer or the editor may have replaced
    // or removed it meanwhile, and then its keyframes have nowhere to go.
    const int32_t index = recorder.Find(1, m_entry.startTime, -1);
    if (index < 0 || recorder.At(index).bookmarkId != m_entry.bookmarkId) return;
    if (auto* track = dynamic_cast<CSeqRec::TargetTracking*>(recorder.At(index).sequence.get()))
        track->AddKeyframe(time, pan, tilt);
}

void CMediaStatusManager::CMediaPlaying4TT::updateBookmark(int32_t flag) {
    BookmarkUpdateMsg_t update;
    update.secondStyle = flag;
    update.first = Pair(Permille(m_entry.frames[0], m_entry.frames[1]), 1000);
    update.second = Pair(Permille(CMediaStatusManager::GetCurrentFrameIndex(), CMediaStatusManager::GetFrameCount()), 1000);
    update.id = m_entry.bookmarkId;
    playback::SendRender(RTM_PB_UPDATE_BOOKMARK, &update);
}

void CMediaStatusManager::CMediaPlaying4TT::showFrame(const FrmHdr_t& header, CSeqRecManager*) {
    // updateBookmark and a later OnEnter read these process-wide values, so they are set before
    // the tracker is asked, even for a frame on which the target is lost.
    CMediaStatusManager::SetCurrentTime(header.time);
    CMediaStatusManager::SetCurrentFrameIndex(header.frameIndex);
    m_nCurrentFrame = header.frameIndex;
    WaitUntil(ScalePts(header));
    TrackRequest_t request;
    request.start = 0;
    playback::SendRender(RTM_TRACK_AND_RENDER, &request);
    if (!request.result) {
        // The target is lost: the run pauses and the viewer is told.
        Pause();
        // FrameReceived has already taken this frame's header, so the frame itself is skipped as
        // well, as it does for frames that come while a pause is pending.
        playback::SendRender(RTM_SKIP_QUEUED_FRAME);
        if (m_pThread) m_pThread->PostMsg(PT_TRACKING_ENDED, 0);
        return;
    }
    // Carries the bookmark id out of the locked block, so that the renderer is messaged after the
    // recorder is released; -1 means that no entry was removed.
    int32_t removed = -1;
    {
        CSeqRec& recorder = CSeqRec::Global();
        CSeqRecLock lock(recorder);
        const int32_t other = recorder.Find(0, header.time, m_entry.bookmarkId);
        if (other >= 0) {
            removed = recorder.At(other).bookmarkId;
            recorder.RemoveAt(other);
        }
    }
    if (removed >= 0) playback::PostRender(RTM_PB_REMOVE_BOOKMARK, static_cast<uintptr_t>(removed));
    addKeyframe(header.time, request.pan, request.tilt);
    updateBookmark(1);
}

int32_t CMediaStatusManager::CMediaPlaying4TT::Pause() {
    // The later of pause and stop decides: a pause after a stop ends in PausedForTT again.
    m_nStopAfterPause = 0;
    return CMediaPlaying::Pause();
}

int32_t CMediaStatusManager::CMediaPlaying4TT::Stop() {
    m_nStopAfterPause = 1;
    return CMediaPlaying::Pause();
}

int32_t CMediaStatusManager::CMediaPlaying4TT::Paused() {
    if (!m_nPausePending && !m_nSpeedChangePending) return -1;  // a late answer of an earlier run
    // While the base class's pause seek is out this is -1, and the move to pausedState comes from
    // Sought instead.
    const int32_t next = CMediaPlaying::Paused();
    updateBookmark(0);
    return next == kIdleSought ? pausedState() : next;
}

int32_t CMediaStatusManager::CMediaPlaying4TT::Sought(const SeekResult_t& reply) {
    // Every way out to IdleSought here is a pause (a stop ends in Idle).
    const int32_t next = CMediaPlaying::Sought(reply);
    return next == kIdleSought ? pausedState() : next;
}
