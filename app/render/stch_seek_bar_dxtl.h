#pragma once
#include <cstdint>
#include <memory>

#include "app/render/seek_bar_dxtl.h"

// The stitch page's seek bar along the bottom of the desktop, shown while the page is full screen.
// It has no tile of its own; everything goes to the inner seek bar.
class CStchSeekBarDXTL : public CDxTileHolder {
public:
    CStchSeekBarDXTL() : CDxTileHolder("StchSeekBar"), m_pSeekBar(std::make_unique<CSeekBarDXTL>(0)) {}

    BOOL Create(CHolderOwner* owner) override;
    BOOL Layout() override;
    BOOL OnMouseMove(const platform::ui::Point*) override { return FALSE; }
    BOOL OnClick(const platform::ui::Point*, HolderClickCB, void*) override { return FALSE; }
    BOOL OnLButtonUp(const platform::ui::Point* pt) override { return m_pSeekBar->OnLButtonUp(pt); }
    BOOL SetVisible(int show) override { return m_pSeekBar->SetVisible(show); }

    virtual BOOL TrackMouse(const platform::ui::Point* pt, SeekDragCB cb, void* context) {
        return m_pSeekBar->TrackMouse(pt, cb, context);
    }
    virtual BOOL OnLButtonDown(const platform::ui::Point* pt, PlayCtrlClickCB cb, void* context) {
        return m_pSeekBar->OnLButtonDown(pt, cb, context);
    }
    virtual void SetTotalTime(int64_t seconds);
    virtual void GetMarks(ProgressPos_t* start, ProgressPos_t* end) const { m_pSeekBar->GetMarks(start, end); }
    virtual void ResetMarks() { m_pSeekBar->ResetMarks(); }
    virtual void SetPositions(const ProgressPos_t* pos, const ProgressPos_t* start, const ProgressPos_t* end) {
        m_pSeekBar->SetPositions(pos, start, end);
    }
    // (window.left + 100, window.bottom - 30, window.right - 350, window.bottom - 5) of the owner's
    // rectangle on the screen; empty without an owner window.
    virtual RECT GetBarRect() const;

    CSeekBarDXTL* GetSeekBar() const { return m_pSeekBar.get(); }

private:
    std::unique_ptr<CSeekBarDXTL> m_pSeekBar;
};
