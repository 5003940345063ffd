#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/base/thread_base.h"
#include "common/ipc/encode_mbq.h"
#include "engine/decode/audio_packet_queue.h"
#include "engine/decode/ffmpeg_handles.h"
#include "engine/encode/encode_job.h"
#include "engine/encode/output_format_context.h"
#include "engine/output/job_output_file.h"
#include "platform/base/win_defs.h"

struct AVStream;

// The media engine's worker thread "Encode": writes one MP4 file per job from the BGRA pictures
// the main program renders into the Encode queue, encoded as H.264 (or the container's default
// video codec), with the source's sound packets copied without re-encoding. When the file is
// complete it gets the camera items in its "udta" box and, for job type 2, the Spherical Video V1
// box; only then does it appear under its final name (until then it is written under a temporary
// name next to it, see CJobOutputFile), so a failed job never leaves half a file there.
//
// Use from the command thread:
//   Start(new EncodeJob_t{...})  runs the job (a job still running is finished first); the job's
//                                event is set once the start has finished, successful or not;
//   PostAudioPacket(packet)      per sound packet read from the source, in reading order;
//   PostWriteFrame()             per picture the main program has put into the Encode queue;
//   Stop()                       finishes the file (all posted messages are handled first);
//   Abandon()                    ends a job that was not completed: nothing is kept.
// A job that ends with no video frame written leaves no file. A job whose output cannot be written
// (or whose encoder fails) ends at once: its temporary file is deleted, its encoder freed and the
// owner gets kJobFailedMessage. A refused or failed job leaves the thread running its loop: frame
// requests then take and drop the announced pictures (so the producer is never blocked by a full
// queue) and Stop writes nothing.
class CEncodeThread : public CThreadBase {
public:
    static constexpr uint32_t ENC_AUDIO_PACKET = WM_APP + 4;  // wParam: AVPacket*, the thread frees it
    static constexpr uint32_t ENC_WRITE_FRAME = WM_APP + 5;   // no record
    // Posted to the owner when a running job fails: wParam the job's serial (JobSerial).
    static constexpr uint32_t kJobFailedMessage = WM_APP + 9;

    // How the last job ended, once its thread has stopped.
    enum class JobEnd {
        kNone,     // no job yet, or it still runs
        kWritten,  // the file is complete under its final name
        kNothing,  // nothing kept: no video frame written, or abandoned
        kFailed,   // the start failed, or the output could not be written or finished
    };
    // Why a job failed (JobEnd kFailed).
    enum class FailureCause {
        kOther,
        kDiskFull,  // the output's disk, or the user's quota on it, had no room left
    };

    // owner: the command thread (may be null; kept for the log). mainProcessId: the owner of the
    // Encode queue, the main program's process identifier.
    CEncodeThread(CThreadBase* owner, uint32_t mainProcessId);
    ~CEncodeThread() override;  // stops the thread, which finishes a running job

    // Start(parameter) takes an EncodeJob_t made with new; once Start returns true the thread owns
    // it (a null parameter runs the loop without a job). On false the caller still owns it.

    // Hands one sound packet of the source to the thread. False (packet freed) when the thread
    // does not run.
    virtual bool PostAudioPacket(PacketPtr packet);
    // Asks the thread to encode the oldest picture of the Encode queue. False when it does not run.
    virtual bool PostWriteFrame();

    // Stops the thread like Stop, but a running job keeps nothing: its temporary file is deleted.
    // For a job that was not completed (its client went away). True when a thread was running.
    virtual bool Abandon();

    // True while a job is running (after a successful start, until its file is finished or the
    // job failed). Any thread.
    bool IsJobRunning() const { return m_running.load(); }
    // How the last job ended; read it after Stop or Abandon returned, or once the owner got
    // kJobFailedMessage. The cause is that of the last failed job.
    JobEnd LastJobEnd() const { return m_lastJobEnd.load(); }
    FailureCause LastFailureCause() const { return m_lastFailureCause.load(); }
    // The number of the job started last (counting from 1); 0 before the first. Any thread.
    uint32_t JobSerial() const { return m_jobSerial.load(); }

protected:
    uint32_t threadProc(void* parameter) override;

