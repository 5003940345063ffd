#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "app/camera/packet_layout.h"
#include "app/camera/received_packet.h"
#include "common/base/thread_base.h"

class CSocketWrapper;
class CHeartBeatThread;

inline constexpr uint32_t PRX_READ_NEXT = 0x8001;  // run onReadContinue once
inline constexpr uint32_t PRX_HB_LOST = 0x8003;    // the ticker counted 30 idle seconds

// The packet reader ("PacketRX"): reads packets from the link's socket, checks header and footer,
// and hands every packet to its owner's callback as an event. Starts reading when constructed and
// stops reading for good after a failure (a new connection brings a new reader); its heartbeat
// ticker keeps counting, so a stopped reader ends in a heartbeat loss.
class CPacketRX : public CThreadBase {
public:
    // A received packet handed to the owner (event 0). The packet holds the header, descriptors and
    // data exactly as received (no footer), or nothing for an answer without data.
    struct ReceiveACK_t {
        ReceiveACK_t(uint32_t command, uint32_t type) : command(command), type(type) {}
        virtual ~ReceiveACK_t() = default;

        uint32_t command;
        uint32_t type;
        std::unique_ptr<uint8_t[]> buffer;
        uint32_t size = 0;  // 64 + 24 x elements + data length; 0 without buffer
        uint32_t connection = 0;  // the serial of the connection it came on, where the owner tells

        ReceivedPacket Packet() const { return ReceivedPacket(buffer.get(), size); }
    };

    enum Event : int {
        kPacket = 0,         // record given; the callee owns it
        kHeartbeat = 1,      // the camera sent SYN_HEARTBEAT
        kHeartbeatLost = 2,  // 30 idle seconds
        kDeviceNameRequest = 3,
        kReceiveError = 4,
    };

    // Called on the reader thread (also for kHeartbeatLost); must only post.
    using PacketRxCB_t = void (*)(int event, ReceiveACK_t* record, void* owner);

    // Largest packet body accepted from the camera; a header announcing more is malformed.
    static constexpr uint64_t kMaxBodyBytes = 1u << 20;

    // Starts the reader thread and its ticker at once. `socket` is borrowed and must outlive this.
    CPacketRX(CSocketWrapper* socket, PacketRxCB_t callback, void* owner);
    ~CPacketRX() override;  // stops the reader, then stops and deletes the ticker

    // Also stops waiting in a select at once instead of after its 3 seconds.
    bool Stop() override;

    // The ticker counted 30 idle seconds (its thread). The owner hears of it on the reader thread
    // as soon as the reader is between two receives, also in the middle of a packet that the
    // camera sends too slowly, or when the reader waits for the next packet.
    void HeartbeatLost();

    // Test hook: the select time-out (3000 ms), which also delays a heartbeat-loss report; 0
    // restores it.
    static void SetSelectTimeoutForTesting(uint32_t timeout_ms);

protected:
    uint32_t threadProc(void* parameter) override;

    virtual void onReadContinue();
    // Reads one packet; 0 when the next one may be read, -1 when reading ends.
    virtual int read();
    virtual int readHeader(PacketHeader_t* header);
    virtual int readFooter();

private:
    void Deliver(int event, std::unique_ptr<ReceiveACK_t> record);
    // Tells the owner of a heartbeat loss that the ticker reported and nobody heard of yet.
    void reportHeartbeatLoss();
    void ReceiveError();
    // Receives exactly `size` bytes, gathering over several receives. False (logged) on failure,
    // with the socket error in *error when asked, and false when the reader is being stopped.
    // Reports a pending heartbeat loss between receives.
    bool ReceiveAll(uint8_t* buffer, uint64_t size, int* error = nullptr);

    CSocketWrapper* socket_;
    PacketRxCB_t callback_;
    void* owner_;
    std::unique_ptr<CHeartBeatThread> heartbeat_;
    std::atomic<bool> quitting_{false};
    std::atomic<bool> heartbeat_lost_{false};
};
