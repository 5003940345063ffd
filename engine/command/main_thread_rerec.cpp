// The command thread's re-recording: source frames of a range go into the Decode queue one step at
// a time, the main program renders each and hands it back through the Encode queue, and the
// "Encode" thread writes the output. Also the encoder hand-over that the stitched export shares.
extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstring>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/base/text_util.h"
#include "engine/command/engine_checks.h"
#include "engine/command/engine_messages.h"
#include "engine/command/frame_fraction.h"
#include "engine/command/main_thread.h"
#include "engine/command/planar_item.h"
#include "platform/base/clock.h"
#include "platform/base/event.h"
#include "platform/base/process.h"

namespace {

constexpr uint32_t kRoomPauseMs = 33;
constexpr uint32_t kRoomWaitTurns = 300;        // about ten seconds of 33 ms pauses
constexpr uint32_t kPeerCheckTurns = 10;        // look at the main program every 10 pauses
constexpr uint32_t kEncoderStartWaitMs = 60000;  // the encoder's start opens and writes a file
constexpr uint32_t kEncoderStartSliceMs = 5000;

}  // namespace

bool CMainThread::startEncoder(std::unique_ptr<EncodeJob_t>& job, EncodeJobKind kind) {
    if (!m_pEncodeThread) m_pEncodeThread = std::make_unique<CEncodeThread>(this, m_processId);
    platform::Event started(platform::Event::Reset::Auto);
    job->event = &started;
    if (!m_pEncodeThread->Start(job.get())) {
        job->event = nullptr;
        return false;
    }
    job.release();  // the encoder thread owns and frees it now
    // The encoder sets the event whatever its start gave; the limit only guards a thread that
    // never got that far.
    uint32_t waited_ms = 0;
    while (started.WaitFor(kEncoderStartSliceMs) != WAIT_OBJECT_0) {
        waited_ms += kEncoderStartSliceMs;
        LogPrint(1, QIV_HERE, "waiting for the encoder's start %ums\n", waited_ms);
        if (waited_ms >= kEncoderStartWaitMs) {
            // The event lives on this stack: the thread must be gone before it goes.
            m_pEncodeThread->Abandon();
            return false;
        }
    }
    m_jobKind = kind;
    m_jobSerial = m_pEncodeThread->JobSerial();
    m_bJobComplete = false;
    m_bJobFailed = false;
    return m_pEncodeThread->IsJobRunning();
}

bool CMainThread::stopEncoder() {
    if (!m_pEncodeThread) return true;
    m_pEncodeThread->Stop();
    if (m_pEncodeThread->LastJobEnd() != CEncodeThread::JobEnd::kFailed) return true;
    m_bJobFailed = true;
    return false;
}

bool CMainThread::encodeJobInProgress() const {
    return m_jobState != kJobIdle && m_pEncodeThread && m_pEncodeThread->IsJobRunning();
}

void CMainThread::closeOpenEncodeJob() {
    if (!m_pEncodeThread || !m_pEncodeThread->IsJobRunning()) return;
    // The main program is gone, or left without ending the job: an output that is not complete
    // is not kept. A stitched export whose every frame was written lacks only its STITCH_STOP.
    if (m_bJobComplete) {
        m_pEncodeThread->Stop();
    } else {
        LogPrint(1, QIV_HERE, "the encode job was not completed\n");
        m_pEncodeThread->Abandon();
    }
}

void CMainThread::onEncodeFailed(uint32_t serial) {
    // A job already wound up (or a later one) is not this notice's business.
    if (serial != m_jobSerial || m_jobState == kJobIdle) return;
    LogPrint(1, QIV_HERE, "the encode job failed\n");
    m_bJobFailed = true;
    m_jobState = kJobIdle;
    m_framesPending = 0;
    if (m_jobKind == EncodeJobKind::kReRecording) postReRecNotify(reRecFailure(), 0, 0);
    if (m_jobKind == EncodeJobKind::kStitchedExport) postStitchNotify(stitchFailure(), 0, 0);
}

void CMainThread::passAudioPackets() {
    PacketPtr packet;
    while (m_audioPackets.Pop(packet)) {
        if (m_pEncodeThread && m_rangeSound.Keeps(packet.get())) m_pEncodeThread->PostAudioPacket(std::move(packet));
        packet.reset();
    }
}

void CMainThread::passLastAudioPackets(CFrameDecoder* decoder) {
    passAudioPackets();
    // The sound of the last pictures lies further on in the file than they do.
    if (decoder && !m_rangeSound.ReadRest(*decoder, &m_audioPackets)) LogPrint(1, QIV_HERE, "sound cut short\n");
    passAudioPackets();
}

