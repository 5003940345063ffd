#pragma once
#include <cstdint>

// The capture and recording element (8 bytes): 2 capture a still or start recording, 3 stop.
struct CaptureElement_t {
    uint32_t operation;
    uint32_t zero;
};
static_assert(sizeof(CaptureElement_t) == 8);
