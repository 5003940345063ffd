#pragma once
// Which texels of a picture something reads or has to draw, in blocks of kBlock texels of a row:
// what a view's table reads of the picture it looks up, and so what of that picture has to be made
// (a stitch made in memory, its filter) for the view.
#include <cstddef>
#include <cstdint>
#include <vector>

struct TexelBlocks_t {
    static constexpr int32_t kBlock = 32;  // a multiple of the eight pixels the vector loops take
    int32_t width = 0;                     // texels
    int32_t height = 0;
    std::vector<uint8_t> marks;  // height rows of Blocks() entries, top first; non-zero: marked

    TexelBlocks_t() = default;
    // width x height texels, none marked.
    TexelBlocks_t(int32_t texelsAcross, int32_t rows);
    int32_t Blocks() const { return (width + kBlock - 1) / kBlock; }
    const uint8_t* Row(int32_t row) const { return marks.data() + static_cast<size_t>(row) * Blocks(); }
    bool RowMarked(int32_t row) const;
    // Marks the blocks of texels first .. end - 1 of a row (limited to the picture).
    void Mark(int32_t row, int32_t first, int32_t end);
    // Every block marked.
    void MarkAll();
    // Calls span(first, end) for each run of marked texels of a row (ends limited to the width).
    template <class Span>
    void ForSpans(int32_t row, Span span) const {
        const uint8_t* blocks = Row(row);
        const int32_t count = Blocks();
        for (int32_t b = 0; b < count;) {
            if (!blocks[b]) {
                ++b;
                continue;
            }
            const int32_t first = b;
            while (b < count && blocks[b]) ++b;
            span(first * kBlock, b * kBlock < width ? b * kBlock : width);
        }
    }
    // A number that differs between any two sets of marks that differ (a hash).
    uint64_t Key() const;
};
