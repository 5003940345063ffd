#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "app/camera/ack_timeout.h"

namespace platform {
class TcpSocket;
}
class CPacketPacker;

// A select time-out as {seconds, microseconds}.
struct SelectTimeout {
    long seconds;
    long microseconds;
};

// The camera link's TCP connection. The link thread connects, closes and sends; the reader thread
// selects and receives. A close on one thread never leaves the other using a closed or reused
// descriptor: each use holds the socket alive, and a close wakes a blocked select, which then
// reports the socket as gone (10038).
class CSocketWrapper {
public:
    CSocketWrapper();
    // Ends the process-wide acknowledgement thread and the one-shot timer thread, then closes.
    virtual ~CSocketWrapper();
    CSocketWrapper(const CSocketWrapper&) = delete;
    CSocketWrapper& operator=(const CSocketWrapper&) = delete;

    virtual void SetAckCallback(AckTimerCB_t fn, void* owner);

    // Told on the sending thread when a send failed on an open socket (a camera that stopped
    // reading past the send time-out, a broken connection): the socket was closed, and nothing
    // else tells its owner, since a reader whose socket is closed under it stops silently.
    // `connection` is the serial of the connection lost.
    using SendFailedCB_t = void (*)(uint32_t connection, void* owner);
    virtual void SetSendFailedCallback(SendFailedCB_t fn, void* owner);

    // Connects to address:port (two attempts) and sets the link's socket options. False (error
    // record logged, socket closed) on any failure, also when a socket is already open. Each
    // connection made gets a new serial (see ConnectionSerial).
    virtual bool Connect(uint16_t port, const char* address);

    // Closes the socket when there is one; true when one was closed.
    virtual bool Close();

    // Serialises and sends the packet; a SYN_* packet's acknowledgement wait is armed before it is
    // sent (so that no answer can come before it) and ended again when the send fails. 0 when
    // sent, else the socket error (10038 without a socket).
    virtual int32_t SendPacket(const CPacketPacker* packet);

    // A packet without elements (acknowledgements, the heartbeat answer).
    virtual int32_t SendCommand(uint32_t command, uint32_t type, uint32_t infoId);

    // Waits for readability: 1 ready, 0 time-out, -1 error; 10038 without a socket (also when the
    // socket was closed during the wait). *readable: whether the socket is readable.
    virtual int Select(const SelectTimeout& timeout, int* readable);

    // One receive with up to 50 retries 100 ms apart after receive time-outs. Bytes received; 0
    // or -1 on failure with *error the last socket error (a closed connection gives 0 and error 0).
    // After a failure other than a close by the peer the socket is closed.
    virtual int Receive(void* buffer, int size, int* error);

    // The descriptor, or -1 when not connected.
    virtual int GetSocket();

    // The serial of the last connection made (0 before the first), unique in the process. The
    // acknowledgement waits of a packet carry it, so that a wait of an earlier connection is told
    // apart from one of the current connection.
    uint32_t ConnectionSerial() const { return connection_serial_.load(); }

    // Sends the buffer once; 0 when sent, else the error (the socket is then closed and the
    // send-failure callback told, unless there was no socket).
    virtual int32_t sendBuffer(std::vector<uint8_t> buffer);

    // Test hook: the pause between receive retries (100 ms); 0 restores it.
    static void SetRetryPauseForTesting(uint32_t pause_ms);
    // Test hook: the send time-out of the connections made from now on (kSendTimeoutMs); 0
    // restores it.
    static void SetSendTimeoutForTesting(uint32_t timeout_ms);

    // How long one send may wait for the camera to take the bytes. Far above the receive
    // time-out: a camera busy with a capture stops reading for a while, and a send that gives up
    // closes the connection.
    static constexpr uint32_t kSendTimeoutMs = 5000;
    // The receive time-out: {10, 0} of the camera protocol, read as milliseconds.
    static constexpr uint32_t kReceiveTimeoutMs = 10;

private:
    std::shared_ptr<platform::TcpSocket> Current();

    std::mutex lock_;  // guards socket_
    std::shared_ptr<platform::TcpSocket> socket_;
    AckTimerCB_t ack_callback_ = nullptr;
    void* ack_owner_ = nullptr;
    SendFailedCB_t send_failed_callback_ = nullptr;
    void* send_failed_owner_ = nullptr;
    std::atomic<uint32_t> connection_serial_{0};
};
