#pragma once
#include <cstdint>

// What the encoder thread opens for a job's pictures.
struct VideoEncodeSettings_t {
    int codecId = 0;            // an AVCodecID
    int32_t codedWidth = 0;     // pixels, even: an odd job width loses its last column
    int32_t codedHeight = 0;    // lines, even: an odd job height loses its last row
    int32_t bitRate = 0;        // bits per second: coded width x coded height x 8
    int32_t timeBaseNum = 0;    // one frame: rateDen / rateNum seconds
    int32_t timeBaseDen = 1;
};

// H.264 when codecFlag is 0 and the job's picture is at most 4096 x 2160, else `defaultCodecId` (the
// output format's default video codec). False (out untouched) for a size that is below 2 x 2
// once made even, a rate part below 1, or a bit rate beyond 32 bits.
bool MakeVideoEncodeSettings(int32_t codecFlag, int32_t width, int32_t height, int32_t rateNum, int32_t rateDen,
                             int defaultCodecId, VideoEncodeSettings_t* out);
