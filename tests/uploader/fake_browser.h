#pragma once
// A stand-in for the user's browser in sign-in tests. While it lives, the programs' "open the
// system browser" goes to it. On its own thread it then does what a browser does with the
// authorization address: fetch it from the (fake) service, follow the redirect to the program's
// loopback listener and show the answer, recording every step. It can also send forged copies of
// the redirect first, send the redirect a second time, do nothing (a user who never signs in), or
// be missing altogether.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/web/system_browser.h"
#include "tests/platform/web/loopback_http_client.h"

class FakeBrowser {
public:
    enum class Mode {
        kFollow,     // follow the authorization address and its redirect
        kIdle,       // opened, but the user does nothing
        kNoBrowser,  // no browser can be opened
    };

    struct Visit {
        std::string url;
        web_test::HttpAnswer answer;
    };

    explicit FakeBrowser(Mode mode = Mode::kFollow) : mode_(mode) {
        platform::web::SetBrowserOpenerForTesting([this](const std::string& url) { return Open(url); });
    }
    ~FakeBrowser() {
        platform::web::SetBrowserOpenerForTesting(nullptr);
        for (std::thread& thread : threads_) thread.join();
    }

    // Altered copies of the redirect address, each sent (and answered) before the real one.
    std::vector<std::function<std::string(const std::string& redirect)>> forgeries;
    // Send the redirect once more after it was answered.
    bool replay = false;

    std::vector<std::string> Opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    // Waits until `count` visits were made (the browser thread may still be at work when the
    // dialog has ended); false when that did not happen within a generous bound.
    bool WaitForVisits(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return visits_.size() >= count; });
    }
    std::vector<Visit> Visits() {
        std::lock_guard lock(mutex_);
        return visits_;
    }

private:
    bool Open(const std::string& url) {
        if (mode_ == Mode::kNoBrowser) return false;
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
        if (mode_ == Mode::kFollow) threads_.emplace_back([this, url] { Browse(url); });
        return true;
    }

    void Record(const std::string& url, const web_test::HttpAnswer& answer) {
        {
            std::lock_guard lock(mutex_);
            visits_.push_back({url, answer});
        }
        changed_.notify_all();
    }

    void Browse(const std::string& url) {
        const web_test::HttpAnswer page = web_test::Get(url);
        Record(url, page);
        const std::string redirect = page.Header("Location");
        if (page.status != 302 || redirect.empty()) return;
        for (const auto& forge : forgeries) {
            const std::string forged = forge(redirect);
            Record(forged, web_test::Get(forged));
        }
        Record(redirect, web_test::Get(redirect));
        if (replay) Record(redirect, web_test::Get(redirect));
    }

    const Mode mode_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> opened_;
    std::vector<Visit> visits_;
    std::vector<std::thread> threads_;
};
