#pragma once
#include <cstdint>

#include "common/ipc/map_buf_que_base.h"

// The "1stFrame" queue of the owner (the main program's process identifier).
class CFirstFrameMBQ : public CMapBufQueBase {
public:
    static constexpr uint32_t kItemSize = 108339256;
    static constexpr int16_t kQueLen = 1;
    explicit CFirstFrameMBQ(uint32_t ownerId);
};
static_assert(CFirstFrameMBQ::kItemSize == 56 + 7360 * 3680 * 4);
