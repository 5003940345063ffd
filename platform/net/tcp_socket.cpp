/*
 * Implements a movable owner of one TCP descriptor on top of the shared descriptor helpers. The
 * usual order is Open, options, Connect, then Send and Receive; Adopt instead starts from a
 * descriptor that is already connected. The descriptor is the only state, with -1 for none, and
 * calls that need one answer WSAENOTSOCK without it. Transfers retry after signals, so callers see
 * just a result or a real error.
 */
#include "platform/net/tcp_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <utility>

#include "platform/net/socket_descriptor.h"
#include "platform/net/socket_error.h"

namespace platform {

using socket_descriptor::LastError;
using socket_descriptor::SetIntOption;

namespace {

// Splits milliseconds into the two fields of timeval: 2500 gives 2 s and 500000 us. A value of 0
// turns the time-out off, so calls then block without limit.
int32_t SetTimeOption(int descriptor, int name, uint32_t timeout_ms) {
    if (descriptor < 0) return WSAENOTSOCK;
    timeval value{};
    value.tv_sec = static_cast<time_t>(timeout_ms / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout_ms % 1000) * 1000);
    return ::setsockopt(descriptor, SOL_SOCKET, name, &value, sizeof(value)) == 0 ? 0 : LastError();
}

}  // namespace

TcpSocket::~TcpSocket() { Close(); }

// Leaving -1 behind keeps the source's destructor from closing the descriptor that moved here.
TcpSocket::TcpSocket(TcpSocket&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
    // Without this check a self-assignment would close the socket it is meant to keep.
    if (this != &other) {
        Close();
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

// From here on the returned object owns the descriptor and closes it; the caller must not.
TcpSocket TcpSocket::Adopt(int descriptor) {
    TcpSocket socket;
    socket.descriptor_ = descriptor;
    return socket;
}

int32_t TcpSocket::Open() { return socket_descriptor::Open(&descriptor_, SOCK_STREAM, IPPROTO_TCP); }

int32_t TcpSocket::Connect(const std::string& ipv4_address, uint16_t port) {
    if (descriptor_ < 0) return WSAENOTSOCK;
    sockaddr_in address;
    // Bad address text is refused before any connection attempt, and the socket stays open.
    if (!socket_descriptor::MakeAddress(ipv4_address, port, &address)) return WSAEINVAL;
    for (;;) {
        if (::connect(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return 0;
        if (errno != EINTR) return LastError();
        // An interrupted connect goes on in the background; wait for its outcome.
        pollfd entry{descriptor_, POLLOUT, 0};
        // Waits without a limit until the socket becomes writable, which happens on success and on
        // failure alike; signals only restart the wait.
        while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
        }
        int error = 0;
        socklen_t size = sizeof(error);
        ::getsockopt(descriptor_, SOL_SOCKET, SO_ERROR, &error, &size);
        // SO_ERROR holds the outcome of the background connect: 0 when it succeeded, otherwise the
        // errno that connect would have given.
        return SocketErrorFromErrno(error);
    }
}

int32_t TcpSocket::SetNoDelay(bool on) { return SetIntOption(descriptor_, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0); }
int32_t TcpSocket::SetSendTimeout(uint32_t timeout_ms) { return SetTimeOption(descriptor_, SO_SNDTIMEO, timeout_ms); }
int32_t TcpSocket::SetReceiveTimeout(uint32_t timeout_ms) {
    return SetTimeOption(descriptor_, SO_RCVTIMEO, timeout_ms);
}
int32_t TcpSocket::SetSendBufferSize(int bytes) { return SetIntOption(descriptor_, SOL_SOCKET, SO_SNDBUF, bytes); }
int32_t TcpSocket::SetReceiveBufferSize(int bytes) { return SetIntOption(descriptor_, SOL_SOCKET, SO_RCVBUF, bytes); }
int32_t TcpSocket::SetReuseAddress(bool on) { return SetIntOption(descriptor_, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0); }

int32_t TcpSocket::SetLingerReset() {
    if (descriptor_ < 0) return WSAENOTSOCK;
    linger value{};
    value.l_onoff = 1;
    value.l_linger = 0;
    return ::setsockopt(descriptor_, SOL_SOCKET, SO_LINGER, &value, sizeof(value)) == 0 ? 0 : LastError();
}

// Advances through the buffer by what each call accepted: if 600 of 1000 bytes go out, the next
// call starts at offset 600 with 400 left. A length of 0 returns 0 without touching the socket. On
// failure the result is -1 even if some bytes already left.
int64_t TcpSocket::Send(const void* data, size_t length, int32_t* error) {
    int32_t ignored = 0;
    if (error == nullptr) error = &ignored;
    *error = 0;
    if (descriptor_ < 0) {
        *error = WSAENOTSOCK;
        return -1;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
        // MSG_NOSIGNAL makes a closed peer show up as EPIPE, which maps to WSAECONNRESET, instead
        // of a signal that would end the process.
        const ssize_t sent = ::send(descriptor_, bytes + done, length - done, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            // A time-out after part of the buffer left would leave the stream cut in the middle of
            // a record; go on until the rest is out or the connection fails otherwise.
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && done > 0) {
                pollfd entry{descriptor_, POLLOUT, 0};
                // Gives the peer up to 1000 ms to make room. A broken connection also ends the
                // poll, and the repeated send then reports its error.
                if (::poll(&entry, 1, 1000) > 0) continue;
            }
            *error = LastError();
            return -1;
        }
        done += static_cast<size_t>(sent);
    }
    return static_cast<int64_t>(done);
}

int64_t TcpSocket::Receive(void* data, size_t length, int32_t* error) {
    int32_t ignored = 0;
    if (error == nullptr) error = &ignored;
    *error = 0;
    if (descriptor_ < 0) {
        *error = WSAENOTSOCK;
        return -1;
    }
    for (;;) {
        const ssize_t count = ::recv(descriptor_, data, length, 0);
        if (count >= 0) return count;
        // An interrupted recv has taken no bytes, so repeating it loses nothing.
        if (errno == EINTR) continue;
        *error = LastError();
        return -1;
    }
}

int TcpSocket::WaitReadable(uint32_t timeout_ms, int32_t* error) {
    return socket_descriptor::WaitReadable(descriptor_, timeout_ms, error);
}

void TcpSocket::ShutdownReceive() {
    // The descriptor stays open: sending still works, and Close is still needed.
    if (descriptor_ >= 0) ::shutdown(descriptor_, SHUT_RD);
}

bool TcpSocket::Close() { return socket_descriptor::Close(&descriptor_); }

uint16_t TcpSocket::LocalPort() const { return socket_descriptor::LocalPort(descriptor_); }

}  // namespace platform
