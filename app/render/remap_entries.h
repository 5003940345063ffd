#pragma once
// A view's entries (see cpu_remap.h) from the texture coordinates of its pixels: for each pixel, the
// byte offsets of its 2 x 2 luma and chroma neighbourhoods, their weights and its opacity, as a
// table keeps them and as a view drawn without a table makes them span by span.
#include <algorithm>
#include <cmath>
#include <cstdint>

// The planes the entries are for: a Y plane whose rows lie lumaPitch bytes apart, and U and V
// interleaved into rows of 2 chromaWidth bytes.
struct RemapEntryShape_t {
    int32_t lumaWidth = 0, lumaHeight = 0, chromaWidth = 0, chromaHeight = 0;
    uint32_t lumaPitch = 0;
};

// Where the entries of a span of pixels go, one each a pixel; weights as RemapWeights_t words.
struct RemapSpanEntries_t {
    uint32_t* lumaOffsets = nullptr;
    uint32_t* chromaOffsets = nullptr;
    uint32_t* weights = nullptr;
    uint8_t* alpha = nullptr;
};

// The luma offset of a pixel that shows nothing.
constexpr uint32_t kRemapUncovered = 0xFFFFFFFFu;

// One axis of a clamp-to-edge bilinear lookup at texture coordinate t (0..1 across `size` texels):
// the lower texel and the upper one's weight in 1/256, rounded. At the last texel the weight is 0 (the
// upper texel, one past the plane, is read but counts nothing). Without branches, for vector loops.
inline void RemapTap(float t, int32_t size, int32_t* lower, uint32_t* weight) {
    const float last = static_cast<float>(size - 1);
    // In this order of operands a coordinate that is not a number comes out as 0.
    const float s = std::min(last, std::max(0.0f, t * static_cast<float>(size) - 0.5f));
    const int32_t i = static_cast<int32_t>(s);
    const int32_t q = static_cast<int32_t>((s - static_cast<float>(i)) * 256.0f + 0.5f);
    // A weight that rounds up to 256 is the next texel's alone.
    const int32_t carry = q >> 8;
    *lower = std::min(i + carry, size - 1);
    *weight = static_cast<uint32_t>(q & 255);
}

// The entry of pixel x of a span from its coordinates as a capture writes them (u, v, coverage,
// weight); kRemapUncovered where it shows nothing. Without branches, for vector loops.
inline void RemapEntry(float u, float v, float covered, float w, const RemapEntryShape_t& shape, int32_t x,
                       uint32_t* __restrict lumaOffsets, uint32_t* __restrict chromaOffsets,
                       uint32_t* __restrict weights, uint8_t* __restrict alpha) {
    // Comparisons that fail for a coordinate that is not a number or infinite.
    const bool shown = (covered > 0.5f) & (w > 0.0f) & (std::fabs(u) < 1e30f) & (std::fabs(v) < 1e30f);
    int32_t lx, ly, cx, cy;
    uint32_t lfx, lfy, cfx, cfy;
    RemapTap(u, shape.lumaWidth, &lx, &lfx);
    RemapTap(v, shape.lumaHeight, &ly, &lfy);
    RemapTap(u, shape.chromaWidth, &cx, &cfx);
    RemapTap(v, shape.chromaHeight, &cy, &cfy);
    // All ones where the pixel shows something: masks rather than choices, which some compilers
    // keep as branches.
    const uint32_t keep = 0u - static_cast<uint32_t>(shown);
    lumaOffsets[x] = ((static_cast<uint32_t>(ly) * shape.lumaPitch + static_cast<uint32_t>(lx)) & keep) | ~keep;
    chromaOffsets[x] = 2u * static_cast<uint32_t>(cy * shape.chromaWidth + cx) & keep;
    weights[x] = (lfx | lfy << 8 | cfx << 16 | cfy << 24) & keep;
    const uint32_t opacity = static_cast<uint32_t>(std::min(1.0f, std::max(0.0f, w)) * 255.0f + 0.5f);
    alpha[x] = static_cast<uint8_t>(opacity & keep);
}

// The entries of `count` pixels from their coordinates (4 floats each).
void RemapEntriesOf(const float* coordinates, int32_t count, const RemapEntryShape_t& shape,
                    const RemapSpanEntries_t& out);
// `count` pixels that show nothing.
void RemapUncoveredEntries(int32_t count, const RemapSpanEntries_t& out);
