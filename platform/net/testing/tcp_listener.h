#pragma once
#include <cstdint>
#include <string>

#include "platform/net/tcp_socket.h"

namespace platform {

// A listening IPv4 TCP socket (test peers).
class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Binds and listens; port 0 takes a free port (see Port()). 0 on success.
    int32_t Listen(const std::string& ipv4_address, uint16_t port);
    uint16_t Port() const;

    // The receive buffer of the connections accepted from now on. Set on the listening socket, it
    // also bounds the window offered in the handshake, which a buffer set after the accept cannot
    // take back. 0 on success.
    int32_t SetReceiveBufferSize(int bytes);

    // Waits up to timeout_ms for a connection; an unopened socket on time-out or failure.
    TcpSocket Accept(uint32_t timeout_ms);

    void Close();

private:
    int descriptor_ = -1;
};

}  // namespace platform
