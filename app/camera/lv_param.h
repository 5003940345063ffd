#pragma once
#include <cstddef>
#include <cstdint>

// Live-view parameters (32 bytes), from the camera's LIVE_STREAM element and from the answer to a
// start of recording.
struct LVParam_t {
    uint32_t word0;     // first word of the camera's element
    uint32_t zero4;
    uint64_t value8;    // the element's bytes 8 to 15
    int32_t LVSize;     // live-view size kind: -1 NONE, 0 QVGA, ...
    uint32_t word20;
    uint32_t word24;
    uint32_t version;   // 2: third generation's form; 1: the older form
};
static_assert(sizeof(LVParam_t) == 32);
static_assert(offsetof(LVParam_t, value8) == 8);
static_assert(offsetof(LVParam_t, LVSize) == 16);
static_assert(offsetof(LVParam_t, word20) == 20);
static_assert(offsetof(LVParam_t, word24) == 24);
static_assert(offsetof(LVParam_t, version) == 28);
