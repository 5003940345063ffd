// The command thread's stitch pair (two lens recordings decoded in step into side-by-side Decode
// items) and the stitched export, which feeds the rendered pairs to the "Encode" thread.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "engine/command/engine_checks.h"
#include "engine/command/engine_messages.h"
#include "engine/command/frame_fraction.h"
#include "engine/command/main_thread.h"
#include "platform/base/clock.h"

namespace {

// Stored in EncodeJob_t::type by onStchStart, so each stitched export carries the same job type.
constexpr int32_t kStitchJobType = 2;  // equirectangular output with the spherical box

// Views a fixed-size path field without copying it. The scan stops at the first zero or at
// kPipePathChars, so a field filled to the brim without a terminator is still read within bounds.
// The view points into the field and must not outlive it.
std::u16string_view PathField(const char16_t* field) {
    size_t length = 0;
    while (length < kPipePathChars && field[length] != u'\0') ++length;
    return std::u16string_view(field, length);
}

}  // namespace

// Reports export progress unasked, as a record of its own beside the replies. Stamping
// m_stitchJobId lets the receiver tell the notices of this run from late ones of an earlier run.
void CMainThread::postStitchNotify(int32_t ok, int32_t percent, int32_t done) {
    PipeMsg_t notice{};
    notice.id = STITCH_FRAME_NOTIFY;
    notice.status = 1;
    *PipeBody<StitchNotify_t>(&notice) = StitchNotify_t{ok, percent, done, m_stitchJobId};
    postReply(notice);
}

// Replaces the stitch pair and queues its first pictures, so the reply can give the real picture
// size, pitches and kind. It succeeds as a whole or leaves no pair at all.
void CMainThread::onStchSetInputFiles(const StitchInputs_t& inputs, PipeMsg_t* reply) {
    StitchInputsResult_t* result = PipeBody<StitchInputsResult_t>(reply);
    *result = StitchInputsResult_t{};
    try {
        const std::u16string_view path0 = PathField(inputs.path0);
        const std::u16string_view path1 = PathField(inputs.path1);
        CheckTrue(QIV_HERE, !path0.empty() && !path1.empty());
        // The old pair goes before the new one is built, because both would work on the same
        // Decode queue and m_audioPackets.
        m_pStitchDecoder.reset();
        m_pStitchDecoder = std::make_unique<CStitchDecoder>(m_pDecodeQue.get(), &m_audioPackets);
        CheckTrue(QIV_HERE, m_pStitchDecoder->SetInputFiles(path0, path1));
        CheckTrue(QIV_HERE, m_pStitchDecoder->SetStartOffset(inputs.offset0, inputs.offset1));
        // Pictures of the previous source must leave the queue before the seek below adds the new
        // pair's first item.
        m_pDecodeQue->Flush();
        FrmHdr_t header{};
        CheckTrue(QIV_HERE, m_pStitchDecoder->SeekFrames(0.0, &header));
        CheckTrue(QIV_HERE, header.width > 0);  // a pair too large for an item was not queued
        // Kinds outside 0..3 are reported as -1, so the receiver sees only known layouts or a
        // plain "none".
        const int32_t kind = header.kind >= 0 && header.kind <= 3 ? header.kind : -1;
        *result = StitchInputsResult_t{1,
                                       m_pStitchDecoder->HasAudio() ? 1 : 0,
                                       header.width,
                                       header.height,
                                       kind,
                                       {header.pitch[0], header.pitch[1], header.pitch[2]},
                                       inputs.offset0,
                                       0,
                                       inputs.offset1,
                                       0};
    } catch (const CQivException& e) {
        LogException(e);
        // Dropping a half-opened pair makes the later stitch requests fail their null test instead
        // of working on it.
        m_pStitchDecoder.reset();
        *result = StitchInputsResult_t{};
    }
    postReply(*reply);
}

// Changes the offsets only. Nothing is flushed or decoded here, so pictures already queued keep
// the old alignment until the next seek.
void CMainThread::onStchSetStartOffset(const StitchOffsets_t& offsets, PipeMsg_t* reply) {
    StitchOffsetsResult_t* result = PipeBody<StitchOffsetsResult_t>(reply);
    *result = StitchOffsetsResult_t{};
    if (m_pStitchDecoder && m_pStitchDecoder->SetStartOffset(offsets.offset0, offsets.offset1)) {
        result->ok = 1;
        for (int input = 0; input < 2; ++input) {
            Fraction64_t frames{0, 1};
            Fraction64_t time{0, 1};
            // The getter fills frames before time, while StitchOffsetInfo_t takes time first;
            // swapping either order would compile and mix up the two fractions.
            if (m_pStitchDecoder->GetStartOffsetFrames(input, &frames, &time)) {
                result->input[input] = StitchOffsetInfo_t{time, frames};
            } else {
                // An input without offset information is answered as 0/1, which keeps the
                // denominator non-zero for whoever divides.
                result->input[input] = StitchOffsetInfo_t{{0, 1}, {0, 1}};
            }
        }
    }
    postReply(*reply);
}

