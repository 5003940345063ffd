// How a frame pair becomes one Decode queue item.
#include "engine/stitch/stitch_decoder.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libswscale/swscale.h>
}

#include <cstring>

#include "common/base/qiv_exception.h"
#include "common/ipc/decode_mbq.h"
#include "platform/base/win_defs.h"

namespace {

// The item kind of a layout, 0 for a layout a pair cannot carry.
int32_t KindOf(int format) {
    // Kinds 1 and 2 have half-height chroma planes and kind 3 full-height ones. enQueEncodeSrc
    // derives its chroma row count from the kind, so a layout added here needs its row count there
    // too.
    switch (format) {
    case AV_PIX_FMT_YUV420P: return 1;
    case AV_PIX_FMT_YUVJ420P: return 2;
    case AV_PIX_FMT_YUVJ422P: return 3;
    default: return 0;
    }
}

// `source` scaled (with the library's default algorithm) to the size and layout of `like`.
FramePtr ScaleLike(const AVFrame* source, const AVFrame* like) {
    FramePtr scaled = MakeFrame();
    if (!scaled) throw SetException(QIV_HERE, E_OUTOFMEMORY);
    scaled->format = like->format;
    scaled->width = like->width;
    scaled->height = like->height;
    // Format and size must be set first, as they decide the planes allocated. The alignment of 32
    // can make linesize larger than the row's picture bytes, which CopyRows allows for.
    int result = av_frame_get_buffer(scaled.get(), 32);
    if (result < 0) throw SetException(QIV_HERE, result);
    SwsContextPtr scaler(sws_getContext(source->width, source->height, static_cast<AVPixelFormat>(source->format),
                                        like->width, like->height, static_cast<AVPixelFormat>(like->format), 0,
                                        nullptr, nullptr, nullptr));
    if (!scaler) throw SetException(QIV_HERE, E_FAIL);
    result = sws_scale(scaler.get(), source->data, source->linesize, 0, source->height, scaled->data, scaled->linesize);
    if (result <= 0) throw SetException(QIV_HERE, result);
    return scaled;
}

// Writes row y of left, then row y of right, without a gap: with rowBytes 4, bytes 0 to 3 are
// left's and 4 to 7 right's. Sources advance by linesize, so their padding never reaches the
// destination.
void CopyRows(uint8_t* destination, const AVFrame* left, const AVFrame* right, int plane, int rows, int rowBytes) {
    for (int y = 0; y < rows; ++y) {
        std::memcpy(destination, left->data[plane] + static_cast<ptrdiff_t>(y) * left->linesize[plane], rowBytes);
        destination += rowBytes;
        std::memcpy(destination, right->data[plane] + static_cast<ptrdiff_t>(y) * right->linesize[plane], rowBytes);
        destination += rowBytes;
    }
}

}  // namespace

// The fallback reads input 0's stream and rate, so the picture must come from input 0. A picture
// without any stamp counts as frame 0.
int64_t CStitchDecoder::frameIndexOf(const AVFrame* picture) {
    const int64_t stamp = picture->pts != AV_NOPTS_VALUE ? picture->pts : picture->best_effort_timestamp;
    if (stamp == AV_NOPTS_VALUE) return 0;
    if (picture->pkt_duration > 0) return stamp / picture->pkt_duration;
    // No duration on the picture: count frames from the stream's start at its frame rate.
    const AVStream* stream = m_input[0].m_decoder.GetVideoStream(nullptr);
    const Rational64_t rate = m_input[0].m_decoder.GetFrameRate();
    if (!stream || rate.num <= 0 || rate.den <= 0 || rate.num > INT32_MAX || rate.den > INT32_MAX) return 0;
    // The time of one frame is the inverted rate. At 30/1 and a time base of 1/90000, 9000 ticks
    // past the start become frame 3.
    const AVRational frame_time{static_cast<int>(rate.den), static_cast<int>(rate.num)};
    return av_rescale_q(stamp - m_input[0].m_decoder.GetStartTicks(), stream->time_base, frame_time);
}

