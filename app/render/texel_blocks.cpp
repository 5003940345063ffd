/*
 * Keeps one byte for each block of kBlock texels in a row, so marking a single texel marks its
 * whole block. Key folds the size and the marks into one number.
 */
#include "app/render/texel_blocks.h"

#include <algorithm>
#include <cstring>

TexelBlocks_t::TexelBlocks_t(int32_t texelsAcross, int32_t rows)
    : width(std::max(texelsAcross, 0)), height(std::max(rows, 0)) {
    marks.assign(static_cast<size_t>(Blocks()) * static_cast<size_t>(height), 0);
}

// The row must lie in 0 .. height - 1, as Row does not check it.
bool TexelBlocks_t::RowMarked(int32_t row) const {
    const uint8_t* blocks = Row(row);
    return std::any_of(blocks, blocks + Blocks(), [](uint8_t mark) { return mark != 0; });
}

void TexelBlocks_t::Mark(int32_t row, int32_t first, int32_t end) {
    if (row < 0 || row >= height) return;
    first = std::max(first, 0);
    end = std::min(end, width);
    if (first >= end) return;
    uint8_t* blocks = marks.data() + static_cast<size_t>(row) * Blocks();
    // The last block is the one holding texel end - 1: with first 30, an end of 64 marks blocks 0
    // and 1, and an end of 65 also marks block 2.
    std::fill(blocks + first / kBlock, blocks + (end - 1) / kBlock + 1, uint8_t{1});
}

void TexelBlocks_t::MarkAll() { std::fill(marks.begin(), marks.end(), uint8_t{1}); }

uint64_t TexelBlocks_t::Key() const {
    uint64_t key = 14695981039346656037ull;
    // The size goes in first because widths 33 and 64 both take two blocks and can have identical
    // marks.
    for (const int32_t size : {width, height}) key = (key ^ static_cast<uint32_t>(size)) * 1099511628211ull;
    // Eight marks at a time: a mark is 0 or 1, so the words differ wherever the marks do.
    size_t i = 0;
    for (; i + 8 <= marks.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, marks.data() + i, 8);
        key = (key ^ word) * 1099511628211ull;
    }
    for (; i < marks.size(); ++i) key = (key ^ marks[i]) * 1099511628211ull;
    return key;
}
