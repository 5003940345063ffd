#pragma once
#include <cstddef>
#include <cstdint>

// Reads and writes of fixed-width integers in a stated byte order from unaligned bytes.
// Callers check the bounds; these never look past the bytes they are given.
namespace qivutil {

inline uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t ReadBe32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint64_t ReadBe64(const uint8_t* p) { return (uint64_t{ReadBe32(p)} << 32) | ReadBe32(p + 4); }
inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadLe32(const uint8_t* p) {
    return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint16_t Read16(const uint8_t* p, bool littleEndian) { return littleEndian ? ReadLe16(p) : ReadBe16(p); }
inline uint32_t Read32(const uint8_t* p, bool littleEndian) { return littleEndian ? ReadLe32(p) : ReadBe32(p); }

inline void WriteBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void WriteBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
inline void WriteBe64(uint8_t* p, uint64_t v) {
    WriteBe32(p, static_cast<uint32_t>(v >> 32));
    WriteBe32(p + 4, static_cast<uint32_t>(v));
}

// A four-character code as a number, read big-endian: FourCC("moov") == 0x6D6F6F76.
constexpr uint32_t FourCC(const char (&text)[5]) {
    return (uint32_t{static_cast<uint8_t>(text[0])} << 24) | (uint32_t{static_cast<uint8_t>(text[1])} << 16) |
           (uint32_t{static_cast<uint8_t>(text[2])} << 8) | uint32_t{static_cast<uint8_t>(text[3])};
}
static_assert(FourCC("moov") == 0x6D6F6F76);

}  // namespace qivutil
