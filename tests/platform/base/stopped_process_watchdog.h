#pragma once
// The watchdog of a test that stops a process (SIGSTOP), so that no such test can hang.
//
// Made before the process is stopped, it watches one process for a bound. Should its scope not
// have ended within the bound, the case fails and the process is killed: every wait on it in this
// program then ends as on a dead peer. Should the case still not end within a grace period after
// that, this program ends with a message (an ended run instead of a hung one). At the scope's end,
// a process still stopped is resumed, so that nothing stopped is left behind whatever the case's
// outcome. The process is held through a pidfd where the kernel gives one: once it ended, its id
// taken again by another process is never signalled.
//
//     orvika_test::StoppedProcessWatchdog watchdog(engine_pid);
//     ASSERT_TRUE(watchdog.Stop());
//     ... the case, while the engine stands still ...
//
// Any thread may call Stop and Resume; the object is made and destroyed on the test's thread.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace orvika_test {

// The state letter of a process from /proc ('R', 'S', 'T' stopped, 'Z' ...), '?' when it is gone.
inline char ProcessState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return '?';
    const size_t name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() ? line[name_end + 2] : '?';
}

class StoppedProcessWatchdog {
public:
    // Under the per-case limit of ctest (300 s), above any case's own bounds on a loaded 2-core host.
    static constexpr std::chrono::milliseconds kDefaultBound{std::chrono::seconds(150)};
    static constexpr std::chrono::milliseconds kGrace{std::chrono::seconds(60)};

    explicit StoppedProcessWatchdog(pid_t pid, std::chrono::milliseconds bound = kDefaultBound,
                                    std::chrono::milliseconds grace = kGrace)
        : pid_(pid), pidfd_(pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1),
          by_id_(pidfd_ < 0 && pid > 0 && (errno == ENOSYS || errno == EPERM)), bound_(bound), grace_(grace) {
        // Without pidfds (an older kernel, or a sandbox that refuses them) the process is signalled
        // by its id.
        if (pidfd_ < 0 && !by_id_) ADD_FAILURE() << "process " << pid << " cannot be watched: " << std::strerror(errno);
        thread_ = std::thread([this] { Watch(); });
    }
    ~StoppedProcessWatchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        wake_.notify_all();
        thread_.join();
        Signal(SIGCONT);
        if (pidfd_ >= 0) ::close(pidfd_);
    }
    StoppedProcessWatchdog(const StoppedProcessWatchdog&) = delete;
    StoppedProcessWatchdog& operator=(const StoppedProcessWatchdog&) = delete;

    // Stops the process and waits (10 s at most) until it is seen stopped; false when it was not.
    bool Stop() const {
        if (!Signal(SIGSTOP)) return false;
        for (int i = 0; i < 2000; ++i) {
            const char state = State();
            if (state == 'T' || state == 't') return true;
            if (state == '?' || state == 'Z' || state == 'X') return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Lets the process go on; false when it is gone.
    bool Resume() const { return Signal(SIGCONT); }
    // True once the bound ran out: the case failed and the process was killed.
    bool Fired() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return fired_;
    }
    pid_t pid() const { return pid_; }

    char State() const { return ProcessState(pid_); }

private:
    bool Signal(int signal) const {
        if (by_id_) return ::kill(pid_, signal) == 0;
        return pidfd_ >= 0 && ::syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0) == 0;
    }
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, bound_, [this] { return ended_; })) return;
        fired_ = true;
        lock.unlock();
        std::ostringstream what;
        what << "the case did not end within " << bound_.count() << " ms of the stop of process " << pid_
             << " (state " << State() << "): its watchdog killed it";
        ADD_FAILURE() << what.str();
        Signal(SIGKILL);
        lock.lock();
        if (wake_.wait_for(lock, grace_, [this] { return ended_; })) return;
        std::fprintf(stderr, "%s, and the case still had not ended %lld ms later: the test program ends here\n",
                     what.str().c_str(), static_cast<long long>(grace_.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }

    const pid_t pid_;
    const int pidfd_;
    const bool by_id_;
    const std::chrono::milliseconds bound_;
    const std::chrono::milliseconds grace_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool ended_ = false;
    bool fired_ = false;
    std::thread thread_;
};

}  // namespace orvika_test
