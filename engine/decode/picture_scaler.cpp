/*
 * Converts pictures with a swscale context that is kept from call to call. ScaleTo describes each
 * request as a Setup and rebuilds the context only when that differs from the last one; Scale is
 * the same at the frame's own size. The output goes into memory the caller provides, which must
 * hold the whole picture.
 */
#include "engine/decode/picture_scaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

bool IsFullRangeLayout(int format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
}

}  // namespace

bool CPictureScaler::Scale(const AVFrame& frame, int format, uint8_t* const planes[4], const int pitches[4]) {
    return ScaleTo(frame, format, frame.width, frame.height, planes, pitches);
}

bool CPictureScaler::ScaleTo(const AVFrame& frame, int format, int width, int height, uint8_t* const planes[4],
                             const int pitches[4]) {
    const auto source_format = static_cast<AVPixelFormat>(frame.format);
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(source_format);
    // The frame's range tag counts only for sources with YUV components; RGB and grey formats are
    // left out.
    const bool source_is_yuv = layout && !(layout->flags & AV_PIX_FMT_FLAG_RGB) && layout->nb_components >= 3;
    // The values are matched to the fields by position, and the output format comes before the
    // output size.
    const Setup setup{frame.width,
                      frame.height,
                      frame.format,
                      format,
                      IsFullRangeLayout(frame.format) || (source_is_yuv && frame.color_range == AVCOL_RANGE_JPEG),
                      width,
                      height};
    if (!m_context || setup != m_setup) {
        m_context.reset(sws_alloc_context());
        if (!m_context) return false;
        SwsContext* context = m_context.get();
        // The options have to be in place before sws_init_context, which builds the scaler from
        // them.
        const bool set = av_opt_set_int(context, "srcw", setup.width, 0) >= 0 &&
                         av_opt_set_int(context, "srch", setup.height, 0) >= 0 &&
                         av_opt_set_int(context, "src_format", setup.source_format, 0) >= 0 &&
                         av_opt_set_int(context, "dstw", setup.out_width, 0) >= 0 &&
                         av_opt_set_int(context, "dsth", setup.out_height, 0) >= 0 &&
                         av_opt_set_int(context, "dst_format", setup.format, 0) >= 0 &&
                         av_opt_set_int(context, "src_range", setup.source_full ? 1 : 0, 0) >= 0 &&
                         av_opt_set_int(context, "dst_range", IsFullRangeLayout(format) ? 1 : 0, 0) >= 0;
        if (!set || sws_init_context(context, nullptr, nullptr) < 0) {
            // m_setup still describes the previous scaler, so a half-made context left here would
            // be used as soon as pictures of that older kind returned.
            m_context.reset();
            return false;
        }
        m_setup = setup;
    }
    // sws_scale returns the number of rows written; zero or a negative value counts as failure.
    return sws_scale(m_context.get(), frame.data, frame.linesize, 0, frame.height, planes, pitches) > 0;
}

void CPictureScaler::Reset() {
    m_context.reset();
    m_setup = Setup{};
}
