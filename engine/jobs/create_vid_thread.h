#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/base/thread_base.h"
#include "common/handoff/create_vid_bridge.h"
#include "engine/decode/ffmpeg_handles.h"
#include "engine/output/job_output_file.h"
#include "engine/jobs/output_context.h"

struct PipeMsg_t;

// Progress record of CreateVidCallback kind 0, allocated with new; the receiver deletes it.
struct CreateVidProgress_t {
    int32_t done;   // pictures encoded
    int32_t total;  // pictures in the job
};

// kind 0: progress, value = CreateVidProgress_t* (receiver deletes); kind 1: end, value = end code
// (0 done, 1 the start failed, 2 adding a picture failed, 3 finishing the output failed). Called
// on the "CreateFile" thread; it should only post.
using CreateVidCallback = void (*)(int32_t kind, uintptr_t value, void* context);

// The picture-to-video worker "CreateFile": reads the job from createVid.xml, sizes the movie from
// the first picture, encodes one frame per picture at 30 frames per second with the container's
// default video codec, drains the encoder, writes the trailer and the first picture's camera items.
//
// Two ways to drive it:
// - with a callback (the command thread's way): StartJob / AbortJob, end and progress through the
//   callback;
// - with a reply sink (the "PipeWrite" thread): it takes ENG_REQUEST (WM_APP+1, wParam a heap
//   PipeMsg_t it frees) for CREATE_VIDEO_START (reply, once the job was taken up: copy of the
//   request with int32 1, or 0 when a job runs) and CREATE_VIDEO_ABORT (reply id 27 with int32 1
//   when a job was aborted, else 0), and posts CREATE_VIDEO_NOTIFY {0, 0, done, total} after each
//   picture and at the end {1, 0, 1, 1} done, {1, 2, p, 0} start failed, {1, 3, p, 0} picture
//   failed, {1, 4, 0, 0} output failed, where p is the 1-based number of the picture that could
//   not be read, 0 when no picture is to blame.
// The thread stays until Stop or destruction, so a late abort finds no job and returns at once.
// The movie is written to a temporary file next to the destination and moved there only when it
// is complete, in a step of its own after the encoder was drained and the trailer written: an
// abort that arrives before that step (also one that arrives after the last picture was reported)
// aborts the job, so an aborted or failed job leaves nothing under the destination name, and a
// file that had that name before stays as it was.
class CCreateVidThread : public CThreadBase {
public:
    // Both start the thread at once. replySink: borrowed, must outlive this object.
    CCreateVidThread(CreateVidCallback callback, void* context);
    explicit CCreateVidThread(CThreadBase* replySink);
    ~CCreateVidThread() override;

    // Takes up the job in createVid.xml; returns once the start succeeded or failed (a failure
    // is reported as end code 1). False when the thread does not run.
    virtual bool StartJob();
    // Ends the running job and deletes what it wrote; returns once done. True when a job was
    // running; false when none was (also when the thread has ended).
    virtual bool AbortJob();

    // The movie size for a picture: at most 3840 wide when landscape, at most 2160 high otherwise,
    // rounded down to even numbers (the encoders need them); integer arithmetic.
    static std::pair<int32_t, int32_t> FitSize(int32_t width, int32_t height);

protected:
    uint32_t threadProc(void* parameter) override;
    virtual bool onStartProc();
    virtual bool openDstFile(const std::string& destination, int32_t width, int32_t height);
    virtual bool addSrcFile(const std::string& path, int32_t total);
    // Drains the encoder, writes the trailer and the camera items into the finished temporary
    // file; true when the movie is complete. The job stays: its commit is the next step.
    virtual bool closeDstFile();
    virtual void writeCameraItems(const std::string& utf8Output);

private:
    // What onStartProc does, without reporting a failure: read the job, open the output.
    bool takeUpJob();
    void onRequest(const PipeMsg_t& request);
    void onNext();
    // Moves the finished movie to the output's name and reports the end, unless an abort dropped
    // the job since.
    void onCommit();
    void report(int32_t kind, uintptr_t value);
    bool writePackets();  // everything the encoder has ready
    void dropJob();
    static void SinkCallback(int32_t kind, uintptr_t value, void* context);

    CreateVidCallback m_callback;
    void* m_context;
    CThreadBase* m_pPipeWrite = nullptr;

    OutputContextPtr m_output;
    FramePtr m_frame;
    int m_streamIndex = -1;
    CodecContextPtr m_encoder;
    SwsContextPtr m_scaler;
    int64_t m_frameCounter = 0;
    int32_t m_pictures = 0;
    std::unique_ptr<CCreateVidBridge::Elements_t> m_job;
    // Numbers the jobs taken up; the job's steps (CVT_NEXT, CVT_COMMIT) carry it in wParam.
    uintptr_t m_jobSerial = 0;
    std::unique_ptr<CJobOutputFile> m_outFile;
    std::atomic<bool> m_abortResult{false};
    // The 1-based number in the job of the picture that could not be read; 0 none. Set when a
    // job fails because of that picture, read when its end is reported.
    int32_t m_failedPicture = 0;
};
