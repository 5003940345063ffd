#pragma once
#include <cstdint>

#include "app/playback/effect_levels.h"
#include "ui/base_dlg.h"
#include "ui/bmp_button.h"
#include "ui/seek_bar.h"

// The viewer's floating "Effect" panel: sharpness (with its Enable switch), contrast, brightness
// and saturation, each sent to the render thread as it changes. OK keeps the settings; Close, the
// close button and Escape put back those of the opening. Default sets the neutral values.
//
// Modeless: the owner allocates it with new and keeps at most one; the constructor creates the
// window. Once the window is destroyed the panel posts WM_EFFECT_DLG_CLOSED to the owner (when the
// owner's window still exists) and deletes itself. UI thread only.
class CEffectDlg : public CBaseDlg {
public:
    enum : int {
        IDC_DEFAULT = 2016, IDC_BRIGHTNESS = 2088, IDC_CONTRAST = 2089, IDC_SATURATION = 2090, IDC_SHARPNESS = 2091,
    };
    static constexpr int kWidth = 354;
    static constexpr int kHeight = 280;
    static constexpr int kDragHeight = 20;
    static constexpr Rect kEnableRect{150, 30, 344, 50};

    // Renderer values of the levels (tables of the panel); any other level gives the neutral one.
    // A sharpness level of 6 or 7 is a blur: *isBlur is set and the result is the blur's sigma.
    static float SharpnessValue(int level, bool* isBlur);
    static float FactorValue(int level);

    CEffectDlg(const EffectLevels_t& levels, platform::ui::Window* parent, platform::ui::Window* owner);
    ~CEffectDlg() override;

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // Store the level in the current settings and post its renderer message.
    virtual void SetSharpness(int level);
    virtual void SetContrast(int level);
    virtual void SetBrightness(int level);
    virtual void SetSaturation(int level);
    // Asks the render thread to draw and repaints the part of the parent under the panel.
    virtual void Refresh();

    const EffectLevels_t& GetCurrent() const { return m_current; }
    CSeekBar& GetSlider(int id);

protected:
    virtual void OnOK();
    virtual void OnCancel();
    void PostNcDestroy() override;

private:
    void onPaint();
    void drawFace(CDC& dc, const Rect& client);
    void onSlider(int id, int position);
    void onEnable();
    void onDefault();

    CImage m_imgBackground;
    CImage m_imgEnableOn;
    CImage m_imgEnableOff;
    CBmpButton m_btnX;
    CBmpButton m_btnDefault;
    CBmpButton m_btnOK;
    CBmpButton m_btnClose;
    CSeekBar m_sbSharpness;
    CSeekBar m_sbContrast;
    CSeekBar m_sbBrightness;
    CSeekBar m_sbSaturation;
    platform::ui::WindowHandle m_hOwner = 0;
    const EffectLevels_t* m_pResult = nullptr;
    EffectLevels_t m_opening;
    EffectLevels_t m_current;
    bool m_bEnded = false;
};
