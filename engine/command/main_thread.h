#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "common/base/thread_base.h"
#include "common/ipc/decode_mbq.h"
#include "common/ipc/encode_mbq.h"
#include "common/ipc/first_frame_mbq.h"
#include "common/ipc/frm_hdr.h"
#include "common/ipc/pipe_job_bodies.h"
#include "common/ipc/pipe_media_bodies.h"
#include "common/ipc/pipe_msg.h"
#include "engine/command/pipe_write_thread.h"
#include "engine/decode/av_packet_queue.h"
#include "engine/decode/frame_decoder.h"
#include "engine/decode/frame_decoder_play.h"
#include "engine/decode/range_sound.h"
#include "engine/encode/encode_thread.h"
#include "engine/jobs/create_vid_thread.h"
#include "engine/jobs/file_combine_thread.h"
#include "engine/stitch/stitch_decoder.h"

struct AVFrame;

// The engine's command thread "Decode": takes every pipe request from the read loop (ENG_REQUEST),
// acts on the source, frame, seek and playback identifiers, decodes the frames the main program
// shows into the shared-memory queues of the main program's process and runs playback one step
// per ENG_PLAY_NEXT message, so that requests interleave with the steps. Every answer goes to the
// "PipeWrite" thread. All handlers run on this thread, so its members need no lock.
//
// Requests are checked before use: a fraction with a zero or negative denominator where the
// request needs one, a negative position or a position beyond its total gets the failure answer
// of its message. When all Decode items are full, playback waits on this thread's message loop
// (33 ms pauses, still taking requests) until the main program frees an item or playback is
// paused, stopped or its file closed. CLOSE_FILE ends playback: later steps do nothing.
// Join (FCMB_*) and picture-to-video (CREATE_VIDEO_*) requests are handed on, in order, to the
// job workers this thread owns.
class CMainThread : public CThreadBase {
public:
    // Play states.
    static constexpr int32_t kNoSource = -1;
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kPlaying = 1;
    static constexpr int32_t kPaused = 2;

    // processId: the main program's, which names the frame queues. replySink: not owned; it must
    // outlive this thread.
    CMainThread(uint32_t processId, CPipeWriteThread* replySink);
    ~CMainThread() override;

    // Replaces the playback decoder's millisecond clock. Call before Start.
    void SetPlayTickSource(CFrameDecoderPlay::TickSource tickSource);

protected:
    uint32_t threadProc(void* parameter) override;

    // Hands a copy of the request to a job worker, making the worker first when needed.
    void forwardToFileCombine(const PipeMsg_t& request);
    void forwardToCreateVid(const PipeMsg_t& request);

    // Handles one request; false only for EXIT.
    virtual bool DispatchPipeCommand(const PipeMsg_t& request);

    virtual void onSetSourceFile(const PipeMsg_t& request, PipeMsg_t* reply);
    virtual void onGet1stFrame(const PipeMsg_t& request, PipeMsg_t* reply);
    virtual void onGetCurrentFrame(PipeMsg_t* reply);
    virtual void onCloseFile(PipeMsg_t* reply);
    virtual void onSetPlayRange(const PipeMsg_t& request, PipeMsg_t* reply);
    virtual void onPlayStart(int32_t mode, int32_t noSkip, PipeMsg_t* reply);
    virtual void onPlayPause(const PipeMsg_t& request);
    virtual void onPlayStop(PipeMsg_t* reply);
    virtual void onSeekFrame(const PipeMsg_t& request, PipeMsg_t* reply);
    // One playback step; step: the PLAY_NEXT_FRAME request's (1, 2, 3 forwards, -1, -2, -3
    // backwards at 1, 2, 4 times the rate) or 0 (keep direction and rate).
    virtual void onPlayNext(int32_t step);

    // Decodes frame `index` of the open file into a fresh Decode queue (flushed first). False when
    // it could not be decoded, its layout is not carried or it does not fit an item.
    virtual bool decodeFrame(int64_t index, FramePts_t* outTime, int64_t* outTime100ns, FrmHdr_t* outHeader);
    // One playback picture into a Decode item: the step result (0, -2, -3, -4, -5).
    virtual int32_t decodeNextFrame(FrmHdr_t* outHeader);
    // Frame 0 of `path` as a BGRA picture (fitted into 7360 x 3680) into the 1stFrame queue. A
    // movie that cannot be played (see fitsDecodeItem) gives none.
    virtual bool decode1stFrame(const std::string& path, FrmHdr_t* outHeader);
    // Whether the pictures of the movie open in `decoder` fit a Decode item, where seeks and
    // playback put them whole. A movie whose pictures do not (an 8K one) is refused at once, before
    // anything is decoded: SET_SOURCE_FILE answers kind -1 and GET_1ST_FRAME 0, so the user never
    // sees a first picture of a movie that then fails to open. Logged when false.
    bool fitsDecodeItem(CFrameDecoder& decoder);

