#include "app/playback/re_rec_frm_hdr_thread.h"

#include <cstdlib>
#include <cstring>

#include "app/render/hdr_que.h"
#include "app/render/render_messages.h"
#include "app/render/render_thread.h"
#include "app/pipe/reply_decoder.h"
#include "common/base/debug_log.h"
#include "common/ipc/frm_hdr.h"
#include "common/ipc/queue_wait_end.h"
#include "platform/base/event.h"
#include "platform/base/process.h"

CReRecFrmHdrThread::CReRecFrmHdrThread(COpeRec* operations, ReRecFrmHdrThrd_t* parameter)
    : CThreadBase("ReRecFrmHdr"),
      m_pOperations(operations),
      m_pAccessor(std::make_unique<CPipeAccessor>("ReRecFrmHdr", &CReRecFrmHdrThread::ReRecFrmHdrCallback, this)),
      m_pEncodeQue(std::make_unique<CEncodeMBQ>(static_cast<uint32_t>(platform::CurrentProcessId()))),
      m_pDecodeQue(std::make_unique<CDecodeMBQ>(static_cast<uint32_t>(platform::CurrentProcessId()))),
      m_pSequences(std::make_unique<CSeqRecManager>()) {
    m_pAccessor->SetNotifyCallback(&CReRecFrmHdrThread::ReRecFrmHdrNotifyCallback, this);
    m_pAccessor->Subscribe(CPipeAccessor::RM_REREC_FRAME_NOTIFY);
    m_pAccessor->Subscribe(CPipeAccessor::RM_REREC_SET_FRAME);
    if (!Start(parameter)) delete parameter;
}

CReRecFrmHdrThread::~CReRecFrmHdrThread() {
    m_pAccessor->Unsubscribe(CPipeAccessor::RM_REREC_FRAME_NOTIFY);
    m_pAccessor->Unsubscribe(CPipeAccessor::RM_REREC_SET_FRAME);
    // The thread goes before what it uses.
    Stop();
    m_pSequences.reset();
    m_pDecodeQue.reset();
    m_pEncodeQue.reset();
    m_pAccessor.reset();
}

bool CReRecFrmHdrThread::Stop() {
    // The start stops first too, before there is any thread to mark.
    if (GetThreadId() != 0) m_stopping.store(true);
    return CThreadBase::Stop();
}

bool CReRecFrmHdrThread::StartReRecording(const ReRecJob_t& job) {
    m_nRestart.store(1);
    m_startAnswered.store(false);
    return m_pAccessor->ReRecStart(job);
}

bool CReRecFrmHdrThread::PostToWindow(platform::ui::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return window != 0 && platform::ui::PostMessage(window, message, wParam, lParam);
}

int CReRecFrmHdrThread::ReRecFrmHdrCallback(int replyMsg, void* object, void* context) {
    if (context == nullptr) return 0;
    auto* thread = static_cast<CReRecFrmHdrThread*>(context);
    uint32_t message = 0;
    switch (replyMsg) {
    case CPipeAccessor::RM_REREC_START: {
        // The engine announces the frame at the range start only by answering REREC_START (its
        // step notices begin with the second frame); that frame must come back like the others
        // or the engine never closes the file. A refused start (no source, no output file) is
        // passed on as a failed step, which ends the run in the dialog.
        auto* first = static_cast<ReRecNotify_t*>(std::calloc(1, sizeof(ReRecNotify_t)));
        if (first == nullptr) return 0;
        const int64_t result = ReplyObjectValue(object);
        first->ok = result > 0 ? 1 : result == kReRecDiskFull ? kReRecDiskFull : 0;
        thread->m_startAnswered.store(true);
        if (!thread->PostMsg(RRT_FRAME_NOTIFY, reinterpret_cast<uintptr_t>(first))) FreeReplyObject(first);
        return 0;
    }
    case CPipeAccessor::RM_REREC_FRAME_NOTIFY:
        // The engine's records come in order: a notice before this run's start was answered is
        // of an earlier run (one a dialog gave up on while the engine stood still), whose end
        // must not end this one.
        if (!thread->m_startAnswered.load()) {
            LogPrint(1, "CReRecFrmHdrThread::ReRecFrmHdrCallback", __LINE__, "a notice of an earlier run ignored\n");
            return 0;
        }
        message = RRT_FRAME_NOTIFY;
        break;
    case CPipeAccessor::RM_REREC_SET_FRAME:
        if (object == nullptr) return 1;
        message = RRT_SET_FRAME_REPLY;
        break;
    default: return 0;
    }
    // A worker that no longer takes messages would lose the object.
    if (!thread->PostMsg(message, reinterpret_cast<uintptr_t>(object))) FreeReplyObject(object);
    return 1;
}

