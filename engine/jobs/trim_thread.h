#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/base/thread_base.h"
#include "common/ipc/pipe_job_bodies.h"
#include "engine/decode/ffmpeg_handles.h"
#include "engine/decode/frame_index_map.h"
#include "engine/output/job_output_file.h"
#include "engine/jobs/output_context.h"
#include "platform/base/recursive_mutex.h"

struct PipeMsg_t;

// The trim thread "TrimThread": cuts a time range out of a movie without re-encoding. It takes
// every pipe request as ENG_REQUEST (WM_APP+1, wParam a heap PipeMsg_t it frees) and acts only on
// TRIM_START; the copy then runs one packet per self-posted TRIM_NEXT (WM_APP+4), so requests and
// WM_QUIT are seen between packets. Notices TRIM_NOTIFY go to the reply sink ("PipeWrite") with
// SendMsg: progress {0, 0, percent, 100} whenever the percentage grows, finished {1, 0, 100, 100}
// after the output is complete, failed {0, -1, -1, 100}; each carries the jobId of the TRIM_START
// it is about. TRIM_START itself gets no reply.
//
// The output is written to a temporary file next to it and moved to the output path only when the
// trim finished, so a failed trim leaves nothing under the output name; an output that names the
// source (the same file by device and inode, however spelled) fails at once. Both streams are
// shifted by one offset (the first copied video frame's time), which keeps sound and picture in
// step and the decoding stamps of B-frames intact. A range from the very start (start 0) begins at
// the movie's first shown picture also when that is no key frame (a movie cut without re-encoding,
// whose edit list hides the pictures before it): the copy then starts at the key frame before it,
// and those pictures get stamps before 0, so that the output's edit list hides them as the
// source's did. A stream ends at its first packet whose decoding
// time reaches the range end (that packet is not written), which keeps every frame shown inside
// the range.
// Only the best picture stream and the best sound stream are copied; other tracks are left out.
// A source whose time stamps lie beyond what a file may hold (in its time base or in microseconds)
// or add up beyond 64 bits, a damaged or crafted file, fails with the failed notice; the log names
// the file and the reason. So does a source whose edit list hides all of its pictures or all of its
// stored sound.
// A TRIM_START that arrives while a trim runs fails the running one (failed notice, with the
// running trim's jobId) first. An abort is such a TRIM_START without a range: its own failed
// notice, with its jobId, follows.
class CTrimThread : public CThreadBase {
public:
    // replySink: the "PipeWrite" thread; borrowed, must outlive this object. Call Start to run.
    explicit CTrimThread(CThreadBase* replySink);
    ~CTrimThread() override;

protected:
    uint32_t threadProc(void* parameter) override;

    virtual void onRequest(const PipeMsg_t& request);
    virtual void onTrimStart(const TrimJob_t& job);
    virtual void onTrimNext();
    virtual int openInputFile(const std::string& utf8Path);  // 0 or the FFmpeg error
    virtual int openOutputFile(const std::string& utf8Path, int videoIndex, int audioIndex);  // 0 or -1
    virtual void closeFiles();
    virtual int findStream(int mediaType);  // best stream of the type, or negative
    virtual void writeCameraItems(const std::string& sourcePath);
    virtual std::vector<uint8_t> writePoseTable(const uint8_t* poseItem, size_t poseItemBytes);
    virtual bool readUdta(const std::string& utf8Path, std::vector<uint8_t>* payload);

private:
    struct StreamState_t {
        int inputIndex = -1;
        int state = -1;  // -1 none, 0 waiting for the range, 1 copying, 2 finished
    };

    void sendNotify(int32_t finished, int32_t error, int32_t percent);
    void fail(const char* where, int line, int64_t value);
    // Takes the packet in m_packet for output stream 0 (picture) or 1 (sound); throws on failure.
    void takePacket(int output);
    bool copyPacket(int output, int64_t t_us);  // false on a write error
    void finish();

    CThreadBase* m_pPipeWrite;
    platform::RecursiveMutex m_lock;  // around every open, close and trailer of the contexts
    FormatContextPtr m_input;
    OutputContextPtr m_output;
    std::unique_ptr<CJobOutputFile> m_outFile;
    StreamState_t m_stream[2];
    int64_t m_offset_us = 0;   // the first shown video frame's presentation time
    int64_t m_firstKey_us = 0;  // the first copied video frame's (a key frame at or before it)
    bool m_fromStart = false;   // the range starts at the movie's very beginning
    bool m_active = false;     // a trim is running
    int32_t m_jobId = kTrimJobNone;  // of the last TRIM_START: what its notices name
    std::string m_sourcePath;  // UTF-8
    std::string m_outputPath;
    int64_t m_rangeStart_us = -1;
    int64_t m_rangeEnd_us = -1;
    int32_t m_lastPercent = 0;
    // Frames counted as the decoders count them (the pictures a viewer sees), so that the pose
    // tables are cut at the frames the user picked.
    CFrameIndexMap m_frameMap;
    int64_t m_frameCount = 0;
    int64_t m_firstFrame = -1;
    int64_t m_lastFrame = -1;
    bool m_is360 = false;
    PacketPtr m_packet;
    std::deque<PacketPtr> m_heldAudio;  // sound read before the first video frame was found
};
