// The command thread's source, frame and seek requests.
#include <cstring>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/base/text_util.h"
#include "common/ipc/pipe_media_bodies.h"
#include "engine/command/engine_checks.h"
#include "engine/command/frame_fraction.h"
#include "engine/command/main_thread.h"

namespace {

std::string RequestPath(const PipeMsg_t& request) {
    return WideFieldToUtf8(reinterpret_cast<const char16_t*>(request.body), kPipePathChars);
}

void PutInt32(PipeMsg_t* reply, int32_t value) { std::memcpy(reply->body, &value, sizeof(value)); }

}  // namespace

void CMainThread::onSetSourceFile(const PipeMsg_t& request, PipeMsg_t* reply) {
    SourceInfo_t* info = PipeBody<SourceInfo_t>(reply);
    *info = SourceInfo_t{-1, 0, 0, {0, 0, 0}, {0, 1}, {0, 1}, 0};
    m_bStillOpen = false;
    try {
        const std::string path = RequestPath(request);
        CheckTrue(QIV_HERE, !path.empty());
        CheckTrue(QIV_HERE, m_pPlayDecoder->Open(path, 0));
        FrmHdr_t header{};
        if (m_pPlayDecoder->IsJpeg()) {
            CheckTrue(QIV_HERE, decode1stFrame(path, &header));
            m_bStillOpen = true;
            *info = SourceInfo_t{0, header.width, header.height, {header.pitch[0], 0, 0}, {0, 1}, {0, 1}, 1};
        } else {
            CheckTrue(QIV_HERE, fitsDecodeItem(*m_pPlayDecoder));
            CheckTrue(QIV_HERE, decodeFrame(0, nullptr, nullptr, &header));
            const Rational64_t duration = m_pPlayDecoder->GetDuration();
            const Rational64_t rate = m_pPlayDecoder->GetFrameRate();
            *info = SourceInfo_t{header.kind, header.width, header.height,
                                 {header.pitch[0], header.pitch[1], header.pitch[2]},
                                 {duration.num, duration.den}, {rate.num, rate.den},
                                 m_pPlayDecoder->GetFrameCount()};
        }
        m_playState = kIdle;
    } catch (const CQivException& e) {
        LogException(e);
        *info = SourceInfo_t{-1, 0, 0, {0, 0, 0}, {0, 1}, {0, 1}, 0};
        m_bStillOpen = false;
        m_playState = kNoSource;
    }
}

void CMainThread::onGet1stFrame(const PipeMsg_t& request, PipeMsg_t* reply) {
    PutInt32(reply, decode1stFrame(RequestPath(request), nullptr) ? 1 : 0);
}

void CMainThread::onGetCurrentFrame(PipeMsg_t* reply) {
    bool done = false;
    if (m_bStillOpen) {
        done = decode1stFrame(m_pPlayDecoder->GetPath(), nullptr);
    } else {
        done = decodeFrame(m_currentFrameIndex, nullptr, nullptr, nullptr);
    }
    PutInt32(reply, done ? 1 : 0);
}

void CMainThread::onCloseFile(PipeMsg_t* reply) {
    m_pPlayDecoder->Close();
    m_pReRecDecoder->Close();
    if (m_pStitchDecoder) m_pStitchDecoder->CloseFiles();  // the pair itself stays
    m_bStillOpen = false;
    // Playback of the closed file ends here: a step still pending or waiting for room must not
    // run on the closed decoder, and a pause waiting for that step is answered now.
    endRoomWait();
    if (m_playState == kPlaying || m_playState == kPaused) m_pPlayDecoder->PlayStop();
    m_playState = kNoSource;
    answerPendingPause();
    // The queues' memory goes back to the system until a source needs it again. A queue still
    // holding items (frames the main program has not taken yet) keeps it: they stay its to take.
    m_pDecodeQue->ReleaseMemory();
    m_p1stFrameQue->ReleaseMemory();
    m_pEncodeQue->ReleaseMemory();
}

void CMainThread::onSeekFrame(const PipeMsg_t& request, PipeMsg_t* reply) {
    answerPendingPause();
    SeekResult_t* result = PipeBody<SeekResult_t>(reply);
    *result = SeekResult_t{};
    try {
        const SeekPos_t* seek = PipeBody<SeekPos_t>(&request);
        const int64_t frame_count = m_pPlayDecoder->GetFrameCount();
        CheckTrue64(QIV_HERE, frame_count > 0);
        int64_t target = 0;
        // A total of 0 or below, or a position outside 0..total, names no frame.
        CheckTrue(QIV_HERE, FractionOfCount(frame_count - 1, seek->position, seek->total, &target));
        FramePts_t time;
        int64_t time_100ns = 0;
        CheckTrue(QIV_HERE, decodeFrame(target, &time, &time_100ns, nullptr));
        *result = SeekResult_t{target, frame_count - 1, {time.pts, time.timeBaseDen}, 0, time_100ns};
    } catch (const CQivException& e) {
        LogException(e);
        *result = SeekResult_t{};
    }
}
