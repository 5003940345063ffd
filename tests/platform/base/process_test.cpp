/*
 * Runs small real programs to check how children are started, watched, reaped and ended. Children
 * from StartProcess are reaped by the platform code, so the tests never call waitpid on them but
 * poll with WaitUntil until Reaped finds the id gone. Children made by fork or posix_spawn are
 * outside that care, and the test that makes one must reap it itself. Where a child has to be in a
 * known state first, it writes a marker file that the test reads.
 */
#include "platform/base/process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/known_folders.h"
#include "tests/platform/base/stopped_process_watchdog.h"

// POSIX leaves this declaration to the program; posix_spawn is given it so that the child gets the
// test's environment.
extern char** environ;

namespace {

// True once no process of that id exists any more, not even as a zombie (it was reaped).
bool Reaped(platform::ProcessId pid) { return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// The condition is tried before the clock is looked at, so it runs at least once even with a
// timeout of 0.
bool WaitUntil(const std::function<bool()>& condition, uint32_t timeout_ms) {
    const uint64_t start = platform::MonotonicMs();
    while (!condition()) {
        if (platform::MonotonicMs() - start > timeout_ms) return false;
        platform::SleepMs(5);
    }
    return true;
}

// A missing file reads as "", which lets a caller poll for a file that the child has not written
// yet.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(Process, OwnAndParentIds) {
    EXPECT_EQ(platform::CurrentProcessId(), static_cast<platform::ProcessId>(getpid()));
    EXPECT_EQ(platform::ParentProcessId(), static_cast<platform::ProcessId>(getppid()));
    EXPECT_TRUE(platform::IsProcessAlive(platform::CurrentProcessId()));
    EXPECT_TRUE(platform::IsProcessAlive(platform::ParentProcessId()));
    // 0 and 0xFFFFFFFF need refusing by value: kill takes 0 as the caller's process group and -1,
    // which the latter becomes as a pid_t, as every process it may signal. Either would seem
    // alive.
    EXPECT_FALSE(platform::IsProcessAlive(0));
    EXPECT_FALSE(platform::IsProcessAlive(static_cast<platform::ProcessId>(INT_MAX)));
    EXPECT_FALSE(platform::IsProcessAlive(0xFFFFFFFFu));
}

TEST(Process, AZombieCountsAsEnded) {
    const pid_t child = fork();
    // _exit skips the exit handlers and the stdio buffers copied from the parent, so the child
    // neither ends the test program's business nor prints its output twice.
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    // Unreaped, the child stays a zombie: kill still finds it.
    EXPECT_TRUE(WaitUntil([&] { return !platform::IsProcessAlive(static_cast<platform::ProcessId>(child)); }, 5000));
    EXPECT_EQ(kill(child, 0), 0);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
}

TEST(Process, StartedProgramIsReapedWhenItEnds) {
    const std::optional<platform::ProcessId> pid = platform::StartProcess("/bin/true", {});
    ASSERT_TRUE(pid.has_value());
    EXPECT_NE(*pid, platform::CurrentProcessId());
    EXPECT_TRUE(WaitUntil([&] { return Reaped(*pid); }, 5000)) << "child " << *pid << " left as a zombie";
    EXPECT_FALSE(platform::IsProcessAlive(*pid));
}

TEST(Process, RunningChildIsAliveUntilItEnds) {
    const std::optional<platform::ProcessId> pid = platform::StartProcess("/bin/sleep", {"0.3"});
    ASSERT_TRUE(pid.has_value());
    EXPECT_TRUE(platform::IsProcessAlive(*pid));
    EXPECT_TRUE(WaitUntil([&] { return Reaped(*pid); }, 5000));
}

// The watcher of a child learns how it ended, once it has been reaped.
TEST(Process, TheEndOfAChildIsReported) {
    struct Case {
        const char* what;
        std::vector<std::string> shell;
        std::string described;
    };
    const Case cases[] = {
        {"exits", {"-c", "exit 127"}, "exit code 127"},
        {"killed", {"-c", "kill -KILL $$"}, "signal 9 (Killed)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mutex lock;
        std::optional<platform::ProcessEnd> reported;
        bool reaped_first = false;
        std::optional<platform::ProcessId> pid;
        {
            // Held until pid is assigned. A child this short may end before StartProcess returns,
            // and the callback, waiting for the lock, would otherwise read pid too early.
            std::lock_guard<std::mutex> guard(lock);
            pid = platform::StartProcess("/bin/sh", c.shell, [&](const platform::ProcessEnd& end) {
                std::lock_guard<std::mutex> guard(lock);
                // Noted inside the callback, since a check made later could not tell whether the
                // reaping came before the report.
                reaped_first = pid.has_value() && Reaped(*pid);
                reported = end;
            });
        }
        ASSERT_TRUE(pid.has_value());
        ASSERT_TRUE(WaitUntil([&] { std::lock_guard<std::mutex> guard(lock); return reported.has_value(); }, 10000));
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(platform::DescribeProcessEnd(*reported), c.described);
        EXPECT_TRUE(reaped_first);
    }
}

TEST(Process, ArgumentsArriveUnchanged) {
    const std::string output = platform::TempFolder() + "orvika_process_test_" +
                               std::to_string(platform::CurrentProcessId()) + ".txt";
    // After the -c script the shell takes "sh" as $0, so the tested words are $1 to $3 and the
    // output path is $4. The empty second word shows as the two bars side by side.
    const std::optional<platform::ProcessId> pid = platform::StartProcess(
        "/bin/sh", {"-c", "printf '%s|%s|%s' \"$1\" \"$2\" \"$3\" > \"$4\"", "sh", "two words", "",
                    "quote'\"", output});
    ASSERT_TRUE(pid.has_value());
    // Waiting for the end of the shell makes sure the output is complete before it is read.
    ASSERT_TRUE(WaitUntil([&] { return Reaped(*pid); }, 5000));
    EXPECT_EQ(ReadFile(output), "two words||quote'\"");
    unlink(output.c_str());
}

TEST(Process, MissingOrNotExecutableProgramIsNotStarted) {
    EXPECT_FALSE(platform::StartProcess("/nonexistent/program", {}).has_value());
    const std::string plain = platform::TempFolder() + "orvika_not_executable_" +
                              std::to_string(platform::CurrentProcessId());
    // With a valid first line, the missing execute bit is what stands in the way.
    std::ofstream(plain) << "#!/bin/sh\n";
    chmod(plain.c_str(), 0644);
    EXPECT_FALSE(platform::StartProcess(plain, {}).has_value());  // even root needs an execute bit
    unlink(plain.c_str());
    EXPECT_FALSE(platform::StartProcess(platform::TempFolder(), {}).has_value());  // a folder
}

TEST(Process, ChildInheritsNoDescriptorAndNoIgnoredSignal) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);  // without close-on-exec on purpose
    const auto old_handler = signal(SIGPIPE, SIG_IGN);
    // An ignored signal stays ignored across exec, so SIGPIPE is ignored just for the start. The
    // child must outlast the status read and the 500 ms poll below, hence a whole second.
    const std::optional<platform::ProcessId> pid = platform::StartProcess("/bin/sleep", {"1"});
    signal(SIGPIPE, old_handler);
    ASSERT_TRUE(pid.has_value());