    // Re-recording: the main program renders every source frame of a range that this thread puts
    // into the Decode queue and hands the picture back through the Encode queue (REREC_SET_FRAME);
    // the "Encode" thread writes the output. One source frame per ENG_REREC_NEXT step. Every
    // frame queued (the start's first one too) is waited for: once the source is finished or a
    // stop was asked, the job ends (output finished and named, final notice) with the last of them
    // to come back, or at once when none is outstanding. A refused REREC_START (also one while an
    // encode job runs, which is left alone) is answered 0 and no frame notice follows it. An output
    // that cannot be written ends a running job with the failure notice {0, 0, 0}.
    virtual void onStartReRecording(const ReRecJob_t& job, PipeMsg_t* reply);
    virtual void onReRecNext();
    virtual void onReRecSetFrame();
    virtual void onReRecStop();
    // One decoded source frame (time in 100 ns) into the Decode queue. True also when the layout
    // is not carried or the picture does not fit an item (then nothing is queued and *outQueued
    // is false); false when no item came or the main program is gone.
    virtual bool enQueEncodeSrc(const AVFrame* frame, int64_t time100ns, bool* outQueued = nullptr);

    // The stitch pair and the stitched export (the same loop over frame pairs, ENG_STITCH_NEXT).
    virtual void onStchSetInputFiles(const StitchInputs_t& inputs, PipeMsg_t* reply);
    virtual void onStchSetStartOffset(const StitchOffsets_t& offsets, PipeMsg_t* reply);
    virtual void onStchSeekFrame(const SeekPos_t& seek, PipeMsg_t* reply);
    // Answers no earlier than kAudioSyncMinimumMs after it was called.
    virtual void onStchAudioSync(PipeMsg_t* reply);
    virtual void onStchClean(PipeMsg_t* reply);
    virtual void onStchStart(const StitchJob_t& job, PipeMsg_t* reply);
    virtual void onStchNext();
    virtual void onStchSetFrame();
    // Ends the stitched export the request names (or, naming kStitchJobNone, whatever encode job
    // runs); a run that is not the one this thread holds ends nothing here and is answered 0.
    virtual void onStchStop(const StitchStop_t& stop, PipeMsg_t* reply);
    // The "Encode" thread gave up the running job (its output could not be written): the job ends
    // with a failure notice. serial: the failed job's (CEncodeThread::JobSerial).
    virtual void onEncodeFailed(uint32_t serial);

    // Replies through "PipeWrite": waiting until written, or at once.
    void sendReply(const PipeMsg_t& reply);
    void postReply(const PipeMsg_t& reply);
    // A notice the engine makes up: id, seq 0, status 1, int32 value.
    void postNotice(int32_t id, int32_t value);

private:
    // Encode job states.
    static constexpr int32_t kJobIdle = 0;
    static constexpr int32_t kJobRunning = 1;
    static constexpr int32_t kJobSourceFinished = 2;
    static constexpr int32_t kJobStopRequested = 3;
    static constexpr uint32_t kAudioSyncMinimumMs = 1500;
    enum class EncodeJobKind { kNone, kReRecording, kStitchedExport };

