#include "platform/ipc/pipe_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

std::unique_ptr<PipeStream> PipeStream::Connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Without waiting: a listener that no longer accepts (a stopped or hung process) and whose
    // queue is full would hold a blocking connect for ever (EAGAIN here instead).
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return nullptr;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return nullptr;
    }
    return std::make_unique<PipeStream>(fd);
}

PipeStream::PipeStream(int fd) : fd_(fd) {}

PipeStream::~PipeStream() {
    if (fd_ >= 0) close(fd_);
}

void PipeStream::Shutdown() {
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

bool PipeStream::waitReady(short events) const {
    pollfd entries[2] = {{end_fd_, POLLIN, 0}, {fd_, events, 0}};
    for (;;) {
        const int ready = poll(entries, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return true;  // the socket call that follows reports the error
        if (entries[0].revents != 0) return false;
        if (entries[1].revents != 0) return true;
    }
}

size_t PipeStream::Read(void* data, size_t size_bytes) {
    auto* bytes = static_cast<char*>(data);
    size_t done = 0;
    while (done < size_bytes) {
        if (end_fd_ >= 0 && !waitReady(POLLIN)) break;
        const ssize_t got = recv(fd_, bytes + done, size_bytes - done, 0);
        if (got > 0) {
            done += static_cast<size_t>(got);
        } else if (got == 0) {
            break;  // the peer closed its end, or its process ended
        } else if (errno != EINTR) {
            break;
        }
    }
    return done;
}

bool PipeStream::Write(const void* data, size_t size_bytes) {
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size_bytes) {
        // MSG_NOSIGNAL: a vanished reader gives EPIPE here instead of killing the program.
        const int flags = MSG_NOSIGNAL | (end_fd_ >= 0 ? MSG_DONTWAIT : 0);
        const ssize_t sent = send(fd_, bytes + done, size_bytes - done, flags);
        if (sent > 0) {
            done += static_cast<size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && end_fd_ >= 0) {
            if (!waitReady(POLLOUT)) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace platform
