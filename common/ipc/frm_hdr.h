#pragma once
#include <cstddef>
#include <cstdint>

// Header at offset 0 of every 1stFrame and Decode item. The planes follow it: plane 0
// (pitch[0] x height bytes), then planes 1 and 2 (pitch x height/2 lines for kinds 1 and 2,
// pitch x height for kind 3), then the audio at audioOffset.
struct FrmHdr_t {
    int32_t kind;  // -1 BGRA picture, 0 packed 32-bit, 1 YUV420P, 2 YUVJ420P, 3 YUVJ422P
    int32_t width;
    int32_t height;
    int32_t pitch[3];     // bytes per line of planes 0-2 (BGRA: plane 0 only)
    int64_t frameIndex;   // -1 for a first frame
    int64_t time;         // 100 ns units; 0 for a first frame
    int64_t audioTime;    // 100 ns units of the first audio frame; 0 when none
    uint32_t audioOffset;   // bytes from the end of the header to the audio
    uint32_t audioSamples;  // 0 when none
};
static_assert(sizeof(FrmHdr_t) == 56);
static_assert(offsetof(FrmHdr_t, pitch) == 12);
static_assert(offsetof(FrmHdr_t, frameIndex) == 24);
static_assert(offsetof(FrmHdr_t, time) == 32);
static_assert(offsetof(FrmHdr_t, audioTime) == 40);
static_assert(offsetof(FrmHdr_t, audioOffset) == 48);
static_assert(offsetof(FrmHdr_t, audioSamples) == 52);
