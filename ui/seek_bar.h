#pragma once
// The slider of the program's windows: a horizontal track with a draggable knob, optionally an in
// and an out marker above it for choosing a range, and optionally the track left of the knob filled
// in blue. Values are unsigned 16-bit. Every change the user makes is posted to the parent with
// wParam the control identifier and lParam MAKELONG(maximum, new value); changes made through the
// operations below are silent. UI thread only.
#include <cstdint>
#include <memory>

#include "ui/ui_types.h"

inline constexpr uint32_t WM_SEEKBAR_POS = 0x8000 + 1;         // the user moved the knob
inline constexpr uint32_t WM_SEEKBAR_TRIM_START = 0x8000 + 2;  // the user dragged the in marker
inline constexpr uint32_t WM_SEEKBAR_TRIM_END = 0x8000 + 3;    // the user dragged the out marker

class CSeekBar : public platform::ui::Window {
public:
    struct Param_t {
        int32_t markers = 0;        // markers enabled
        int32_t progress = 0;       // fill the track left of the knob
        int32_t knob = 0;           // PNG identifier of the knob
        COLORREF track = RGB(0xFF, 0xFF, 0xFF);
        COLORREF background = RGB(0, 0, 0);
        int32_t in_marker = -1;     // PNG identifiers of the marker pictures; -1 for none
        int32_t out_marker = -1;
    };
    static_assert(sizeof(Param_t) == 28);

    // The track runs from kMargin to client width - kMargin and is 3 pixels high.
    static constexpr int kMargin = 10;

    CSeekBar();
    ~CSeekBar() override;

    // Loads the pictures, creates the child window (style WS_VISIBLE, WS_DISABLED) and its memory
    // surface. False (logged) when a picture, the window or the surface cannot be made.
    virtual bool Create(const Param_t& param, uint32_t style, const Rect& rect, platform::ui::Window* parent, int id);
    // Stores the range and clamps the knob and both markers into it. No repaint, no message.
    virtual void SetRange(uint16_t minimum, uint16_t maximum);
    virtual uint16_t GetMax() const { return m_nMax; }
    virtual uint16_t GetPos() const { return m_nPos; }
    // Stores the position as given (unclamped) and repaints.
    virtual void SetPos(uint16_t pos);
    // With markers enabled: sets the in (in_marker true) or out marker to min(value, maximum).
    virtual void SetMarker(bool in_marker, uint16_t value);
    virtual void EnableMarkers(bool enable) { m_bMarkers = enable; }
    // With markers enabled and `value_and_max` given: fills it with {marker value, maximum};
    // otherwise leaves it as it is.
    virtual void GetMarker(bool in_marker, uint16_t* value_and_max) const;
    virtual Rect GetKnobRect() const;
    // Marker 0 is the in marker, 1 the out marker. Empty for a marker without picture.
    virtual Rect GetMarkerRect(int marker) const;
    // The value under client x, within [minimum, maximum]. A bar no wider than both margins has no
    // track: every x gives the minimum.
    virtual uint16_t PosFromX(int x) const;
    // Replaces the memory surface; an empty size leaves none (nothing is painted until resized).
    virtual bool createMemDC(int width, int height);

    uint16_t GetMin() const { return m_nMin; }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    struct Marker_t {
        bool dragging = false;
        uint16_t value = 0;
        CImage image;
    };

    // Pixel offset of value v from the start of the track.
    int XFromValue(uint16_t v) const;
    void Paint();
    void OnLButtonDown(Point point);
    void OnMouseMove(uint32_t flags, Point point);
    void OnLButtonUp();
    void Notify(uint32_t message, uint16_t value);
    void ClearDragging();

    uint16_t m_nMin = 0;
    uint16_t m_nMax = 100;
    uint16_t m_nPos = 0;
    bool m_bMarkers = false;
    bool m_bProgress = false;
    COLORREF m_crTrack = RGB(0xFF, 0xFF, 0xFF);
    COLORREF m_crBk = RGB(0, 0, 0);
    CImage m_imgKnob;
    bool m_bKnobDragging = false;
    CImage m_memBitmap;
    std::unique_ptr<CDC> m_memDC;
    Marker_t m_markers[2];
};
