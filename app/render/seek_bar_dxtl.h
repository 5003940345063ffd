#pragma once
#include <cstdint>

#include "app/render/play_button_base.h"

// The seek bar of the playback bar and of the stitch page. It has no tile of its own: the picture is
// the renderer's single progress bar, which it drives with posted progress-bar messages. m_rect is
// the progress bar's rectangle (client coordinates); m_bVisible stays 1 for the holder's whole life,
// and whether the progress bar shows is set with SetVisibleEx.
class CSeekBarDXTL : public CPlayButtonBase {
public:
    // layout: 1 in the playback bar (times beside the bar), 0 on the stitch page (times below it).
    explicit CSeekBarDXTL(int layout) : CPlayButtonBase("SeekBar", 10, 0, 0, 0), m_layout(layout) {}

    BOOL Release() override { return SetVisible(0); }
    BOOL OnMouseMove(const platform::ui::Point*) override { return FALSE; }
    // A drag goes on when the pointer leaves the view; only a bar at rest drops its hover.
    BOOL LeaveHover() override { return m_dragMode == 0 ? CPlayButtonBase::LeaveHover() : FALSE; }
    BOOL OnLButtonUp(const platform::ui::Point* pt) override;
    BOOL SetVisible(int show) override { return SetVisibleEx(show, 1); }
    BOOL CreateInBar(CHolderOwner* owner, const RECT* bar) override;
    BOOL PlaceInBar(const RECT* bar) override;
    BOOL OnLButtonDown(const platform::ui::Point* pt, PlayCtrlClickCB cb, void* context) override;
    BOOL Notify(const platform::ui::Point* relative, PlayCtrlClickCB cb, void* context) override;

    // A hidden bar (show 0) never takes clicks, whatever `interactive` says.
    virtual BOOL SetVisibleEx(int show, int interactive);
    virtual BOOL TrackMouse(const platform::ui::Point* pt, SeekDragCB cb, void* context);
    virtual void GetMarks(ProgressPos_t* start, ProgressPos_t* end) const;
    virtual void ResetMarks();
    // Each pair is {position, total} with a non-zero total.
    virtual void SetPositions(const ProgressPos_t* pos, const ProgressPos_t* start, const ProgressPos_t* end);

    void SetTotal(int64_t seconds) { m_total = seconds; }
    int GetDragMode() const { return m_dragMode; }
    int GetPos() const { return m_pos; }
    int IsInteractive() const { return m_bInteractive; }
    RECT GetHitRect() const { return m_hitRect; }

protected:
    int leftInBar(const RECT& bar) const override { return bar.left - 30; }
    // The digit strip of the time texts; FALSE when it cannot be made.
    virtual BOOL createNumberResource(CHolderOwner* owner, HolderPicture_t* strip);

private:
    // The bucket (0 to 100 in steps of 1/101 of the hit rectangle's width) under client x; false
    // while the hit rectangle has no width (the render thread has not answered yet).
    bool bucketAt(int clientX, int* bucket) const;

    int m_dragMode = 0;
    int m_start = 0;
    int m_end = 100;
    int m_pos = 0;
    int m_layout;
    int64_t m_total = 0;
    RECT m_hitRect;
    int m_bInteractive = 0;
};
