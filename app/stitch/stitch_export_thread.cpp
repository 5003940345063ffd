#include "app/stitch/stitch_export_thread.h"

#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "app/render/hdr_que.h"
#include "app/render/render_messages.h"
#include "app/render/render_thread.h"
#include "app/pipe/reply_decoder.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/base/text_util.h"
#include "common/ipc/map_buf_que_impl.h"
#include "common/ipc/queue_wait_end.h"
#include "platform/base/clock.h"
#include "platform/base/event.h"
#include "platform/base/pending_file.h"

namespace {

constexpr uint32_t kPollMs = 33;
// How long the end of a run waits for a write of the engine into the Decode queue to end before it
// flushes the queue (about a second).
constexpr int kFlushWaitPolls = 30;

std::atomic<int> g_leftToEnd{0};

// Pauses of kPollMs until `ready` holds, at most `polls` of them; false at the limit, once
// `stopWaiting` holds and once the engine is known to be lost.
template <typename Ready, typename StopWaiting>
bool PollUntil(Ready ready, StopWaiting stopWaiting, int polls) {
    for (int poll = 0;; ++poll) {
        if (ready()) return true;
        if (poll >= polls || stopWaiting() || FrameQueuePeerLost()) return false;
        platform::SleepMs(kPollMs);
    }
}

// Every reply object this worker receives is a heap copy of its record's body: a ResultTriple_t
// for the answers to the start and the stop, a StitchNotify_t for a frame notice.
template <typename Body>
Body ReadBody(const void* object) {
    Body body{};
    std::memcpy(&body, object, sizeof body);
    return body;
}

// The notice an STT_STARTED or STT_FRAME carries, as the worker handles it: the start's answer is
// its run's first notice.
StitchNotify_t NoticeOf(uint32_t message, uintptr_t object) {
    const void* body = reinterpret_cast<const void*>(object);
    if (message != STT_STARTED) return ReadBody<StitchNotify_t>(body);
    const ResultTriple_t answer = ReadBody<ResultTriple_t>(body);
    return StitchNotify_t{answer.result, answer.value, 0, answer.jobId};
}

// The run a stitch answer or notice names, and its ok or result.
struct NamedRun {
    int32_t run;
    int32_t okOrResult;
};
std::optional<NamedRun> NamedRunOf(int replyMsg, const void* object) {
    if (object == nullptr) return std::nullopt;
    switch (replyMsg) {
    case CPipeAccessor::RM_STITCH_START:
    case CPipeAccessor::RM_STITCH_STOP: {
        const ResultTriple_t answer = ReadBody<ResultTriple_t>(object);
        return NamedRun{answer.jobId, answer.result};
    }
    case CPipeAccessor::RM_STITCH_FRAME_NOTIFY: {
        const StitchNotify_t notice = ReadBody<StitchNotify_t>(object);
        return NamedRun{notice.jobId, notice.ok};
    }
    default: return std::nullopt;
    }
}

}  // namespace

bool IsOfStitchRun(int replyMsg, const void* object, int32_t run) {
    const std::optional<NamedRun> named = NamedRunOf(replyMsg, object);
    if (!named) return false;
    if (named->run != kStitchJobNone) return named->run == run;
    switch (replyMsg) {
    case CPipeAccessor::RM_STITCH_FRAME_NOTIFY: return named->okOrResult <= 0;
    case CPipeAccessor::RM_STITCH_STOP: return true;
    default: return false;  // the engine names every run it answers the start of
    }
}

int DiscardStitchPartFiles(const std::string& outputPath) {
    int removed = 0;
    const auto remove = [&removed](const std::string& path) {
        if (::unlink(path.c_str()) == 0) ++removed;
        else LogPrint(1, QIV_HERE, "cannot delete %s\n", path.c_str());
    };
    for (const std::string& part : platform::PendingFilesFor(outputPath)) {
        // The engine rewrites a finished part file whole to put the spherical box in, through a
        // part file of its own whose commit would bring the part back: that one goes first.
        for (const std::string& rewrite : platform::PendingFilesFor(part)) remove(rewrite);
        remove(part);
    }
    if (removed > 0) LogPrint(1, QIV_HERE, "the unfinished %s is not kept\n", outputPath.c_str());
    return removed;
}

CStitchThread::CStitchThread(uint32_t ownerId)
    : CThreadBase("Stitch"),
      m_pEncodeQue(std::make_unique<CEncodeMBQ>(ownerId)),
      m_pDecodeQue(std::make_unique<CDecodeMBQ>(ownerId)),
      m_pAccessor(std::make_unique<CPipeAccessor>("Stitch", &CStitchThread::StitchThreadReplyCallback, this)) {
    m_pAccessor->SetNotifyCallback(&CStitchThread::StitchThreadNotifyCallback, this);
    m_pAccessor->Subscribe(CPipeAccessor::RM_STITCH_FRAME_NOTIFY);
    // The engine's answer to STITCH_START is not matched to the request: it comes as a notice.
    m_pAccessor->Subscribe(CPipeAccessor::RM_STITCH_START);
}

