#include "app/camera/packet_rx.h"

#include <atomic>
#include <cstring>

#include "app/camera/camera_protocol.h"
#include "app/camera/heart_beat_thread.h"
#include "app/camera/socket_wrapper.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/base/clock.h"
#include "platform/net/socket_error.h"

namespace {

constexpr uint32_t kSelectTimeoutMs = 3000;
std::atomic<uint32_t> g_select_timeout_ms{kSelectTimeoutMs};
// The 3-second select runs in slices, so that a stop does not wait for the whole of it.
constexpr long kSelectSliceMs = 100;

constexpr uint8_t kFooterBytes[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};

}  // namespace

CPacketRX::CPacketRX(CSocketWrapper* socket, PacketRxCB_t callback, void* owner)
    : CThreadBase("PacketRX"),
      socket_(socket),
      callback_(callback),
      owner_(owner),
      heartbeat_(std::make_unique<CHeartBeatThread>()) {
    Start(nullptr);
}

CPacketRX::~CPacketRX() {
    Stop();
    heartbeat_.reset();  // stops the ticker
}

void CPacketRX::SetSelectTimeoutForTesting(uint32_t timeout_ms) {
    g_select_timeout_ms.store(timeout_ms != 0 ? timeout_ms : kSelectTimeoutMs);
}

bool CPacketRX::Stop() {
    quitting_.store(true);
    if (heartbeat_) heartbeat_->Stop();
    return CThreadBase::Stop();
}

uint32_t CPacketRX::threadProc(void* parameter) {
    quitting_.store(false);  // Start's own stop of an earlier thread set it
    PostMsg(PRX_READ_NEXT, 0);
    heartbeat_->Start(this);
    ServeMessages([&](uint32_t message, uintptr_t) {
        if (message == PRX_READ_NEXT) {
            onReadContinue();
        } else if (message == PRX_HB_LOST) {
            reportHeartbeatLoss();
        }
        return AfterMessage::kGoOn;
    });
    return 0;
}

void CPacketRX::onReadContinue() {
    int readable = 0;
    int result = 0;
    const uint64_t give_up = platform::MonotonicMs() + g_select_timeout_ms.load();
    for (;;) {
        result = socket_->Select(SelectTimeout{0, kSelectSliceMs * 1000}, &readable);
        if (result != 0 || quitting_.load() || platform::MonotonicMs() >= give_up) break;
    }
    if (quitting_.load()) return;
    if (result == -1) {
        if (callback_ != nullptr) {
            LogPrint(1, QIV_HERE, "error\n");
            callback_(kReceiveError, nullptr, owner_);
        }
        return;
    }
    if (result == 0) {
        PostMsg(PRX_READ_NEXT, 0);
        return;
    }
    if (readable == 0) return;  // the socket is gone
    if (read() == 0) PostMsg(PRX_READ_NEXT, 0);
}

void CPacketRX::HeartbeatLost() {
    heartbeat_lost_.store(true);
    PostMsg(PRX_HB_LOST, 0);
}

void CPacketRX::reportHeartbeatLoss() {
    if (heartbeat_lost_.exchange(false) && callback_ != nullptr) callback_(kHeartbeatLost, nullptr, owner_);
}

void CPacketRX::Deliver(int event, std::unique_ptr<ReceiveACK_t> record) {
    if (callback_ == nullptr) return;
    callback_(event, record.release(), owner_);
}

void CPacketRX::ReceiveError() {
    if (callback_ == nullptr || quitting_.load()) return;
    LogPrint(1, QIV_HERE, "error\n");
    callback_(kReceiveError, nullptr, owner_);
}

bool CPacketRX::ReceiveAll(uint8_t* buffer, uint64_t size, int* error_out) {
    uint64_t done = 0;
    while (done < size) {
        // A camera that sends a packet a byte now and then keeps the reader here for a long time:
        // its silence must still show as a heartbeat loss.
        reportHeartbeatLoss();
        // Nor may it hold a stop (a reconnection waits for it) until the packet is complete.
        if (quitting_.load()) return false;
        int error = 0;
        const uint64_t want = size - done;
        const int count = socket_->Receive(buffer + done, static_cast<int>(want > 65536 ? 65536 : want), &error);
        if (count <= 0) {
            LogPrint(1, QIV_HERE, "[%d]SOCK_ERR(%d)\n", count, error);
            if (error_out != nullptr) *error_out = error;
            return false;
        }
        done += static_cast<uint64_t>(count);
    }
    return true;
}

