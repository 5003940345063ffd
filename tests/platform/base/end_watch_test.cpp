#include "platform/base/end_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "tests/platform/base/bounded_waits.h"

namespace {

// Runs `body` in a forked child, whose signal mask the watch may change freely; returns its exit
// code, or 128 + the signal that ended it.
int InChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    if (orvika_test::WaitChild(child, &status) != child) return -1;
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

// SIGTERM and SIGINT only mark the request: the program goes on, and its waits can see it.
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

// True once every thread of `pid` sleeps (state S), false when that did not come within 10 s.
bool AllThreadsAsleep(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (int look = 0; look < 1000; ++look) {
        bool asleep = true;
        for (const auto& task : std::filesystem::directory_iterator(tasks)) {
            std::ifstream stat(task.path() / "stat");
            const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const size_t name_end = text.rfind(')');
            asleep = asleep && name_end != std::string::npos && text.compare(name_end + 1, 3, " S ") == 0;
        }
        if (asleep) return true;
        usleep(10 * 1000);
    }
    return false;
}

// A signal from another program while this one waits in two threads (its main thread on the
// watch, a thread started after the watch on a pipe of its own): it interrupts neither wait, the
// watch's wait ends on it, and the other thread sees the request too.
TEST(EndWatch, ASignalWhileThreadsWaitInterruptsNoneAndEveryThreadSeesIt) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const std::string reason = signal == SIGTERM ? "SIGTERM" : "SIGINT";
        int to_parent[2];
        ASSERT_EQ(pipe(to_parent), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(to_parent[0]);
            const platform::EndWatch watch(0);
            int wake[2];
            if (pipe(wake) != 0) _exit(1);
            std::atomic<int> other_result{-1};
            std::thread other([&] {
                pollfd entry{wake[0], POLLIN, 0};
                const int ready = poll(&entry, 1, 20000);
                if (ready != 1) {
                    other_result = ready < 0 && errno == EINTR ? 10 : 11;
                    return;
                }
                other_result = watch.MustEnd() && watch.Reason() == reason ? 0 : 12;
            });
            (void)!write(to_parent[1], "r", 1);  // both threads are about to wait
            pollfd entry{watch.Fd(), POLLIN, 0};
            const int ready = poll(&entry, 1, 20000);
            int result = ready == 1 ? 0 : ready < 0 && errno == EINTR ? 2 : 3;
            if (result == 0 && (!watch.MustEnd() || watch.Reason() != reason)) result = 4;
            (void)!write(wake[1], "w", 1);
            other.join();
            _exit(result != 0 ? result : other_result.load());
        }
        close(to_parent[1]);
        char ready = 0;
        ASSERT_EQ(orvika_test::ReadWithin(to_parent[0], &ready, 1), 1);
        close(to_parent[0]);
        // Sent once both waits began, where a signal that is not blocked would break into one.
        EXPECT_TRUE(AllThreadsAsleep(child));
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(orvika_test::WaitChild(child, &status), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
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
    ASSERT_EQ(orvika_test::ReadWithin(to_watcher[0], &ready, 1), 1);
    kill(served, SIGKILL);
    int status = 0;
    ASSERT_EQ(orvika_test::WaitChild(watcher, &status), watcher);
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
