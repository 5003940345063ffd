#pragma once
#include <cstdint>

#include "app/playback/media_status_manager.h"

// Base of the states: every event handler answers the index of the next state, or -1 to stay.
class CMediaStatusManager::CMediaStatus {
public:
    CMediaStatus(CPipeAccessor* accessor, CThreadBase* presentThread, int32_t index);
    virtual ~CMediaStatus() = default;
    CMediaStatus(const CMediaStatus&) = delete;
    CMediaStatus& operator=(const CMediaStatus&) = delete;

    virtual const char* GetName() const = 0;
    virtual int32_t Play() { return -1; }
    virtual int32_t Play4TT() { return -1; }
    virtual int32_t TrickPlay(int32_t direction) { return -1; }
    virtual int32_t Played() { return -1; }
    virtual int32_t FrameReceived(CSeqRecManager* sequences, FrameReceivedOut_t* out) { return -1; }
    virtual int32_t LastFrameReceived(int32_t flag) { return -1; }
    virtual int32_t Pause() { return -1; }
    virtual int32_t Paused() { return -1; }
    virtual int32_t Stop() { return -1; }
    virtual int32_t Stopped() { return -1; }
    virtual int32_t Seek(const SeekPos_t& target) { return -1; }
    virtual int32_t Sought(const SeekResult_t& reply) { return -1; }
    virtual void GetCurrentFrame() {}
    virtual void RequestCurrentFrame() {}
    virtual void OnEnter(int32_t previous) {}
    virtual void OnExit(int32_t next) {}

    // Pipe request PLAY_STOP.
    void RequestStop();
    // Stores the reply's frame index and time as the process-wide current ones and empties the
    // renderer's frame-header queue.
    void RememberSought(const SeekResult_t& reply);
    // Clears the paused flag, then PLAY_START.
    void RequestStart(int32_t mode, int32_t tracking);
    // Sets the paused flag, then PLAY_PAUSE.
    void RequestPause();

    int32_t GetIndex() const { return m_nIndex; }

protected:
    // Posts PT_NOTIFY_PLAYED, _PAUSED or _STOPPED with 1.
    void notify(uint32_t message);
    // Posts PT_NOTIFY_SOUGHT with a heap copy of the reply.
    void postSought(const SeekResult_t& reply);
    void postFrameReceived();
    // Pipe request SEEK_FRAME; false when the accessor refused it (total 0 or below position).
    bool seek(int64_t position, int64_t total);
    void getCurrentFrameRequest();
    // The Played handling of the idle states: notices, and PlayingForTT when the flag is set.
    int32_t playedFromIdle(int32_t* pendingFlag);

    CPipeAccessor* m_pAccessor;
    CThreadBase* m_pThread;
    int32_t m_nIndex;
};
