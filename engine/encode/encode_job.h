#pragma once
#include <cstdint>

#include "platform/base/win_defs.h"

namespace platform {
class Event;
}

// One encode job: the record the command thread builds on the heap (with new) and hands to
// CEncodeThread::Start, which then owns it (the encoder thread copies it and deletes it).
struct EncodeJob_t {
    // 1 re-recording in a square (fisheye) view, 2 360-degree equirectangular output (stitched
    // export: also gets the Spherical Video V1 box), any other value a flat view. Decides the
    // "m cm" and "m vr" camera items.
    int32_t type = 0;
    char16_t source[MAX_PATH] = {};  // file whose camera items are copied into the output
    char16_t output[MAX_PATH] = {};  // the MP4 file to write
    // Picture size in pixels, as the main program renders it into the Encode queue. Both at least
    // 1 and width x height x 4 bytes within one Encode item, else the job is refused. An odd size
    // is encoded without its last column or row (H.264 in YUV 4:2:0 needs even sizes), so each
    // must be at least 2.
    int32_t width = 0;
    int32_t height = 0;
    int32_t iadj = 0;        // value of the "iadj" item
    int32_t codecFlag = -1;  // 0 asks for H.264 when the size allows; others: the container's default
    platform::Event* event = nullptr;  // set when the job's start has finished, successful or not
    int32_t frameRateNum = 0;  // frames per second as a fraction, both at least 1
    int32_t frameRateDen = 1;
    int32_t audioRate = 0;     // sample rate of the sound stream in Hz; 0 = no sound stream
    int32_t audioStereo = 0;   // 0 one channel, other values two channels
    // Index, in the file the sound packets are read from, of the stream whose packets are copied;
    // packets of other streams are dropped. -1: the first sound stream of `source`.
    int32_t audioStreamIndex = -1;
};
