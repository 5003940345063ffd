#pragma once
#include <cstdint>

#include "ui/base_dlg.h"
#include "ui/bmp_button.h"

// The viewer's and the Wi-Fi page's floating "Control Area" panel: turns the view a step, resets
// it, zooms, sets a continuous panning speed and toggles the calibration view. It changes no view
// itself: every action goes to the owner through the callback.
//
// Modeless: the owner allocates it with new and keeps at most one; the constructor creates the
// window; the panel reports its end with code 0 (OK, Enter) or 1 (Cancel, close button, Escape)
// and deletes itself once its window is destroyed. An owner that destroys the window itself hears
// no code. UI thread only.
class CControlDlg : public CBaseDlg {
public:
    // code 0 OK, 1 Cancel, 2 Left, 3 Right, 4 UP, 5 Down, 6 Center (the speed is 0 already),
    // 7 calibration (value: the new state 0 or 1), 8 panning speed (value -50..50), 9 "+", 10 "-".
    // owner: the panel's parent window.
    using Callback = void (*)(int code, int value, platform::ui::Window* owner);

    enum : int {
        IDC_CALIBRATION = 2008, IDC_CENTER = 2009, IDC_DOWN = 2010, IDC_LEFT = 2011, IDC_RIGHT = 2012, IDC_UP = 2013,
        IDC_ZOOM_IN = 2014, IDC_ZOOM_OUT = 2015,
    };
    static constexpr int kMinSpeed = -50;
    static constexpr int kMaxSpeed = 50;
    static constexpr Rect kTrackRect{13, 140, 263, 144};
    static constexpr Rect kSpeedTextRect{263, 135, 303, 149};
    static constexpr int kBackgroundPng = 205;
    static constexpr int kKnobPng = 509;

    // panningSpeed: the owner's current speed, so a reopened panel shows it.
    CControlDlg(int showCalibration, int panningSpeed, Callback callback, platform::ui::Window* parent);
    ~CControlDlg() override;

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // Repaints the slider's hit area and the speed text.
    virtual void InvalidateSlider();

    // The slider's hit area: the track widened by half the knob width plus 1 on each side and
    // raised by the knob height.
    Rect GetSliderHitRect() const;
    // The knob's rectangle for the current speed.
    Rect GetKnobRect() const;
    int GetPanningSpeed() const { return m_nSpeed; }
    int GetCalibrationState() const { return m_nCalibration; }

protected:
    virtual void OnOK();
    virtual void OnCancel();
    void PostNcDestroy() override;

private:
    void onPaint();
    void drawFace(CDC& dc, const Rect& client);
    void onCommand(int id);
    // Speed under client x of the hit area (integer arithmetic as the knob is placed).
    int speedAt(int x) const;
    // Stores and reports a speed the slider produced, when it changed.
    void slideTo(int speed);
    void onKey(uint32_t key);
    void notify(int code, int value);

    CImage m_imgBackground;
    CImage m_imgKnob;
    CBmpButton m_btnClose;
    CBmpButton m_btnLeft;
    CBmpButton m_btnRight;
    CBmpButton m_btnUp;
    CBmpButton m_btnDown;
    CBmpButton m_btnCenter;
    CBmpButton m_btnCalibration;
    CBmpButton m_btnZoomIn;
    CBmpButton m_btnZoomOut;
    Callback m_callback;
    int m_nSpeed;
    bool m_bDragging = false;
    int m_nCalibration = 0;
    int m_nShowCalibration;
    bool m_bEnded = false;
};
