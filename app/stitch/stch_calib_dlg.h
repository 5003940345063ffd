#pragma once
// The stitch page's modeless "Calibration" dialog: per lens the roll, the centre offsets (pan and
// tilt) and the circle size (distance) of the two fish-eye pictures, each change sent to the
// renderer at once; two small views show the lens pictures. OK hands the values to the page, the
// close button restores what the dialog started with.
//
// The owner allocates it with new and keeps at most one; the constructor creates the window. Once
// the window is destroyed the dialog calls its callback and deletes itself. UI thread only.
#include <array>
#include <cstdint>
#include <string>

#include "app/stitch/stch_lens_calib.h"
#include "app/stitch/stitch_view_wnd.h"
#include "ui/base_dlg.h"
#include "ui/bmp_button.h"
#include "ui/seek_bar.h"

// result: on OK a heap array of two StchLensCalib_t (A, B) that the receiver frees with delete[];
// on Cancel or close null.
using CalibCloseCallback = void (*)(StchLensCalib_t* result, void* context);

class CStchCalibDlg : public CBaseDlg {
public:
    struct Sources_t {
        std::string pathA;
        std::string pathB;
    };
    enum : int {
        IDC_ROLL_DOWN_A = 2152, IDC_ROLL_UP_A = 2153, IDC_ROLL_DOWN_B = 2154, IDC_ROLL_UP_B = 2155,
        IDC_PAN_DOWN = 2156, IDC_PAN_UP = 2157, IDC_TILT_DOWN = 2158, IDC_TILT_UP = 2159,
        IDC_DIST_DOWN = 2160, IDC_DIST_UP = 2161, IDC_LINK = 2162, IDC_RESET = 2164,
        IDC_ROLL_BAR_A = 2165, IDC_ROLL_BAR_B = 2166, IDC_PAN_BAR = 2167, IDC_TILT_BAR = 2168,
        IDC_DIST_BAR = 2169, IDC_VIEW_A = 2170, IDC_VIEW_B = 2171,
    };
    // Working values, by kind then lens.
    enum Value : int { kRollA, kRollB, kPanA, kPanB, kTiltA, kTiltB, kDistA, kDistB, kValues };
    static constexpr int kWidth = 418;
    static constexpr int kHeight = 488;
    static constexpr Rect kViewA = Rect{40, 75, 185, 220};
    static constexpr Rect kViewB = Rect{230, 75, 375, 220};

    CStchCalibDlg(const Sources_t& sources, const StchLensCalib_t calib[2], CalibCloseCallback callback, void* context,
                  platform::ui::Window* parent);
    ~CStchCalibDlg() override;

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    virtual void RotateBy(int lens, bool down);
    virtual void MovePan(bool down);
    virtual void MoveTilt(bool down);
    virtual void ScaleDistance(bool down);

    // For the owner and tests.
    const int64_t* GetValue(Value which) const { return m_values[which].data(); }
    int GetSelectedLens() const { return m_nSelectedLens; }
    bool IsLinked() const { return m_bLink; }
    CSeekBar& GetBar(int id);
    CBmpButton& GetLinkButton(bool locked) { return locked ? m_buttons[10] : m_buttons[11]; }
    CStitchViewWnd& GetView(int lens) { return lens == 0 ? m_viewA : m_viewB; }
    // The selected lens's value texts as painted ("%+.3f"), and a roll text ("%+.1f").
    std::string ValueText(Value which) const;

protected:
    virtual void OnOK();
    virtual void OnCancel();
    void PostNcDestroy() override;
    void OnLink();
    void OnReset();
    void OnSeekBarPos(int id, int position);
    void OnPaint();
    // Sets a bar from its value (roll A/B, or the selected lens's pan, tilt, distance).
    void setBarFromValue(int barId);
    void postLens(int lens, const StchLensCalib_t& values);
    void selectLens(int lens);
    Value sel(Value kindA) const { return static_cast<Value>(kindA + m_nSelectedLens); }

    std::array<CBmpButton, 15> m_buttons;
    CSeekBar m_sbRollA, m_sbRollB, m_sbPan, m_sbTilt, m_sbDist;
    CStitchViewWnd m_viewA, m_viewB;
    std::string m_strNameA, m_strNameB;
    std::array<std::array<int64_t, 2>, kValues> m_values{};
    int m_nSelectedLens = 0;
    bool m_bLink = false;
    std::array<int32_t, 2> m_linkRef{0, 0};
    StchLensCalib_t m_start[2];
    CalibCloseCallback m_pfnCallback;
    void* m_pContext;
    bool m_bEnded = false;
};
