#pragma once
#include <cstddef>
#include <cstdint>

#include "app/camera/packet_layout.h"

// A read-only view of a packet as the reader keeps it: header, descriptors, data area (no footer).
// Every access is checked against the bytes actually held, so a descriptor that points outside the
// data area yields nothing instead of a read beyond the buffer.
class ReceivedPacket {
public:
    ReceivedPacket() = default;
    ReceivedPacket(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    // A header is present (at least 64 bytes).
    bool HasHeader() const { return bytes_ != nullptr && size_ >= sizeof(PacketHeader_t); }
    // Header present and all its descriptors inside the buffer.
    bool IsValid() const;

    // The header; zero when there is none.
    PacketHeader_t Header() const;
    uint32_t Command() const { return Header().command; }
    uint32_t ElementCount() const { return Header().elementCount; }

    // Descriptor i (0-based); false when i is beyond the descriptors held.
    bool Descriptor(uint32_t index, ElementDescriptor_t* descriptor) const;

    // The data area (after the descriptors) and its length; null/0 when the packet is not valid.
    const uint8_t* Data() const;
    size_t DataLength() const;

    // `size` bytes at `offset` of the data area, or null when they do not all lie inside it.
    const uint8_t* DataAt(uint64_t offset, uint64_t size) const;

private:
    const uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
};
