#pragma once
// The veil of the not-connected warning: an almost invisible popup (constant alpha 1) over the main
// window that takes all its mouse input, with the message dialog centred on it, shown after the
// veil and owned by it. A click on the main window's close box (its answer to WM_NCHITTEST is
// HTCLOSE) still closes the program. The veil passes the dialog's answers on to the page.
// Destroying the veil removes the dialog. UI thread.
#include <memory>

#include "app/camera/page/wifi_warn_dlg.h"
#include "ui/ui_types.h"

class CWiFiWarning : public platform::ui::Window {
public:
    CWiFiWarning() = default;
    ~CWiFiWarning() override;

    // Creates the veil over the top-level window of `page`, owned by the page. False without a
    // page or when a window cannot be created.
    virtual bool Create(platform::ui::Window* page);

    CWiFiWarnDlg* GetDlg() const { return m_pDlg.get(); }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    platform::ui::Window* m_pPage = nullptr;
    bool m_bCloseDown = false;  // the press was on the main window's close box
    CImage m_imgBackground;
    CImage m_memBitmap;  // black, the owner's window size
    std::unique_ptr<CDC> m_memDC;
    std::unique_ptr<CWiFiWarnDlg> m_pDlg;
};

// The top-level window that holds `window` (itself when it has no parent).
platform::ui::Window* TopLevelOf(platform::ui::Window* window);
