#pragma once
#include <cstdint>

#include "common/ipc/map_buf_que_base.h"

// The "Decode" queue of the owner (the main program's process identifier).
class CDecodeMBQ : public CMapBufQueBase {
public:
    static constexpr uint32_t kItemSize = 33369656;
    static constexpr int16_t kQueLen = 5;
    explicit CDecodeMBQ(uint32_t ownerId);
    static constexpr uint32_t kLargeItemSize = 132515384;
    static constexpr int16_t kLargeQueLen = 2;

    // large: re-lay as 2 items of kLargeItemSize (when it has 5 now); otherwise back to 5 items
    // (when it has 2 now). Returns the re-layout's result (1 or 0), or the current length when no
    // re-layout is attempted. The large layout never fits the mapping, so it is always refused.
    virtual int Restructure(bool large);
};
static_assert(CDecodeMBQ::kItemSize == 192056 + 2880 * 2880 * 4);