int32_t CMainThread::jobPercent() const {
    if (m_framesInRange <= 0) return 0;
    return static_cast<int32_t>(std::min<int64_t>(m_framesDone, m_framesInRange) * 100 / m_framesInRange);
}

bool CMainThread::encoderFoundTheDiskFull() const {
    return m_pEncodeThread && m_pEncodeThread->LastJobEnd() == CEncodeThread::JobEnd::kFailed &&
           m_pEncodeThread->LastFailureCause() == CEncodeThread::FailureCause::kDiskFull;
}

int32_t CMainThread::reRecFailure() const { return encoderFoundTheDiskFull() ? kReRecDiskFull : 0; }

void CMainThread::postReRecNotify(int32_t ok, int32_t done, int32_t percent) {
    PipeMsg_t notice{};
    notice.id = REREC_FRAME_NOTIFY;
    notice.status = 1;
    *PipeBody<ReRecNotify_t>(&notice) = ReRecNotify_t{ok, done, percent};
    postReply(notice);
}

bool CMainThread::waitDecodeRoom() {
    for (uint32_t turn = 0; turn < kRoomWaitTurns; turn += kPeerCheckTurns) {
        if (m_pDecodeQue->WaitEnqueReady(static_cast<int>(kPeerCheckTurns))) return true;
        if (!platform::IsProcessAlive(m_processId)) {
            LogPrint(1, QIV_HERE, "main program %u is gone\n", m_processId);
            return false;
        }
    }
    return !m_pDecodeQue->isFull();
}

bool CMainThread::deferStepForRoom(uint32_t stepMessage) {
    if (!platform::IsProcessAlive(m_processId)) {
        LogPrint(1, QIV_HERE, "main program %u is gone\n", m_processId);
        return false;
    }
    if (++m_stepRoomWaits > kRoomWaitTurns) {
        LogPrint(1, QIV_HERE, "no free Decode item\n");
        return false;
    }
    // The step goes behind whatever the main program asked meanwhile (its rendered frames free
    // the items this step waits for).
    platform::SleepMs(kRoomPauseMs);
    if (!PostMsg(stepMessage, 0)) return false;
    m_bJobStepPosted = true;
    return true;
}

bool CMainThread::enQueEncodeSrc(const AVFrame* frame, int64_t time100ns, bool* outQueued) {
    if (outQueued) *outQueued = false;
    int chroma_lines = 0;
    const int32_t kind = QueueKindOf(frame, &chroma_lines);
    if (kind == 0) {
        LogPrint(1, QIV_HERE, "layout %d is not queued\n", frame->format);
        return true;
    }
    bool in_item = false;
    try {
        for (int plane = 0; plane < 3; ++plane) CheckTrue(QIV_HERE, frame->linesize[plane] > 0);
        CheckTrue(QIV_HERE, waitDecodeRoom());
        uint8_t* item = m_pDecodeQue->BeginEnque();
        in_item = true;
        CheckTrue64(QIV_HERE, item != nullptr);

        const size_t needed = PlanarItemBytes(*frame, chroma_lines);
        if (needed > m_pDecodeQue->getItemSize()) {
            LogPrint(1, QIV_HERE, "frame of %zu bytes does not fit an item\n", needed);
            m_pDecodeQue->EndEnque(false);
            return true;
        }

        const int64_t stamp = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
        // The index the source's seeks and playback use; a picture without a stamp is counted on
        // from the frame before it.
        const int64_t index = stamp != AV_NOPTS_VALUE ? m_pReRecDecoder->FrameIndexOf(stamp) : -1;
        m_currentFrameIndex = index >= 0 ? index : m_currentFrameIndex + 1;
        WritePlanarItem(item, *frame, kind, chroma_lines, m_currentFrameIndex, time100ns);
        m_pDecodeQue->EndEnque(true);
        if (outQueued) *outQueued = true;
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        if (in_item) m_pDecodeQue->EndEnque(false);
        return false;
    }
}

