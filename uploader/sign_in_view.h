#pragma once
// The uploader's own sign-in with the video service (an embedded browser page). The program has
// none built in: a sign-in view registers its factory at start, and without one the uploader
// reports that it cannot sign in and ends with its failure box.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {
class Window;
}

class ISignInView {
public:
    virtual ~ISignInView() = default;
    // Runs the sign-in modally on the UI thread (owner may be null). The text the service's
    // page handed back, beginning with "code=", or nothing when the user cancelled or the
    // service refused.
    virtual std::optional<std::string> RunSignIn(platform::ui::Window* owner) = 0;
};

using SignInViewFactory = std::function<std::unique_ptr<ISignInView>()>;

// Replaces the registered factory (an empty one removes it). UI thread.
void RegisterSignInView(SignInViewFactory factory);
// A new view from the registered factory; null when none is registered.
std::unique_ptr<ISignInView> MakeSignInView();
