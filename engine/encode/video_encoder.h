#pragma once
#include <cstdint>

#include "engine/decode/ffmpeg_handles.h"
#include "engine/encode/video_encode_settings.h"

struct AVCodecParameters;

// Opens the video encoder exports write with: `settings` (codec, coded size, bit rate, time base),
// key frames every 15 pictures, the codec's first pixel layout, `rateNum`/`rateDen` frames per
// second for its rate control, and the global-header flag when the container asks for one.
// `colourOf`, when given, lends its colour primaries, transfer and matrix to the stream's tags (the
// pictures it is given must be converted to limited range). Null (logged with the codec's reason)
// when the codec is missing or refuses to open.
CodecContextPtr OpenVideoEncoder(const VideoEncodeSettings_t& settings, int32_t rateNum, int32_t rateDen,
                                 bool globalHeader, const AVCodecParameters* colourOf = nullptr);
