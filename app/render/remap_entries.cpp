/*
 * Runs RemapEntry over a span of pixels, or fills a span with the values RemapEntry gives a hidden
 * pixel.
 */
#include "app/render/remap_entries.h"

#include "app/render/vector_clones.h"

namespace {

// shape is a copy, so stores through the output pointers cannot change it and the loop can keep
// its fields in registers.
ORVIKA_VECTOR_CLONES void EntriesOf(const float* __restrict in, int32_t count, const RemapEntryShape_t shape,
                                    uint32_t* __restrict lumaOffsets, uint32_t* __restrict chromaOffsets,
                                    uint32_t* __restrict weights, uint8_t* __restrict alpha) {
    for (int32_t x = 0; x < count; ++x)
        RemapEntry(in[4 * x], in[4 * x + 1], in[4 * x + 2], in[4 * x + 3], shape, x, lumaOffsets, chromaOffsets,
                   weights, alpha);
}

}  // namespace

void RemapEntriesOf(const float* coordinates, int32_t count, const RemapEntryShape_t& shape,
                    const RemapSpanEntries_t& out) {
    EntriesOf(coordinates, count, shape, out.lumaOffsets, out.chromaOffsets, out.weights, out.alpha);
}

void RemapUncoveredEntries(int32_t count, const RemapSpanEntries_t& out) {
    if (count <= 0) return;
    // This offset is what marks the pixel as hidden; the zeros below match a masked-out entry.
    std::fill_n(out.lumaOffsets, count, kRemapUncovered);
    std::fill_n(out.chromaOffsets, count, 0u);
    std::fill_n(out.weights, count, 0u);
    std::fill_n(out.alpha, count, uint8_t{0});
}
