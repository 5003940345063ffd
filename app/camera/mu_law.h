#pragma once
#include <cstdint>

// G.711 mu-law: one byte to the 16-bit linear sample it stands for (range -32124..32124), as the
// system's wave mapper expands it before playing.
constexpr int16_t MuLawToLinear(uint8_t code) {
    const int inverted = static_cast<uint8_t>(~code);
    const int magnitude = (((inverted & 0x0F) << 3) + 0x84) << ((inverted & 0x70) >> 4);
    return static_cast<int16_t>((inverted & 0x80) ? (0x84 - magnitude) : (magnitude - 0x84));
}
