#pragma once
// The stitch page's modeless "Effect" dialog: sharpness or blur, contrast, brightness and
// saturation, the stitch position (angle offset of the seam) and the seam blending, each change
// applied to the renderer at once. OK hands the settings to the page; Cancel and the close button
// put the four picture levels back (position and blending keep what was set last).
//
// The owner allocates it with new and keeps at most one; the constructor creates the window. Once
// the window is destroyed the dialog calls its callback and deletes itself. UI thread only.
#include <cstdint>

#include "ui/base_dlg.h"
#include "ui/bmp_button.h"
#include "ui/radio_button.h"
#include "ui/seek_bar.h"

struct StitchEffectLevel_t {
    int32_t level = 0;
    int32_t maxLevel = 0;
};

// The stitch page's effect record (also kept in its project).
struct StitchEffectParam_t {
    StitchEffectLevel_t sharpness{-1, 7};  // -1 off, 0-7
    StitchEffectLevel_t contrast{3, 6};
    StitchEffectLevel_t brightness{3, 6};
    StitchEffectLevel_t saturation{3, 6};
    int32_t position[2] = {0, 10};  // stitch position = numerator / denominator
};
static_assert(sizeof(StitchEffectParam_t) == 40);

// Post the level tables' values to the render thread (nothing without one).
void ApplySharpnessLevel(int32_t level);
void ApplyContrastLevel(int32_t level);
void ApplyBrightnessLevel(int32_t level);
void ApplySaturationLevel(int32_t level);

// result: the settings after OK (valid during the call only), null after Cancel or close.
using EffectCloseCallback = void (*)(const StitchEffectParam_t* result, void* owner);

class CStitchEffectDlg : public CBaseDlg {
public:
    enum : int {
        IDC_BRIGHTNESS = 2088, IDC_CONTRAST = 2089, IDC_SATURATION = 2090, IDC_SHARPNESS = 2091,
        IDC_SMOOTH = 2181, IDC_SHARP = 2182, IDC_POS_DOWN = 2183, IDC_POS_UP = 2184, IDC_POSITION = 2185,
        IDC_DEFAULT = 2016,
    };
    static constexpr int kWidth = 354;
    static constexpr int kHeight = 394;
    static constexpr Rect kEnableRect = Rect{320, 69, 340, 89};
    static constexpr Rect kValueRect = Rect{310, 305, 345, 323};

    CStitchEffectDlg(const StitchEffectParam_t& current, platform::ui::Window* parent, EffectCloseCallback callback,
                     void* owner);
    ~CStitchEffectDlg() override;

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    virtual void SetSharpness(int32_t level);
    virtual void SetContrast(int32_t level);
    virtual void SetBrightness(int32_t level);
    virtual void SetSaturation(int32_t level);
    virtual void SetPositionSlider(int32_t knob);
    virtual void RefreshView();
    virtual void ApplyPosition(bool moveKnob);

    const StitchEffectParam_t& Current() const { return m_current; }
    CSeekBar& GetBar(int id);
    CRadioButton& GetRadio(bool smooth) { return smooth ? m_rbSmooth : m_rbSharp; }
    std::string PositionText() const;

protected:
    virtual void OnOK();
    virtual void OnCancel();
    void PostNcDestroy() override;
    void OnPaint();
    void OnDefault();
    void SetBlending(bool sharp);
    void EnableSharpnessBar(bool enable);

    StitchEffectParam_t m_opening;
    StitchEffectParam_t m_current;
    EffectCloseCallback m_pfnCallback;
    void* m_pOwner;
    const StitchEffectParam_t* m_pResult = nullptr;
    CImage m_imgSkin, m_imgCheckOff, m_imgCheckOn;
    CBmpButton m_btnClose, m_btnPosDown, m_btnPosUp, m_btnDefault, m_btnOK;
    CSeekBar m_sbSharpness, m_sbContrast, m_sbBrightness, m_sbSaturation, m_sbPosition;
    CRadioButton m_rbSmooth, m_rbSharp;
    bool m_bEnded = false;
};
