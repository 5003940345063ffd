#pragma once
// The redirect end of a native app's sign-in (RFC 8252, section 7.3): a one-shot HTTP listener on
// 127.0.0.1 at a port the system picks. The authorization server sends the user's browser to
// "http://127.0.0.1:<port>/?code=...&state=..." (or "?error=...&state=..."); the listener takes
// exactly one such request that carries the expected state, answers it with a short page for the
// browser tab, and closes its socket, so that every later connection is refused.
//
// Requests that are not that one (another path, another method, no state or another state, an
// oversized or malformed request) are answered with an error status and change nothing: the wait
// goes on. Idle connections (browsers open spare ones) never hold the wait up. Nothing throws.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform::web {

// A page shown in the browser tab once the redirect arrived. Texts are plain UTF-8 (escaped here);
// a link is shown only when both of its texts are given.
struct RedirectPage {
    std::string title;
    std::string text;
    std::string link_text;
    std::string link_url;
};

struct RedirectPages {
    RedirectPage done;    // the code arrived
    RedirectPage denied;  // the service reported an error (the user refused, for one)
};

struct RedirectResult {
    enum class Outcome {
        kCode,       // `code` holds the authorization code (percent-decoded)
        kDenied,     // the redirect carried the state but no code; `error` holds the service's error
        kTimedOut,   // no redirect within the time-out
        kCancelled,  // Cancel was called
        kFailed,     // the listener could not run; `error` tells why
    };
    Outcome outcome = Outcome::kFailed;
    std::string code;
    std::string error;
};

class LoopbackRedirectListener {
public:
    // At most this many connections are kept open at once; the oldest goes when another comes.
    static constexpr size_t kMaxConnections = 16;
    // A request whose head is longer than this is refused.
    static constexpr size_t kMaxRequestBytes = 16384;

    LoopbackRedirectListener();
    ~LoopbackRedirectListener();
    LoopbackRedirectListener(const LoopbackRedirectListener&) = delete;
    LoopbackRedirectListener& operator=(const LoopbackRedirectListener&) = delete;

    // Binds 127.0.0.1 on a free port and listens. False when that failed (or it was done already).
    bool Open();
    // The port (0 before Open) and "http://127.0.0.1:<port>/" (empty before Open).
    uint16_t Port() const;
    std::string RedirectUri() const;

    // Blocks the calling thread until the redirect carrying `state` arrived, `timeout` passed, or
    // Cancel was called. Whatever the outcome, the listening socket is closed when it returns: the
    // listener serves one sign-in only (a second call returns kFailed).
    RedirectResult WaitForRedirect(std::string_view state, std::chrono::milliseconds timeout, const RedirectPages& pages);

    // Any thread: a running or later WaitForRedirect returns kCancelled at once.
    void Cancel();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::web
