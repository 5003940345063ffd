#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

#include "app/playback/ope_rec.h"
#include "app/playback/playback_messages.h"
#include "app/playback/seq_rec_manager.h"
#include "common/base/thread_base.h"
#include "common/ipc/pipe_media_bodies.h"
#include "platform/base/event.h"

class CMediaStatusManager;
class CPipeAccessor;

// The second thread of an open file ("PresentThread"): opens the file in the media engine, tells
// the renderer the kind of source, shows the first frame or the still picture, runs the playback
// state machine, keeps the position the viewer polls, records view operations while asked, and
// calls the viewer's notice callback (always on this thread).
class CPresentThread : public CThreadBase {
public:
    // ope: where view operations are recorded; may be null. Not started.
    explicit CPresentThread(COpeRec* ope);
    ~CPresentThread() override;

    // Any thread; each null pointer skips its value. time: presentation time (100 ns); fraction:
    // the time {value, scale}; frames: {current frame index, frame count}; percent: 0..100.
    virtual void GetPosition(int64_t* time, int64_t fraction[2], int64_t frames[2], int32_t* percent);
    virtual void SetProgress(int32_t percent);
    virtual void OnSourceSet(const SourceInfo_t& source, const PresentParam_t& param);
    virtual void OnPlayStarted(const PlayStartResult_t& result, CMediaStatusManager* machine);

    // The accessor's reply callback (context: this thread).
    static int _replyCBR(int replyMsg, void* object, void* context);
    // Any thread: ends a frame's pacing wait at once, so that a close sent next is handled without
    // waiting for a frame that is due later.
    void WakeFromPacing() { m_pacingWake.Set(); }

    // How long MC_CLOSE waits for the engine's PLAY_STOP reply before it goes on without it (an
    // engine that has ended never answers).
    static constexpr uint32_t kCloseWaitMs = 10000;
    // Test hook: another close wait and its log slice (0 restores kCloseWaitMs and 5000 ms).
    static void SetCloseWaitForTesting(uint32_t wait_ms);

protected:
    uint32_t threadProc(void* parameter) override;

private:
    // Handles one message; false on WM_QUIT.
    bool dispatch(uint32_t message, uintptr_t wParam, const PresentParam_t& param, CMediaStatusManager& machine);
    void notice(const PresentParam_t& param, int32_t code, void* payload);
    void frameReceived(const PresentParam_t& param, CMediaStatusManager& machine);
    void recordOperation(const PresentParam_t& param);
    // Draws the 1stFrame item (a still picture); true when an item was there.
    bool showStill(const PresentParam_t& param, bool firstShow);
    void setSource(const SourceInfo_t& source, const PresentParam_t& param);
    int64_t stepFrames(uint32_t unit) const;
    void setPosition(int64_t frame, int64_t count);

    int32_t m_nPercent = 0;
    int64_t m_time[2] = {0, 1};
    int64_t m_nPresentTime = 0;
    int64_t m_nCurrentFrame = -1;
    int64_t m_nFrameCount = 1;
    float m_fFps = 0.0f;
    platform::Event m_pacingWake{platform::Event::Reset::Auto};
    platform::Event* m_pCloseEvent = nullptr;  // only while MC_CLOSE waits; guarded by m_closeMutex
    std::mutex m_closeMutex;
    std::mutex m_positionMutex;
    int32_t m_nOpeRecording = 0;
    COpeRec* m_pOpeRec;
    COpeRec::Param_t m_lastOpe;
    CSeqRecManager m_sequences;
    int64_t m_nLength = 0;  // of the open file, 100 ns
    bool m_bMovie = false;
    CPipeAccessor* m_pAccessor = nullptr;  // "PrsntThrd", while the thread runs
};
