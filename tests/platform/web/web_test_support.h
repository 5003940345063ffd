#pragma once
// What the browser needs in a test process: the off-screen UI application of the window layer's
// tests, the browser's sandbox switched off (it refuses root, as in CI containers, and needs user
// namespaces that some containers lack; the tests load only their own local pages), and pumping
// the UI thread until a condition holds.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "tests/platform/ui/ui_test_environment.h"

namespace web_test {

// Runs before main, so before the environment makes the application.
inline const bool kBrowserEnvironment = [] {
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    return true;
}();

// Pumps the UI thread until `done` holds; false when `timeout` passed first. The limit is only
// there so that a broken run ends: pages of the local server load in well under a second.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        platform::ui::UiApplication::ProcessPendingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace web_test