CStitchThread::~CStitchThread() {
    // Whatever the worker still waits for on the engine, it ends now.
    GiveUp();
    Stop();
    // A worker that outlived its stop still uses the accessor and the queues: they go only after
    // it (the base destructor would wait for it all the same). Dispose keeps this wait off the
    // window thread.
    while (!WaitForEnd(kStopWaitSliceMs)) LogPrint(1, QIV_HERE, "the worker still runs\n");
    // A late answer to the stop (an engine that resumes) reaches nobody, and nothing waits for it.
    m_pAccessor->Withdraw();
    m_pAccessor.reset();
    m_pDecodeQue.reset();
    m_pEncodeQue.reset();
}

void CStitchThread::Dispose(CStitchThread* thread) {
    if (thread == nullptr) return;
    thread->GiveUp();
    if (thread->WaitForEnd(kDisposeWaitMs)) {
        delete thread;
        return;
    }
    LogPrint(1, QIV_HERE, "the worker still runs; it goes once it ended\n");
    g_leftToEnd.fetch_add(1);
    try {
        std::thread([thread] {
            delete thread;
            g_leftToEnd.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to wait for it: the worker and what it uses are left to the process's end.
        LogPrint(1, QIV_HERE, "no thread to delete the worker\n");
    }
}

int CStitchThread::LeftToEnd() { return g_leftToEnd.load(); }

bool CStitchThread::RequestStop() {
    m_queueWaitsEnd.store(true);
    return PostMsg(WM_QUIT, 0);
}

void CStitchThread::GiveUp() {
    m_giveUp.store(true);
    m_queueWaitsEnd.store(true);
    PostMsg(STT_GIVE_UP, 0);
}

int CStitchThread::StitchThreadReplyCallback(int replyMsg, void* object, void* context) {
    if (context == nullptr) return 0;
    auto* thread = static_cast<CStitchThread*>(context);
    uint32_t message = 0;
    switch (replyMsg) {
    case CPipeAccessor::RM_STITCH_START: message = STT_STARTED; break;
    case CPipeAccessor::RM_STITCH_FRAME_NOTIFY: message = STT_FRAME; break;
    case CPipeAccessor::RM_STITCH_STOP: message = STT_STOPPED; break;
    default: return 0;
    }
    // The engine still answers and tells of a run that a dialog gave up on while the engine stood
    // still; the start's answer reaches every worker. Another run's start is not this run's start,
    // its pair not this run's to draw, nor its end this run's end.
    const int32_t run = thread->m_pAccessor->StitchJobId();
    if (!IsOfStitchRun(replyMsg, object, run)) {
        const std::optional<NamedRun> named = NamedRunOf(replyMsg, object);
        const char* what = message == STT_STARTED ? "the start's answer"
                           : message == STT_FRAME ? "a notice"
                                                  : "the stop's answer";
        LogPrint(1, QIV_HERE, "%s of another run ignored (run %d; this run is %d)\n", what,
                 named ? named->run : kStitchJobNone, run);
        return 0;
    }
    // The engine ended the job (it failed, or the engine is gone): it takes no further Encode
    // item, so the worker's waits on the queues end now rather than at their limits.
    if (message != STT_STOPPED && NamedRunOf(replyMsg, object)->okOrResult <= 0) thread->m_queueWaitsEnd.store(true);
    // A worker that no longer runs frees nothing itself: the object must not be lost.
    if (!thread->PostMsg(message, reinterpret_cast<uintptr_t>(object))) FreeReplyObject(object);
    return 1;
}

int CStitchThread::StitchThreadNotifyCallback(int replyMsg, void* object, void* context) {
    FreeUnkeptNotice(StitchThreadReplyCallback(replyMsg, object, context), replyMsg, object);
    return 1;
}

bool CStitchThread::drawNextPair(bool firstFrame) {
    if (CRenderThread::_enqueFrame(firstFrame ? 1 : 0, nullptr, nullptr, nullptr) < 0) return false;
    if (CRenderThread* thread = GetRenderThread()) thread->GetHdrQue()->Deque(nullptr);
    CRenderThread::Send(RTM_RENDER_NEXT_FRAME, nullptr);
    return true;
}

void CStitchThread::handleFrame(const StitchNotify_t* notice, bool firstFrame, int* done, int* percent) {
    *done = 1;
    *percent = -1;
    if (notice->ok <= 0) {
        noteFailure(notice->ok);
        return;
    }
    // The engine's last notice comes without a pair when the inputs ended before the counted
    // range did: the file is complete, nothing is left to draw.
    if (notice->done != 0 && !firstFrame && m_pDecodeQue->isEmpty()) {
        *percent = 100;
        return;
    }
    if (!drawNextPair(firstFrame)) return;
    if (!m_pEncodeQue->WaitEnqueReady(kEncodeWaitPolls)) {
        LogPrint(1, QIV_HERE, "no free Encode item\n");
        return;
    }
    uint8_t* item = m_pEncodeQue->BeginEnque();
    if (item == nullptr) {
        LogPrint(1, "CStitchThread::threadProc", __LINE__, "Enque failed\n");
        m_pEncodeQue->EndEnque(false);
        return;
    }
    CRenderThread::Render(item);
    m_pEncodeQue->EndEnque(true);
    m_pAccessor->StitchSetFrame();
    *percent = notice->percent;
    *done = notice->done != 0 ? 1 : 0;
}

void CStitchThread::noteFailure(int32_t okOrResult) {
    if (okOrResult == kStitchDiskFull) m_failureCause = StitchFailureCause::kDiskFull;
}

bool CStitchThread::decodeQueueIdle() {
    CMapBufQueImpl* queue = m_pDecodeQue->impl();
    return queue == nullptr || queue->getQueInfo().enqIdx == -1;
}

StitchStopAnswer CStitchThread::drain() {
    for (;;) {
        if (m_giveUp.load()) return StitchStopAnswer::kNoAnswer;
        uint32_t message = 0;
        uintptr_t wParam = 0;
        uintptr_t lParam = 0;
        if (!GetMsg(&message, &wParam, &lParam)) return StitchStopAnswer::kNoAnswer;
        std::optional<StitchStopAnswer> answer;
        if (message == STT_STOPPED) {
            int32_t result = 0;
            if (wParam != 0) std::memcpy(&result, reinterpret_cast<const void*>(wParam), sizeof result);
            answer = result > 0 ? StitchStopAnswer::kWritten : StitchStopAnswer::kNotWritten;
            noteFailure(result);
        } else if (message == STT_GIVE_UP) {
            answer = StitchStopAnswer::kNoAnswer;
        }
        // Frames announced meanwhile are drawn, so the Decode queue does not hold the engine up,
        // but not encoded.
        if (message == STT_FRAME && wParam != 0) {
            const int32_t ok = NoticeOf(message, wParam).ok;
            if (ok > 0) drawNextPair(false);
            else noteFailure(ok);
        }
        if (message == STT_STARTED || message == STT_FRAME || message == STT_STOPPED)
            FreeReplyObject(reinterpret_cast<void*>(wParam));
        platform::SignalMessageEvent(lParam);
        // A WM_QUIT met here does not end the wait: the file is complete only once the engine
        // answered the stop. An engine that does not answer is given up on by the owner.
        if (answer) return *answer;
    }
}

uint32_t CStitchThread::threadProc(void* parameter) {
    std::unique_ptr<StitchRunParam_t> run(static_cast<StitchRunParam_t*>(parameter));
    if (!run) return 0;
    // From a stop, a give-up or the engine's failed end on, no queue wait of this thread waits for
    // the engine: one that stands still (stopped, hung) would hold it for ever in a slot wait.
    const CQueueWaitStopScope queueWaits(m_queueWaitsEnd);
    const bool startSent = m_pAccessor->StitchStart(run->job);
    if (!startSent && run->callback) run->callback(1, -1, run->context);

    bool completed = false;  // every pair was handed back: the engine's end of the job keeps them
    bool loop = startSent;
    while (loop && !m_giveUp.load()) {
        uint32_t message = 0;
        uintptr_t wParam = 0;
        uintptr_t lParam = 0;
        if (!GetMsg(&message, &wParam, &lParam)) break;
        if (message == WM_QUIT || message == STT_GIVE_UP) {
            platform::SignalMessageEvent(lParam);
            break;
        }
        if ((message == STT_STARTED || message == STT_FRAME) && wParam != 0) {
            const StitchNotify_t notice = NoticeOf(message, wParam);
            int done = 1;
            int percent = -1;
            handleFrame(&notice, message == STT_STARTED, &done, &percent);
            FreeReplyObject(reinterpret_cast<void*>(wParam));
            if (run->callback) run->callback(done, percent, run->context);
            if (done != 0) {
                loop = false;
                completed = percent != -1;
            }
        } else if (message == STT_STOPPED) {
            FreeReplyObject(reinterpret_cast<void*>(wParam));
        }
        platform::SignalMessageEvent(lParam);
    }

    // Flushed here, not by the render thread: the flush waits for the engine to leave the queue,
    // and an engine that stands still (stopped while it writes) must hold neither the render
    // thread nor this worker past its stop or give-up, which end the flush under the scope above.
    // A write under way is given a moment to end first, so that a stop leaves no pair behind.
    if (PollUntil([this] { return decodeQueueIdle(); }, [this] { return m_giveUp.load(); }, kFlushWaitPolls))
        m_pDecodeQue->Flush();
    else
        LogPrint(1, QIV_HERE, "the Decode queue is left as it is: the engine is still writing into it\n");
    if (!completed) DiscardStitchPartFiles(WideFieldToUtf8(run->job.outputPath, kPipePathChars));
    StitchStopAnswer answer = StitchStopAnswer::kNoAnswer;
    if (m_pAccessor->StitchStop()) answer = drain();
    if (run->ended) run->ended(answer, m_failureCause, run->context);
    return 0;
}
