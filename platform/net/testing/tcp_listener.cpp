/*
 * Accepts TCP connections on one listening descriptor and hands each out as a TcpSocket that owns
 * it. Listen comes first; Port, SetReceiveBufferSize and Accept work on the socket it made.
 */
#include "platform/net/testing/tcp_listener.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/net/socket_descriptor.h"
#include "platform/net/socket_error.h"

namespace platform {

TcpListener::~TcpListener() { Close(); }

int32_t TcpListener::Listen(const std::string& ipv4_address, uint16_t port) {
    // Open refuses a descriptor already in use, so a repeated Listen has to drop the old socket
    // first. It is gone even if the new address turns out to be invalid.
    Close();
    sockaddr_in address;
    if (!socket_descriptor::MakeAddress(ipv4_address, port, &address)) return WSAEINVAL;
    if (const int32_t error = socket_descriptor::Open(&descriptor_, SOCK_STREAM, IPPROTO_TCP); error != 0) return error;
    // Has to come before bind, which is where the option takes effect.
    socket_descriptor::SetIntOption(descriptor_, SOL_SOCKET, SO_REUSEADDR, 1);
    if (::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(descriptor_, 4) != 0) {
        // Saved before Close, which could overwrite errno.
        const int32_t error = SocketErrorFromErrno(errno);
        Close();
        return error;
    }
    return 0;
}

uint16_t TcpListener::Port() const { return socket_descriptor::LocalPort(descriptor_); }

int32_t TcpListener::SetReceiveBufferSize(int bytes) {
    return socket_descriptor::SetIntOption(descriptor_, SOL_SOCKET, SO_RCVBUF, bytes);
}

TcpSocket TcpListener::Accept(uint32_t timeout_ms) {
    if (socket_descriptor::WaitReadable(descriptor_, timeout_ms, nullptr) <= 0) return TcpSocket();
    // The close-on-exec flag isn't inherited from the listening socket, so it is requested again
    // for the connection.
    const int connection = ::accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC);
    return connection >= 0 ? TcpSocket::Adopt(connection) : TcpSocket();
}

void TcpListener::Close() { socket_descriptor::Close(&descriptor_); }

}  // namespace platform
