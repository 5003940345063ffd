/*
 * Builds the table once, on the first call; each row's index equals its key.
 */
#include "app/camera/page/size_entry.h"

const std::array<SizeEntry_t, kSizeTableRows>& SizeTable() {
    static const std::array<SizeEntry_t, kSizeTableRows> table = [] {
        std::array<SizeEntry_t, kSizeTableRows> rows{};
        for (int key = 0; key <= 48; ++key) rows[key] = {key, 1, uint64_t{1} << key};
        // Bits restart at 0 here: key 64 gives 1 << 15, as row 79 does.
        for (int key = 49; key <= 78; ++key) rows[key] = {key, 0, uint64_t{1} << (key - 49)};
        rows[79] = {79, 0, uint64_t{1} << 15};
        rows[80] = {80, 0, uint64_t{1} << 27};
        return rows;
    }();
    return table;
}
