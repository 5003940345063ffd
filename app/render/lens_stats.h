#pragma once

// Colour statistics of one two-lens frame (768 bytes): for lens 0 and then lens 1, 32 sectors of a
// narrow ring of the lens's image circle near the seam, each the mean linear red, green and blue
// of its 256 samples. All zero for a frame of another source kind.
struct LensStats_t {
    static constexpr int kLenses = 2;
    static constexpr int kSectors = 32;
    float sector[kLenses][kSectors][3] = {};
};
static_assert(sizeof(LensStats_t) == 768);
