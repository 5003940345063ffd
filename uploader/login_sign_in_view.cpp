/*
 * Runs the sign-in dialog modally, turns its end into a grant or a failure reason, and registers a
 * factory that makes these views.
 */
#include "uploader/login_sign_in_view.h"

#include "uploader/login_dlg.h"

std::optional<AuthorizationGrant> CLoginSignInView::RunSignIn(platform::ui::Window* owner, std::string* failure_reason) {
    CLoginDlg dialog(owner);
    // IDOK counts only together with a stored grant; anything else is reported as a failure.
    const bool granted = dialog.DoModal() == IDOK && dialog.m_grant;
    if (failure_reason) *failure_reason = granted ? std::string() : dialog.FailureReason();
    return granted ? dialog.m_grant : std::nullopt;
}

void CLoginSignInView::Register() {
    RegisterSignInView([] { return std::make_unique<CLoginSignInView>(); });
}
