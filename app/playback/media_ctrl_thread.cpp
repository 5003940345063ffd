/*
 * Runs one open file from a message loop that sits between the viewer, the engine's frame notices
 * and the presentation thread. Commands adjust the sound and are then forwarded to the
 * presentation thread, while each frame notice comes back as MC_FRAME_NOTIFY and ends in
 * frameNotify, which queues, drops or reports the frame. The sound flags and the player are
 * touched by this loop alone, apart from the testing getter. Media information, path and player
 * are locals of threadProc, so whatever points to them must end before it returns.
 */
#include "app/playback/media_ctrl_thread.h"

#include <cstring>
#include <string>

#include "app/playback/frame_notice_gate.h"
#include "app/playback/paused_flag.h"
#include "app/playback/render_calls.h"
#include "app/render/hdr_que.h"
#include "app/render/render_messages.h"
#include "app/render/render_thread.h"
#include "app/pipe/pipe_accessor.h"
#include "app/pipe/reply_decoder.h"
#include "common/base/debug_log.h"
#include "common/media/image_info.h"
#include "platform/base/win_defs.h"

namespace {

// Kind and index are set to -1 because an all-zero header could pass for a real frame 0.
FrmHdr_t UnsetHeader() {
    FrmHdr_t header{};
    header.kind = -1;
    header.frameIndex = -1;
    return header;
}

}  // namespace

CMediaCtrlThread::CMediaCtrlThread(COpeRec* ope, MediaCtrlCallback callback, void* context)
    : CThreadBase("MediaCtrlThread"),
      m_callback(callback),
      m_context(context),
      m_presentThread(ope),
      m_frameHeader(UnsetHeader()) {}

// Stops the thread while the members it uses, such as m_presentThread, still exist.
CMediaCtrlThread::~CMediaCtrlThread() { Stop(); }

int CMediaCtrlThread::_notifyCBR(int replyMsg, void* object, void* context) {
    auto* self = static_cast<CMediaCtrlThread*>(context);
    if (replyMsg != CPipeAccessor::RM_PLAY_NEXT_FRAME || !self) return 0;
    // The answer is 1 only if the message was queued; the object then belongs to the thread, which
    // frees it in handle.
    return self->PostMsg(MC_FRAME_NOTIFY, reinterpret_cast<uintptr_t>(object)) ? 1 : 0;
}

int CMediaCtrlThread::_noticeCBR(int replyMsg, void* object, void* context) {
    // The answer of _notifyCBR tells FreeUnkeptNotice whether the thread kept the object.
    FreeUnkeptNotice(_notifyCBR(replyMsg, object, context), replyMsg, object);
    return 0;
}

void CMediaCtrlThread::silence(CAudioPlayer& audio) {
    if (!audio.IsOpen()) return;
    audio.Pause();
    audio.Flush();
}

