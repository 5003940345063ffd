#pragma once
#include <cstddef>
#include <cstdint>

// The camera's packet: a 64-byte header, one 24-byte descriptor per element, the element data
// concatenated, and an 8-byte footer. All fields are little-endian 32-bit words (this program
// runs on little-endian machines only, so the structs are the wire images).

struct PacketHeader_t {
    uint32_t version;      // protocol version (46)
    uint32_t dataLength;   // bytes of element data, descriptors not counted
    uint32_t command;      // command identifier
    uint32_t type;         // SYN/ACK type
    uint32_t infoId;       // 0, or the parameter's info id of SET_DSC_PARAM
    uint32_t ct;           // 1 when sent; logged on receipt
    uint32_t idx;          // 0 when sent; logged on receipt
    uint32_t elementCount; // number of descriptors after the header
    uint8_t reserved[32];
};
static_assert(sizeof(PacketHeader_t) == 64);
static_assert(offsetof(PacketHeader_t, dataLength) == 4);
static_assert(offsetof(PacketHeader_t, command) == 8);
static_assert(offsetof(PacketHeader_t, type) == 12);
static_assert(offsetof(PacketHeader_t, infoId) == 16);
static_assert(offsetof(PacketHeader_t, ct) == 20);
static_assert(offsetof(PacketHeader_t, idx) == 24);
static_assert(offsetof(PacketHeader_t, elementCount) == 28);
static_assert(offsetof(PacketHeader_t, reserved) == 32);

struct ElementDescriptor_t {
    uint32_t offset;  // of the element's data inside the data area
    uint32_t size;
    uint32_t infoId;
    uint32_t reserved1;
    uint8_t reserved2[8];
};
static_assert(sizeof(ElementDescriptor_t) == 24);
static_assert(offsetof(ElementDescriptor_t, size) == 4);
static_assert(offsetof(ElementDescriptor_t, infoId) == 8);
static_assert(offsetof(ElementDescriptor_t, reserved1) == 12);
static_assert(offsetof(ElementDescriptor_t, reserved2) == 16);

struct PacketFooter_t {
    uint32_t mark;  // 0xFFFFFFFF
    uint32_t zero;  // 0
};
static_assert(sizeof(PacketFooter_t) == 8);

inline constexpr uint32_t kPacketFooterMark = 0xFFFFFFFFu;

// Bytes of a whole packet and of the part the reader keeps (no footer).
inline constexpr uint64_t PacketBodySize(uint32_t element_count, uint32_t data_length) {
    return sizeof(PacketHeader_t) + uint64_t{sizeof(ElementDescriptor_t)} * element_count + data_length;
}
inline constexpr uint64_t PacketSize(uint32_t element_count, uint32_t data_length) {
    return PacketBodySize(element_count, data_length) + sizeof(PacketFooter_t);
}
