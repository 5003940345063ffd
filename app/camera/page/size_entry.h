#pragma once
#include <array>
#include <cstdint>

// One picture size the camera knows: keys 0 to 48 are movie sizes (bit = 1 << key), 49 to 78 still
// sizes (bit = 1 << (key - 49)); 79 and 80 are still sizes again with the bits of 64 and 76.
struct SizeEntry_t {
    int key;
    int isMovie;
    uint64_t sizeBit;
};

inline constexpr int kSizeTableRows = 81;

// The 81 rows in key order.
const std::array<SizeEntry_t, kSizeTableRows>& SizeTable();