void CMainThread::onStchSeekFrame(const SeekPos_t& seek, PipeMsg_t* reply) {
    StitchSeekResult_t* result = PipeBody<StitchSeekResult_t>(reply);
    *result = StitchSeekResult_t{};
    // Both inputs start out as failed; only a seek that really queued a picture turns the status
    // to 0.
    result->input0.status = -1;
    result->input1.status = -1;
    // A total of 0 or a position outside 0..total names no pair.
    if (m_pStitchDecoder && seek.total > 0 && seek.position >= 0 && seek.position <= seek.total) {
        // The flush comes after the range test, so an invalid request leaves the queued pictures
        // alone.
        m_pDecodeQue->Flush();
        FrmHdr_t header{};
        // The division is done in double: position 1 of 4 gives 0.25, where integers would give 0.
        const double fraction = static_cast<double>(seek.position) / static_cast<double>(seek.total);
        if (m_pStitchDecoder->SeekFrames(fraction, &header) && header.width > 0) {
            result->input0 = StitchSeekInput_t{{0, 1}, {0, 1}, 0};
            result->input1 = StitchSeekInput_t{{0, 1}, {0, 1}, 0};
        }
    }
    postReply(*reply);
}

// Finds the shift between the two recordings by their sound and answers it as start offsets. It
// runs on the command thread, which handles no other message until the reply is posted.
void CMainThread::onStchAudioSync(PipeMsg_t* reply) {
    const uint64_t began_ms = platform::MonotonicMs();
    AudioSyncResult_t* result = PipeBody<AudioSyncResult_t>(reply);
    *result = AudioSyncResult_t{};
    int64_t offset = 0;
    if (m_pStitchDecoder && m_pStitchDecoder->AudioSync(&offset)) {
        result->ok = 1;
        result->d = offset;
        // The sign chooses the input that skips frames, and the other starts at 0/1. An offset of
        // 12 gives input 0 the fraction 12/its frame count; -12 gives input 1 12/its own count, so
        // neither numerator is negative.
        if (offset >= 0) {
            result->offset0 = Fraction64_t{offset, m_pStitchDecoder->GetFrameCount(0, false)};
            result->offset1 = Fraction64_t{0, 1};
        } else {
            result->offset0 = Fraction64_t{0, 1};
            result->offset1 = Fraction64_t{-offset, m_pStitchDecoder->GetFrameCount(1, false)};
        }
    }
    const uint64_t took_ms = platform::MonotonicMs() - began_ms;
    // The test also guards the unsigned subtraction, which would wrap to a huge sleep if the
    // search took longer than the minimum.
    if (took_ms < kAudioSyncMinimumMs) platform::SleepMs(static_cast<uint32_t>(kAudioSyncMinimumMs - took_ms));
    postReply(*reply);
}

// Destroys the pair, whereas onCloseFile only closes its files. An export step still pending then
// fails its null check in onStchNext.
void CMainThread::onStchClean(PipeMsg_t* reply) {
    m_pStitchDecoder.reset();
    postReply(*reply);
}