    // Closes and forgets everything of the current job; an unfinished output file is deleted.
    virtual void cleanEcnodeParams();
    virtual bool start(const EncodeJob_t& job);
    virtual bool writeFrame();
    // Drains the encoder, writes the waiting sound packets and the trailer, adds the camera items
    // (and the spherical box for type 2) and moves the file to its final name.
    virtual bool end(const EncodeJob_t& job, CAudioPacketQueue& packetQueue);
    virtual bool addVideoStream(int32_t codecFlag, int32_t width, int32_t height, int32_t rateNum, int32_t rateDen);
    virtual bool addAudioStream(int32_t stereo, int32_t rate);
    // Writes the camera items of the job's source into the MP4 file at utf8Path.
    virtual bool BuildCameraMetaItems(const EncodeJob_t& job, const std::string& utf8Path);

private:
    // Which packets are the source's sound and how long they are.
    void findSourceSound(const EncodeJob_t& job);
    // Sends a picture (null: the end of the pictures) and writes every packet that comes out.
    // Throws the error record on failure.
    void encodeVideo(const AVFrame* frame);
    // Writes the waiting sound packets of the source's sound stream and frees the others. Throws.
    void writeAudioPackets(CAudioPacketQueue& packetQueue);
    // Takes the pictures posted for a job that does not run, so the producer stays in step.
    void dropAnnouncedPicture();
    // Ends the running job after its output could not be written: deletes the temporary file,
    // frees the encoder and tells the owner.
    void failJob(FailureCause cause);
    // Closes everything of a job that keeps no file; `end` tells how it ended, `cause` why a
    // failed one failed.
    void dropJob(JobEnd end, FailureCause cause = FailureCause::kOther);
    // Sound packets posted behind WM_QUIT still belong to the job; other messages are answered.
    void takeMessagesLeft();

    CThreadBase* m_pOwner;
    CEncodeMBQ m_encodeQueue;
    CAudioPacketQueue m_audioPackets;
    OutputFormatContextPtr m_pFormatCtx;
    std::string m_outputPath;  // final name, UTF-8; empty when no job runs
    std::unique_ptr<CJobOutputFile> m_pending;

    AVStream* m_pVideoStream = nullptr;  // owned by the format context
    CodecContextPtr m_pVideoCodecCtx;
    int64_t m_videoFrameCount = 0;
    int64_t m_videoPacketCount = 0;
    FramePtr m_pVideoFrame;  // the reused encoder picture
    SwsContextPtr m_pScaler;
    PacketPtr m_pPacket;     // the reused packet the encoder fills
    int32_t m_width = 0;     // the job's picture, as the Encode items hold it
    int32_t m_height = 0;
    int32_t m_codedWidth = 0;  // the encoded picture (even)
    int32_t m_codedHeight = 0;

    AVStream* m_pAudioStream = nullptr;
    CodecContextPtr m_pAudioCodecCtx;
    int64_t m_audioPts = 0;  // running sound stamp, 1 / sample rate
    int64_t m_audioPacketCount = 0;
    int32_t m_soundStreamIndex = -1;  // in the packets' file; -1 = unknown, every packet is sound
    int32_t m_soundTimeBaseNum = 0;   // the sound packets' time base; 0 = 1 / sample rate
    int32_t m_soundTimeBaseDen = 1;
    int32_t m_soundFrameSamples = 1024;  // duration of a packet that gives none

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_abandon{false};  // set by Abandon before the thread is stopped
    std::atomic<JobEnd> m_lastJobEnd{JobEnd::kNone};
    std::atomic<FailureCause> m_lastFailureCause{FailureCause::kOther};
    std::atomic<uint32_t> m_jobSerial{0};
};
