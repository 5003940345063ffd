/*
 * Turns a decoded three-plane frame into one contiguous queue item. QueueKindOf picks the kind and
 * chroma line count, which the size and write functions must both receive unchanged, or the copy
 * would not match the space reserved. PlanarItemBytesFor estimates that space before a frame
 * exists.
 */
#include "engine/command/planar_item.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

size_t PlaneBytes(const AVFrame& frame, int plane, int chromaLines) {
    const int lines = plane == 0 ? frame.height : chromaLines;
    // The pitch must not be negative, since the cast would make it huge.
    return static_cast<size_t>(frame.linesize[plane]) * static_cast<size_t>(lines);
}

}  // namespace

int32_t QueueKindOf(const AVFrame* frame, int* chromaLines) {
    const bool full_range = frame->color_range == AVCOL_RANGE_JPEG;
    switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
        *chromaLines = frame->height / 2;
        return full_range ? 2 : 1;
    case AV_PIX_FMT_YUVJ420P:
        *chromaLines = frame->height / 2;
        return 2;
    case AV_PIX_FMT_YUVJ422P:
        *chromaLines = frame->height;
        return 3;
    case AV_PIX_FMT_YUV422P:
        *chromaLines = frame->height;
        // Limited-range 4:2:2 has no kind of its own and is refused.
        return full_range ? 3 : 0;
    default:
        // *chromaLines stays unwritten here, so callers must test the kind first.
        return 0;
    }
}

size_t PlanarItemBytes(const AVFrame& frame, int chromaLines) {
    size_t bytes = sizeof(FrmHdr_t);
    for (int plane = 0; plane < 3; ++plane) bytes += PlaneBytes(frame, plane, chromaLines);
    return bytes;
}

size_t PlanarItemBytesFor(int width, int height, bool fullChroma) {
    const auto pitch = [](int row_bytes) { return (static_cast<size_t>(row_bytes) + 63) / 64 * 64; };
    const size_t rows = static_cast<size_t>(height > 0 ? height : 0);
    const size_t chroma_rows = fullChroma ? rows : (rows + 1) / 2;
    const int chroma_width = (width + 1) / 2;
    // For 1920x1080 in 4:2:0: 56 + 1920*1080 + 2*960*540 = 3110456 bytes.
    return sizeof(FrmHdr_t) + pitch(width) * rows + 2 * pitch(chroma_width) * chroma_rows;
}

FrmHdr_t WritePlanarItem(uint8_t* item, const AVFrame& frame, int32_t kind, int chromaLines, int64_t frameIndex,
                         int64_t time100ns) {
    FrmHdr_t header{};
    header.kind = kind;
    header.width = frame.width;
    header.height = frame.height;
    for (int plane = 0; plane < 3; ++plane) header.pitch[plane] = frame.linesize[plane];
    header.frameIndex = frameIndex;
    header.time = time100ns;
    std::memcpy(item, &header, sizeof header);
    uint8_t* out = item + sizeof header;
    for (int plane = 0; plane < 3; ++plane) {
        const size_t bytes = PlaneBytes(frame, plane, chromaLines);
        // Copies whole rows including their padding, so the pitches in the header stay valid for
        // the item.
        std::memcpy(out, frame.data[plane], bytes);
        out += bytes;
    }
    return header;
}