int CReRecFrmHdrThread::ReRecFrmHdrNotifyCallback(int replyMsg, void* object, void* context) {
    FreeUnkeptNotice(ReRecFrmHdrCallback(replyMsg, object, context), replyMsg, object);
    return 1;
}

void CReRecFrmHdrThread::applyOperation(const COpeRec::Param_t& op) {
    CRenderThread* renderThread = GetRenderThread();
    if (op.imgType == 0) {
        if (renderThread) renderThread->PostMsg(RTM_SET_SG_EXP_MODE, static_cast<uintptr_t>(op.mode));
    } else if (op.imgType == 1 || op.imgType == 2) {
        if (renderThread) renderThread->PostMsg(RTM_SET_VR_EXP_MODE, static_cast<uintptr_t>(op.mode));
    }
    CRenderThread::SetViewAngle(op.x, op.y);
    CRenderThread::SetZoom(op.scale);
}

void CReRecFrmHdrThread::replayOperations(int64_t t, RunState& run) {
    const bool haveList = m_pOperations != nullptr && run.opsLeft;
    if (m_nRestart.exchange(0) != 0) {
        run.opIndex = 0;
        run.current = COpeRec::Param_t{};
        if (haveList && m_pOperations->GetSize() > 0) {
            run.current = m_pOperations->GetAt(0);
            applyOperation(run.current);
        }
    }
    if (!haveList) return;
    // One operation per frame: later ones whose time has come wait for the following frames.
    if (run.current.time >= 0 && run.current.time <= t) {
        applyOperation(run.current);
        ++run.opIndex;
        if (run.opIndex < m_pOperations->GetSize()) {
            run.current = m_pOperations->GetAt(run.opIndex);
        } else {
            run.opsLeft = false;
            run.current = COpeRec::Param_t{};
        }
    }
}

void CReRecFrmHdrThread::reportSkipped(const ReRecFrmHdrThrd_t& param) {
    auto* record = static_cast<ReRecFrameErr_t*>(std::calloc(1, sizeof(ReRecFrameErr_t)));
    if (record == nullptr) return;
    if (!PostToWindow(param.dialog ? param.dialog->Get() : 0, WM_REREC_SET_FRAME_ERR, reinterpret_cast<uintptr_t>(record), 0))
        FreeReplyObject(record);
}

bool CReRecFrmHdrThread::waitForEncodeItem() {
    while (!m_pEncodeQue->WaitEnqueReady(kEncodeWaitPolls)) {
        if (FrameQueueWaitsEnd()) return false;
        LogPrint(1, "CReRecFrmHdrThread::threadProc", __LINE__, "no free Encode item yet\n");
    }
    return true;
}

