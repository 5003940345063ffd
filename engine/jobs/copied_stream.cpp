#include "engine/jobs/copied_stream.h"

#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

constexpr uint32_t kHvc1 = MKTAG('h', 'v', 'c', '1');
constexpr uint32_t kHev1 = MKTAG('h', 'e', 'v', '1');

// The tag an HEVC stream copied into `format` gets; 0 leaves the choice to the muxer.
uint32_t HevcTag(const AVOutputFormat* format, const AVCodecParameters* parameters) {
    if (!format || !format->codec_tag || av_codec_get_id(format->codec_tag, kHvc1) != AV_CODEC_ID_HEVC) return 0;
    if (parameters->codec_tag == kHev1) return kHev1;
    // "hvc1" promises every parameter set in the sample entry; without any to put there the
    // stream keeps them in band, which only "hev1" allows.
    return parameters->extradata_size > 0 ? kHvc1 : kHev1;
}

}  // namespace

AVStream* AddCopiedStream(AVFormatContext* output, const AVStream* input) {
    AVStream* stream = avformat_new_stream(output, nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, input->codecpar) < 0) return nullptr;
    stream->codecpar->codec_tag =
        stream->codecpar->codec_id == AV_CODEC_ID_HEVC ? HevcTag(output->oformat, input->codecpar) : 0;
    stream->time_base = input->time_base;
    return CopyDisplayMatrix(stream, input) ? stream : nullptr;
}

bool CopyDisplayMatrix(AVStream* output, const AVStream* input) {
    size_t matrix_bytes = 0;
    const uint8_t* matrix = av_stream_get_side_data(input, AV_PKT_DATA_DISPLAYMATRIX, &matrix_bytes);
    if (!matrix || matrix_bytes == 0) return true;
    uint8_t* copy = av_stream_new_side_data(output, AV_PKT_DATA_DISPLAYMATRIX, matrix_bytes);
    if (!copy) return false;
    std::memcpy(copy, matrix, matrix_bytes);
    return true;
}
