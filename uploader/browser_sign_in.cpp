/*
 * Runs one browser sign-in on two threads. Begin opens the listener, builds the request from its
 * redirect URI, starts the worker and then opens the browser; the worker waits for the redirect,
 * has finish store the end, and posts the caller's message. m_mutex guards the outcome, request,
 * grant and error that both threads use, and an outcome other than kWaiting tells the worker that
 * the sign-in was settled elsewhere.
 */
#include "uploader/browser_sign_in.h"

#include <atomic>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/ui/window.h"
#include "platform/web/system_browser.h"
#include "uploader/yt_service_settings.h"

namespace {

// Zero means no override; Begin reads it once, so a later change does not touch a wait already
// running.
std::atomic<int64_t> g_timeout_ms{0};

}  // namespace

// A std::thread destroyed while still joinable ends the program, so the worker is joined here.
CBrowserSignIn::~CBrowserSignIn() { Stop(); }

void CBrowserSignIn::Stop() {
    // Cancelled first, or the join could last for the whole time-out. A second call finds nothing
    // to join.
    m_listener.Cancel();
    if (m_worker.joinable()) m_worker.join();
}

void CBrowserSignIn::SetTimeoutForTesting(std::chrono::milliseconds timeout) { g_timeout_ms = timeout.count(); }

bool CBrowserSignIn::Begin(platform::ui::Window* window, uint32_t message, const platform::web::RedirectPages& pages) {
    auto fail = [&](Outcome outcome, const std::string& error) {
        std::lock_guard lock(m_mutex);
        m_outcome = outcome;
        m_error = error;
        LogPrint(1, QIV_HERE, "sign-in not begun: %s\n", error.c_str());
        return false;
    };
    // A thread whose function has returned stays joinable until joined, so a finished sign-in also
    // refuses a second Begin until Stop.
    if (m_worker.joinable() || !window) return fail(Outcome::kFailed, "begun already");
    if (!m_listener.Open()) return fail(Outcome::kFailed, "no loopback listener");
    std::optional<AuthorizationRequest> request = AuthorizationRequest::Make(YtServiceSettings::Load(), m_listener.RedirectUri());
    if (!request) return fail(Outcome::kFailed, "no random bytes for the request");
    {
        // Set before the worker exists: finish drops a result unless the outcome is kWaiting, and
        // it reads m_request.
        std::lock_guard lock(m_mutex);
        m_outcome = Outcome::kWaiting;
        m_request = request;
    }
    const int64_t test_timeout = g_timeout_ms.load();
    const std::chrono::milliseconds timeout = test_timeout > 0 ? std::chrono::milliseconds(test_timeout) : kDefaultTimeout;
    const platform::ui::WindowHandle target = window->GetSafeHwnd();
    // The state and the window handle are copied in, since the worker outlives this call's locals.
    m_worker = std::thread([this, state = request->state, timeout, pages, target, message] {
        const platform::web::RedirectResult result = m_listener.WaitForRedirect(state, timeout, pages);
        // A sign-in whose browser never opened ends without a message.
        bool post = true;
        {
            std::lock_guard lock(m_mutex);
            post = m_outcome == Outcome::kWaiting;
        }
        // Stored before the message is posted, so that its handler already finds the outcome.
        finish(result);
        if (post) platform::ui::PostMessage(target, message, 0, 0);
    });
    LogPrint(1, QIV_HERE, "waiting for the browser on %s\n", request->redirectUri.c_str());
    if (!platform::web::OpenInSystemBrowser(request->url)) {
        {
            // Marked before the cancel, so a worker woken by it neither posts nor records
            // kCancelled.
            std::lock_guard lock(m_mutex);
            m_outcome = Outcome::kNoBrowser;
        }
        m_listener.Cancel();
        // Joined without the mutex held, as the worker needs it to end. The outcome is then set
        // again in case the worker had stored its own first.
        m_worker.join();
        std::lock_guard lock(m_mutex);
        m_outcome = Outcome::kNoBrowser;
        m_error = "no web browser could be opened";
        LogPrint(1, QIV_HERE, "%s\n", m_error.c_str());
        return false;
    }
    return true;
}

void CBrowserSignIn::finish(const platform::web::RedirectResult& result) {
    using Redirect = platform::web::RedirectResult::Outcome;
    std::lock_guard lock(m_mutex);
    if (m_outcome != Outcome::kWaiting) return;
    switch (result.outcome) {
    case Redirect::kCode:
        m_outcome = Outcome::kGranted;
        m_grant = m_request->GrantFor(result.code);
        break;
    case Redirect::kDenied: m_outcome = Outcome::kDenied; break;
    case Redirect::kTimedOut: m_outcome = Outcome::kTimedOut; break;
    case Redirect::kCancelled: m_outcome = Outcome::kCancelled; break;
    case Redirect::kFailed: m_outcome = Outcome::kFailed; break;
    }
    m_error = result.error;
    // Indexed by the value of Outcome, so the order must follow the enumerators: kTimedOut is 3
    // and gives "timed out".
    static constexpr const char* kNames[] = {"waiting", "granted", "denied", "timed out", "cancelled", "no browser", "failed"};
    LogPrint(1, QIV_HERE, "sign-in %s%s%s\n", kNames[static_cast<int>(m_outcome)], m_error.empty() ? "" : ": ",
             m_error.c_str());
}

// Only wakes the wait; the outcome changes later, when the worker reaches finish.
void CBrowserSignIn::Cancel() { m_listener.Cancel(); }

CBrowserSignIn::Outcome CBrowserSignIn::GetOutcome() const {
    std::lock_guard lock(m_mutex);
    return m_outcome;
}

std::optional<AuthorizationGrant> CBrowserSignIn::Grant() const {
    std::lock_guard lock(m_mutex);
    return m_grant;
}

std::string CBrowserSignIn::Error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

std::optional<AuthorizationRequest> CBrowserSignIn::Request() const {
    std::lock_guard lock(m_mutex);
    return m_request;
}
