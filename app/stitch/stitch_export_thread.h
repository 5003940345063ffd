#pragma once
// The worker "Stitch" of one stitched-video export: sends the job to the media engine
// (STITCH_START) and, for every frame pair the engine announces, has the render thread draw the
// pair at the output size straight into an item of the main program's Encode queue, then asks
// the engine to encode it (STITCH_SET_FRAME). At the end it empties the Decode queue itself, sends
// STITCH_STOP and takes the notices still coming until the engine answered the stop.
//
// No wait of the worker for the engine outlasts a GiveUp: a stalled engine holds it only until its
// owner gives up. Its waits on the frame queues, the Decode queue's flush included, end at a stop
// already (CQueueWaitStopScope). Its owner deletes it through Dispose, which waits for its end only
// so long.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/pipe/pipe_accessor.h"
#include "common/base/thread_base.h"
#include "common/ipc/decode_mbq.h"
#include "common/ipc/encode_mbq.h"
#include "common/ipc/pipe_job_bodies.h"

// Progress of a run, called on the worker: done 1 on the last call; percent 0-100, or -1 when
// the run failed.
using StitchProgressCallback = void (*)(int done, int percent, void* context);

// How the engine answered the run's STITCH_STOP, told once as the worker's last act.
enum class StitchStopAnswer : int {
    kWritten = 1,     // the engine ended the job and kept what it was handed
    kNotWritten = 0,  // the engine ended the job keeping nothing: its output failed, or the run
                      // did not complete and its part file was taken away first
    kNoAnswer = -1,   // no answer: the owner gave up waiting (GiveUp), or the stop was not sent
};
// Why the engine ended a run keeping nothing, as its failure notice, its answer to the start or
// its answer to the stop told it.
enum class StitchFailureCause : int {
    kNotTold = 0,
    kDiskFull = 1,  // the output's disk (or the user's quota on it) had no room left
};
using StitchEndCallback = void (*)(StitchStopAnswer answer, StitchFailureCause cause, void* context);

// The start record handed to CThreadBase::Start (made with new; the worker frees it when its
// procedure ends).
struct StitchRunParam_t {
    StitchJob_t job;
    StitchProgressCallback callback = nullptr;
    void* context = nullptr;
    StitchEndCallback ended = nullptr;  // with the same context; may be null
    // Keeps what `context` points to alive until the worker's procedure ends (may be empty when
    // the context outlives the worker anyway).
    std::shared_ptr<void> contextOwner;
};

// Deletes the part files the engine writes on their way to `outputPath`: the engine's end of that
// job then keeps nothing, also when it comes late, and a file already under the name stays. For a
// run that did not complete; before STITCH_STOP, which would otherwise keep what was rendered.
// A part file's own part file (the engine's rewrite of it) goes too. Returns how many went.
int DiscardStitchPartFiles(const std::string& outputPath);

// Whether `object`, the reply object of a STITCH_START answer, a STITCH_FRAME_NOTIFY or a
// STITCH_STOP answer (replyMsg RM_STITCH_START, RM_STITCH_FRAME_NOTIFY, RM_STITCH_STOP), is about
// the stitched export `run` (kStitchJobNone before its start was sent): it names that run. Besides,
// a failed frame notice naming no run (the end the main program gives itself when its engine is
// gone) and a stop's answer naming no run (the main program's own, or one to a stop sent before
// any start) are every run's. False for other kinds and for a null object.
bool IsOfStitchRun(int replyMsg, const void* object, int32_t run);

// Thread messages of the worker, posted by StitchThreadReplyCallback; wParam the reply object,
// which the worker frees.
// An ok or result of 0 or below is a failure (kStitchDiskFull tells its cause).
inline constexpr uint32_t STT_STARTED = 0x8010;  // STITCH_START reply: ResultTriple_t {ok, percent, run}
inline constexpr uint32_t STT_STOPPED = 0x8011;  // STITCH_STOP reply: ResultTriple_t {1 kept, else not; 0; run}
inline constexpr uint32_t STT_FRAME = 0x8012;    // STITCH_FRAME_NOTIFY: StitchNotify_t
inline constexpr uint32_t STT_GIVE_UP = 0x8013;  // posted by GiveUp; no object

