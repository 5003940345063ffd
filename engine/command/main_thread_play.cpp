// The command thread's playback: play range, start, steps, pause and stop.
#include <cstdlib>
#include <cstring>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/ipc/pipe_media_bodies.h"
#include "engine/command/engine_messages.h"
#include "engine/command/frame_fraction.h"
#include "engine/command/main_thread.h"

namespace {

// The decoder's rate for a PLAY_NEXT_FRAME step of this magnitude.
int32_t SpeedOfStep(int32_t step) {
    switch (std::abs(step)) {
    case 2:
        return 2;
    case 3:
        return 4;
    default:
        return 1;
    }
}

}  // namespace

void CMainThread::onSetPlayRange(const PipeMsg_t& request, PipeMsg_t* reply) {
    const PlayRange_t* range = PipeBody<PlayRange_t>(&request);
    PlayRangeResult_t* result = PipeBody<PlayRangeResult_t>(reply);
    *result = PlayRangeResult_t{};
    const int64_t frame_count = m_pPlayDecoder->GetFrameCount();
    LogPrint(1, QIV_HERE, "FrameNum:%lld start(%d/%d) end(%d/%d)\n", static_cast<long long>(frame_count),
             range->startNum, range->startDen, range->endNum, range->endDen);
    if (frame_count == 0) return;

    // A zero denominator leaves its end open; any other end must be a fraction within 0..1.
    int64_t start_index = -1;
    int64_t end_index = -1;
    if (range->startDen != 0 && !FractionOfCount(frame_count, range->startNum, range->startDen, &start_index)) {
        LogPrint(1, QIV_HERE, "bad start(%d/%d)\n", range->startNum, range->startDen);
        return;
    }
    if (range->endDen != 0 && !FractionOfCount(frame_count, range->endNum, range->endDen, &end_index)) {
        LogPrint(1, QIV_HERE, "bad end(%d/%d)\n", range->endNum, range->endDen);
        return;
    }
    if (start_index >= 0) LogPrint(1, QIV_HERE, "StartFrmIdx:%lld/%lld\n", static_cast<long long>(start_index),
                                   static_cast<long long>(frame_count));
    if (end_index >= 0) LogPrint(1, QIV_HERE, "EndFrmIdx:%lld/%lld\n", static_cast<long long>(end_index),
                                 static_cast<long long>(frame_count));
    m_startIndex = start_index;
    m_endIndex = end_index;
    *result = PlayRangeResult_t{1, 0, m_startIndex, frame_count, m_endIndex, frame_count};
}

void CMainThread::onPlayStart(int32_t mode, int32_t noSkip, PipeMsg_t* reply) {
    answerPendingPause();
    endRoomWait();
    m_pDecodeQue->Flush();
    FrmHdr_t header{};
    int32_t result = -3;
    int64_t start_frame = mode == 0 ? m_startIndex : -1;
    if (start_frame < 0) {
        // In place: the decoder has read ahead of the frame last shown and a start in place would
        // drop what it read, so it starts at the frame after the last one shown (when the file's
        // frame count tells where that is).
        const int64_t next = m_currentFrameIndex + 1;
        if (m_currentFrameIndex >= 0 && next < m_pPlayDecoder->GetFrameCount()) start_frame = next;
    }
    // A start that cannot be made (no file, a start beyond the last frame) decodes nothing.
    if (m_pPlayDecoder->PlayStart(start_frame, noSkip != 0)) result = decodeNextFrame(&header);
    const bool good_frame = (result == 0 || result == -5) && header.width > 0;

    PlayStartResult_t* start = PipeBody<PlayStartResult_t>(reply);
    *start = PlayStartResult_t{-1, 0, 0, {0, 0, 0}};
    if (good_frame) {
        *start = PlayStartResult_t{header.kind, header.width, header.height,
                                   {header.pitch[0], header.pitch[1], header.pitch[2]}};
    }
    postReply(*reply);
    postNotice(PLAY_NEXT_FRAME, result);
    if (result == 0 || result == -2) {
        LogPrint(1, QIV_HERE, "playstart:%d\n", result);
        m_playState = kPlaying;
        PostMsg(ENG_PLAY_NEXT, 0);
    } else {
        LogPrint(1, QIV_HERE, "failed:%d\n", result);
        m_playState = kIdle;
    }
}

void CMainThread::onPlayNext(int32_t step) {
    if (m_playState == kPlaying) {
        int32_t result = 0;
        if (step != 0 && !m_pPlayDecoder->PlayMode(step > 0, SpeedOfStep(step))) {
            result = -1;
        } else {
            result = decodeNextFrame(nullptr);
        }
        switch (result) {
        case -2:
            // Every item still waits for the main program: wait for one to be freed rather than
            // step again at once.
            beginRoomWait();
            break;
        case 0:
            postNotice(PLAY_NEXT_FRAME, 0);
            PostMsg(ENG_PLAY_NEXT, 0);
            break;
        case -5:
            LogPrint(1, QIV_HERE, "reached to end of range\n");
            postNotice(PLAY_NEXT_FRAME, result);
            break;
        case -3:
            LogPrint(1, QIV_HERE, "last frame\n");
            postNotice(PLAY_NEXT_FRAME, result);
            break;
        default:
            LogPrint(1, QIV_HERE, "decode failed\n");
            postNotice(PLAY_NEXT_FRAME, result);
            break;
        }
    } else if (m_playState == kPaused) {
        answerPendingPause();
    }
}

void CMainThread::onPlayPause(const PipeMsg_t& request) {
    m_playState = kPaused;
    m_pPlayDecoder->Pause();
    m_pauseSeq = request.seq;
}

void CMainThread::onPlayStop(PipeMsg_t* reply) {
    answerPendingPause();
    endRoomWait();
    m_playState = kIdle;
    m_pPlayDecoder->PlayStop();
    m_pDecodeQue->Flush();
}
