/*
 * Runs the engine's command thread: a message loop that takes requests and its own step messages
 * one at a time. DispatchPipeCommand routes each request by identifier to a handler on this
 * thread, or hands a copy to a job worker. Answers leave through the reply sink. A playback step
 * that finds the Decode queue full does not block: it sets a waiting flag, and the loop retries it
 * between messages. After EXIT or WM_QUIT the open encode job is closed before the job workers are
 * destroyed.
 */
#include "engine/command/main_thread.h"

#include <cstring>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/ipc/pipe_media_bodies.h"
#include "engine/command/engine_messages.h"
#include "platform/base/event.h"
#include "platform/base/thread_message_queue.h"

// The encode thread posts its own constant, and the switch in threadProc knows it under this name;
// the two numbers must stay equal.
static_assert(CEncodeThread::kJobFailedMessage == ENG_ENCODE_FAILED);

namespace {

// Pause between two looks at a full Decode queue, as the queue's own waits pause.
constexpr uint32_t kRoomPauseMs = 33;

// Echoes the identifier and sequence number, which tie the answer to its request. The body starts
// zeroed, so a handler fills in only what differs from 0.
PipeMsg_t ReplyTemplate(const PipeMsg_t& request) {
    PipeMsg_t reply{};
    reply.id = request.id;
    reply.seq = request.seq;
    reply.status = 1;
    return reply;
}

}  // namespace

CMainThread::CMainThread(uint32_t processId, CPipeWriteThread* replySink)
    : CThreadBase("Decode"),
      m_pReplySink(replySink),
      m_processId(processId),
      m_p1stFrameQue(std::make_unique<CFirstFrameMBQ>(processId)),
      m_pDecodeQue(std::make_unique<CDecodeMBQ>(processId)),
      m_pEncodeQue(std::make_unique<CEncodeMBQ>(processId)),
      m_pPlayDecoder(std::make_unique<CFrameDecoderPlay>()),
      m_pReRecDecoder(std::make_unique<CFrameDecoder>()) {}

CMainThread::~CMainThread() {
    // The thread's handlers use both decoders, so it has to end before they are closed.
    Stop();
    m_pPlayDecoder->Close();
    m_pReRecDecoder->Close();
}

void CMainThread::SetPlayTickSource(CFrameDecoderPlay::TickSource tickSource) {
    m_pPlayDecoder->SetTickSource(std::move(tickSource));
}

void CMainThread::sendReply(const PipeMsg_t& reply) { m_pReplySink->SendRecord(reply); }

void CMainThread::postReply(const PipeMsg_t& reply) { m_pReplySink->PostRecord(reply); }

// The value occupies the first four bytes of the body; the sequence number stays 0 because no
// request asked for this.
void CMainThread::postNotice(int32_t id, int32_t value) {
    PipeMsg_t notice{};
    notice.id = id;
    notice.status = 1;
    std::memcpy(notice.body, &value, sizeof(value));
    postReply(notice);
}

