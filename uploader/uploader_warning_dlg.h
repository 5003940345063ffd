#pragma once
// The uploader's message box: centred on its owner (the screen without one), the caption in the
// top band, an optional icon beside the wrapped message, and up to three buttons of 100 x 28 at
// the bottom right (the first rightmost, command ids 1001, 1002, 1003). DoModal returns 0 for
// the first button, IDOK for the second and IDCANCEL for the third.
#include <array>

#include "ui/base_dlg.h"
#include "ui/warning_dlg.h"
#include "uploader/uploader_bmp_button.h"

class CUploaderWarningDlg : public CBaseDlg {
public:
    static constexpr int kFirstButtonId = 1001;

    CUploaderWarningDlg(const WarningParam_t& param, platform::ui::Window* parent);
    ~CUploaderWarningDlg() override;

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    CBmpButton& GetButton(int index) { return m_btn[static_cast<size_t>(index)]; }

private:
    void onPaint();

    WarningParam_t m_param;
    std::array<CUploaderBmpButton, 3> m_btn;
    CImage m_imgIcon;
};
