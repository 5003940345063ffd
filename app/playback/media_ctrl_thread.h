#pragma once
#include <cstdint>
#include <memory>

#include "app/playback/audio_player.h"
#include "app/playback/playback_messages.h"
#include "app/playback/present_thread.h"
#include "common/base/thread_base.h"
#include "common/ipc/frm_hdr.h"

class COpeRec;
class CPipeAccessor;

// The control thread of one open file ("MediaCtrlThread"): reads the media information, owns the
// PCM output and the accessor "MediaCtrlThrd" that receives the engine's frame notices, moves every
// decoded frame of a playing movie (with its sound) into the renderer, and runs the presentation
// thread. Start parameter: a heap UTF-8 path (new char[]), freed by the thread.
class CMediaCtrlThread : public CThreadBase {
public:
    CMediaCtrlThread(COpeRec* ope, MediaCtrlCallback callback, void* context);
    ~CMediaCtrlThread() override;

    CPresentThread& GetPresentThread() { return m_presentThread; }

    // The accessor's reply and notice callback (context: this thread): the PLAY_NEXT_FRAME notice
    // (kind 13) goes to the thread as MC_FRAME_NOTIFY with its object (answer 1: kept); any other
    // kind answers 0.
    static int _notifyCBR(int replyMsg, void* object, void* context);

    // Test hook: the player of the file now open (null otherwise). Control thread's object.
    CAudioPlayer* GetAudioPlayerForTesting() { return m_pAudio; }

protected:
    uint32_t threadProc(void* parameter) override;

private:
    static int _noticeCBR(int replyMsg, void* object, void* context);
    void handle(uint32_t message, uintptr_t wParam, const qivutil::ImageInfo_t& info, CAudioPlayer& audio,
                CPipeAccessor& accessor);
    void frameNotify(int32_t result, const qivutil::ImageInfo_t& info, CAudioPlayer& audio);
    // Pause and flush the output; it stays paused until MC_PLAY or MC_PLAY4TT.
    void silence(CAudioPlayer& audio);

    MediaCtrlCallback m_callback;
    void* m_context;
    CPresentThread m_presentThread;
    FrmHdr_t m_frameHeader;
    CAudioPlayer* m_pAudio = nullptr;
    // Sound comes back by itself with the frames after a seek while playing at normal speed.
    bool m_bResumeSound = false;
    bool m_bTrickPlay = false;
};
