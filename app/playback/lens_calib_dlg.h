#pragma once
#include <cstdint>

#include "app/playback/lens_adjustment.h"
#include "ui/base_dlg.h"
#include "ui/bmp_button.h"
#include "ui/custom_cb.h"
#include "ui/radio_button.h"
#include "ui/seek_bar.h"

// The viewer's floating "Lens Calibration" panel: picks the shooting condition and tunes its
// lens radii and stitch position live on the renderer. OK writes the profile; the close button and
// Escape restore the renderer's values of the opening condition and write nothing.
//
// Modeless: the owner allocates it with new and keeps at most one; the constructor creates the
// window; the panel tells the owner of its end (code 0 or 1) and deletes itself once its window is
// destroyed. UI thread only.
class CLensCalibDlg : public CBaseDlg {
public:
    // code 0: closed with OK (the profile is about to be written); 1: closed with Cancel;
    // 2: another shooting condition was picked (value: the condition 0..3). UI thread.
    using Callback = void (*)(int code, int value, platform::ui::Window* owner);

    enum : int {
        IDC_LENS_A = 2108, IDC_LENS_B = 2109, IDC_STITCH = 2110, IDC_DEFAULT = 2111, IDC_CONDITION = 2112,
        IDC_OPTICAL_FLOW = 2205,
    };
    static constexpr int kWidth = 318;
    static constexpr int kHeight = 324;
    static constexpr int kDragHeight = 20;

    CLensCalibDlg(Callback callback, platform::ui::Window* owner);
    ~CLensCalibDlg() override;

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // Lens A (index 0) or B: the renderer's radius coefficient and the current set.
    virtual void SetRadius(bool lensA, int32_t value);
    virtual void SetStitchPos(int32_t value);
    virtual LensAdjust_t& CurrentSet();
    virtual const LensAdjust_t& OpeningSet() const;
    virtual void LoadProfile();
    virtual bool SaveProfile();

    int32_t GetCondition() const { return m_current.condition; }
    CSeekBar& GetSlider(int id);
    CCustomCB& GetConditionBox() { return m_cbCondition; }
    CRadioButton& GetOpticalFlowSwitch() { return m_rbOpticalFlow; }

protected:
    void OnOK();
    void OnCancel();
    void PostNcDestroy() override;

private:
    void onPaint();
    void onSliderMoved(int id, int position);
    void onConditionPicked();
    void onDefault();
    void onOpticalFlow();
    // Puts the sliders to the current set and applies it to the renderer.
    void applyCurrentSet(bool moveSliders);

    Callback m_callback;
    platform::ui::Window* m_pOwner;
    CLensAdjustment m_opening;
    CLensAdjustment m_current;
    CImage m_imgBackground;
    CBmpButton m_btnClose;
    CBmpButton m_btnDefault;
    CBmpButton m_btnOK;
    CSeekBar m_sbLensA;
    CSeekBar m_sbLensB;
    CSeekBar m_sbStitch;
    CCustomCB m_cbCondition;
    CRadioButton m_rbOpticalFlow;
    bool m_bEnded = false;
};
