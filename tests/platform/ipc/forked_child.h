#pragma once
// A second process for the IPC tests: a forked child that runs a function and ends with _exit,
// skipping destructors exactly as a crashed program would.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/platform/base/bounded_waits.h"

class ForkedChild {
public:
    explicit ForkedChild(const std::function<int()>& body) {
        int fds[2];
        if (pipe(fds) != 0) return;
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // Never outlives the test program, also one that ended abruptly (its case's deadline).
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(1);
            close(fds[0]);
            ReadyFd() = fds[1];
            _exit(body());
        }
        close(fds[1]);
        ready_read_fd_ = fds[0];
    }
    ~ForkedChild() {
        if (pid_ > 0 && !joined_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (ready_read_fd_ >= 0) close(ready_read_fd_);
    }
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    // In the child: tells the parent that a step is done.
    static void SignalReady() {
        const char byte = 1;
        (void)!write(ReadyFd(), &byte, 1);
    }
    // In the parent: waits (10 s at most) for the child's next SignalReady.
    bool WaitReady() {
        pollfd entry{ready_read_fd_, POLLIN, 0};
        if (poll(&entry, 1, 10000) != 1) return false;
        char byte = 0;
        return read(ready_read_fd_, &byte, 1) == 1;
    }
    // Waits for the child's end; its exit code, or 128 + signal.
    // Waits for the child's end (a hung child is killed past the bound, and the case fails); its
    // exit code, or 128 + signal.
    int Join() {
        int status = 0;
        const bool ended = orvika_test::WaitChild(pid_, &status) == pid_;
        joined_ = true;
        if (!ended) return 128 + SIGKILL;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void KillHard() {
        kill(pid_, SIGKILL);
        Join();
    }
    pid_t pid() const { return pid_; }

private:
    static int& ReadyFd() {
        static int fd = -1;
        return fd;
    }
    pid_t pid_ = -1;
    int ready_read_fd_ = -1;
    bool joined_ = false;
};

// A name no other test run uses.
inline std::string UniqueIpcName(const std::string& what) {
    return "ipctest_" + std::to_string(getpid()) + "_" + what;
}
