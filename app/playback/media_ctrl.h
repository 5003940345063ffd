#pragma once
#include <cstdint>
#include <memory>

#include "app/playback/media_ctrl_thread.h"
#include "app/playback/playback_messages.h"
#include "common/ipc/frm_hdr.h"

class COpeRec;

// The playback facade of the viewer: one photo or movie at a time. Every operation becomes one
// message to the control thread; each answers whether the message was queued (posted) or handled
// (sent) unless said otherwise. Notices reach the callback on the presentation thread.
//
// Threads: the viewer's thread. The control thread object serves every file; each Open starts its
// thread anew.
class CMediaCtrl {
public:
    // ope: the viewer's operation record (may be null). The control thread is made, not started.
    CMediaCtrl(COpeRec* ope, MediaCtrlCallback callback, void* context);
    // As Close, then deletes the control thread.
    virtual ~CMediaCtrl();
    CMediaCtrl(const CMediaCtrl&) = delete;
    CMediaCtrl& operator=(const CMediaCtrl&) = delete;

    // Starts the control thread with a copy of the UTF-8 path. When already open, answers the
    // open flag and does nothing.
    virtual int32_t Open(const char* path);
    // Sends MC_CLOSE (the engine's playback is stopped and the file closed) and stops the thread.
    // Nothing when not open.
    virtual void Close();
    virtual bool RefreshFrame();
    // start, end: {numerator, denominator} fractions of the file; null gives 0.
    virtual bool SetPlayRange(const int32_t* start, const int32_t* end);
    virtual bool ResetPlayRange();
    virtual bool Play();
    virtual bool Play4TT();
    // direction: 0 towards reverse, 1 towards fast forward.
    virtual bool TrickPlay(int32_t direction);
    virtual bool Pause();
    virtual bool Stop();
    // Seeks to min(position, total) of total; false without posting when total is 0.
    virtual bool Seek(int64_t position, int64_t total);
    virtual bool RequestCurrentFrame();
    // unit: 0 one frame, 1 one second, 2 ten seconds, 3 sixty seconds. Sent.
    virtual bool StepForward(int32_t unit);
    virtual bool StepBackward(int32_t unit);
    virtual bool SetOpeRecording(int32_t flag);
    // Reads the presentation thread's position directly; null pointers are skipped.
    virtual void GetPosition(int64_t* time, int64_t fraction[2], int64_t frames[2], int32_t* percent);
    virtual bool ReloadSequences();
    // The frame header of the last frame shown on demand (kind -1 and frame index -1 before any).
    virtual bool GetFrameHeader(FrmHdr_t* header);

    bool IsOpen() const { return m_nOpen != 0; }
    CMediaCtrlThread* GetThread() { return m_pThread.get(); }

private:
    int32_t m_nOpen = 0;
    std::unique_ptr<CMediaCtrlThread> m_pThread;
};
