/*
 * Owns the camera's TCP connection and shares it between a sending and a reading thread. Each
 * operation takes its own reference through Current, works without holding the lock, and Close
 * only detaches the socket and wakes the reader. Sending arms an acknowledgement wait under the
 * connection's serial before the bytes go out and ends it if they do not. Select and Receive
 * compare their socket with the current one afterwards, so that results of a replaced connection
 * are dropped.
 */
#include "app/camera/socket_wrapper.h"

#include <atomic>
#include <string>

#include "app/camera/camera_protocol.h"
#include "app/camera/one_shot_timer.h"
#include "app/camera/packet_packer.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/base/clock.h"
#include "platform/net/socket_error.h"
#include "platform/net/tcp_socket.h"

namespace {

// With the 10 ms receive time-out and the 100 ms pause, a silent camera holds Receive for about 50
// * (10 + 100) = 5500 ms before it gives up.
constexpr int kReceiveTries = 50;
constexpr uint32_t kRetryPauseMs = 100;
std::atomic<uint32_t> g_retry_pause_ms{kRetryPauseMs};
std::atomic<uint32_t> g_send_timeout_ms{CSocketWrapper::kSendTimeoutMs};

constexpr int kSocketBufferBytes = 1200;

// Shared by all wrappers of the process, so two of them never hand out the same serial until the
// counter wraps.
std::atomic<uint32_t> g_last_connection_serial{0};

// Relies on the SYN_* values being consecutive from SYN_REQUEST to SYN_NOTIFY. Other types open no
// exchange, so SendPacket arms no wait for them.
bool IsOpeningType(uint32_t type) { return type >= SynAck::SYN_REQUEST && type <= SynAck::SYN_NOTIFY; }

}  // namespace

CSocketWrapper::CSocketWrapper() = default;

CSocketWrapper::~CSocketWrapper() {
    CAckTimeout::DestroyInstance();
    TimerStop();
    Close();
}

void CSocketWrapper::SetRetryPauseForTesting(uint32_t pause_ms) {
    g_retry_pause_ms.store(pause_ms != 0 ? pause_ms : kRetryPauseMs);
}

void CSocketWrapper::SetSendTimeoutForTesting(uint32_t timeout_ms) {
    g_send_timeout_ms.store(timeout_ms != 0 ? timeout_ms : kSendTimeoutMs);
}

void CSocketWrapper::SetAckCallback(AckTimerCB_t fn, void* owner) {
    std::lock_guard<std::mutex> guard(lock_);
    ack_callback_ = fn;
    ack_owner_ = owner;
}

void CSocketWrapper::SetSendFailedCallback(SendFailedCB_t fn, void* owner) {
    std::lock_guard<std::mutex> guard(lock_);
    send_failed_callback_ = fn;
    send_failed_owner_ = owner;
}

// The lock covers only the copy. The returned reference keeps the socket object alive through a
// blocking call, even when Close runs meanwhile.
std::shared_ptr<platform::TcpSocket> CSocketWrapper::Current() {
    std::lock_guard<std::mutex> guard(lock_);
    return socket_;
}

bool CSocketWrapper::Connect(uint16_t port, const char* address) {
    const std::string text = address != nullptr ? address : "";
    LogPrint(1, QIV_HERE, "port:%d IP:%s\n", port, text.c_str());
    try {
        // The throw lands in the handler below, whose Close also drops the connection that was
        // already open.
        if (Current()) throw SetException(QIV_HERE, platform::WSAEINVAL);
        auto socket = std::make_shared<platform::TcpSocket>();
        if (const int32_t error = socket->Open(); error != 0) throw SetException(QIV_HERE, error);
        if (socket->Connect(text, port) != 0) {
            // A failed connect leaves a socket unusable: the second attempt gets a fresh one.
            socket = std::make_shared<platform::TcpSocket>();
            if (const int32_t error = socket->Open(); error != 0) throw SetException(QIV_HERE, error);
            if (const int32_t error = socket->Connect(text, port); error != 0) throw SetException(QIV_HERE, error);
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            socket_ = socket;
        }
        // fetch_add returns the old value, so the first connection gets 0 + 1 = 1 and 0 stays free
        // for "never connected".
        connection_serial_.store(g_last_connection_serial.fetch_add(1) + 1);
        if (const int32_t e = socket->SetNoDelay(true); e != 0) throw SetException(QIV_HERE, e);
        if (const int32_t e = socket->SetSendTimeout(g_send_timeout_ms.load()); e != 0) throw SetException(QIV_HERE, e);
        if (const int32_t e = socket->SetReceiveTimeout(kReceiveTimeoutMs); e != 0) throw SetException(QIV_HERE, e);
        if (const int32_t e = socket->SetSendBufferSize(kSocketBufferBytes); e != 0) throw SetException(QIV_HERE, e);
        if (const int32_t e = socket->SetReceiveBufferSize(kSocketBufferBytes); e != 0) {
            throw SetException(QIV_HERE, e);
        }
        if (const int32_t e = socket->SetLingerReset(); e != 0) throw SetException(QIV_HERE, e);
        if (const int32_t e = socket->SetReuseAddress(true); e != 0) throw SetException(QIV_HERE, e);
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        Close();
        return false;
    }
}

bool CSocketWrapper::Close() {
    std::shared_ptr<platform::TcpSocket> socket;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Detached under the lock, shut down outside it. Of two concurrent calls only one gets the
        // socket; the other finds null and returns false.
        socket = std::move(socket_);
        socket_.reset();
    }
    if (!socket) return false;
    // Wakes a reader blocked on the socket; the descriptor itself is closed (and, lingering off,
    // the connection reset) when the last user lets go of it.
    socket->ShutdownReceive();
    return true;
}

