/*
 * Fills in what CSignInWaitDlg leaves to a derived class: the texts, the cancel button and the
 * drawing of caption and body. RunSignIn wraps one modal run of the dialog and turns its outcome
 * into an optional grant.
 */
#include "app/share/yt_login_dlg.h"

#include "resources/string_table.h"
#include "ui/ui_text.h"

using resources::LoadResString;

std::optional<AuthorizationGrant> CYTLoginDlg::RunSignIn(platform::ui::Window* parent) {
    CYTLoginDlg dialog(parent);
    if (dialog.DoModal() != IDOK) return std::nullopt;
    // The dialog is a local of this function, so the grant has to be handed out by value before it
    // is destroyed.
    return dialog.m_grant;
}

CSignInWaitDlg::Texts CYTLoginDlg::GetTexts() const {
    Texts texts;
    texts.waiting = LoadResString(kWaitingStringId);
    texts.noBrowser = LoadResString(kNoBrowserStringId);
    texts.failed = LoadResString(kNotStartedStringId);
    texts.pages.done = {LoadResString(kSignedInTitleStringId), LoadResString(kSignedInTextStringId),
                        LoadResString(kSignOutLinkStringId), {}};
    // Only the page for a completed sign-in gets the sign-out link; here that field stays empty.
    texts.pages.denied = {LoadResString(kNotSignedInTitleStringId), LoadResString(kNotSignedInTextStringId), {}, {}};
    return texts;
}

bool CYTLoginDlg::CreateCancelButton() {
    const std::string caption = LoadResString(kCancelStringId);
    // A failed creation is reported before the colours are set, so they are applied only to a
    // button that exists.
    if (!m_btnCancel.Create({caption.c_str(), 269, 270, 270}, WS_CHILD | WS_VISIBLE, kCancelRect, this, IDCANCEL))
        return false;
    m_btnCancel.SetTextColors(RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF));
    return true;
}

void CYTLoginDlg::DrawTexts(CDC& dc, const std::string& body) {
    // The caption is fixed and loaded at each drawing, while the body is whatever text the caller
    // passes in.
    DrawUIText(dc, LoadResString(kCaptionStringId), kCaptionRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 9, 0);
    DrawUIText(dc, body, kTextRect, DT_LEFT | DT_TOP, 0, 0);
}
