#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "ui/base_dlg.h"
#include "ui/bmp_button.h"

// What the download and delete progress dialogs share: the 320 x 140 window with its one button
// (IDOK, white caption), the double-buffered paint, the window handle that worker threads post
// to (cleared when the window goes), and Escape doing nothing.
class CFileProgressDlg : public CBaseDlg {
public:
    explicit CFileProgressDlg(platform::ui::Window* parent) : CBaseDlg(parent) {}
    ~CFileProgressDlg() override;

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    CBmpButton& GetButton() { return m_btn; }

protected:
    // Sizes the window and creates the button with the caption of string `captionId`.
    void initProgressWindow(int captionId);
    // Paints the title of string `titleId`, the bar and percentage and, unless empty, the counter.
    void paintProgress(int titleId, int percentage, const std::string& counter);
    // The button or Enter.
    virtual void OnOK() = 0;
    virtual void OnPaint() = 0;

    CBmpButton m_btn;
    std::atomic<platform::ui::WindowHandle> m_postTarget{0};

private:
    CImage m_backBitmap;
    std::unique_ptr<CDC> m_backDC;
};
