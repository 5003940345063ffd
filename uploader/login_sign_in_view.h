#pragma once
// The uploader's sign-in as the program's ISignInView: runs CLoginDlg.
#include "uploader/sign_in_view.h"

class CLoginSignInView final : public ISignInView {
public:
    // IDOK gives the dialog's grant; IDCANCEL gives nothing and the dialog's FailureReason().
    std::optional<AuthorizationGrant> RunSignIn(platform::ui::Window* owner, std::string* failure_reason) override;

    // Registers this view's factory with RegisterSignInView. UI thread.
    static void Register();
};
