#pragma once
// The uploader's sign-in as the program's ISignInView: runs CLoginDlg.
#include "uploader/sign_in_view.h"

class CLoginSignInView final : public ISignInView {
public:
    // IDOK gives the dialog's code text (empty when the success title carried none: the token
    // exchange then refuses it); IDCANCEL gives nothing.
    std::optional<std::string> RunSignIn(platform::ui::Window* owner) override;

    // Registers this view's factory with RegisterSignInView. UI thread.
    static void Register();
};
