/*
 * Interprets a buffer it does not own, so the bytes must outlive the view and any pointer obtained
 * from it. IsValid is the gate: the descriptor and data methods do their arithmetic only after it
 * has passed.
 */
#include "app/camera/received_packet.h"

#include <cstring>

PacketHeader_t ReceivedPacket::Header() const {
    PacketHeader_t header{};
    // Copied because the buffer need not be aligned for the header type.
    if (HasHeader()) std::memcpy(&header, bytes_, sizeof(header));
    return header;
}

bool ReceivedPacket::IsValid() const {
    if (!HasHeader()) return false;
    // The product is formed in 64 bits, so a huge element count cannot wrap to a small size and
    // pass.
    const uint64_t descriptors = uint64_t{sizeof(ElementDescriptor_t)} * Header().elementCount;
    return sizeof(PacketHeader_t) + descriptors <= size_;
}

bool ReceivedPacket::Descriptor(uint32_t index, ElementDescriptor_t* descriptor) const {
    if (!IsValid() || index >= Header().elementCount || descriptor == nullptr) return false;
    std::memcpy(descriptor, bytes_ + sizeof(PacketHeader_t) + sizeof(ElementDescriptor_t) * size_t{index},
                sizeof(*descriptor));
    return true;
}

const uint8_t* ReceivedPacket::Data() const {
    if (!IsValid()) return nullptr;
    return bytes_ + sizeof(PacketHeader_t) + sizeof(ElementDescriptor_t) * size_t{Header().elementCount};
}

size_t ReceivedPacket::DataLength() const {
    if (!IsValid()) return 0;
    return size_ - (sizeof(PacketHeader_t) + sizeof(ElementDescriptor_t) * size_t{Header().elementCount});
}

const uint8_t* ReceivedPacket::DataAt(uint64_t offset, uint64_t size) const {
    const uint8_t* data = Data();
    if (data == nullptr) return nullptr;
    const uint64_t length = DataLength();
    // Comparing with the remainder avoids overflow in offset + size. With 100 bytes of data,
    // offset 90 and size 20 fail because 20 > 10.
    if (offset > length || size > length - offset) return nullptr;
    return data + offset;
}
