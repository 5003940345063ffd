// The watchdog that every test stopping a process relies on: it resumes what is left stopped,
// fails and kills at its bound, and ends a case that still hangs.
#include "tests/platform/base/stopped_process_watchdog.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using orvika_test::StoppedProcessWatchdog;

// A child that sleeps until a signal ends it. It holds none of this process's files, so that a
// death test's parent never waits for it.
pid_t Sleeper() {
    const pid_t pid = fork();
    if (pid == 0) {
        closefrom(3);
        for (;;) pause();
    }
    return pid;
}

// The child's end (128 + signal, or its exit code); -1 when it did not end within 10 s.
int EndOf(pid_t child) {
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

TEST(StoppedProcessWatchdog, AProcessLeftStoppedIsResumedAtTheScopesEnd) {
    const pid_t child = Sleeper();
    ASSERT_GT(child, 0);
    {
        StoppedProcessWatchdog watchdog(child);
        ASSERT_TRUE(watchdog.Stop());
        EXPECT_EQ(watchdog.State(), 'T');
        EXPECT_FALSE(watchdog.Fired());
    }
    // Resumed, the child runs again until it is back in pause(): on a busy machine it may read
    // 'R' for a while, so the case waits for the sleep it means.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    char state = orvika_test::ProcessState(child);
    while (state != 'S' && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        state = orvika_test::ProcessState(child);
    }
    EXPECT_EQ(state, 'S');
    kill(child, SIGKILL);
    EXPECT_EQ(EndOf(child), 128 + SIGKILL);
}

TEST(StoppedProcessWatchdog, ACaseOutlivingTheBoundFailsAndTheProcessIsKilled) {
    const pid_t child = Sleeper();
    ASSERT_GT(child, 0);
    int end = -1;
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
        {
            StoppedProcessWatchdog watchdog(child, 200ms);
            // On a busy machine the bound may run out before the stop is seen, and the kill then
            // ends the child first: the outcome this case checks is the same either way.
            watchdog.Stop();
            end = EndOf(child);  // the case waits on the stopped process
            EXPECT_TRUE(watchdog.Fired());
        },
        "its watchdog killed it");
    EXPECT_EQ(end, 128 + SIGKILL);
    if (end < 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}

// A case that goes on hanging after the kill (it waits for something else) ends the program.
TEST(StoppedProcessWatchdogDeathTest, ACaseStillHangingAfterTheKillEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const pid_t child = Sleeper();
            StoppedProcessWatchdog watchdog(child, 100ms, 200ms);
            // Whether or not the stop was seen before the bound ran out, the case hangs on.
            watchdog.Stop();
            std::this_thread::sleep_for(60s);
        },
        ::testing::ExitedWithCode(1), "still had not ended 200 ms later");
}

}  // namespace
