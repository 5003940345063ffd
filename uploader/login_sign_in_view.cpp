#include "uploader/login_sign_in_view.h"

#include "uploader/login_dlg.h"

std::optional<AuthorizationGrant> CLoginSignInView::RunSignIn(platform::ui::Window* owner) {
    CLoginDlg dialog(owner);
    if (dialog.DoModal() != IDOK) return std::nullopt;
    return dialog.m_grant;
}

void CLoginSignInView::Register() {
    RegisterSignInView([] { return std::make_unique<CLoginSignInView>(); });
}
