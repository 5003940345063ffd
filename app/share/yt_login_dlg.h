#pragma once
// The video service's sign-in dialog: a 640 x 480 dialog hosting a CYTHtmlView on the service's
// authorization page. DoModal returns IDOK once the sign-out page after the approval has loaded;
// m_strCode then holds the text from "code=" on (empty when the success title carried none).
// IDCANCEL: denied, or closed by the user or by a page.
#include <memory>
#include <optional>
#include <string>

#include "app/share/yt_html_view.h"
#include "ui/base_dlg.h"
#include "ui/processing.h"

class CYTLoginDlg : public CBaseDlg {
public:
    static constexpr int IDD = 112;
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static constexpr uint32_t kCaptionStringId = 1261;  // "Log in"

    CYTLoginDlg() : CBaseDlg(nullptr) {}
    ~CYTLoginDlg() override;

    // Runs the dialog (it takes no parent window): m_strCode after IDOK, nothing after IDCANCEL.
    // Fits CSnsManageDlg::SetSignInRunner.
    static std::optional<std::string> RunSignIn(platform::ui::Window* parent);

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    CYTHtmlView* m_pView = nullptr;  // belongs to its window; null when none exists
    std::string m_strCode;
    std::unique_ptr<CProcessing> m_pProcessing;  // shown while the sign-out page loads

protected:
    LRESULT OnLoginResult(WPARAM wParam, LPARAM lParam);
    void OnPaint();
};
