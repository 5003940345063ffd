#pragma once
// The uploader's own sign-in with the video service (through the user's browser, see
// login_dlg.h). The program's core has none built in: a sign-in view registers its factory at
// start, and without one the uploader reports that it cannot sign in and ends with its failure box.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "uploader/authorization_request.h"

namespace platform::ui {
class Window;
}

class ISignInView {
public:
    virtual ~ISignInView() = default;
    // Runs the sign-in modally on the UI thread (owner may be null). The authorization code with
    // its request's verifier and redirect URI, or nothing when the user cancelled, the service
    // refused or the wait ended; then `failure_reason` (when given) is set to why, in words for
    // the user, or to "" when the user cancelled.
    virtual std::optional<AuthorizationGrant> RunSignIn(platform::ui::Window* owner, std::string* failure_reason) = 0;
};

using SignInViewFactory = std::function<std::unique_ptr<ISignInView>()>;

// Replaces the registered factory (an empty one removes it). UI thread.
void RegisterSignInView(SignInViewFactory factory);
// A new view from the registered factory; null when none is registered.
std::unique_ptr<ISignInView> MakeSignInView();
