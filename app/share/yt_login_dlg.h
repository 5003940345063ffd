#pragma once
// The video service's sign-in dialog of the main program: the waiting dialog of CSignInWaitDlg,
// captioned "Log in", while the user signs in in the browser. DoModal returns IDOK with m_grant
// once the browser came back with a code; IDCANCEL otherwise.
#include <cstdint>
#include <optional>

#include "ui/bmp_button.h"
#include "uploader/sign_in_wait_dlg.h"

// Posted to the dialog when the browser sign-in ended.
inline constexpr uint32_t WM_LOGIN_RESULT = WM_APP + 13;

class CYTLoginDlg : public CSignInWaitDlg {
public:
    static constexpr int IDD = 112;
    static constexpr uint32_t kCaptionStringId = 1261;  // "Log in"
    static constexpr uint32_t kCancelStringId = 1064;   // "Cancel"
    // The texts of the dialog and of the browser tab's last page.
    static constexpr uint32_t kWaitingStringId = 1970;
    static constexpr uint32_t kNoBrowserStringId = 1971;
    static constexpr uint32_t kNotStartedStringId = 1972;
    static constexpr uint32_t kSignedInTitleStringId = 1973;
    static constexpr uint32_t kSignedInTextStringId = 1974;
    static constexpr uint32_t kSignOutLinkStringId = 1975;
    static constexpr uint32_t kNotSignedInTitleStringId = 1976;
    static constexpr uint32_t kNotSignedInTextStringId = 1977;

    explicit CYTLoginDlg(platform::ui::Window* parent = nullptr) : CSignInWaitDlg(parent, WM_LOGIN_RESULT) {}

    // Runs the dialog over `parent`: the grant after IDOK, nothing after IDCANCEL. Fits
    // CSnsManageDlg::SetSignInRunner.
    static std::optional<AuthorizationGrant> RunSignIn(platform::ui::Window* parent);

    CBmpButton& CancelButton() { return m_btnCancel; }

protected:
    Texts GetTexts() const override;
    bool CreateCancelButton() override;
    void DrawTexts(CDC& dc, const std::string& body) override;

private:
    CBmpButton m_btnCancel;
};
