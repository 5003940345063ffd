#include "platform/net/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/net/socket_error.h"

namespace platform {

namespace {

int32_t LastError() { return SocketErrorFromErrno(errno); }

bool MakeAddress(const std::string& text, uint16_t port, sockaddr_in* address) {
    *address = sockaddr_in{};
    address->sin_family = AF_INET;
    address->sin_port = htons(port);
    return ::inet_pton(AF_INET, text.c_str(), &address->sin_addr) == 1;
}

}  // namespace

UdpSocket::~UdpSocket() { Close(); }

int32_t UdpSocket::Open() {
    if (descriptor_ >= 0) return WSAEINVAL;
    descriptor_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return descriptor_ >= 0 ? 0 : LastError();
}

int32_t UdpSocket::SetBroadcast(bool on) {
    if (descriptor_ < 0) return WSAENOTSOCK;
    const int value = on ? 1 : 0;
    return ::setsockopt(descriptor_, SOL_SOCKET, SO_BROADCAST, &value, sizeof(value)) == 0 ? 0 : LastError();
}

int32_t UdpSocket::SetReuseAddress(bool on) {
    if (descriptor_ < 0) return WSAENOTSOCK;
    const int value = on ? 1 : 0;
    return ::setsockopt(descriptor_, SOL_SOCKET, SO_REUSEADDR, &value, sizeof(value)) == 0 ? 0 : LastError();
}

int32_t UdpSocket::Bind(const std::string& ipv4_address, uint16_t port) {
    if (descriptor_ < 0) return WSAENOTSOCK;
    sockaddr_in address;
    if (!MakeAddress(ipv4_address, port, &address)) return WSAEINVAL;
    return ::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ? 0 : LastError();
}

int64_t UdpSocket::SendTo(const void* data, size_t length, const std::string& ipv4_address, uint16_t port,
                          int32_t* error) {
    int32_t ignored = 0;
    if (error == nullptr) error = &ignored;
    *error = 0;
    if (descriptor_ < 0) {
        *error = WSAENOTSOCK;
        return -1;
    }
    sockaddr_in address;
    if (!MakeAddress(ipv4_address, port, &address)) {
        *error = WSAEINVAL;
        return -1;
    }
    for (;;) {
        const ssize_t sent = ::sendto(descriptor_, data, length, MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        if (sent >= 0) return sent;
        if (errno == EINTR) continue;
        *error = LastError();
        return -1;
    }
}

int64_t UdpSocket::ReceiveFrom(void* data, size_t length, uint32_t timeout_ms, std::string* sender_address,
                               uint16_t* sender_port, int32_t* error) {
    int32_t ignored = 0;
    if (error == nullptr) error = &ignored;
    *error = 0;
    if (descriptor_ < 0) {
        *error = WSAENOTSOCK;
        return -1;
    }
    pollfd entry{descriptor_, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, static_cast<int>(timeout_ms));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        *error = LastError();
        return -1;
    }
    if (ready == 0) return 0;
    sockaddr_in from{};
    socklen_t from_size = sizeof(from);
    ssize_t count = -1;
    do {
        count = ::recvfrom(descriptor_, data, length, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        *error = LastError();
        return -1;
    }
    if (sender_address != nullptr) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
        *sender_address = text;
    }
    if (sender_port != nullptr) *sender_port = ntohs(from.sin_port);
    return count;
}

bool UdpSocket::Close() {
    if (descriptor_ < 0) return false;
    ::close(std::exchange(descriptor_, -1));
    return true;
}

uint16_t UdpSocket::LocalPort() const {
    if (descriptor_ < 0) return 0;
    sockaddr_in address{};
    socklen_t size = sizeof(address);
    if (::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

}  // namespace platform
