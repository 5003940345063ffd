#pragma once
// The completion dialog of a stitched-photo export: the written file's name, a full bar,
// "100%" and an OK button. Escape does nothing. UI thread.
#include <memory>
#include <string>

#include "ui/base_dlg.h"
#include "ui/bmp_button.h"

class CStchPhotoExportProgDlg : public CBaseDlg {
public:
    explicit CStchPhotoExportProgDlg(platform::ui::Window* parent);
    ~CStchPhotoExportProgDlg() override;

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // The written file's path; set by the page before DoModal.
    std::string m_pszOutputPath;

    CBmpButton& GetButton() { return m_btnOk; }

protected:
    void OnPaint();

    CBmpButton m_btnOk;
    CImage m_backBitmap;
    std::unique_ptr<CDC> m_backDC;
};
