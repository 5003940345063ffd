#pragma once
#include <cstdint>

#include "common/ipc/map_buf_que_base.h"

// The "Encode" queue of the owner (the main program's process identifier).
class CEncodeMBQ : public CMapBufQueBase {
public:
    static constexpr uint32_t kItemSize = 66547256;
    static constexpr int16_t kQueLen = 2;
    explicit CEncodeMBQ(uint32_t ownerId);
};
static_assert(CEncodeMBQ::kItemSize == 192056 + 5760 * 2880 * 4);
