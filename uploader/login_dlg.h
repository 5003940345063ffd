#pragma once
// The uploader's sign-in dialog: the waiting dialog of CSignInWaitDlg with the uploader's built-in
// English texts, its caption "CORV YouTube uploader" and its own button look.
#include <cstdint>

#include "uploader/sign_in_wait_dlg.h"
#include "uploader/uploader_bmp_button.h"

// Posted to the dialog when the browser sign-in ended.
inline constexpr uint32_t WM_UPLOADER_LOGIN_RESULT = WM_APP + 1;

class CLoginDlg : public CSignInWaitDlg {
public:
    static constexpr int IDD = 129;

    explicit CLoginDlg(platform::ui::Window* parent = nullptr) : CSignInWaitDlg(parent, WM_UPLOADER_LOGIN_RESULT) {
        m_bEraseBackground = true;
    }

    CUploaderBmpButton& CancelButton() { return m_btnCancel; }

    // Once the dialog ended without a code: why, as the uploader's failure box tells it (access
    // refused in the browser, with the service's error word; the wait timed out; no browser; the
    // sign-in could not begin). Empty when a code came or the user cancelled.
    std::string FailureReason() const;

protected:
    Texts GetTexts() const override;
    bool CreateCancelButton() override;
    void DrawTexts(CDC& dc, const std::string& body) override;

private:
    CUploaderBmpButton m_btnCancel;
};