uint32_t CMainThread::threadProc(void* parameter) {
    for (;;) {
        platform::ThreadMessage message;
        // Looks for room before every message as well as after a quiet pause. Otherwise a steady
        // flow of requests, under which the timeout does not run out, would keep the waiting step
        // from being retried.
        onRoomWaitTurn(false);
        if (m_bWaitingForRoom) {
            // While a step waits, the loop may sleep for one pause at most, since a freed queue
            // item sends no message here. Without a waiting step it can block in GetMsg.
            if (!platform::GetMessageTimeout(message, kRoomPauseMs)) {
                onRoomWaitTurn(true);
                continue;
            }
        } else {
            GetMsg(&message.message, &message.wParam, &message.lParam);
        }
        if (message.message == WM_QUIT) {
            // The loop is left without passing the common signal below, so a sender waiting on the
            // quit message is released here.
            platform::SignalMessageEvent(message.lParam);
            break;
        }
        bool go_on = true;
        switch (message.message) {
        case ENG_REQUEST: {
            // Owns the heap copy from the read loop and frees it at the end of this case, whatever
            // the handler did. Handlers must copy what they need later.
            const std::unique_ptr<PipeMsg_t> request(reinterpret_cast<PipeMsg_t*>(message.wParam));
            if (request && !DispatchPipeCommand(*request)) {
                // EXIT is answered with the request itself, so its body goes back as it came.
                request->status = 1;
                postReply(*request);
                // The loop is not left at once: the read loop still waits for this message's
                // event, which is signalled after the switch.
                go_on = false;
            }
            break;
        }
        case ENG_PLAY_NEXT:
            // Step 0 keeps the direction and rate already set.
            onPlayNext(0);
            break;
        case ENG_REREC_NEXT:
            onReRecNext();
            break;
        case ENG_STITCH_NEXT:
            onStchNext();
            break;
        case ENG_ENCODE_FAILED:
            onEncodeFailed(static_cast<uint32_t>(message.wParam));
            break;
        default:
            break;
        }
        // Comes after the handling, so a sender that waits goes on only when its request has been
        // dealt with.
        platform::SignalMessageEvent(message.lParam);
        if (!go_on) break;
    }
    // Both ways out of the loop, EXIT and WM_QUIT, pass through here.
    closeOpenEncodeJob();
    // The job workers answer through the reply sink, which outlives this thread, not them.
    m_pFileCombine.reset();
    m_pCreateVid.reset();
    return 0;
}

namespace {

// Gives the worker its own copy, because the caller's request is freed when its message is done.
// It is posted, not sent, so the command thread does not wait for the job. If the post is refused,
// the copy is freed here and the request is only logged.
void HandOn(CThreadBase& worker, const PipeMsg_t& request) {
    auto copy = std::make_unique<PipeMsg_t>(request);
    if (worker.PostMsg(ENG_REQUEST, reinterpret_cast<uintptr_t>(copy.get()))) {
        copy.release();  // the worker frees it
    } else {
        LogPrint(1, QIV_HERE, "%s refused 0x%X\n", worker.GetName(), static_cast<unsigned>(request.id));
    }
}

}  // namespace

void CMainThread::forwardToFileCombine(const PipeMsg_t& request) {
    // An abort that arrives first also creates the worker. Start and abort go through the same
    // queue, which keeps them in order.
    if (!m_pFileCombine) {
        m_pFileCombine = std::make_unique<CFileCombineThread>(m_pReplySink);
        m_pFileCombine->Start(nullptr);
    }
    HandOn(*m_pFileCombine, request);
}

void CMainThread::forwardToCreateVid(const PipeMsg_t& request) {
    if (!m_pCreateVid) m_pCreateVid = std::make_unique<CCreateVidThread>(m_pReplySink);
    HandOn(*m_pCreateVid, request);
}

