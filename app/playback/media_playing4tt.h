#pragma once
#include "app/playback/media_playing.h"
#include "app/playback/seq_rec.h"

// "PlayingForTT": playing while the renderer's tracker follows a target; the view of every frame
// is recorded as a keyframe of a TargetTracking sequence in the global recorder, marked on the
// progress bar by a bookmark.
class CMediaStatusManager::CMediaPlaying4TT : public CMediaStatusManager::CMediaPlaying {
public:
    using CMediaPlaying::CMediaPlaying;
    const char* GetName() const override { return "PlayingForTT"; }
    void OnEnter(int32_t previous) override;
    int32_t Pause() override;
    int32_t Paused() override;
    int32_t Stop() override;
    int32_t Sought(const SeekResult_t& reply) override;

protected:
    // Follows the target instead of applying the recorded view, and records its view.
    void showFrame(const FrmHdr_t& header, CSeqRecManager* sequences) override;
    void onLastFrameShown() override { updateBookmark(0); }

private:
    // Sends RTM_PB_UPDATE_BOOKMARK for the tracking entry with the current frame.
    void updateBookmark(int32_t flag);
    void addKeyframe(int64_t time, float pan, float tilt);
    // Where the pause of a tracking run ends: PausedForTT, or IdleSought after a stop.
    int32_t pausedState() const { return m_nStopAfterPause ? kIdleSought : kPaused4TT; }

    CSeqRec::Param m_entry;  // kind, times, frames and bookmark of the run (its keyframes live in the recorder)
    bool m_bRecorded = false;  // false when the recorder was full
    int32_t m_nStopAfterPause = 0;
};
