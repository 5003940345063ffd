#pragma once
// A UI application for the whole test program on an X server of its own: Xvfb on a free display,
// with no window manager. Where Xvfb is not installed or does not start, there is no application
// and each test skips itself (XServer() is false).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/ui/ui_application.h"
#include "tests/platform/base/bounded_waits.h"

namespace orvika_test {

class XServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        int fds[2];
        if (pipe(fds) != 0) return;
        server_ = fork();
        if (server_ == 0) {
            close(fds[0]);
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the tests
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr);
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes its display number once it takes connections.
        std::string display;
        pollfd ready{fds[0], POLLIN, 0};
        char c = 0;
        while (server_ > 0 && poll(&ready, 1, 30'000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') display += c;
        close(fds[0]);
        if (display.empty()) return;
        setenv("DISPLAY", (":" + display).c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "x11_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<platform::ui::UiApplication>(argc, argv);
    }
    void TearDown() override {
        if (app_) platform::ui::UiApplication::ProcessPendingMessages();
        app_.reset();
        if (server_ > 0) {
            kill(server_, SIGTERM);
            orvika_test::WaitChild(server_, nullptr, std::chrono::seconds(30));
        }
    }
    bool Running() const { return app_ != nullptr; }

private:
    pid_t server_ = -1;
    std::unique_ptr<platform::ui::UiApplication> app_;
};

inline XServerEnvironment* const kXServer =
    static_cast<XServerEnvironment*>(::testing::AddGlobalTestEnvironment(new XServerEnvironment));

inline bool XServer() { return kXServer->Running(); }

// Runs the application's messages until `done`; false after 30 s, a generous bound for a busy
// machine (each check waits for the event itself).
inline bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        platform::ui::UiApplication::ProcessPendingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace orvika_test
