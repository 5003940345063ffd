/*
 * Turns a job's picture size and frame rate into encoder settings, or refuses them before `out` is
 * written.
 */
#include "engine/encode/video_encode_settings.h"

#include <limits>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace {
constexpr int32_t kMaxH264Width = 4096;
constexpr int32_t kMaxH264Height = 2160;
}  // namespace

bool MakeVideoEncodeSettings(int32_t codecFlag, int32_t width, int32_t height, int32_t rateNum, int32_t rateDen,
                             int defaultCodecId, VideoEncodeSettings_t* out) {
    if (out == nullptr || rateNum < 1 || rateDen < 1) return false;
    // YUV 4:2:0 needs whole chroma samples; H.264 encoders refuse odd sizes outright.
    const int32_t codedWidth = width & ~1;
    const int32_t codedHeight = height & ~1;
    if (codedWidth < 2 || codedHeight < 2) return false;
    // Widened before the product so that a size too big for 32 bits is caught: 16384 x 16384 gives
    // 2147483648, one over the limit.
    const int64_t bitRate = int64_t(codedWidth) * codedHeight * 8;
    if (bitRate > std::numeric_limits<int32_t>::max()) return false;

    VideoEncodeSettings_t settings;
    settings.codecId = defaultCodecId;
    // Tests the size before rounding: a width of 4097 takes the default codec although it is coded
    // as 4096.
    if (codecFlag == 0 && width <= kMaxH264Width && height <= kMaxH264Height)
        settings.codecId = AV_CODEC_ID_H264;
    settings.codedWidth = codedWidth;
    settings.codedHeight = codedHeight;
    settings.bitRate = static_cast<int32_t>(bitRate);
    // The rate turned over: 30000/1001 frames per second gives a time base of 1001/30000 second.
    settings.timeBaseNum = rateDen;
    settings.timeBaseDen = rateNum;
    *out = settings;
    return true;
}
