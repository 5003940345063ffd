#pragma once
#include <string>

#include "ui/base_dlg.h"
#include "ui/bmp_button.h"

// The "Save as" completion box the viewer shows after writing a file itself: the trim progress
// face, full, at "100%". It follows no job; either button or Enter ends it with IDOK, Escape with
// IDCANCEL. UI thread.
class CDummyProgDlg : public CBaseDlg {
public:
    // path: the written file (may be null); kept, not shown.
    CDummyProgDlg(const char* path, platform::ui::Window* parent);
    ~CDummyProgDlg() override;

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    CBmpButton& GetXButton() { return m_btnX; }
    CBmpButton& GetCloseButton() { return m_btnClose; }
    const std::string& GetPath() const { return m_path; }

protected:
    void OnPaint();

    CBmpButton m_btnX;
    CBmpButton m_btnClose;
    std::string m_path;
};