// Checks the range, starts the encoder, queues the first pair and posts ENG_STITCH_NEXT;
// onStchNext decodes the rest one pair per message, which lets other requests in between.
void CMainThread::onStchStart(const StitchJob_t& request, PipeMsg_t* reply) {
    // Every answer names the run asked for, also a refusal: the main program may have given up an
    // earlier run whose answer is still on its way.
    ResultTriple_t* result = PipeBody<ResultTriple_t>(reply);
    *result = ResultTriple_t{0, 0, request.jobId};
    if (encodeJobInProgress()) {
        LogPrint(1, QIV_HERE, "an encode job is running; the new one is refused\n");
        postReply(*reply);
        return;
    }
    // Taken over only after the refusal above, so the later stop of a refused run does not match
    // the run in progress.
    m_stitchJobId = request.jobId;
    // These two flags tell the catch block whether the encoder was never asked, failed to start,
    // or runs and must be abandoned.
    bool encoder_tried = false;
    bool encoder_started = false;
    try {
        m_jobState = kJobIdle;
        m_stepRoomWaits = 0;
        CheckTrue64(QIV_HERE, m_pStitchDecoder != nullptr);
        m_pDecodeQue->Flush();
        auto job = std::make_unique<EncodeJob_t>();
        job->type = kStitchJobType;
        const std::u16string_view source = PathField(m_pStitchDecoder->GetPath(0));
        std::copy(source.begin(), source.end(), job->source);
        std::memcpy(job->output, request.outputPath, sizeof(job->output));
        // The raw copy may bring an unterminated path, so the last character is forced to zero.
        job->output[MAX_PATH - 1] = u'\0';
        job->width = request.width;
        job->height = request.height;
        job->iadj = request.iadj;
        job->codecFlag = request.codecFlag != 0 ? 1 : 0;
        Rational64_t rate{0, 1};
        m_pStitchDecoder->GetFrameRate(&rate, 0);
        // The rate starts as 0/1, so a lookup that fills in nothing is caught here. The upper
        // bounds protect the narrowing to 32 bits below.
        CheckTrue(QIV_HERE, rate.num > 0 && rate.den > 0 && rate.num <= INT32_MAX && rate.den <= INT32_MAX);
        job->frameRateNum = static_cast<int32_t>(rate.num);
        job->frameRateDen = static_cast<int32_t>(rate.den);

        // The shorter recording limits the export: with 300 and 280 frames, n is 280.
        const int64_t n = std::min(m_pStitchDecoder->GetFrameCount(0, true), m_pStitchDecoder->GetFrameCount(1, true));
        CheckTrue64(QIV_HERE, n >= 1);
        int64_t start = 0;
        int64_t end = 0;
        // With n = 280, a start of 1/4 and an end of 3/4 give frames 70 and 210, hence 140 frames
        // in range. An empty or reversed range fails the check after these.
        CheckTrue(QIV_HERE, FractionOfCount(n, request.start.num, request.start.den, &start));
        CheckTrue(QIV_HERE, FractionOfCount(n, request.end.num, request.end.den, &end));
        CheckTrue(QIV_HERE, start < end);

        // Starts at 1 because the SeekFrames call below already queues the first pair of the
        // range.
        m_framesDone = 1;
        m_framesInRange = end - start;
        // A source above 1 means no sound and becomes -1; any negative value leaves rate and
        // stereo at 0.
        const int32_t audio_input = request.audioSource <= 1 ? request.audioSource : -1;
        job->audioRate = audio_input >= 0 ? m_pStitchDecoder->GetAudioRate(audio_input) : 0;
        job->audioStereo = audio_input >= 0 ? m_pStitchDecoder->IsAudioStereo(audio_input) : 0;
        encoder_tried = true;
        encoder_started = startEncoder(job, EncodeJobKind::kStitchedExport);
        CheckTrue(QIV_HERE, encoder_started);
        // Packets of an earlier run must be gone before the input is chosen and the seek starts
        // reading, or they would end up in this output.
        m_audioPackets.Clear();
        m_pStitchDecoder->SetAudioInput(audio_input);

        FrmHdr_t header{};
        // The denominator cannot be zero here, since FractionOfCount has already rejected such a
        // start.
        const double fraction = static_cast<double>(request.start.num) / static_cast<double>(request.start.den);
        CheckTrue(QIV_HERE, m_pStitchDecoder->SeekFrames(fraction, &header));
        m_rangeSound.Clear();
        // Without a sound decoder m_rangeSound stays cleared. Otherwise it is set from the frame
        // the seek reached: 70 with 140 frames in range gives 70 and 210.
        if (CFrameDecoder* sound = m_pStitchDecoder->Decoder(audio_input)) {
            const int64_t first = m_pStitchDecoder->SoughtFrame(audio_input);
            m_rangeSound.Set(*sound, first, first + m_framesInRange);
        }
        CheckTrue(QIV_HERE, PostMsg(ENG_STITCH_NEXT, 0));
        // onStchStop reads this flag to decide whether a step must still see the stop or the job
        // can go idle at once.
        m_bJobStepPosted = true;
        *result = ResultTriple_t{1, jobPercent(), request.jobId};
        m_jobState = kJobRunning;
    } catch (const CQivException& e) {
        LogException(e);
        m_jobState = kJobIdle;
        if (encoder_started) m_pEncodeThread->Abandon();
        *result = ResultTriple_t{0, 0, request.jobId};
        if (encoder_tried && !encoder_started) {
            // An output that could not even be begun is a failed job, for its answer (which says
            // when it was for lack of room) and for the STITCH_STOP that ends the run.
            m_jobKind = EncodeJobKind::kStitchedExport;
            m_bJobFailed = true;
            result->result = stitchFailure();
        }
    }
    postReply(*reply);
}

