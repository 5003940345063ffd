#pragma once
#include <cstddef>
#include <cstdint>

// Queue state of a shared-memory frame queue, guarded by its queue-info mutex.
struct QueInfo_t {
    int16_t head;    // oldest queued item
    int16_t num;     // items counted as queued (raised when a producer takes a slot)
    int16_t enqIdx;  // item a producer is writing, -1 none
    int16_t deqIdx;  // item a consumer is reading, -1 none
};
static_assert(sizeof(QueInfo_t) == 8);

// The first 16 bytes of a queue mapping; item i follows at 16 + i x itemSize.
struct MapBufHdr_t {
    uint32_t itemSize;
    int16_t queLen;
    // 0 normally. Set to 1 when the item a consumer waits for was given back or abandoned by its
    // producer, so that the consumer refuses it instead of reading a half-written item.
    uint16_t reserved;
    QueInfo_t queInfo;
};
static_assert(sizeof(MapBufHdr_t) == 16);
static_assert(offsetof(MapBufHdr_t, queLen) == 4);
static_assert(offsetof(MapBufHdr_t, queInfo) == 8);
