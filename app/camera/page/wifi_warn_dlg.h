#pragma once
// The not-connected message of the Wi-Fi page: a fixed 550 x 352 picture with the checks the user
// should make and two buttons, Playback (IDCANCEL) and Retry (IDOK). Its answers go to the window
// it reports to as WM_WIFI_WARN_ANSWER (1 retry, 0 other); it never closes itself. UI thread.
#include <array>
#include <memory>

#include "ui/base_dlg.h"
#include "ui/bmp_button.h"

class CWiFiWarnDlg : public CBaseDlg {
public:
    static constexpr int kBackgroundPng = 223;

    // `report` receives the answers and is also the dialog's parent.
    explicit CWiFiWarnDlg(platform::ui::Window* report);
    ~CWiFiWarnDlg() override;

    bool OnInitDialog() override;
    virtual void OnOK();
    virtual void OnCancel();

    CBmpButton& GetButton(int id) { return id == IDOK ? m_btnRetry : m_btnPlayback; }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    platform::ui::Window* m_pReport;
    CImage m_imgBackground;
    CImage m_memBitmap;  // the composed picture
    std::unique_ptr<CDC> m_memDC;
    CBmpButton m_btnPlayback;
    CBmpButton m_btnRetry;
};