// One export step: decodes a single pair, passes its sound on, notifies the main program and posts
// the next step.
void CMainThread::onStchNext() {
    // The message is used up, so the flag drops before any return; only a newly posted step raises
    // it again.
    m_bJobStepPosted = false;
    if (m_jobState == kJobStopRequested) {
        m_jobState = kJobIdle;
        return;
    }
    if (m_jobState != kJobRunning) return;
    try {
        CheckTrue64(QIV_HERE, m_pStitchDecoder != nullptr);
        // Checked before decoding, because a pair decoded into a full queue would have no place.
        // The step is deferred and the frame count stays as it is.
        if (m_pDecodeQue->isFull()) {
            CheckTrue(QIV_HERE, deferStepForRoom(ENG_STITCH_NEXT));
            return;
        }
        m_stepRoomWaits = 0;
        int32_t end = 0;
        CheckTrue(QIV_HERE, m_pStitchDecoder->DecodeNextPair(&end, nullptr));
        // A recording ended before the range did; the export finishes normally with what was
        // decoded.
        if (end != 0) {
            passAudioPackets();
            postStitchNotify(1, 100, 1);
            m_jobState = kJobSourceFinished;
            return;
        }
        ++m_framesDone;
        // For a range of 3 pairs the seek supplies the first, and two steps raise the count to 3
        // and finish here.
        if (m_framesDone >= m_framesInRange) {
            passLastAudioPackets(m_pStitchDecoder->Decoder(m_pStitchDecoder->GetAudioInput()));
            postStitchNotify(1, 100, 1);
            m_jobState = kJobSourceFinished;
            return;
        }
        passAudioPackets();
        postStitchNotify(1, jobPercent(), 0);
        CheckTrue(QIV_HERE, PostMsg(ENG_STITCH_NEXT, 0));
        m_bJobStepPosted = true;
    } catch (const CQivException& e) {
        // No further step is posted after a failure; the run stays in hand until onStchStop ends
        // it.
        LogException(e);
        postStitchNotify(0, 0, 0);
    }
}

// Called once the main program has rendered a pair. While the source still runs it only posts the
// write; after kJobSourceFinished it also marks the job complete.
void CMainThread::onStchSetFrame() {
    if (m_pEncodeThread && m_pEncodeThread->PostWriteFrame()) {
        if (m_jobState == kJobSourceFinished) {
            m_jobState = kJobIdle;
            m_bJobComplete = true;
        }
    } else {
        LogPrint(1, QIV_HERE, "no encoder for the rendered pair\n");
    }
}

int32_t CMainThread::stitchFailure() const { return encoderFoundTheDiskFull() ? kStitchDiskFull : 0; }

void CMainThread::onStchStop(const StitchStop_t& stop, PipeMsg_t* reply) {
    ResultTriple_t* answer = PipeBody<ResultTriple_t>(reply);
    // The stop of a run given up before it was taken in hand (refused, or still on its way when a
    // later run was taken): the run in hand is not its to end.
    if (stop.jobId != kStitchJobNone && stop.jobId != m_stitchJobId) {
        LogPrint(1, QIV_HERE, "the stop of run %d leaves run %d alone\n", stop.jobId, m_stitchJobId);
        *answer = ResultTriple_t{0, 0, stop.jobId};
        postReply(*reply);
        return;
    }
    // The main program's end of every export, finished or cancelled: what was rendered is kept
    // (nothing when no frame was). 0 when the output could not be written or finished,
    // kStitchDiskFull when that was for lack of room.
    const bool job_running = m_pEncodeThread && m_pEncodeThread->IsJobRunning();
    // LastJobEnd is consulted only if a job ran just before Stop; otherwise it could speak of an
    // earlier job.
    if (m_pEncodeThread && m_pEncodeThread->Stop()) {
        if (job_running && m_pEncodeThread->LastJobEnd() == CEncodeThread::JobEnd::kFailed) m_bJobFailed = true;
        // A step on its way sees the stop; without one the job is over now.
        m_jobState = m_bJobStepPosted ? kJobStopRequested : kJobIdle;
    }
    // The failure flag counts only for a stitched export, so a failed job of another kind still
    // answers 1 here.
    const int32_t result = m_bJobFailed && m_jobKind == EncodeJobKind::kStitchedExport ? stitchFailure() : 1;
    *answer = ResultTriple_t{result, 0, stop.jobId};
    postReply(*reply);
}