void CMainThread::onStartReRecording(const ReRecJob_t& request, PipeMsg_t* reply) {
    int32_t result = 0;
    if (encodeJobInProgress() && m_jobKind == EncodeJobKind::kReRecording && m_bReRecStopAsked) {
        // The main program asked that job to stop and now starts another: it gave up waiting for
        // that job's end, and the frames the job still counts will not come back. Kept, it would
        // refuse every re-recording after it; it goes, leaving nothing.
        LogPrint(1, QIV_HERE, "a stopped re-recording still waited for %lld frames; it is dropped\n",
                 static_cast<long long>(m_framesPending));
        m_pEncodeThread->Abandon();
        m_jobState = kJobIdle;
        m_framesPending = 0;
    }
    if (encodeJobInProgress()) {
        // The running job keeps its frames and its state; no notice, which would be taken as its.
        LogPrint(1, QIV_HERE, "an encode job is running; the new one is refused\n");
        std::memcpy(reply->body, &result, sizeof(result));
        postReply(*reply);
        return;
    }
    bool encoder_tried = false;
    bool encoder_started = false;
    try {
        m_jobState = kJobIdle;
        m_bReRecStopAsked = false;
        m_stepRoomWaits = 0;
        m_pDecodeQue->Flush();
        CheckTrue(QIV_HERE, m_pReRecDecoder->Open(std::u16string_view(request.sourcePath,
                                                                      std::char_traits<char16_t>::length(request.sourcePath)),
                                                  0));
        auto job = std::make_unique<EncodeJob_t>();
        job->type = request.jobType;
        std::memcpy(job->source, request.sourcePath, sizeof(job->source));
        std::memcpy(job->output, request.outputPath, sizeof(job->output));
        job->source[MAX_PATH - 1] = u'\0';
        job->output[MAX_PATH - 1] = u'\0';
        job->width = request.width;
        job->height = request.height;
        job->iadj = request.iadj;
        job->codecFlag = request.codecFlag != 0 ? 1 : 0;
        m_pReRecDecoder->GetFrameRateParts(&job->frameRateNum, &job->frameRateDen);
        // A source without a frame rate cannot be timed (and would divide by zero downstream).
        CheckTrue(QIV_HERE, job->frameRateNum > 0 && job->frameRateDen > 0);

        const int64_t frame_count = m_pReRecDecoder->GetFrameCount();
        CheckTrue64(QIV_HERE, frame_count >= 1);
        int64_t start = 0;
        int64_t end = 0;
        CheckTrue(QIV_HERE, FractionOfCount(frame_count, request.start.num, request.start.den, &start));
        CheckTrue(QIV_HERE, FractionOfCount(frame_count, request.end.num, request.end.den, &end));
        LogPrint(1, QIV_HERE, "FrameNum:%lld range %lld-%lld\n", static_cast<long long>(frame_count),
                 static_cast<long long>(start), static_cast<long long>(end));
        CheckTrue(QIV_HERE, start < end);

        m_framesDone = 1;
        m_framesInRange = end - start;
        job->audioRate = m_pReRecDecoder->GetAudioRate();
        job->audioStereo = m_pReRecDecoder->IsAudioStereo();
        int32_t audio_index = -1;
        m_pReRecDecoder->GetAudioStream(&audio_index);
        job->audioStreamIndex = audio_index;
        encoder_tried = true;
        encoder_started = startEncoder(job, EncodeJobKind::kReRecording);
        CheckTrue(QIV_HERE, encoder_started);
        m_audioPackets.Clear();
        m_rangeSound.Set(*m_pReRecDecoder, start, end);

        FramePtr frame = MakeFrame();
        CheckTrue64(QIV_HERE, frame != nullptr);
        int64_t time_100ns = 0;
        // The sound read on the way to the first picture is the range's too.
        CheckTrue(QIV_HERE, m_pReRecDecoder->SeekExactFrame(start, frame.get(), &time_100ns, nullptr, &m_audioPackets));
        m_currentFrameIndex = start - 1;
        bool queued = false;
        CheckTrue(QIV_HERE, enQueEncodeSrc(frame.get(), time_100ns, &queued));
        // The frame queued here comes back rendered like every other: counting it keeps the
        // last frame of the range from being refused.
        m_framesPending = queued ? 1 : 0;
        CheckTrue(QIV_HERE, PostMsg(ENG_REREC_NEXT, 0));
        m_bJobStepPosted = true;
        result = 1;
        m_jobState = kJobRunning;
    } catch (const CQivException& e) {
        LogException(e);
        m_jobState = kJobIdle;
        m_framesPending = 0;
        if (encoder_started) m_pEncodeThread->Abandon();
        // An output that could not even be begun for lack of room says so.
        if (encoder_tried && !encoder_started) result = reRecFailure();
    }
    // A refused start is told by its answer alone: no frame notice follows it.
    std::memcpy(reply->body, &result, sizeof(result));
    postReply(*reply);
}

