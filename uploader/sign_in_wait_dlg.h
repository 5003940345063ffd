#pragma once
// The sign-in dialog of both programs: it opens the user's browser on the video service's
// authorization page (CBrowserSignIn) and waits, with a Cancel button, until the browser comes
// back to the loopback redirect, the time-out passes or the user cancels. DoModal returns IDOK
// once a code arrived (m_grant then holds it, with its request's verifier and redirect URI);
// IDCANCEL when access was denied, the wait timed out or failed, or the user cancelled (Cancel,
// Escape, the window's close). Enter does not end it. When no browser can be opened, the dialog
// says so and stays until the user cancels.
//
// The two programs differ only in texts, fonts and the button's look: each subclass gives them.
#include <cstdint>
#include <optional>
#include <string>

#include "ui/base_dlg.h"
#include "uploader/browser_sign_in.h"

class CSignInWaitDlg : public CBaseDlg {
public:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 172;
    static constexpr Rect kCaptionRect{5, 5, kWidth - 5, 30};
    static constexpr Rect kTextRect{20, 45, kWidth - 20, 125};
    static constexpr Rect kCancelRect{149, 133, 250, 162};

    // result_message: the message the sign-in's end is posted to the dialog with (each program
    // keeps its own number for it).
    CSignInWaitDlg(platform::ui::Window* parent, uint32_t result_message);

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    std::optional<AuthorizationGrant> m_grant;

    const CBrowserSignIn& SignIn() const { return m_signIn; }
    // The text the dialog shows: the waiting text, or why no sign-in could begin.
    const std::string& BodyText() const { return m_strText; }

protected:
    struct Texts {
        std::string waiting;    // shown while the browser is out
        std::string noBrowser;  // shown when no browser could be opened
        std::string failed;     // shown when the sign-in could not begin otherwise
        platform::web::RedirectPages pages;  // the browser tab's last page (the sign-out link is added)
    };
    virtual Texts GetTexts() const = 0;
    // Creates the Cancel button (id IDCANCEL) at kCancelRect.
    virtual bool CreateCancelButton() = 0;
    // Draws the caption into kCaptionRect and the body text into kTextRect, white, transparent.
    virtual void DrawTexts(CDC& dc, const std::string& body) = 0;

    void OnSignInResult();
    void OnPaint();
    // Cancels the waiting sign-in and ends the dialog with IDCANCEL.
    void OnCancelSignIn();

    CBrowserSignIn m_signIn;
    std::string m_strText;
    const uint32_t m_nResultMessage;
};
