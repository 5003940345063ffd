#pragma once
// One sign-in with the video service through the user's own browser: a loopback redirect
// listener, a fresh authorization request (state and PKCE verifier), the browser opened on it,
// and a worker thread that waits for the redirect. The waiting dialogs of both programs run one
// (sign_in_wait_dlg.h); the code it brings is exchanged afterwards with the request's verifier
// (CCorvYtUploader::GetAccessToken).
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/web/loopback_redirect_listener.h"
#include "uploader/authorization_request.h"

namespace platform::ui {
class Window;
}

class CBrowserSignIn {
public:
    enum class Outcome {
        kWaiting,    // begun, no end yet
        kGranted,    // the redirect brought a code: Grant() holds it
        kDenied,     // the service reported an error (the user refused access, for one): Error()
        kTimedOut,   // no redirect within the time-out
        kCancelled,  // Cancel
        kNoBrowser,  // no browser could be opened
        kFailed,     // the listener or the request could not be made: Error()
    };

    // How long the browser may take before the sign-in ends as kTimedOut.
    static constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::minutes(5);

    CBrowserSignIn() = default;
    // Stop().
    ~CBrowserSignIn();
    CBrowserSignIn(const CBrowserSignIn&) = delete;
    CBrowserSignIn& operator=(const CBrowserSignIn&) = delete;

    // UI thread, once. Starts the listener and the wait, then opens the browser on the
    // authorization address (platform::web::OpenInSystemBrowser). When the wait ends, `message`
    // (wParam and lParam 0) is posted to `window`; Outcome() then tells how it ended. False when
    // it could not begin (kNoBrowser or kFailed): nothing is posted then.
    bool Begin(platform::ui::Window* window, uint32_t message, const platform::web::RedirectPages& pages);

    // Any thread: ends a waiting sign-in as kCancelled soon (its message still comes).
    void Cancel();
    // The thread that called Begin: cancels a waiting sign-in and returns once its wait has
    // ended and the listener is closed.
    void Stop();

    Outcome GetOutcome() const;
    // After kGranted: the code with the verifier and redirect URI of its request.
    std::optional<AuthorizationGrant> Grant() const;
    // The service's error for kDenied, what failed for kFailed; empty otherwise.
    std::string Error() const;
    // The request made by Begin (for tests and the log); nothing before.
    std::optional<AuthorizationRequest> Request() const;

    // Test hook: the time-out of every later Begin (kDefaultTimeout when zero).
    static void SetTimeoutForTesting(std::chrono::milliseconds timeout);

private:
    void finish(const platform::web::RedirectResult& result);

    platform::web::LoopbackRedirectListener m_listener;
    mutable std::mutex m_mutex;
    Outcome m_outcome = Outcome::kFailed;
    std::optional<AuthorizationRequest> m_request;
    std::optional<AuthorizationGrant> m_grant;
    std::string m_error;
    std::thread m_worker;
};
