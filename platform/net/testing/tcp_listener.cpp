#include "platform/net/testing/tcp_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/net/socket_error.h"

namespace platform {

TcpListener::~TcpListener() { Close(); }

int32_t TcpListener::Listen(const std::string& ipv4_address, uint16_t port) {
    Close();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, ipv4_address.c_str(), &address.sin_addr) != 1) return WSAEINVAL;
    descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (descriptor_ < 0) return SocketErrorFromErrno(errno);
    const int one = 1;
    ::setsockopt(descriptor_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(descriptor_, 4) != 0) {
        const int32_t error = SocketErrorFromErrno(errno);
        Close();
        return error;
    }
    return 0;
}

uint16_t TcpListener::Port() const {
    if (descriptor_ < 0) return 0;
    sockaddr_in address{};
    socklen_t size = sizeof(address);
    if (::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

int32_t TcpListener::SetReceiveBufferSize(int bytes) {
    if (descriptor_ < 0) return WSAENOTSOCK;
    return ::setsockopt(descriptor_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)) == 0 ? 0 : SocketErrorFromErrno(errno);
}

TcpSocket TcpListener::Accept(uint32_t timeout_ms) {
    if (descriptor_ < 0) return TcpSocket();
    pollfd entry{descriptor_, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, static_cast<int>(timeout_ms));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return TcpSocket();
    const int connection = ::accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC);
    return connection >= 0 ? TcpSocket::Adopt(connection) : TcpSocket();
}

void TcpListener::Close() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

}  // namespace platform
