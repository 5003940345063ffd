#pragma once
#include <cstdint>
#include <vector>

#include "app/camera/packet_layout.h"

// Builds one outgoing camera packet: header, up to 20 elements, footer. The element data belong to
// the caller and must stay alive until the packet has been serialised.
class CPacketPacker {
public:
    static constexpr int kMaxElements = 20;

    CPacketPacker(uint32_t command, uint32_t type, uint32_t infoId);
    virtual ~CPacketPacker() = default;

    // Adds one element; a twenty-first and later element is ignored and changes nothing.
    void AddElement(const void* data, uint32_t size, uint32_t infoId);

    const PacketHeader_t& Header() const { return header_; }
    int ElementCount() const { return count_; }

    // Header, descriptors, element data, footer: 64 + 24 x count + data length + 8 bytes.
    std::vector<uint8_t> Serialize() const;

    // The protocol version word for `text` ("major.minor.patch"); -1 (logged) without two points.
    static uint32_t getProtocolVersion(const char* text = kProtocolVersionText);
    static constexpr const char* kProtocolVersionText = "0.0.46";

private:
    struct Slot {
        const void* data = nullptr;
        uint32_t size = 0;
        uint32_t infoId = 0;
    };
    PacketHeader_t header_{};
    Slot slots_[kMaxElements];
    int count_ = 0;
};