void CMainThread::onReRecNext() {
    m_bJobStepPosted = false;
    if (m_jobState == kJobStopRequested) {
        LogPrint(1, QIV_HERE, "Aborted\n");
        // Nothing is left to render back: no REREC_SET_FRAME would ever end the job.
        if (m_framesPending <= 0) finishReRecording();
        return;
    }
    if (m_jobState != kJobRunning) return;
    try {
        if (m_pDecodeQue->isFull()) {
            CheckTrue(QIV_HERE, deferStepForRoom(ENG_REREC_NEXT));
            return;
        }
        m_stepRoomWaits = 0;
        FramePtr frame = MakeFrame();
        CheckTrue64(QIV_HERE, frame != nullptr);
        bool end = false;
        int64_t packet_pts = 0;
        CheckTrue(QIV_HERE, m_pReRecDecoder->ReadNextFrame(frame.get(), &packet_pts, &end, &m_audioPackets));
        if (end) {
            passAudioPackets();
            postReRecNotify(1, 0, 100);
            m_jobState = kJobSourceFinished;
            if (m_framesPending <= 0) finishReRecording();
            return;
        }
        const int64_t time_100ns = m_pReRecDecoder->PtsToTime(packet_pts);
        CheckNotNegative(QIV_HERE, time_100ns);
        bool queued = false;
        CheckTrue(QIV_HERE, enQueEncodeSrc(frame.get(), time_100ns, &queued));
        if (queued) ++m_framesPending;
        ++m_framesDone;
        if (m_framesDone >= m_framesInRange) {
            passLastAudioPackets(m_pReRecDecoder.get());
            postReRecNotify(1, 0, 100);
            m_jobState = kJobSourceFinished;
            if (m_framesPending <= 0) finishReRecording();
            return;
        }
        passAudioPackets();
        postReRecNotify(1, 0, jobPercent());
        CheckTrue(QIV_HERE, PostMsg(ENG_REREC_NEXT, 0));
        m_bJobStepPosted = true;
    } catch (const CQivException& e) {
        LogException(e);
        postReRecNotify(0, 0, 0);
    }
}

void CMainThread::onReRecSetFrame() {
    if (!m_pEncodeThread || !m_pEncodeThread->PostWriteFrame()) {
        LogPrint(1, QIV_HERE, "no encoder for the rendered frame\n");
        postNotice(REREC_SET_FRAME, 0);
        return;
    }
    if (m_framesPending > 0) --m_framesPending;
    if ((m_jobState == kJobSourceFinished || m_jobState == kJobStopRequested) && m_framesPending == 0)
        finishReRecording();
}

void CMainThread::onReRecStop() {
    const bool rerecording = m_jobKind == EncodeJobKind::kReRecording;
    if (rerecording && m_jobState != kJobIdle) m_bReRecStopAsked = true;
    if (rerecording && m_jobState == kJobRunning) {
        m_jobState = kJobStopRequested;
        // After a failed step no step comes to see the request: with nothing left to render
        // back, the job ends here.
        if (!m_bJobStepPosted && m_framesPending <= 0) finishReRecording();
        return;
    }
    // Source read or stop already asked: the job ends, and says so, once its last frames are back
    // (keeping nothing: its file never gets its name).
    if (rerecording && (m_jobState == kJobSourceFinished || m_jobState == kJobStopRequested)) {
        if (!m_bJobStepPosted && m_framesPending <= 0) finishReRecording();
        return;
    }
    // No job: the answer repeats how the last one ended (written, stopped keeping nothing, failed).
    int32_t lastEnd = 1;
    if (rerecording && m_bJobFailed) lastEnd = reRecFailure();
    else if (rerecording && m_bReRecStopAsked) lastEnd = kReRecStopped;
    postReRecNotify(lastEnd, 1, jobPercent());
}

void CMainThread::finishReRecording() {
    if (m_bReRecStopAsked) {
        // The user cancelled before the file was complete: a shorter movie must not take the
        // output's name (and replace an earlier file there). The final notice says so, so that
        // the main program tells a kept file from none by the engine's word.
        LogPrint(1, QIV_HERE, "the re-recording was stopped; nothing is kept\n");
        if (m_pEncodeThread) m_pEncodeThread->Abandon();
        postReRecNotify(kReRecStopped, 1, jobPercent());
    } else {
        const bool finished = stopEncoder();  // finishes the output file and gives it its name
        postReRecNotify(finished ? 1 : reRecFailure(), 1, jobPercent());
    }
    m_jobState = kJobIdle;
    m_framesPending = 0;
}
