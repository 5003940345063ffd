#pragma once
// Waits of a test on another process with a bound, so that a peer that hangs or dies early fails
// the case instead of holding it for ever. Drop-in for the unbounded waitpid and read.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace orvika_test {

// Far above any child's own work on a loaded 2-core host, well under ctest's limit of a case.
inline constexpr std::chrono::milliseconds kChildBound{std::chrono::seconds(120)};

// waitpid(child, status, 0), at most `bound`: past it the case fails and the child is killed and
// reaped; then -1 with errno ETIMEDOUT.
inline pid_t WaitChild(pid_t child, int* status, std::chrono::milliseconds bound = kChildBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const pid_t ended = ::waitpid(child, status, WNOHANG);
        if (ended != 0) return ended;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "child " << child << " did not end within " << bound.count() << " ms: killed";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    errno = ETIMEDOUT;
    return -1;
}

// read(fd, buffer, size) of a pipe or socket, at most `bound` for the first byte: past it the case
// fails, and -1 with errno ETIMEDOUT.
inline ssize_t ReadWithin(int fd, void* buffer, size_t size, std::chrono::milliseconds bound = kChildBound) {
    pollfd entry{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, static_cast<int>(bound.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
        ADD_FAILURE() << "nothing came to read within " << bound.count() << " ms";
        errno = ETIMEDOUT;
        return -1;
    }
    return ready < 0 ? -1 : ::read(fd, buffer, size);
}

}  // namespace orvika_test
