#pragma once
#include <array>
#include <cstdint>

#include "ui/base_dlg.h"
#include "ui/bmp_button.h"
#include "ui/seek_bar.h"

// result 0 after OK, 1 after Close; reserved always 0; parent: the dialog's parent (the viewer).
using ColorGainCB_t = void (*)(int result, int reserved, platform::ui::Window* parent);

// The viewer's modeless "Custom" colour window: red, green and blue gains 0.50 to 1.50, each change
// sent to the render thread at once. OK stores the renderer's gains in the profile value
// Settings\CustomColor; Close leaves the profile as it was (the gains stay in the renderer). Both
// call the callback and then destroy the window; the owner deletes the object afterwards (it
// posts itself a message from the callback), never from inside the callback. UI thread only.
class CSetRGBDlg : public CBaseDlg {
public:
    enum : int { IDC_RESET = 2187, IDC_RED = 2188, IDC_GREEN = 2189, IDC_BLUE = 2190 };
    static constexpr const char* kSettingsKey = "Software\\Corvane\\OrvikaPCTool\\Settings";
    static constexpr const char* kValueName = "CustomColor";

    // Slider position 0..100 and gain: gain = (p - 50) / 100 + 1 in single precision; the other
    // way (gain - 1) x 100 + 50 rounded to the nearest position within 0..100.
    static float GainFromPosition(int position);
    static int PositionFromGain(float gain);

    // Stores the callback and creates the window on the parent.
    CSetRGBDlg(ColorGainCB_t callback, platform::ui::Window* parent);
    ~CSetRGBDlg() override;

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // Sends colour preset 4 and the sliders' gains to the render thread and asks it to draw.
    virtual void Apply();

    CSeekBar& GetSlider(int id);
    // The gains the sliders stand for, red, green, blue.
    std::array<float, 3> GetGains() const;
    // The area right of a slider where its value is shown.
    static Rect ValueRect(int id);
    // The area left of the sliders where their labels are drawn: at least as wide as the widest
    // label of the language shown, the sliders moving right for it.
    Rect LabelRect(int id) const;

protected:
    virtual void OnOK();
    virtual void OnCancel();

private:
    void onPaint();
    void drawFace(CDC& dc, const Rect& client);
    void onReset();

    CImage m_imgBackground;
    CBmpButton m_btnClose;
    CBmpButton m_btnOK;
    CBmpButton m_btnReset;
    ColorGainCB_t m_callback;
    CSeekBar m_sbRed;
    CSeekBar m_sbGreen;
    CSeekBar m_sbBlue;
    bool m_bEnded = false;
    int m_nSliderLeft = 50;  // left edge of the three sliders
};
