#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// One IPv4 TCP socket over BSD sockets. Results are Winsock-style codes (socket_error.h); nothing
// throws. Writing to a connection the peer closed fails with an error and never raises SIGPIPE.
//
// One thread may wait or receive while another sends. Close must not run while another thread
// still uses the object: owners that share it across threads keep it alive (shared_ptr) until the
// last user is done and wake a blocked receiver with ShutdownReceive first.
class TcpSocket {
public:
    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(TcpSocket&& other) noexcept;
    TcpSocket& operator=(TcpSocket&& other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Takes over a connected descriptor (from TcpListener::Accept).
    static TcpSocket Adopt(int descriptor);

    // Creates the socket; WSAEINVAL when one is already open.
    int32_t Open();
    // Connects a socket made by Open to "a.b.c.d":port, blocking; 0 when connected.
    int32_t Connect(const std::string& ipv4_address, uint16_t port);

    // Options; each returns 0 or the error.
    int32_t SetNoDelay(bool on);
    int32_t SetSendTimeout(uint32_t timeout_ms);
    int32_t SetReceiveTimeout(uint32_t timeout_ms);
    int32_t SetSendBufferSize(int bytes);
    int32_t SetReceiveBufferSize(int bytes);
    // Linger on with 0 seconds: closing resets the connection at once instead of draining it.
    int32_t SetLingerReset();
    int32_t SetReuseAddress(bool on);

    // Sends the whole buffer (repeating after partial writes). Returns the byte count, or -1 with
    // *error set (WSAETIMEDOUT when the send time-out passed with nothing written).
    int64_t Send(const void* data, size_t length, int32_t* error);

    // One receive of up to `length` bytes. Returns the count (0 when the peer closed, with error 0),
    // or -1 with *error set (WSAETIMEDOUT after the receive time-out).
    int64_t Receive(void* data, size_t length, int32_t* error);

    // Waits until the socket is readable (data, end of stream or error pending). 1 readable,
    // 0 time-out, -1 failure with *error set.
    int WaitReadable(uint32_t timeout_ms, int32_t* error);

    // Ends reading: a receive or wait blocked on another thread returns at once (end of stream).
    void ShutdownReceive();

    // Closes the descriptor when open; true when one was closed.
    bool Close();

    bool IsOpen() const { return descriptor_ >= 0; }
    int Handle() const { return descriptor_; }

    // The local port of a bound or connected socket (0 when unknown).
    uint16_t LocalPort() const;

private:
    int descriptor_ = -1;
};

}  // namespace platform
