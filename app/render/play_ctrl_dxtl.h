#pragma once
#include <cstdint>
#include <memory>

#include "app/render/play_buttons.h"
#include "app/render/seek_bar_dxtl.h"

// The viewer's playback bar inside the view: a background strip near the bottom with eleven buttons
// and the seek bar above it. Its mode chooses which buttons show: 0 movie at rest, 1 playing, 2 still
// picture, 3 re-recording plays, 4 re-recording paused, 5 seek bar only.
class CPlayCtrlDXTL : public CDxTileHolder {
public:
    static constexpr int kWidth = 478;
    static constexpr int kHeight = 42;

    CPlayCtrlDXTL();
    ~CPlayCtrlDXTL() override;  // deletes the children; releases nothing

    BOOL Create(CHolderOwner* owner) override;
    BOOL Release() override;
    BOOL Layout() override;
    BOOL OnMouseMove(const platform::ui::Point*) override { return FALSE; }
    BOOL OnClick(const platform::ui::Point*, HolderClickCB, void*) override { return FALSE; }
    BOOL OnLButtonUp(const platform::ui::Point* pt) override;
    BOOL SetVisible(int show) override;
    // The buttons' hover and the seek bar's, unless the bar is being dragged.
    BOOL LeaveHover() override;

    // Hover of the buttons, then the seek bar's drag (not in modes 3 to 5).
    virtual BOOL TrackMouse(const platform::ui::Point* pt, SeekDragCB cb, void* context);
    virtual BOOL OnLButtonDown(const platform::ui::Point* pt, PlayCtrlClickCB cb, void* context);
    // Hides the bar but leaves the progress bar on screen, not taking clicks.
    virtual void ShowProgressOnly();
    virtual void SetTotalTime(int64_t seconds);
    // Draws at once when percent reaches 100. The seek bar's own position is not changed.
    virtual void SetProgress(int percent, int64_t seconds);
    virtual void GetMarks(ProgressPos_t* start, ProgressPos_t* end) const;
    virtual void SetMode(int mode);
    virtual void ResetProgress();

    int GetMode() const { return m_mode; }
    CSeekBarDXTL* GetSeekBar() const { return m_pSeekBar.get(); }
    // The buttons in member order: Play, Pause, Rewind, Begin, End, Forward, SnapShot,
    // PhotoSnapShot, Record, RecStop, Trim.
    CPlayButtonBase* GetButton(int index) const { return m_buttons[index]; }
    static constexpr int kButtons = 11;

protected:
    virtual BOOL createBackground(CHolderOwner* owner);

private:
    std::unique_ptr<CPlayDXTL> m_pPlay;
    std::unique_ptr<CPauseDXTL> m_pPause;
    std::unique_ptr<CRewindDXTL> m_pRewind;
    std::unique_ptr<CBeginDXTL> m_pBegin;
    std::unique_ptr<CEndDXTL> m_pEnd;
    std::unique_ptr<CForwardDXTL> m_pForward;
    std::unique_ptr<CSnapShotDXTL> m_pSnapShot;
    std::unique_ptr<CPhotoSnapShotDXTL> m_pPhotoSnapShot;
    std::unique_ptr<CRecordDXTL> m_pRecord;
    std::unique_ptr<CRecStopDXTL> m_pRecStop;
    std::unique_ptr<CTrimDXTL> m_pTrim;
    std::unique_ptr<CSeekBarDXTL> m_pSeekBar;
    CPlayButtonBase* m_buttons[kButtons];
    int m_mode = -1;
};
