/*
 * Gathers the end signals and the end of a served process into one epoll descriptor that a program
 * can wait on. The constructor opens a signalfd, an eventfd and, for a served process, a process
 * descriptor, and registers them there. Nothing here reads them, so a source that became readable
 * stays so. MustEnd polls the sources without waiting, while Reason asks for the pending signals
 * first and then for the served process.
 */
#include "platform/base/end_watch.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

sigset_t EndSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

namespace {

int OpenProcessFd(ProcessId pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

bool Readable(int fd) {
    if (fd < 0) return false;
    pollfd entry{fd, POLLIN, 0};
    int ready;
    while ((ready = poll(&entry, 1, 0)) < 0 && errno == EINTR) {
    }
    return ready > 0;
}

void Watch(int epoll_fd, int fd) {
    if (epoll_fd < 0 || fd < 0) return;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event);
}

}  // namespace

EndWatch::EndWatch(ProcessId served) : served_(served) {
    const sigset_t signals = EndSignals();
    signal_fd_ = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    // Without a descriptor to see them by, the signals keep their default action.
    if (signal_fd_ >= 0) pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    gone_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    Watch(epoll_fd_, signal_fd_);
    Watch(epoll_fd_, gone_fd_);
    if (served_ == 0) return;
    pid_fd_ = OpenProcessFd(served_);
    Watch(epoll_fd_, pid_fd_);
    // A process already ended (also one not yet reaped, which the descriptor would not tell).
    if (!IsProcessAlive(served_)) markServedGone();
}

EndWatch::~EndWatch() {
    for (int fd : {epoll_fd_, signal_fd_, pid_fd_, gone_fd_})
        if (fd >= 0) close(fd);
}

void EndWatch::markServedGone() const {
    const uint64_t one = 1;
    // The eventfd's counter is never read back to zero, so one write keeps it readable and later
    // ones only add to it.
    if (gone_fd_ >= 0) (void)!write(gone_fd_, &one, sizeof one);
}

bool EndWatch::servedGone() const {
    if (served_ == 0) return false;
    if (Readable(pid_fd_) || Readable(gone_fd_)) return true;
    // An open process descriptor that is not readable means the process still runs, so the lookup
    // by id is left to systems without one.
    if (pid_fd_ >= 0) return false;
    // No process descriptor: look.
    if (IsProcessAlive(served_)) return false;
    markServedGone();
    return true;
}

bool EndWatch::MustEnd() const { return Readable(signal_fd_) || servedGone(); }

std::string EndWatch::Reason() const {
    sigset_t pending;
    sigemptyset(&pending);
    // Blocked signals that were not consumed stay pending, so repeated calls give the same answer.
    // With both pending, SIGTERM is the one named.
    sigpending(&pending);
    if (sigismember(&pending, SIGTERM) == 1) return "SIGTERM";
    if (sigismember(&pending, SIGINT) == 1) return "SIGINT";
    if (servedGone()) return "process " + std::to_string(served_) + " ended";
    return {};
}

}  // namespace platform
