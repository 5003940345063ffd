#include "platform/ipc/pipe_listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/base/clock.h"
#include "platform/ipc/ipc_wait.h"

namespace platform {
namespace {

ProcessId ReadPidFile(const std::string& path) {
    std::ifstream in(path);
    uint64_t pid = 0;
    if (!(in >> pid) || pid > UINT32_MAX) return 0;
    return static_cast<ProcessId>(pid);
}

}  // namespace

std::string PipePidFilePath(const std::string& socket_path) { return socket_path + ".pid"; }

PipeListener::PipeListener(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

PipeListener::~PipeListener() { StopListening(); }

void PipeListener::StopListening() {
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
    unlink(PipePidFilePath(path_).c_str());
}

std::unique_ptr<PipeListener> PipeListener::Create(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    if (access(path.c_str(), F_OK) == 0) {
        const ProcessId creator = ReadPidFile(PipePidFilePath(path));
        if (creator != 0 && IsProcessAlive(creator)) {
            errno = EADDRINUSE;  // a live pipe of that name: only one instance
            return nullptr;
        }
        unlink(path.c_str());  // a crashed creator's leftover
    }

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd, 1) != 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return nullptr;
    }
    {
        std::ofstream pid_file(PipePidFilePath(path), std::ios::trunc);
        pid_file << CurrentProcessId() << '\n';
    }
    return std::unique_ptr<PipeListener>(new PipeListener(fd, path));
}

std::unique_ptr<PipeStream> PipeListener::Accept(uint32_t timeout_ms, ProcessId peer, int end_fd) {
    if (fd_ < 0) {
        errno = EBADF;
        return nullptr;
    }
    const uint64_t start = MonotonicMs();
    for (;;) {
        uint32_t slice_ms = IpcWaitSliceMs();
        if (timeout_ms != INFINITE) {
            const uint64_t elapsed = MonotonicMs() - start;
            if (elapsed >= timeout_ms) {
                errno = ETIMEDOUT;
                return nullptr;
            }
            slice_ms = static_cast<uint32_t>(std::min<uint64_t>(timeout_ms - elapsed, slice_ms));
        }
        pollfd entries[2] = {{end_fd, POLLIN, 0}, {fd_, POLLIN, 0}};
        const int ready = poll(entries, 2, static_cast<int>(slice_ms));
        if (ready < 0 && errno != EINTR) return nullptr;
        if (ready > 0 && entries[0].revents != 0) {
            errno = ECANCELED;
            return nullptr;
        }
        if (ready > 0) {
            const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                StopListening();
                return std::make_unique<PipeStream>(client);
            }
            if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) return nullptr;
            continue;
        }
        if (peer != 0 && !IsProcessAlive(peer)) {
            errno = ESRCH;
            return nullptr;
        }
    }
}

}  // namespace platform
