#pragma once
// A stand-in for the video service's sign-in pages on 127.0.0.1: the authorization page, which
// answers by itself as a user would (approve, deny, close the window, or wait), the approval page
// with the success or denial title, and the sign-out page, which ends on "/accounts/Logout2".
// The sign-out can be held back to look at the dialog while it loads.
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "tests/platform/net/http_test_server.h"

class FakeSignInSite {
public:
    enum class Answer { Approve, Deny, CloseWindow, Wait };

    static constexpr const char* kAuthTitle = "Sign in - Fake Accounts";
    static constexpr const char* kSignedOutTitle = "Signed out";
    // The authorization page's background, to find the page in a screenshot, and its white card
    // (page coordinates).
    static constexpr unsigned kAuthBackground = 0x2E7D32;
    static constexpr int kCardLeft = 40, kCardTop = 40, kCardWidth = 300, kCardHeight = 120;

    explicit FakeSignInSite(Answer answer, std::string success_title = "Success code=4/0AbCdEf-123_x")
        : answer_(answer), success_title_(std::move(success_title)) {}
    ~FakeSignInSite() { ReleaseSignOut(); }

    std::string BaseUrl() const { return server_.BaseUrl(); }

    // Request targets (path and query) in arrival order.
    std::vector<std::string> Targets() {
        std::vector<std::string> targets;
        for (const testing_http::Request& request : server_.Requests())
            if (request.target != "/favicon.ico") targets.push_back(request.target);
        return targets;
    }
    bool Requested(const std::string& path) {
        for (const std::string& target : Targets())
            if (target.substr(0, target.find('?')) == path) return true;
        return false;
    }

    // "/logout" waits for ReleaseSignOut before it answers.
    void HoldSignOut() {
        std::lock_guard lock(mutex_);
        hold_sign_out_ = true;
    }
    void ReleaseSignOut() {
        {
            std::lock_guard lock(mutex_);
            hold_sign_out_ = false;
        }
        released_.notify_all();
    }

private:
    static testing_http::Response Page(const std::string& title, const std::string& body = "") {
        testing_http::Response response;
        response.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
        response.body = "<!DOCTYPE html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
        return response;
    }

    testing_http::Response Handle(const testing_http::Request& request, bool headers_only) {
        const std::string path = request.target.substr(0, request.target.find('?'));
        if (path == "/o/oauth2/auth") {
            std::string script;
            switch (answer_) {
            case Answer::Approve: script = "location.href='/o/oauth2/approval?as=approved';"; break;
            case Answer::Deny: script = "location.href='/o/oauth2/approval?as=denied';"; break;
            case Answer::CloseWindow: script = "window.close();"; break;
            case Answer::Wait: break;
            }
            char colour[8];
            std::snprintf(colour, sizeof colour, "#%06X", kAuthBackground);
            return Page(kAuthTitle, std::string("<style>html,body{margin:0;height:100%;background:") + colour +
                                        "}#card{position:absolute;left:40px;top:40px;width:300px;height:120px;background:#fff;"
                                        "font:16px sans-serif;padding:0 16px;box-sizing:border-box}</style>"
                                        "<div id=card><h3>Sign in</h3><p>Choose an account to continue</p></div><script>window.addEventListener('load',"
                                        "function(){setTimeout(function(){" + script + "},0);});</script>");
        }
        if (path == "/o/oauth2/approval") {
            return Page(request.target.find("as=denied") != std::string::npos ? "Denied error=access_denied" : success_title_,
                        "<p>Please copy this code</p>");
        }
        if (path == "/logout") {
            if (!headers_only) {
                std::unique_lock lock(mutex_);
                released_.wait(lock, [this] { return !hold_sign_out_; });
            }
            testing_http::Response response;
            response.status = 302;
            response.reason = "Found";
            response.headers = {{"Location", "/accounts/Logout2?continue=done"}};
            return response;
        }
        if (path == "/accounts/Logout2") return Page(kSignedOutTitle);
        testing_http::Response missing = Page("Not found");
        missing.status = 404;
        missing.reason = "Not Found";
        return missing;
    }

    const Answer answer_;
    const std::string success_title_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool hold_sign_out_ = false;
    testing_http::Server server_{[this](const testing_http::Request& r, bool headers_only) { return Handle(r, headers_only); }};
};