// The header and the footer may arrive split over several receives (a camera sending a burst
// fills the small receive buffer at any byte); each receive keeps its retries, so a camera that
// stops in the middle still ends the reading.
// A socket that the owner closed meanwhile (10038) ends the reading as a closed socket does in
// select: the owner knows, and is not told of a receive error it would take for a lost connection.
int CPacketRX::readHeader(PacketHeader_t* header) {
    uint8_t bytes[sizeof(PacketHeader_t)] = {};
    int error = 0;
    bool ok = ReceiveAll(bytes, 8, &error) && std::memcmp(bytes, kFooterBytes, sizeof(kFooterBytes)) != 0;
    if (ok) ok = ReceiveAll(bytes + 8, sizeof(bytes) - 8, &error);
    if (!ok) {
        if (error != platform::WSAENOTSOCK) ReceiveError();
        return -1;
    }
    std::memcpy(header, bytes, sizeof(*header));
    return 0;
}

int CPacketRX::readFooter() {
    uint8_t bytes[8] = {};
    int error = 0;
    if (ReceiveAll(bytes, sizeof(bytes), &error) && std::memcmp(bytes, kFooterBytes, sizeof(bytes)) == 0) return 0;
    if (error != platform::WSAENOTSOCK) ReceiveError();
    return -1;
}

int CPacketRX::read() {
    PacketHeader_t header{};
    if (readHeader(&header) != 0) return -1;
    heartbeat_->PostMsg(HB_RESET, 0);
    LogPrint(3, QIV_HERE, "len:%d cmd(%s) syn/ack(%s) infoID:%d ct:%d idx:%d elemNum:%d\n",
             static_cast<int>(header.dataLength), commandName(header.command).c_str(), synAckName(header.type).c_str(),
             static_cast<int>(header.infoId), static_cast<int>(header.ct), static_cast<int>(header.idx),
             static_cast<int>(header.elementCount));

    const uint64_t body_size = PacketBodySize(header.elementCount, header.dataLength);
    if (body_size > kMaxBodyBytes) {
        // Lengths from the camera are checked before anything is allocated for them.
        LogPrint(1, QIV_HERE, "packet too large: len:%u elemNum:%u\n", header.dataLength, header.elementCount);
        ReceiveError();
        return -1;
    }

    // Descriptors and data are read whatever the type, so that the footer is found where it is.
    std::unique_ptr<uint8_t[]> buffer;
    if (body_size > sizeof(PacketHeader_t)) {
        buffer = std::make_unique<uint8_t[]>(body_size);
        std::memcpy(buffer.get(), &header, sizeof(header));
        if (!ReceiveAll(buffer.get() + sizeof(header), body_size - sizeof(header))) {
            if (!quitting_.load()) Deliver(kPacket, std::make_unique<ReceiveACK_t>(header.command, SynAck::ACK_FAIL));
            return -1;
        }
    }

    switch (header.type) {
        case SynAck::SYN_REQUEST:
            if (header.command == CameraCmd::GET_MOBILE_DEV_NAME && callback_ != nullptr) {
                callback_(kDeviceNameRequest, nullptr, owner_);
            }
            break;
        case SynAck::SYN_HEARTBEAT:
            if (callback_ != nullptr) callback_(kHeartbeat, nullptr, owner_);
            break;
        default: {
            auto record = std::make_unique<ReceiveACK_t>(header.command, header.type);
            if (header.dataLength != 0) {
                record->buffer = std::move(buffer);
                record->size = static_cast<uint32_t>(body_size);
            }
            Deliver(kPacket, std::move(record));
            break;
        }
    }
    return readFooter();
}
