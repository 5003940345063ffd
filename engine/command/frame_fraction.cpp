#include "engine/command/frame_fraction.h"

bool FractionOfCount(int64_t count, int64_t num, int64_t den, int64_t* out) {
    if (den <= 0 || num < 0 || num > den || count < 0) return false;
    // The product may exceed 64 bits; the quotient never exceeds count.
    *out = static_cast<int64_t>(static_cast<__int128>(count) * num / den);
    return true;
}
