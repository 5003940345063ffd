#include "app/stitch/stitch_export_thread.h"

#include <cstring>

#include "app/render/hdr_que.h"
#include "app/render/render_messages.h"
#include "app/render/render_thread.h"
#include "app/pipe/reply_decoder.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/base/event.h"

namespace {

// Every reply object this worker receives is a heap copy of 12 bytes at least.
StitchNotify_t ReadNotice(uintptr_t object) {
    StitchNotify_t notice{};
    std::memcpy(&notice, reinterpret_cast<const void*>(object), sizeof notice);
    return notice;
}

}  // namespace

CStitchThread::CStitchThread(uint32_t ownerId)
    : CThreadBase("Stitch"),
      m_pEncodeQue(std::make_unique<CEncodeMBQ>(ownerId)),
      m_pDecodeQue(std::make_unique<CDecodeMBQ>(ownerId)),
      m_pAccessor(std::make_unique<CPipeAccessor>("Stitch", &CStitchThread::StitchThreadReplyCallback, this)) {
    m_pAccessor->SetNotifyCallback(&CStitchThread::StitchThreadReplyCallback, this);
    m_pAccessor->Subscribe(CPipeAccessor::RM_STITCH_FRAME_NOTIFY);
    // The engine's answer to STITCH_START is not matched to the request: it comes as a notice.
    m_pAccessor->Subscribe(CPipeAccessor::RM_STITCH_START);
}

CStitchThread::~CStitchThread() {
    Stop();
    m_pAccessor->Unsubscribe(CPipeAccessor::RM_STITCH_FRAME_NOTIFY);
    m_pAccessor->Unsubscribe(CPipeAccessor::RM_STITCH_START);
    m_pAccessor.reset();
    m_pDecodeQue.reset();
    m_pEncodeQue.reset();
}

int CStitchThread::StitchThreadReplyCallback(int replyMsg, void* object, void* context) {
    if (context == nullptr) return 0;
    uint32_t message = 0;
    switch (replyMsg) {
    case CPipeAccessor::RM_STITCH_START: message = STT_STARTED; break;
    case CPipeAccessor::RM_STITCH_FRAME_NOTIFY: message = STT_FRAME; break;
    case CPipeAccessor::RM_STITCH_STOP: message = STT_STOPPED; break;
    default: return 0;
    }
    auto* thread = static_cast<CStitchThread*>(context);
    // A worker that no longer runs frees nothing itself: the object must not be lost.
    if (!thread->PostMsg(message, reinterpret_cast<uintptr_t>(object))) FreeReplyObject(object);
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
    if (notice->ok == 0) return;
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

void CStitchThread::drain() {
    for (;;) {
        uint32_t message = 0;
        uintptr_t wParam = 0;
        uintptr_t lParam = 0;
        if (!GetMsg(&message, &wParam, &lParam)) return;
        const bool stopped = message == STT_STOPPED;
        // Frames announced meanwhile are drawn, so the Decode queue does not hold the engine up,
        // but not encoded.
        if (message == STT_FRAME && wParam != 0 && ReadNotice(wParam).ok != 0) drawNextPair(false);
        if (message == STT_STARTED || message == STT_FRAME || message == STT_STOPPED)
            FreeReplyObject(reinterpret_cast<void*>(wParam));
        platform::SignalMessageEvent(lParam);
        // A WM_QUIT met here does not end the wait: the file is complete only once the engine
        // answered the stop (a dead engine is bounded by the stopping side's time limit).
        if (stopped) return;
    }
}

uint32_t CStitchThread::threadProc(void* parameter) {
    std::unique_ptr<StitchRunParam_t> run(static_cast<StitchRunParam_t*>(parameter));
    if (!run) return 0;
    const bool startSent = m_pAccessor->StitchStart(run->job);
    if (!startSent && run->callback) run->callback(1, -1, run->context);

    bool loop = startSent;
    while (loop) {
        uint32_t message = 0;
        uintptr_t wParam = 0;
        uintptr_t lParam = 0;
        if (!GetMsg(&message, &wParam, &lParam)) break;
        if (message == WM_QUIT) break;
        if ((message == STT_STARTED || message == STT_FRAME) && wParam != 0) {
            const StitchNotify_t notice = ReadNotice(wParam);
            int done = 1;
            int percent = -1;
            handleFrame(&notice, message == STT_STARTED, &done, &percent);
            FreeReplyObject(reinterpret_cast<void*>(wParam));
            if (run->callback) run->callback(done, percent, run->context);
            if (done != 0) loop = false;
        } else if (message == STT_STOPPED) {
            FreeReplyObject(reinterpret_cast<void*>(wParam));
        }
        platform::SignalMessageEvent(lParam);
    }

    CRenderThread::Send(RTM_FLUSH_DECODE_QUEUE, nullptr);
    if (m_pAccessor->StitchStop()) drain();
    return 0;
}