// Where a case calls sendReply, the thread waits until the answer is written; postReply returns at
// once. Handlers with neither call beside them are responsible for their own answers.
bool CMainThread::DispatchPipeCommand(const PipeMsg_t& request) {
    PipeMsg_t reply = ReplyTemplate(request);
    switch (request.id) {
    case EXIT:
        return false;
    case GET_FM_NAME:
        sendReply(reply);
        break;
    case SET_SOURCE_FILE:
        onSetSourceFile(request, &reply);
        sendReply(reply);
        break;
    case SEEK_FRAME:
        onSeekFrame(request, &reply);
        postReply(reply);
        break;
    case GET_1ST_FRAME:
        onGet1stFrame(request, &reply);
        sendReply(reply);
        break;
    case CLOSE_FILE:
        onCloseFile(&reply);
        sendReply(reply);
        break;
    case GET_CURRENT_FRAME:
        onGetCurrentFrame(&reply);
        postReply(reply);
        break;
    case SET_PLAY_RANGE:
        onSetPlayRange(request, &reply);
        sendReply(reply);
        break;
    case PLAY_START: {
        const PlayStart_t* start = PipeBody<PlayStart_t>(&request);
        onPlayStart(start->mode, start->noSkip, &reply);
        break;
    }
    case PLAY_NEXT_FRAME: {
        int32_t step = 0;
        // Copied out bytewise, so the body needs no particular alignment.
        std::memcpy(&step, request.body, sizeof(step));
        // Set before the step, so a step request also takes playback out of the paused or idle
        // state.
        m_playState = kPlaying;
        onPlayNext(step);
        break;
    }
    case PLAY_PAUSE:
        onPlayPause(request);
        break;
    case PLAY_STOP:
        onPlayStop(&reply);
        sendReply(reply);
        break;
    case FCMB_START:
    case FCMB_ABORT:
        forwardToFileCombine(request);
        break;
    case CREATE_VIDEO_START:
    case CREATE_VIDEO_ABORT:
        forwardToCreateVid(request);
        break;
    case REREC_START:
        onStartReRecording(*PipeBody<ReRecJob_t>(&request), &reply);
        break;
    case REREC_SET_FRAME:
        onReRecSetFrame();
        break;
    case REREC_STOP:
        onReRecStop();
        break;
    case STITCH_SET_START_OFFSET:
        onStchSetStartOffset(*PipeBody<StitchOffsets_t>(&request), &reply);
        break;
    case STITCH_SET_INPUT_FILES:
        onStchSetInputFiles(*PipeBody<StitchInputs_t>(&request), &reply);
        break;
    case STITCH_START:
        onStchStart(*PipeBody<StitchJob_t>(&request), &reply);
        break;
    case STITCH_SEEK_FRAME:
        onStchSeekFrame(*PipeBody<SeekPos_t>(&request), &reply);
        break;
    case STITCH_SET_FRAME:
        onStchSetFrame();
        break;
    case STITCH_STOP:
        onStchStop(*PipeBody<StitchStop_t>(&request), &reply);
        break;
    case STITCH_AUDIO_SYNC:
        onStchAudioSync(&reply);
        break;
    case STITCH_CLEAN:
        onStchClean(&reply);
        break;
    default:
        // Every other identifier (the other workers' and unknown ones) is ignored.
        break;
    }
    return true;
}

void CMainThread::beginRoomWait() {
    // A repeated call during a wait keeps the pause count running.
    if (m_bWaitingForRoom) return;
    LogPrint(2, QIV_HERE, "queue full\n");
    m_bWaitingForRoom = true;
    m_roomPauses = 0;
}

void CMainThread::endRoomWait() {
    m_bWaitingForRoom = false;
    m_roomPauses = 0;
}

// Called at every turn of the message loop while a step waits for a free Decode item: before the
// loop waits for the next message, and after a pause in which none came.
void CMainThread::onRoomWaitTurn(bool timedOut) {
    if (!m_bWaitingForRoom) return;
    // Only pauses without a message are counted, and each tenth is logged, the first after about
    // 330 ms.
    if (timedOut && ++m_roomPauses % 10 == 0)
        LogPrint(2, nullptr, 0, "[Decode:%X]Wait %ums(%u)\n", m_processId, kRoomPauseMs, m_roomPauses);
    if (m_playState != kPlaying || !m_pDecodeQue->isFull()) {
        // Room, or a pause, stop or close that the waiting step has to see (a pause is answered
        // by the next step).
        endRoomWait();
        // The wait was ended just before, so this step can begin a new one if it finds the queue
        // full again.
        onPlayNext(0);
    }
}

void CMainThread::answerPendingPause() {
    // 0 means that no pause is due, so callers may call this freely. The number is cleared below,
    // so each pause is answered once.
    if (m_pauseSeq == 0) return;
    PipeMsg_t reply{};
    reply.id = PLAY_PAUSE;
    reply.seq = m_pauseSeq;
    reply.status = 1;
    m_pauseSeq = 0;
    postReply(reply);
}
