#pragma once
#include "app/playback/media_status.h"
#include "common/ipc/frm_hdr.h"
#include "platform/base/event.h"

// "Playing": frames flow; each PT_FRAME_RECEIVED shows the oldest queued frame at its time stamp
// scaled by the play speed. Pause, stop, seek and speed changes go through the engine in phases.
class CMediaStatusManager::CMediaPlaying : public CMediaStatusManager::CMediaStatus {
public:
    CMediaPlaying(CPipeAccessor* accessor, CThreadBase* presentThread, int32_t index);
    const char* GetName() const override { return "Playing"; }
    int32_t TrickPlay(int32_t direction) override;
    int32_t FrameReceived(CSeqRecManager* sequences, FrameReceivedOut_t* out) override;
    int32_t LastFrameReceived(int32_t flag) override;
    int32_t Pause() override;
    int32_t Paused() override;
    int32_t Stop() override;
    int32_t Stopped() override;
    int32_t Seek(const SeekPos_t& target) override;
    int32_t Sought(const SeekResult_t& reply) override;
    // A run starts and ends with no phase, request or speed of an earlier run left over.
    void OnEnter(int32_t previous) override;
    void OnExit(int32_t next) override;

    // The header time scaled by the speed code: 0 t, 1 t/2, 2 t/4, 3 -t, 4 -(t/2), 5 -(t/4).
    virtual int64_t ScalePts(const FrmHdr_t& header) const;
    // Waits until the play clock reaches due (100 ns units). With restart-timing set, due becomes
    // the timing base and the wait ends at once; the pacing wake, when set, ends it too.
    virtual void WaitUntil(int64_t due);
    void SetPacingWake(platform::Event* wake) { m_pWake = wake; }

    // Target speed of a trick-play request from the current speed code; -1 for no change.
    static int32_t TrickTarget(int32_t current, int32_t direction);
    int32_t GetSpeedCode() const { return m_nCurrentSpeed; }

protected:
    // Shows a frame whose header was taken (no pause pending): paced, with the recorded view.
    virtual void showFrame(const FrmHdr_t& header, CSeqRecManager* sequences);
    // The queue ran dry after the last frame; before the move to IdleLast.
    virtual void onLastFrameShown() {}
    // Shows the sought frame at once (after a pause seek); true when it was moved to the renderer.
    bool showSoughtFrame();
    // Asks the engine for the seek queued while another ran; true when it was asked (its reply,
    // not the one at hand, answers the viewer).
    bool startQueuedSeek();
    // Resets the pacing so the next frame shown is the new timing base.
    void restartTiming();
    // Forgets everything of the current run: phases, pending requests, speed and pacing.
    void resetRun();
    int32_t m_nStopPhase = 0;        // 0 none, 1 PLAY_STOP sent, 2 seek to the start sent
    int32_t m_nSeekPhase = 0;        // 0 none, 1 PLAY_STOP sent for a seek, 2 SEEK_FRAME sent, 3 pause seek sent
    SeekPos_t m_seekTarget{0, 1};
    int32_t m_nSpeedChangePending = 0;
    int32_t m_nTargetSpeed = -1;
    int32_t m_nCurrentSpeed = 0;
    int32_t m_nRestartTiming = 1;
    int32_t m_nLastFrameSeen = 0;
    int32_t m_nPausePending = 0;
    // The user asked for a pause that a seek took over (or that came while a seek ran): the seek
    // ends paused instead of playing on.
    int32_t m_nPauseAfterSeek = 0;
    // A seek asked for while an earlier one was already asked of the engine (phase 2, or the
    // pause's own seek, phase 3): made once that one is answered, to the latest target asked for.
    int32_t m_nSeekQueued = 0;
    int64_t m_nTimingBase = 0;       // 100 ns
    int64_t m_nCurrentFrame = -1;
    int64_t m_nBaseCount = 0;        // performance counter at the timing base
    int64_t m_nFrequency = 1;
    platform::Event* m_pWake = nullptr;
};
