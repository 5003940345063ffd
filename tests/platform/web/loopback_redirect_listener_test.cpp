#include "platform/web/loopback_redirect_listener.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/web/loopback_http_client.h"

namespace {

using platform::web::LoopbackRedirectListener;
using platform::web::RedirectPages;
using platform::web::RedirectResult;
using Outcome = RedirectResult::Outcome;
using namespace std::chrono_literals;

constexpr const char* kState = "Zx8_s-tAtE0123456789abcdefghijklmnopqrstuvw";

RedirectPages Pages() {
    RedirectPages pages;
    pages.done = {"Signed in", "You can close this tab.", "Sign out", "https://accounts.example/logout"};
    pages.denied = {"Not signed in", "Access was not allowed.", {}, {}};
    return pages;
}

// A listener waiting on its own thread, as the sign-in runs it.
class Waiting {
public:
    explicit Waiting(std::chrono::milliseconds timeout = 60s, RedirectPages pages = Pages()) {
        EXPECT_TRUE(listener.Open());
        port = listener.Port();
        result = std::async(std::launch::async, [this, timeout, pages] { return listener.WaitForRedirect(kState, timeout, pages); });
    }
    ~Waiting() {
        listener.Cancel();
        if (result.valid()) result.wait();
    }
    std::string Url(const std::string& target) const { return "http://127.0.0.1:" + std::to_string(port) + target; }
    // True when the wait is still going on after a request was answered.
    bool StillWaiting() { return result.wait_for(0s) == std::future_status::timeout; }