uint32_t CMediaCtrlThread::threadProc(void* parameter) {
    std::unique_ptr<char[]> path(static_cast<char*>(parameter));
    auto accessor = std::make_unique<CPipeAccessor>("MediaCtrlThrd", &CMediaCtrlThread::_notifyCBR, this);
    // Set before subscribing, so that the first notice already finds its handler.
    accessor->SetNotifyCallback(&CMediaCtrlThread::_noticeCBR, this);
    accessor->Subscribe(CPipeAccessor::RM_PLAY_NEXT_FRAME);

    auto info = std::make_unique<qivutil::ImageInfo_t>();
    qivutil::GetImageInfo(path ? path.get() : "", info.get(), true);
    const bool movie = info->codecKind != 0;

    auto audio = std::make_unique<CAudioPlayer>();
    // Sound is opened only for a movie with channels, and the denominator is checked before the
    // division below. A rate of 96000/2 gives 48000; a remainder is dropped.
    if (movie && info->audioChannels > 0 && info->audioRateDen != 0) {
        const int64_t rate = info->audioRateNum / info->audioRateDen;
        if (rate > 0 && info->audioBits != 0) audio->Open(info->audioChannels, static_cast<int32_t>(rate), info->audioBits);
    }
    m_pAudio = audio.get();
    // The same object serves one file after another, so the flags of the previous file must not
    // carry over.
    m_bResumeSound = false;
    m_bTrickPlay = false;
    if (CRenderThread* thread = GetRenderThread()) thread->GetHdrQue()->Clear();

    // Holds bare pointers to locals of this function, which is why the presentation thread is
    // stopped before info and path are released.
    PresentParam_t param;
    param.path = path.get();
    param.owner = this;
    param.callback = m_callback;
    param.context = m_context;
    param.info = info.get();
    m_presentThread.Start(&param);

    for (;;) {
        uint32_t message = 0;
        uintptr_t wParam = 0, lParam = 0;
        if (!GetMsg(&message, &wParam, &lParam)) break;
        if (message == WM_QUIT) {
            // Signalled before leaving the loop, so that a sender waiting on the quit message is
            // released.
            platform::SignalMessageEvent(lParam);
            break;
        }
        // A file that is not a movie ignores these six playback commands; other messages, such as
        // a play range or a close, are still handled.
        if (movie || (message != MC_PLAY && message != MC_PLAY4TT && message != MC_TRICK_PLAY && message != MC_PAUSE &&
                      message != MC_STOP && message != MC_SEEK)) {
            handle(message, wParam, *info, *audio, *accessor);
        } else if (message == MC_SEEK) {
            // The ignored seek still owns its heap target, which would leak here.
            delete reinterpret_cast<SeekPos_t*>(wParam);
        }
        platform::SignalMessageEvent(lParam);
    }

    if (audio->IsOpen()) audio->Close();
    // Notices are cut off before the presentation thread stops and the accessor goes.
    accessor->SetNotifyCallback(nullptr, nullptr);
    accessor->Unsubscribe(CPipeAccessor::RM_PLAY_NEXT_FRAME);
    m_presentThread.Stop();
    m_pAudio = nullptr;
    audio.reset();
    info.reset();
    accessor.reset();
    return 0;
}

void CMediaCtrlThread::handle(uint32_t message, uintptr_t wParam, const qivutil::ImageInfo_t& info,
                              CAudioPlayer& audio, CPipeAccessor& accessor) {
    switch (message) {
    case MC_SET_PLAY_RANGE:
        // If the presentation thread did not take the message, the range is still owned here.
        if (!m_presentThread.SendMsg(message, wParam)) delete reinterpret_cast<PlayRangeMsg_t*>(wParam);
        break;
    case MC_SET_OPE_REC:
        m_presentThread.SendMsg(message, wParam);
        break;
    case MC_PLAY:
    case MC_PLAY4TT:
        // Undoes the pause that silence left behind.
        if (audio.IsOpen()) audio.Restart();
        m_bResumeSound = false;
        m_bTrickPlay = false;
        m_presentThread.SendMsg(message, wParam);
        break;
    case MC_TRICK_PLAY:
        silence(audio);
        m_bResumeSound = false;
        // Stays set through pause and stop until the next MC_PLAY or MC_PLAY4TT, so a seek after
        // trick play does not bring the sound back.
        m_bTrickPlay = true;
        m_presentThread.SendMsg(message, wParam);
        break;
    case MC_PAUSE:
        silence(audio);
        m_bResumeSound = false;
        m_presentThread.SendMsg(message, wParam);
        break;
    case MC_STOP:
        if (CRenderThread* thread = GetRenderThread()) thread->GetHdrQue()->Clear();
        silence(audio);
        m_bResumeSound = false;
        m_presentThread.SendMsg(message, wParam);
        break;
    case MC_SEEK:
        silence(audio);
        // The sound waits for the first frame that frameNotify lets through after the seek,
        // instead of starting at once.
        m_bResumeSound = !m_bTrickPlay;
        if (!m_presentThread.SendMsg(message, wParam)) delete reinterpret_cast<SeekPos_t*>(wParam);
        break;
    case MC_CLOSE:
        // Comes first, because the send below waits for the presentation thread, which may be
        // sleeping between frames.
        m_presentThread.WakeFromPacing();
        m_presentThread.SendMsg(MC_CLOSE, 0);
        accessor.CloseFile();
        break;
    case MC_GET_CURRENT_FRAME:
        m_presentThread.PostMsg(message, 0);
        break;
    case MC_REQUEST_CURRENT_FRAME:
    case MC_RELOAD_SEQ:
        m_presentThread.SendMsg(message, 0);
        break;
    case MC_STEP_FORWARD:
    case MC_STEP_BACKWARD:
    case MC_PAUSED:
        m_presentThread.PostMsg(message, wParam);
        break;
    case MC_FRAME_NOTIFY:
        if (auto* result = reinterpret_cast<int32_t*>(wParam)) {
            frameNotify(*result, info, audio);
            FreeReplyObject(result);
        }
        break;
    case MC_SHOW_CURRENT_FRAME:
        // Any nonzero wParam counts as 1. The header passed here is the one MC_GET_FRAME_HEADER
        // later copies out.
        CRenderThread::EnqueAndRender(wParam != 0 ? 1 : 0, &m_frameHeader, &info.pose);
        playback::PostRender(RTM_RENDER);
        break;
    case MC_GET_FRAME_HEADER:
        if (auto* out = reinterpret_cast<FrmHdr_t*>(wParam)) *out = m_frameHeader;
        break;
    default:
        break;
    }
}