int32_t CSocketWrapper::SendPacket(const CPacketPacker* packet) {
    if (packet == nullptr) return platform::WSAEINVAL;
    AckTimerCB_t callback = nullptr;
    void* owner = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        callback = ack_callback_;
        owner = ack_owner_;
    }
    // The wait is armed before the packet leaves: a camera's answer that came back before the
    // arming would find no wait to end, and the answered request would time out.
    const uint32_t connection = ConnectionSerial();
    const uint32_t command = packet->Header().command;
    // Stays false without a callback or for an acknowledging type, and then a failed send has no
    // wait to end.
    const bool armed = callback != nullptr && IsOpeningType(packet->Header().type) &&
                       CAckTimeout::Arm(connection, command, callback, owner);
    const int32_t result = sendBuffer(packet->Serialize());
    // Nothing left, so there is nothing to wait for.
    if (result != 0 && armed) CAckTimeout::Received(connection, command);
    return result;
}

int32_t CSocketWrapper::SendCommand(uint32_t command, uint32_t type, uint32_t infoId) {
    const CPacketPacker packet(command, type, infoId);
    return SendPacket(&packet);
}

int32_t CSocketWrapper::sendBuffer(std::vector<uint8_t> buffer) {
    try {
        const std::shared_ptr<platform::TcpSocket> socket = Current();
        // Thrown before any send, so a missing socket returns its error without telling the
        // send-failure callback.
        if (!socket) throw SetException(QIV_HERE, platform::WSAENOTSOCK);
        int32_t error = 0;
        if (socket->Send(buffer.data(), buffer.size(), &error) < 0) {
            // Taken before Close, so that the callback is told the serial of the connection being
            // lost.
            const uint32_t connection = ConnectionSerial();
            Close();
            SendFailedCB_t callback = nullptr;
            void* owner = nullptr;
            {
                std::lock_guard<std::mutex> guard(lock_);
                callback = send_failed_callback_;
                owner = send_failed_owner_;
            }
            LogPrint(1, QIV_HERE, "send failed: connection %u closed\n", connection);
            // Called with lock_ released: the mutex is not recursive, and a callback that used
            // this wrapper would otherwise deadlock.
            if (callback != nullptr) callback(connection, owner);
            throw SetException(QIV_HERE, error != 0 ? error : platform::WSAECONNRESET);
        }
        return 0;
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<int32_t>(e.value);
    }
}

int CSocketWrapper::Select(const SelectTimeout& timeout, int* readable) {
    int ignored = 0;
    if (readable == nullptr) readable = &ignored;
    *readable = 0;
    const std::shared_ptr<platform::TcpSocket> socket = Current();
    if (!socket) {
        LogPrint(1, QIV_HERE, "socket is invalid.\n");
        return platform::WSAENOTSOCK;
    }
    // {1, 500000} gives 1000 + 500 = 1500 ms; a remainder under 1000 microseconds is cut off, so
    // {0, 999} does not wait.
    const uint64_t timeout_ms = static_cast<uint64_t>(timeout.seconds) * 1000u + timeout.microseconds / 1000;
    int32_t error = 0;
    const int result = socket->WaitReadable(static_cast<uint32_t>(timeout_ms), &error);
    // A shutdown for reading also ends the wait as ready, so readiness alone proves nothing. The
    // reference held here keeps the address from being reused, which makes the pointer comparison
    // sound after a reconnect too.
    if (result > 0 && Current() != socket) {
        // Closed by the link during the wait.
        LogPrint(1, QIV_HERE, "socket is invalid.\n");
        return platform::WSAENOTSOCK;
    }
    if (result > 0) *readable = 1;
    return result;
}

int CSocketWrapper::Receive(void* buffer, int size, int* error) {
    int ignored = 0;
    if (error == nullptr) error = &ignored;
    *error = 0;
    const std::shared_ptr<platform::TcpSocket> socket = Current();
    if (!socket) {
        LogPrint(1, QIV_HERE, "error\n");
        *error = platform::WSAENOTSOCK;
        return 0;
    }
    int64_t count = -1;
    int32_t last_error = 0;
    for (int attempt = 0; attempt < kReceiveTries; ++attempt) {
        count = socket->Receive(buffer, static_cast<size_t>(size > 0 ? size : 0), &last_error);
        if (Current() != socket) {
            // Closed by the link meanwhile: whatever came is no longer this connection's.
            *error = platform::WSAENOTSOCK;
            return 0;
        }
        if (last_error == platform::WSAETIMEDOUT) {
            LogPrint(1, QIV_HERE, "WSAETIMEDOUT\n");
            platform::SleepMs(g_retry_pause_ms.load());
            continue;
        }
        // A count of 0 without an error is the peer's orderly close; it is returned as it is, and
        // the socket stays for the owner to close.
        if (last_error == 0) return static_cast<int>(count);
        break;
    }
    LogPrint(1, QIV_HERE, "recv error:0x%X\n", static_cast<uint32_t>(last_error));
    // Reached on an error other than a time-out, or after the last try timed out.
    Close();
    *error = last_error;
    return static_cast<int>(count);
}

int CSocketWrapper::GetSocket() {
    const std::shared_ptr<platform::TcpSocket> socket = Current();
    return socket ? socket->Handle() : -1;
}