void CReRecFrmHdrThread::handleFrame(const ReRecFrmHdrThrd_t& param, const ReRecNotify_t* notice, RunState& run) {
    // Once nobody takes frames any more (the thread stops, or the engine is gone) none is
    // rendered, which would only hold the thread's end; the run's end is still passed on.
    const bool nobodyTakes = m_stopping.load() || FrameQueuePeerLost();
    const platform::ui::WindowHandle dialog = param.dialog ? param.dialog->Get() : 0;
    FrmHdr_t header{};
    header.kind = -1;
    header.frameIndex = -1;
    // Without a frame the textures already in the renderer are drawn again.
    if (!nobodyTakes && CRenderThread::_enqueFrame(run.firstFrame ? 1 : 0, nullptr, &param.info.pose, &header) >= 0) {
        if (CRenderThread* thread = GetRenderThread()) thread->GetHdrQue()->Deque(nullptr);
        CRenderThread::Send(RTM_RENDER_NEXT_FRAME, nullptr);
    }
    run.firstFrame = false;

    if (notice == nullptr) {
        LogPrint(1, "CReRecFrmHdrThread::threadProc", __LINE__, "param is NULL\n");
        reportSkipped(param);
        return;
    }
    if (notice->ok <= 0) {
        const intptr_t failure = notice->ok == kReRecDiskFull ? kReRecProgressDiskFull : 2;
        PostToWindow(dialog, WM_REREC_PROGRESS, static_cast<uintptr_t>(notice->percent), failure);
        reportSkipped(param);
        return;
    }
    if (notice->done != 0) {
        const intptr_t end = notice->ok == kReRecStopped ? kReRecProgressStopped : 1;
        PostToWindow(dialog, WM_REREC_PROGRESS, static_cast<uintptr_t>(notice->percent), end);
        reportSkipped(param);
        return;
    }
    if (nobodyTakes) {
        reportSkipped(param);
        return;
    }
    if (!waitForEncodeItem()) {
        LogPrint(1, "CReRecFrmHdrThread::threadProc", __LINE__, "failed to enque\n");
        reportSkipped(param);
        return;
    }
    uint8_t* item = m_pEncodeQue->BeginEnque();
    if (item == nullptr) {
        m_pEncodeQue->EndEnque(false);
        reportSkipped(param);
        return;
    }
    const int64_t t = header.time;
    m_pSequences->ApplyView(t);
    replayOperations(t, run);
    CRenderThread::Render(item);
    m_pEncodeQue->EndEnque(true);

    if (!m_pAccessor->ReRecSetFrame()) {
        reportSkipped(param);
        return;
    }
    const auto percent = static_cast<uint8_t>(notice->percent);
    if (percent != run.lastPercent) {
        run.lastPercent = percent;
        PostToWindow(dialog, WM_REREC_PROGRESS, static_cast<uintptr_t>(notice->percent), 0);
    }
}

uint32_t CReRecFrmHdrThread::threadProc(void* parameter) {
    std::unique_ptr<ReRecFrmHdrThrd_t> param(static_cast<ReRecFrmHdrThrd_t*>(parameter));
    if (!param) return 0;
    const CQueueWaitStopScope stopping(m_stopping);
    m_pSequences->Reload();
    RunState run;
    for (;;) {
        uint32_t message = 0;
        uintptr_t wParam = 0;
        uintptr_t lParam = 0;
        if (!GetMsg(&message, &wParam, &lParam) || message == WM_QUIT) break;
        switch (message) {
        case RRT_FRAME_NOTIFY: {
            void* object = reinterpret_cast<void*>(wParam);
            ReRecNotify_t notice{};
            if (object) std::memcpy(&notice, object, sizeof notice);
            FreeReplyObject(object);
            handleFrame(*param, object ? &notice : nullptr, run);
            break;
        }
        case RRT_SET_FRAME_REPLY:
            if (!PostToWindow(param->dialog ? param->dialog->Get() : 0, WM_REREC_SET_FRAME_ERR, wParam, 0))
                FreeReplyObject(reinterpret_cast<void*>(wParam));
            break;
        case RRT_STOP:
            // Flushed here rather than by the render thread, which must never stand still with
            // an engine that does (the flush waits for the engine's write in progress).
            m_pDecodeQue->Flush();
            m_pAccessor->ReRecStop();
            break;
        default:
            break;
        }
        platform::SignalMessageEvent(lParam);
    }
    return 0;
}
