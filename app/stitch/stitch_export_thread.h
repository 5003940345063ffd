#pragma once
// The worker "Stitch" of one stitched-video export: sends the job to the media engine
// (STITCH_START) and, for every frame pair the engine announces, has the render thread draw the
// pair at the output size straight into an item of the main program's Encode queue, then asks
// the engine to encode it (STITCH_SET_FRAME). At the end it empties the Decode queue, sends
// STITCH_STOP and takes the notices still coming until the engine answered the stop.
#include <cstdint>
#include <memory>

#include "app/pipe/pipe_accessor.h"
#include "common/base/thread_base.h"
#include "common/ipc/decode_mbq.h"
#include "common/ipc/encode_mbq.h"
#include "common/ipc/pipe_job_bodies.h"

// Progress of a run, called on the worker: done 1 on the last call; percent 0-100, or -1 when
// the run failed.
using StitchProgressCallback = void (*)(int done, int percent, void* context);

// The start record handed to CThreadBase::Start (made with new; the worker frees it when its
// procedure ends).
struct StitchRunParam_t {
    StitchJob_t job;
    StitchProgressCallback callback = nullptr;
    void* context = nullptr;
};

// Thread messages of the worker, posted by StitchThreadReplyCallback; wParam the reply object,
// which the worker frees.
inline constexpr uint32_t STT_STARTED = 0x8010;  // STITCH_START reply {ok, percent 0, done 0}
inline constexpr uint32_t STT_STOPPED = 0x8011;  // STITCH_STOP reply
inline constexpr uint32_t STT_FRAME = 0x8012;    // STITCH_FRAME_NOTIFY: StitchNotify_t

class CStitchThread : public CThreadBase {
public:
    // Polls of 33 ms for a free Encode item before the run gives up (about ten seconds).
    static constexpr int kEncodeWaitPolls = 300;

    // ownerId: the main program's process identifier (names the Encode and Decode queues).
    // Subscribes the accessor "Stitch" to STITCH_FRAME_NOTIFY and to the STITCH_START answer,
    // which the engine sends as a notice; the thread is not started.
    explicit CStitchThread(uint32_t ownerId);
    // Stops the thread, withdraws the subscription, then goes the accessor and the queues.
    ~CStitchThread() override;

    // Reply and notice callback of the accessor (pipe reader thread): posts STITCH_START,
    // STITCH_FRAME_NOTIFY and STITCH_STOP answers to the worker (context) and keeps them
    // (non-zero); 0 for other kinds or without a context.
    static int StitchThreadReplyCallback(int replyMsg, void* object, void* context);

    CPipeAccessor& accessor() { return *m_pAccessor; }

protected:
    uint32_t threadProc(void* parameter) override;

private:
    // One STT_STARTED or STT_FRAME: draws the announced pair and hands it back. Sets done and
    // percent as the progress callback reports them.
    void handleFrame(const StitchNotify_t* notice, bool firstFrame, int* done, int* percent);
    // Takes an announced pair out of the Decode queue and draws it; false when there was none.
    static bool drawNextPair(bool firstFrame);
    void drain();

    std::unique_ptr<CEncodeMBQ> m_pEncodeQue;
    std::unique_ptr<CDecodeMBQ> m_pDecodeQue;  // only looked at: is a pair waiting?
    std::unique_ptr<CPipeAccessor> m_pAccessor;
};
