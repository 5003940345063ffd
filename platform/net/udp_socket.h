#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// One IPv4 UDP socket over BSD sockets (camera discovery: a query sent to a broadcast or unicast
// address, answers received on a bound port). Results are Winsock-style codes (socket_error.h).
class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Creates the socket; WSAEINVAL when one is already open.
    int32_t Open();
    // Lets the socket send to broadcast addresses.
    int32_t SetBroadcast(bool on);
    int32_t SetReuseAddress(bool on);
    // Binds to "a.b.c.d" (or "0.0.0.0") and a port (0: any free port).
    int32_t Bind(const std::string& ipv4_address, uint16_t port);

    // Sends one datagram; the byte count, or -1 with *error set.
    int64_t SendTo(const void* data, size_t length, const std::string& ipv4_address, uint16_t port, int32_t* error);

    // Waits up to timeout_ms for one datagram. The byte count (the rest of a longer datagram is
    // dropped), 0 on time-out, or -1 with *error set. The sender's address and port when asked.
    int64_t ReceiveFrom(void* data, size_t length, uint32_t timeout_ms, std::string* sender_address,
                        uint16_t* sender_port, int32_t* error);

    bool Close();
    bool IsOpen() const { return descriptor_ >= 0; }
    uint16_t LocalPort() const;

private:
    int descriptor_ = -1;
};

}  // namespace platform