    LoopbackRedirectListener listener;
    uint16_t port = 0;
    std::future<RedirectResult> result;
};

TEST(LoopbackRedirectListener, TakesTheOneRedirectWithItsStateThenRefusesEveryConnection) {
    Waiting waiting;
    EXPECT_GT(waiting.port, 0);
    EXPECT_EQ(waiting.listener.RedirectUri(), "http://127.0.0.1:" + std::to_string(waiting.port) + "/");
    // A code as the service sends it: percent-encoded, '/' included, and extra parameters.
    const web_test::HttpAnswer answer =
        web_test::Get(waiting.Url(std::string("/?state=") + kState + "&code=4%2F0AbC-d_e%2Bf&scope=https%3A%2F%2Fx%2Fauth%2Fyoutube"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(answer.Header("Cache-Control"), "no-store");
    EXPECT_EQ(answer.Header("Referrer-Policy"), "no-referrer");  // the tab's address holds the code
    EXPECT_NE(answer.body.find("<title>Signed in</title>"), std::string::npos) << answer.body;
    EXPECT_NE(answer.body.find("You can close this tab."), std::string::npos);
    EXPECT_NE(answer.body.find("<a href=\"https://accounts.example/logout\">Sign out</a>"), std::string::npos);
    const RedirectResult result = waiting.result.get();
    EXPECT_EQ(result.outcome, Outcome::kCode);
    EXPECT_EQ(result.code, "4/0AbC-d_e+f");

    // One-shot: the socket is gone, and the listener cannot be used again.
    const web_test::HttpAnswer again = web_test::Get(waiting.Url(std::string("/?state=") + kState + "&code=second"));
    EXPECT_FALSE(again.connected);
    EXPECT_EQ(again.error, ECONNREFUSED);
    EXPECT_EQ(waiting.listener.WaitForRedirect(kState, 1s, Pages()).outcome, Outcome::kFailed);
    EXPECT_FALSE(waiting.listener.Open());
}

// A head that never ends, one byte longer than the listener reads: all of it is read before the
// answer, so the answer is not lost to a reset.
std::string EndlessHead() {
    std::string head = std::string("GET /?state=") + kState + "&code=planted HTTP/1.1\r\nX: ";
    head.resize(LoopbackRedirectListener::kMaxRequestBytes + 1, 'x');
    return head;
}

// Every request that is not the redirect is answered with an error and the wait goes on; the
// redirect that follows still ends it.
TEST(LoopbackRedirectListener, OtherRequestsAreRefusedAndTheWaitGoesOn) {
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    const std::string state = kState;
    const std::vector<Case> cases = {
        {"another state", "GET /?state=" + state.substr(0, 42) + "X&code=planted HTTP/1.1\r\n\r\n", 400},
        {"a longer state", "GET /?state=" + state + "X&code=planted HTTP/1.1\r\n\r\n", 400},
        {"no state", "GET /?code=planted HTTP/1.1\r\n\r\n", 400},
        {"the state twice", "GET /?state=" + state + "&state=other&code=planted HTTP/1.1\r\n\r\n", 400},
        {"the favicon", "GET /favicon.ico HTTP/1.1\r\n\r\n", 404},
        {"another path", "GET /callback?state=" + state + "&code=planted HTTP/1.1\r\n\r\n", 404},
        {"a post", "POST /?state=" + state + "&code=planted HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405},
        {"not http", "HELLO\r\n\r\n", 400},
        {"an absolute target", "GET http://127.0.0.1/?state=" + state + "&code=planted HTTP/1.1\r\n\r\n", 400},
        {"an endless head", EndlessHead(), 431},
    };
    Waiting waiting;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const web_test::HttpAnswer answer = web_test::SendRaw(waiting.port, c.request);
        EXPECT_TRUE(answer.connected);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_TRUE(waiting.StillWaiting());
    }
    EXPECT_EQ(web_test::Get(waiting.Url(std::string("/?code=real&state=") + kState)).status, 200);
    const RedirectResult result = waiting.result.get();
    EXPECT_EQ(result.outcome, Outcome::kCode);
    EXPECT_EQ(result.code, "real");
}

TEST(LoopbackRedirectListener, IdleConnectionsDoNotHoldTheRedirectUp) {
    Waiting waiting;
    // Browsers open spare connections that never carry a request; more than the listener keeps.
    std::vector<int> idle;
    for (size_t i = 0; i < LoopbackRedirectListener::kMaxConnections + 4; ++i) {
        int error = 0;
        idle.push_back(web_test::ConnectLoopback(waiting.port, &error));
        ASSERT_GE(idle.back(), 0);
    }
    // Half a request on one more connection.
    int error = 0;
    const int partial = web_test::ConnectLoopback(waiting.port, &error);
    ASSERT_GE(partial, 0);
    ASSERT_GT(::send(partial, "GET /?state=", 12, MSG_NOSIGNAL), 0);
    EXPECT_EQ(web_test::Get(waiting.Url(std::string("/?state=") + kState + "&code=through")).status, 200);
    EXPECT_EQ(waiting.result.get().code, "through");
    for (int fd : idle) ::close(fd);
    ::close(partial);
}

TEST(LoopbackRedirectListener, AnErrorWithTheStateEndsTheWaitAsDenied) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/?error=access_denied&state=", "access_denied"},
        {"/?state=STATE&error=", "no authorization code"},
        {"/?state=STATE&code=", "no authorization code"},
        {"/?state=STATE&error=bad%0D%0Aline%20with%20blanks", "badlinewithblanks"},  // only visible characters reach the log
    };
    for (const auto& [target, error] : cases) {
        SCOPED_TRACE(target);
        RedirectPages pages = Pages();
        pages.denied.title = "Not <b>signed</b> in";
        Waiting waiting(60s, pages);
        std::string with_state = target;
        if (const size_t at = with_state.find("STATE"); at != std::string::npos) with_state.replace(at, 5, kState);
        else with_state += kState;
        const web_test::HttpAnswer answer = web_test::Get(waiting.Url(with_state));
        EXPECT_EQ(answer.status, 200);
        EXPECT_NE(answer.body.find("<title>Not &lt;b&gt;signed&lt;/b&gt; in</title>"), std::string::npos) << answer.body;
        EXPECT_EQ(answer.body.find("<a "), std::string::npos);  // no link on this page
        const RedirectResult result = waiting.result.get();
        EXPECT_EQ(result.outcome, Outcome::kDenied);
        EXPECT_EQ(result.error, error);
    }
}

TEST(LoopbackRedirectListener, TimeOutAndCancelEndTheWaitAndCloseTheSocket) {
    {
        Waiting waiting(50ms);
        EXPECT_EQ(waiting.result.get().outcome, Outcome::kTimedOut);
        EXPECT_FALSE(web_test::Get(waiting.Url("/")).connected);
    }
    {
        Waiting waiting;
        EXPECT_EQ(web_test::Get(waiting.Url("/favicon.ico")).status, 404);  // it is listening
        waiting.listener.Cancel();                                          // from this thread, not the waiting one
        EXPECT_EQ(waiting.result.get().outcome, Outcome::kCancelled);
        EXPECT_FALSE(web_test::Get(waiting.Url("/")).connected);
    }
    {
        // A cancel that comes before the wait wins at once.
        LoopbackRedirectListener listener;
        ASSERT_TRUE(listener.Open());
        listener.Cancel();
        EXPECT_EQ(listener.WaitForRedirect(kState, 60s, Pages()).outcome, Outcome::kCancelled);
    }
    {
        LoopbackRedirectListener listener;  // never opened
        EXPECT_EQ(listener.Port(), 0);
        EXPECT_EQ(listener.RedirectUri(), "");
        EXPECT_EQ(listener.WaitForRedirect(kState, 1s, Pages()).outcome, Outcome::kFailed);
    }
}

// libcurl, an HTTP client of its own, as the browser: the transfer succeeds only when the
// answer's framing (status line, headers, a length that matches the body) is sound.
size_t AppendTo(char* data, size_t size, size_t count, void* text) {
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
}

TEST(LoopbackRedirectListener, AnsweringLibcurl) {
    Waiting waiting;
    const std::string url = waiting.Url(std::string("/?state=") + kState + "&code=c%2Furl");
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    ASSERT_NE(curl, nullptr);
    std::string body;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendTo);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    const CURLcode outcome = curl_easy_perform(curl.get());
    EXPECT_EQ(outcome, CURLE_OK) << curl_easy_strerror(outcome);
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    EXPECT_EQ(status, 200);
    EXPECT_NE(body.find("<title>Signed in</title>"), std::string::npos) << body;
    const RedirectResult result = waiting.result.get();
    EXPECT_EQ(result.outcome, Outcome::kCode);
    EXPECT_EQ(result.code, "c/url");
}

}  // namespace
