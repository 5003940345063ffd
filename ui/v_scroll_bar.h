#pragma once
// A drawn vertical scroll bar: a track with a thumb, as a child window along its parent's edge.
// A press on the track above or below the thumb pages (repeating while held), dragging the thumb
// tracks it, the wheel goes on to the parent. The parent is told as by a Windows scroll bar,
// WM_VSCROLL with MAKEWPARAM(SB_* code, position) and lParam the bar's handle, and sets the new
// position itself (SetPos). UI thread.
#include <cstdint>

#include "ui/ui_types.h"

inline constexpr uint32_t WM_VSCROLL = 0x0115;
enum : int { SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5,
             SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8 };

class CVScrollBar : public platform::ui::Window {
public:
    static constexpr int kWidth = 12;
    static constexpr int kMinThumb = 16;          // pixels
    static constexpr uint32_t kRepeatMs = 100;    // paging while the track is held
    static constexpr uintptr_t kRepeatTimer = 1;

    // A visible child of parent at rect (parent client coordinates).
    bool Create(platform::ui::Window* parent, const Rect& rect, int id);
    // Positions minimum..maximum; page: how many positions one screen shows, which sizes the thumb;
    // the position is clamped into the range.
    void SetScrollInfo(int minimum, int maximum, int page, int position);
    void SetPos(int position);
    int GetPos() const { return m_nPos; }
    int GetMin() const { return m_nMin; }
    int GetMax() const { return m_nMax; }
    // The thumb in client coordinates (empty while the range holds one position only).
    Rect GetThumbRect() const;

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    int thumbLength() const;
    // The position whose thumb would start at track pixel y.
    int positionAtThumbTop(int y) const;
    void notify(int code, int position);
    void pageTowards(int y);
    void onPaint();

    int m_nMin = 0;
    int m_nMax = 0;
    int m_nPage = 1;
    int m_nPos = 0;
    bool m_bDragging = false;
    int m_nGrab = 0;      // pointer offset inside the thumb while dragging
    int m_nTrackPos = 0;  // position shown while dragging
    int m_nPagingY = -1;  // the held point on the track, -1 when not paging
};