    // SIGPIPE (13) is back at its default action in the child.
    const std::string status = ReadFile("/proc/" + std::to_string(*pid) + "/status");
    const size_t ignored = status.find("SigIgn:");
    ASSERT_NE(ignored, std::string::npos);
    // Skips the 7 characters of "SigIgn:" and reads the mask as hexadecimal. Signal n is bit n -
    // 1, so SIGPIPE, 13, is bit 12, or 0x1000.
    const unsigned long long mask = std::strtoull(status.c_str() + ignored + 7, nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u);

    // The child does not hold the write end: closing ours ends the pipe at once.
    close(pipe_ends[1]);
    pollfd read_end{pipe_ends[0], POLLIN, 0};
    // A hang-up is reported though only POLLIN was asked for. Had the sleeping child kept the
    // write end, poll would time out and return 0. The read of 0 bytes below confirms the end of
    // the pipe.
    EXPECT_EQ(poll(&read_end, 1, 500), 1);
    char byte;
    EXPECT_EQ(read(pipe_ends[0], &byte, 1), 0);
    close(pipe_ends[0]);
    EXPECT_TRUE(WaitUntil([&] { return Reaped(*pid); }, 5000));
}

TEST(Process, ManyChildrenLeaveNoZombie) {
    std::vector<platform::ProcessId> pids;
    // Pending SIGCHLD signals merge, so children that end close together may be announced by one
    // signal; all 20 must still be reaped.
    for (int i = 0; i < 20; ++i) {
        const auto pid = platform::StartProcess("/bin/true", {});
        ASSERT_TRUE(pid.has_value());
        pids.push_back(*pid);
    }
    for (const platform::ProcessId pid : pids) EXPECT_TRUE(WaitUntil([&] { return Reaped(pid); }, 5000));
}