    // Starts the "Encode" thread with a heap job; on true the thread owns it. Waits (bounded) for
    // the job's start to finish.
    bool startEncoder(std::unique_ptr<EncodeJob_t>& job, EncodeJobKind kind);
    // Finishes the encoder's job; false when its output could not be finished.
    bool stopEncoder();
    // True while an encode job has frames to come: a new job must not replace it.
    bool encodeJobInProgress() const;
    // Ends the encode job still open when this thread ends: kept only when it was complete.
    void closeOpenEncodeJob();
    // Hands the collected sound packets of the job's range to the encoder, oldest first; drops
    // the others.
    void passAudioPackets();
    // The job's last picture was read: reads on in `decoder` for the rest of the range's sound
    // and hands it to the encoder.
    void passLastAudioPackets(CFrameDecoder* decoder);
    // A step that finds the Decode queue full: pauses 33 ms and posts the step again behind the
    // main program's requests (whose rendered frames free the items), true; false once that has
    // lasted about ten seconds or the main program is gone.
    bool deferStepForRoom(uint32_t stepMessage);
    // Waits for a free Decode item; gives up after about ten seconds or when the main program is
    // gone.
    bool waitDecodeRoom();
    void postReRecNotify(int32_t ok, int32_t done, int32_t percent);
    // The encoder's last job failed because its output's disk (or the user's quota) was full.
    bool encoderFoundTheDiskFull() const;
    // The ok of a re-recording notice (and result of its start) that tells the encoder's failure:
    // kReRecDiskFull when its output's disk was full, else 0.
    int32_t reRecFailure() const;
    // A STITCH_FRAME_NOTIFY about the stitched export in hand (m_stitchJobId).
    void postStitchNotify(int32_t ok, int32_t percent, int32_t done);
    // The same for a stitched export's failure notice, start answer and stop answer:
    // kStitchDiskFull when its output's disk was full, else 0.
    int32_t stitchFailure() const;
    // Ends the re-recording with its final notice: its file gets its name, unless the main program
    // stopped the job (a Cancel), which keeps nothing.
    void finishReRecording();
    int32_t jobPercent() const;

    void beginRoomWait();
    void endRoomWait();
    void onRoomWaitTurn(bool timedOut);
    // Posts the reply of a PLAY_PAUSE still waiting for a step. Besides the next step, a seek, a
    // start, a stop or a close answers it first: after the last frame no step comes, and a pause
    // asked for then would otherwise stay unanswered while the main program waits for it.
    void answerPendingPause();

    CPipeWriteThread* m_pReplySink;
    uint32_t m_processId;
    std::unique_ptr<CFirstFrameMBQ> m_p1stFrameQue;
    std::unique_ptr<CDecodeMBQ> m_pDecodeQue;
    std::unique_ptr<CEncodeMBQ> m_pEncodeQue;
    std::unique_ptr<CFrameDecoderPlay> m_pPlayDecoder;
    std::unique_ptr<CFrameDecoder> m_pReRecDecoder;
    // The join worker "FileCombine" and the picture-to-video worker "CreateFile": made on the
    // first request of their kind and kept until this thread ends; they answer through the
    // "PipeWrite" thread themselves.
    std::unique_ptr<CFileCombineThread> m_pFileCombine;
    std::unique_ptr<CCreateVidThread> m_pCreateVid;
    int32_t m_playState = kIdle;
    bool m_bStillOpen = false;     // the open source is a still picture
    int64_t m_startIndex = -1;     // play range; -1 open
    int64_t m_endIndex = -1;
    int64_t m_currentFrameIndex = 0;
    int32_t m_pauseSeq = 0;        // seq of a PLAY_PAUSE whose reply is still due; 0 none
    bool m_bWaitingForRoom = false;  // a playback step waits for a free Decode item
    uint32_t m_roomPauses = 0;

    // Encode jobs (re-recording and stitched export). The stitch pair borrows the Decode queue
    // and the sound packet list, so it is declared after them and goes first.
    std::unique_ptr<CEncodeThread> m_pEncodeThread;  // made by the first job
    CAVPacketQueue m_audioPackets{16, 16};            // the source's sound, in reading order
    CRangeSound m_rangeSound;                         // which of it goes with the job's pictures
    std::unique_ptr<CStitchDecoder> m_pStitchDecoder;
    int32_t m_jobState = kJobIdle;
    int64_t m_framesDone = 0;
    int64_t m_framesInRange = 1;
    int64_t m_framesPending = 0;  // frames queued for the main program and not yet rendered back
    uint32_t m_stepRoomWaits = 0;
    bool m_bJobStepPosted = false;  // an ENG_REREC_NEXT or ENG_STITCH_NEXT is on its way
    EncodeJobKind m_jobKind = EncodeJobKind::kNone;  // of the job started last
    // The run of the last STITCH_START taken in hand (not one refused because a job was running):
    // what its notices name and which STITCH_STOP ends it.
    int32_t m_stitchJobId = kStitchJobNone;
    uint32_t m_jobSerial = 0;          // the encoder's number of that job
    bool m_bJobComplete = false;       // every frame of its range was handed to the encoder
    bool m_bJobFailed = false;         // its output could not be written or finished
    bool m_bReRecStopAsked = false;    // the main program asked the running re-recording to stop
};