class CStitchThread : public CThreadBase {
public:
    // Polls of 33 ms for a free Encode item before the run gives up (about ten seconds).
    static constexpr int kEncodeWaitPolls = 300;
    // The destructor's log line for a worker that outlived its stop, once a slice.
    static constexpr uint32_t kStopWaitSliceMs = 5000;
    // How long Dispose waits for a given-up worker to end. It ends at once unless it stands in a
    // wait that is not the engine's (a render thread that does not answer, say).
    static constexpr uint32_t kDisposeWaitMs = 1000;

    // ownerId: the main program's process identifier (names the Encode and Decode queues).
    // Subscribes the accessor "Stitch" to STITCH_FRAME_NOTIFY and to the STITCH_START answer,
    // which the engine sends as a notice; the thread is not started.
    explicit CStitchThread(uint32_t ownerId);
    // Gives up, stops the thread and waits for its end without limit, withdraws the accessor's
    // registrations (a late answer reaches nobody), then goes the accessor and the queues. Owners
    // delete through Dispose, which comes here only once the worker ended, or on a thread of its own.
    ~CStitchThread() override;

    // Gives the worker up and deletes it once it ended. Waits for that at most kDisposeWaitMs; a
    // worker still running then is deleted by a thread of its own when it ends, with everything it
    // uses, so that its owner (the window thread) never waits for it without a bound. Any thread;
    // null does nothing.
    static void Dispose(CStitchThread* thread);
    struct Disposer {
        void operator()(CStitchThread* thread) const { Dispose(thread); }
    };
    using Owner = std::unique_ptr<CStitchThread, Disposer>;
    // Workers that Dispose left to end on their own and that have not been deleted yet.
    static int LeftToEnd();

    // Asks the run to end without waiting for it (any thread): the worker drops a frame it waits
    // to hand back, leaves its loop as at WM_QUIT, sends STITCH_STOP and waits for the answer; the
    // end callback tells the answer. Its queue waits end from now on.
    bool RequestStop();
    // Any thread: every wait of the worker on the engine ends now (the answer to the stop, a free
    // Encode item, a Decode item, the Decode queue's flush); the run ends with kNoAnswer unless
    // the answer came.
    // STITCH_STOP is still sent when it was not, so that an engine that goes on ends its job.
    void GiveUp();

    // Reply and notice callback of the accessor (pipe reader thread): posts the STITCH_START and
    // STITCH_STOP answers and the STITCH_FRAME_NOTIFY notices of this worker's run (IsOfStitchRun
    // with the accessor's StitchJobId) to the worker (context) and keeps them (non-zero); 0 for
    // other kinds, without a context, and for another run's (an earlier run that a dialog gave up
    // on while the engine stood still), which is logged.
    static int StitchThreadReplyCallback(int replyMsg, void* object, void* context);
    // Notice callback of the accessor: as StitchThreadReplyCallback, but it takes every object, so
    // it frees what it does not keep (a notice of another run, the answer to another run's start).
    static int StitchThreadNotifyCallback(int replyMsg, void* object, void* context);

    CPipeAccessor& accessor() { return *m_pAccessor; }

protected:
    uint32_t threadProc(void* parameter) override;

private:
    // One STT_STARTED or STT_FRAME: draws the announced pair and hands it back. Sets done and
    // percent as the progress callback reports them.
    void handleFrame(const StitchNotify_t* notice, bool firstFrame, int* done, int* percent);
    // Takes an announced pair out of the Decode queue and draws it; false when there was none.
    static bool drawNextPair(bool firstFrame);
    // No write of the engine into the Decode queue is in progress.
    bool decodeQueueIdle();
    // Takes messages until the engine answered the stop, or a GiveUp.
    StitchStopAnswer drain();
    // Keeps the cause an engine's ok or result below 1 tells.
    void noteFailure(int32_t okOrResult);

    std::unique_ptr<CEncodeMBQ> m_pEncodeQue;
    std::unique_ptr<CDecodeMBQ> m_pDecodeQue;  // is a pair waiting? and flushed at the run's end
    std::unique_ptr<CPipeAccessor> m_pAccessor;
    std::atomic<bool> m_giveUp{false};
    // Ends the worker's queue waits (CQueueWaitStopScope): set by a stop, a give-up and a failure
    // notice, after which no Encode item is of use and the engine may stand still.
    std::atomic<bool> m_queueWaitsEnd{false};
    StitchFailureCause m_failureCause = StitchFailureCause::kNotTold;  // the worker's own
};