TEST(Process, ExecutablePathAndFolder) {
    char real[PATH_MAX];
    ASSERT_NE(realpath("/proc/self/exe", real), nullptr);
    EXPECT_EQ(platform::ExecutablePath(), std::string(real));
    const std::string folder = platform::ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // Ties the test to the name of its executable: it fails if the program is built or copied
    // under another name.
    EXPECT_EQ(folder + "platform_base_tests", platform::ExecutablePath());
}

}  // namespace

namespace {

// A program run as a child of this process and left to the test (not started by StartProcess).
pid_t SpawnUnmanaged(const char* path, const char* argument) {
    // posix_spawn does not change the strings; the casts only satisfy its parameter type. The
    // caller must reap the returned child.
    char* argv[] = {const_cast<char*>(path), const_cast<char*>(argument), nullptr};
    pid_t pid = -1;
    return posix_spawn(&pid, path, nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

}  // namespace

TEST(Process, EndingAChildWaitsThenTerminatesThenKills) {
    const std::string marker = platform::TempFolder() + "orvika_end_child_" + std::to_string(platform::CurrentProcessId());
    unlink(marker.c_str());
    using platform::ChildEnding;
    enum class Before { kNothing, kReady, kReadyThenStopped };
    struct Case {
        const char* what;
        std::vector<std::string> shell;  // arguments of /bin/sh
        // wait_ms is the time to end unasked, grace_ms the time between SIGTERM and SIGKILL. With
        // 0 and 200, the shell that ignores SIGTERM is killed after about 200 ms.
        uint32_t wait_ms, grace_ms;
        Before before;  // what the test waits for (the shell's "ready" once its trap is set) and does
        ChildEnding ending;
    };
    // The marker follows the script and so becomes $0 in the shell. In the second case exec puts
    // sleep in the shell's place, so the signal reaches sleep itself. The stopped case must stay
    // last, because the marker it leaves is checked after the loop.
    const Case cases[] = {
        {"ends by itself", {"-c", "sleep 0.2"}, 30000, 30000, Before::kNothing, ChildEnding::kByItself},
        {"ends on SIGTERM", {"-c", "exec sleep 30"}, 0, 30000, Before::kNothing, ChildEnding::kTerminated},
        {"ignores SIGTERM, is killed", {"-c", "trap '' TERM; echo ready > \"$0\"; while :; do sleep 0.05; done", marker},
         0, 200, Before::kReady, ChildEnding::kKilled},
        // Stopped: SIGTERM must reach it (its handler leaves a mark) long before the grace ends.
        {"stopped", {"-c", "trap 'echo term > \"$0\"; exit 0' TERM; echo ready > \"$0\"; while :; do sleep 0.05; done", marker}, 0, 30000,
         Before::kReadyThenStopped, ChildEnding::kTerminated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A "ready" left by the case before would end the wait below too soon.
        unlink(marker.c_str());
        const std::optional<platform::ProcessId> pid = platform::StartProcess("/bin/sh", c.shell);
        ASSERT_TRUE(pid.has_value());
        // Before its trap is set, a shell would die of SIGTERM by default, and the case meant to
        // be killed would report kTerminated.
        if (c.before != Before::kNothing) {
            // Only once the shell has set its trap and said so.
            for (int i = 0; i < 3000 && ReadFile(marker) != "ready\n"; ++i) platform::SleepMs(10);
            ASSERT_EQ(ReadFile(marker), "ready\n");
        }
        std::optional<orvika_test::StoppedProcessWatchdog> watchdog;
        if (c.before == Before::kReadyThenStopped) {
            watchdog.emplace(static_cast<pid_t>(*pid));
            ASSERT_TRUE(watchdog->Stop());
        }
        EXPECT_EQ(platform::EndChildProcess(*pid, c.wait_ms, c.grace_ms), c.ending);
        // Checked without waiting: the child must already be reaped when EndChildProcess returns.
        EXPECT_TRUE(Reaped(*pid));
    }
    EXPECT_EQ(ReadFile(marker), "term\n");
    unlink(marker.c_str());

    // Not a child started here: left alone.
    const pid_t other = SpawnUnmanaged("/bin/sleep", "30");
    ASSERT_GT(other, 0);
    // kByItself is also the answer for an id that StartProcess did not give out, so the next line
    // checks that the process still runs.
    EXPECT_EQ(platform::EndChildProcess(static_cast<platform::ProcessId>(other), 0, 0), ChildEnding::kByItself);
    EXPECT_TRUE(platform::IsProcessAlive(static_cast<platform::ProcessId>(other)));
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
}