void CMediaCtrlThread::frameNotify(int32_t result, const qivutil::ImageInfo_t& info, CAudioPlayer& audio) {
    // End and error notices are forwarded before the gate and pause checks, so those cannot hold
    // them back. The cast through intptr_t keeps the sign: -1 arrives as all one bits and converts
    // back to -1.
    if (result == PLAY_NEXT_END_OF_RANGE || result == PLAY_NEXT_END_OF_FILE) {
        m_presentThread.PostMsg(MC_LAST_FRAME, static_cast<uintptr_t>(static_cast<intptr_t>(result)));
        return;
    }
    if (result != PLAY_NEXT_OK) {
        m_presentThread.PostMsg(MC_FRAME_ERROR, static_cast<uintptr_t>(static_cast<intptr_t>(result)));
        return;
    }
    // A notice of a play that a stop or seek ended: its item went with the engine's flush.
    if (!CFrameNoticeGate::Instance().IsOpen()) return;
    // While paused, the frame's item is still taken off the decode queue and dropped, so that the
    // queue stays in step with the notices.
    if (CPausedFlag::Instance().IsPaused()) {
        CRenderThread* thread = GetRenderThread();
        IDecodeQueue* queue = thread ? thread->GetDecodeQueue() : nullptr;
        if (!queue) return;
        uint32_t itemSize = 0;
        const uint8_t* item = queue->BeginDeque(&itemSize);
        // The header is read only from an item large enough to hold it, and only for the log line.
        if (item && itemSize >= sizeof(FrmHdr_t)) {
            FrmHdr_t header;
            std::memcpy(&header, item, sizeof(header));
            LogPrint(1, nullptr, 0, "drop:%lld\n", static_cast<long long>(header.frameIndex));
        }
        // Pairs with BeginDeque even when no item came back.
        queue->EndDeque();
        return;
    }
    if (m_bResumeSound && audio.IsOpen()) {
        audio.Restart();
        // Cleared so that the restart happens once per seek, not with each frame.
        m_bResumeSound = false;
    }
    // A null sink stands for a file without open sound.
    CRenderThread::_enqueFrame(0, audio.IsOpen() ? audio.Sink() : nullptr, &info.pose, nullptr);
}
