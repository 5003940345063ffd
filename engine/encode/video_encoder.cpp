/*
 * Builds an FFmpeg encoder context from ready-made settings and opens it, so the caller gets
 * either an encoder that takes pictures or null.
 */
#include "engine/encode/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "engine/decode/av_error_text.h"

namespace {
constexpr int kGopPictures = 15;
}  // namespace

CodecContextPtr OpenVideoEncoder(const VideoEncodeSettings_t& settings, int32_t rateNum, int32_t rateDen,
                                 bool globalHeader, const AVCodecParameters* colourOf) {
    const AVCodec* codec = avcodec_find_encoder(static_cast<AVCodecID>(settings.codecId));
    if (codec == nullptr) {
        LogPrint(1, QIV_HERE, "no encoder for codec %d\n", settings.codecId);
        return nullptr;
    }
    CodecContextPtr encoder(avcodec_alloc_context3(codec));
    if (!encoder) return nullptr;
    // YUV 4:2:0 stands in when the codec publishes no list of layouts. Pictures sent to the
    // encoder must have the layout chosen here.
    encoder->pix_fmt = codec->pix_fmts != nullptr ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    encoder->codec_id = codec->id;
    encoder->bit_rate = settings.bitRate;
    encoder->width = settings.codedWidth;
    encoder->height = settings.codedHeight;
    encoder->time_base = AVRational{settings.timeBaseNum, settings.timeBaseDen};
    encoder->framerate = AVRational{rateNum, rateDen};
    encoder->gop_size = kGopPictures;
    // Must be set before avcodec_open2: the encoder then puts its stream headers in extradata,
    // where a muxer looks for them.
    if (globalHeader) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (colourOf != nullptr) {
        encoder->color_primaries = colourOf->color_primaries;
        encoder->color_trc = colourOf->color_trc;
        encoder->colorspace = colourOf->color_space;
        // Limited range is set whatever `colourOf` says, unlike the three tags above, which are
        // copied from it.
        encoder->color_range = AVCOL_RANGE_MPEG;
    }
    const int opened = avcodec_open2(encoder.get(), codec, nullptr);
    if (opened < 0) {
        LogPrint(1, QIV_HERE, "cannot open %s: %s\n", codec->name, AvErrorText(opened).c_str());
        return nullptr;
    }
    return encoder;
}