// Checking and scaling come before an item is claimed, so their failures leave the queue
// untouched. outHeader is filled only when an item is queued; the early true returns leave it as
// it was.
bool CStitchDecoder::enQueEncodeSrc(AVFrame* pair[2], int64_t ptsValue, FrmHdr_t* outHeader) {
    try {
        if (!pair[0] || !pair[1]) throw SetException(QIV_HERE, E_POINTER);
        if (KindOf(pair[0]->format) == 0) throw SetException(QIV_HERE, pair[0]->format);
        if (KindOf(pair[1]->format) == 0) throw SetException(QIV_HERE, pair[1]->format);
        if (!m_pDecodeQueue) throw SetException(QIV_HERE, E_POINTER);

        const AVFrame* picture[2] = {pair[0], pair[1]};
        // The picture array only borrows the converted frame, so this owner has to live until the
        // rows are copied.
        FramePtr scaled;
        // ScaleLike also takes over the layout, so after this chain both pictures agree in size
        // and layout. A 1440 square input 1 beside a 960 square input 0 becomes 960.
        if (pair[1]->width > pair[0]->width || pair[1]->height > pair[0]->height) {
            scaled = ScaleLike(pair[1], pair[0]);
            picture[1] = scaled.get();
        } else if (pair[1]->width != pair[0]->width || pair[1]->height != pair[0]->height) {
            scaled = ScaleLike(pair[0], pair[1]);
            picture[0] = scaled.get();
        } else if (pair[1]->format != pair[0]->format) {
            // Same size, other layout: read as one layout, the halves' chroma planes would differ
            // in height.
            scaled = ScaleLike(pair[1], pair[0]);
            picture[1] = scaled.get();
        }

        const int32_t kind = KindOf(picture[1]->format);
        const int w = picture[0]->width;
        const int h = picture[0]->height;
        const int chroma_rows = kind == 3 ? h : h / 2;
        // For 1000 x 1000 pictures of kind 1 this is 2,000,000 bytes for plane 0 and 1,000,000 for
        // both chroma planes, plus the header.
        const uint64_t needed = sizeof(FrmHdr_t) + 2ull * w * h + 2ull * w * chroma_rows;

        // At 33 ms a pause, this can hold up the calling thread for about ten seconds.
        if (!m_pDecodeQueue->WaitEnqueReady(kEnqueueWaitCount)) throw SetException(QIV_HERE, E_FAIL);
        uint8_t* item = m_pDecodeQueue->BeginEnque();
        if (!item) {
            m_pDecodeQueue->EndEnque(false);
            return true;
        }
        if (m_pDecodeQueue->getItemSize() < needed) {
            m_pDecodeQueue->EndEnque(false);  // nothing is written into an item too small
            return true;
        }

        FrmHdr_t header{};
        header.kind = kind;
        header.width = 2 * w;
        header.height = h;
        header.pitch[0] = 2 * w;
        header.pitch[1] = w;
        header.pitch[2] = w;
        // Taken from pair, not picture: ScaleLike copies no timestamps to its result.
        header.frameIndex = frameIndexOf(pair[0]);
        header.time = ptsValue;
        // The audio fields stay 0: a pair carries no sound.
        std::memcpy(item, &header, sizeof header);
        if (outHeader) *outHeader = header;

        uint8_t* destination = item + sizeof(FrmHdr_t);
        CopyRows(destination, picture[0], picture[1], 0, h, w);
        destination += static_cast<size_t>(2) * w * h;
        CopyRows(destination, picture[0], picture[1], 1, chroma_rows, w / 2);
        destination += static_cast<size_t>(w) * chroma_rows;
        CopyRows(destination, picture[0], picture[1], 2, chroma_rows, w / 2);
        m_pDecodeQueue->EndEnque(true);
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}
