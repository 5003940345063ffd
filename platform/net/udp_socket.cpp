/*
 * Sends and receives IPv4 datagrams over one descriptor, which the shared socket_descriptor
 * helpers open, configure, wait on and close. Bind and SendTo turn the address text into a
 * sockaddr_in on each call. Bind returns its code directly, while SendTo and ReceiveFrom return a
 * byte count and put the code in *error. Open has to come before Bind and SendTo, which refuse a
 * negative descriptor.
 */
#include "platform/net/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/net/socket_descriptor.h"
#include "platform/net/socket_error.h"

namespace platform {

using socket_descriptor::LastError;
using socket_descriptor::MakeAddress;

UdpSocket::~UdpSocket() { Close(); }

int32_t UdpSocket::Open() { return socket_descriptor::Open(&descriptor_, SOCK_DGRAM, IPPROTO_UDP); }

int32_t UdpSocket::SetBroadcast(bool on) {
    return socket_descriptor::SetIntOption(descriptor_, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
}

int32_t UdpSocket::SetReuseAddress(bool on) {
    return socket_descriptor::SetIntOption(descriptor_, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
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
    // A caller may pass null for error; pointing it at a local lets the code below write *error
    // without testing it.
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
        // EINTR means a signal came before anything was sent, so trying again cannot send the
        // datagram twice.
        if (errno == EINTR) continue;
        *error = LastError();
        return -1;
    }
}

int64_t UdpSocket::ReceiveFrom(void* data, size_t length, uint32_t timeout_ms, std::string* sender_address,
                               uint16_t* sender_port, int32_t* error) {
    int32_t ignored = 0;
    if (error == nullptr) error = &ignored;
    // timeout_ms bounds this wait alone; 0 (time-out) and -1 (failure) go straight back to the
    // caller with the sender outputs untouched.
    const int ready = socket_descriptor::WaitReadable(descriptor_, timeout_ms, error);
    if (ready <= 0) return ready;
    sockaddr_in from{};
    // In and out: recvfrom reads the room available here and writes back the address size.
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

bool UdpSocket::Close() { return socket_descriptor::Close(&descriptor_); }

uint16_t UdpSocket::LocalPort() const { return socket_descriptor::LocalPort(descriptor_); }

}  // namespace platform
