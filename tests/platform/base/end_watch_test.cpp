#include "platform/base/end_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

// Runs `body` in a forked child, whose signal mask the watch may change freely; returns its exit
// code, or 128 + the signal that ended it.
int InChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool ReadableWithin(int fd, int timeout_ms) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, timeout_ms) == 1;
}

pid_t Sleeper() {
    const pid_t pid = fork();
    if (pid == 0) {
        for (;;) pause();
    }
    return pid;
}

// SIGTERM and SIGINT, also sent while another thread runs, only mark the request: the program
// goes on, and its waits can see it.
TEST(EndWatch, SignalsMarkTheRequestAndLeaveTheProgramRunning) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const int result = InChild([signal] {
            const platform::EndWatch watch(0);
            if (watch.Fd() < 0 || watch.MustEnd() || !watch.Reason().empty()) return 1;
            if (ReadableWithin(watch.Fd(), 0)) return 2;
            kill(getpid(), signal);
            if (!ReadableWithin(watch.Fd(), 10000)) return 3;
            if (!watch.MustEnd()) return 4;
            return watch.Reason() == (signal == SIGTERM ? "SIGTERM" : "SIGINT") ? 0 : 5;
        });
        EXPECT_EQ(result, 0);
    }
}

// The served process need not be the parent: its end is seen when it comes, and one already gone
// (also one not yet reaped) is an end request from the start.
TEST(EndWatch, TheServedProcessEndingIsAnEndRequest) {
    const pid_t served = Sleeper();
    ASSERT_GT(served, 0);
    int to_watcher[2];
    ASSERT_EQ(pipe(to_watcher), 0);
    const pid_t watcher = fork();
    if (watcher == 0) {
        const platform::EndWatch watch(static_cast<platform::ProcessId>(served));
        const bool quiet_before = !watch.MustEnd() && !ReadableWithin(watch.Fd(), 0);
        char go = 0;
        (void)!write(to_watcher[1], &go, 1);  // ready: the served process may end now
        if (!quiet_before) _exit(1);
        if (!ReadableWithin(watch.Fd(), 10000)) _exit(2);
        _exit(watch.Reason() == "process " + std::to_string(served) + " ended" ? 0 : 3);
    }
    char ready = 0;
    ASSERT_EQ(read(to_watcher[0], &ready, 1), 1);
    kill(served, SIGKILL);
    int status = 0;
    waitpid(watcher, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // `served` is now a zombie of this process; then reaped.
    for (const bool reaped : {false, true}) {
        SCOPED_TRACE(reaped ? "reaped" : "not reaped");
        if (reaped) waitpid(served, nullptr, 0);
        const int result = InChild([served] {
            const platform::EndWatch watch(static_cast<platform::ProcessId>(served));
            return watch.MustEnd() && ReadableWithin(watch.Fd(), 0) ? 0 : 1;
        });
        EXPECT_EQ(result, 0);
    }
    close(to_watcher[0]);
    close(to_watcher[1]);
}

}  // namespace
