/*
 * Brings each decoded frame to a planar 8-bit layout and turns it upright. The angle that
 * DisplayRotationOf reads from a stream is meant for SetRotation, and Normalize then works in a
 * fixed order: convert the layout if needed, turn the planes, move the result into the caller's
 * frame. Converting comes first because the turning code handles only three planes of single-byte
 * samples. The caller's frame is replaced only in the last step, so a failure before it leaves the
 * frame as it was.
 */
#include "engine/decode/picture_normalizer.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace {

bool IsQueueLayout(const AVFrame& frame) {
    switch (frame.format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
        return true;
    case AV_PIX_FMT_YUV422P:
        // Limited-range 4:2:2 falls through to conversion; with the full-range tag its samples
        // mean the same as YUVJ422P.
        return frame.color_range == AVCOL_RANGE_JPEG;
    default:
        return false;
    }
}

// A queue layout turned a quarter keeps its layout only when its chroma is subsampled alike in
// both directions.
bool KeepsLayoutTurned(const AVFrame& frame, int clockwise_degrees) {
    // A half turn keeps width and height in place. A quarter turn of 4:2:2 would leave chroma
    // halved vertically instead of horizontally, which none of the queue layouts has.
    if (clockwise_degrees == 0 || clockwise_degrees == 180) return true;
    return frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P;
}

// Copies one plane of 8-bit samples turned clockwise, in tiles so that the strided side of the
// copy stays in the cache.
void TurnPlane(const uint8_t* source, int source_pitch, int width, int height, uint8_t* destination,
               int destination_pitch, int clockwise_degrees) {
    constexpr int kTile = 32;
    // A quarter turn swaps the sides, a half turn keeps them; the loops run over the output, and
    // each output sample looks up its source position.
    const int out_width = clockwise_degrees == 180 ? width : height;
    const int out_height = clockwise_degrees == 180 ? height : width;
    for (int tile_row = 0; tile_row < out_height; tile_row += kTile) {
        for (int tile_column = 0; tile_column < out_width; tile_column += kTile) {
            const int row_end = std::min(tile_row + kTile, out_height);
            const int column_end = std::min(tile_column + kTile, out_width);
            for (int row = tile_row; row < row_end; ++row) {
                uint8_t* out = destination + static_cast<ptrdiff_t>(row) * destination_pitch;
                for (int column = tile_column; column < column_end; ++column) {
                    int x = 0;
                    int y = 0;
                    switch (clockwise_degrees) {
                    case 90:  // the source's left column becomes the top row
                        // With a 4 x 2 source the output is 2 x 4: row 0, column 0 reads x 0, y 1
                        // (bottom left) and column 1 reads x 0, y 0 (top left).
                        x = row;
                        y = height - 1 - column;
                        break;
                    case 270:  // the source's right column becomes the top row
                        x = width - 1 - row;
                        y = column;
                        break;
                    default:
                        // The half turn, mirrored on both axes. Angle 0 must not get here, as it
                        // would be turned too; Normalize calls for a turn only when the rotation
                        // is not 0.
                        x = width - 1 - column;
                        y = height - 1 - row;
                        break;
                    }
                    out[column] = source[static_cast<ptrdiff_t>(y) * source_pitch + x];
                }
            }
        }
    }
}

// Returns a new turned frame, or null on failure, without changing the source. The format must
// have three separate 8-bit planes, which Normalize ensures beforehand.
FramePtr TurnPicture(const AVFrame& frame, int clockwise_degrees) {
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (!layout) return nullptr;
    FramePtr turned = MakeFrame();
    if (!turned) return nullptr;
    const bool quarter = clockwise_degrees != 180;
    turned->format = frame.format;
    turned->width = quarter ? frame.height : frame.width;
    turned->height = quarter ? frame.width : frame.height;
    // Format and size must be set before the buffer is allocated. The copied properties still
    // describe the unturned picture, so the corrections below have to come after this.
    if (av_frame_get_buffer(turned.get(), 0) < 0 || av_frame_copy_props(turned.get(), &frame) < 0) return nullptr;
    for (int plane = 0; plane < 3; ++plane) {
        const int shift_x = plane == 0 ? 0 : layout->log2_chroma_w;
        const int shift_y = plane == 0 ? 0 : layout->log2_chroma_h;
        // With a height of 1081 and a shift of 1, -1081 >> 1 is -541, giving 541 rows; a plain
        // shift would give 540 and lose the last chroma row.
        const int width = -((-frame.width) >> shift_x);  // rounded up, as FFmpeg sizes chroma planes
        const int height = -((-frame.height) >> shift_y);
        TurnPlane(frame.data[plane], frame.linesize[plane], width, height, turned->data[plane],
                  turned->linesize[plane], clockwise_degrees);
    }
    if (quarter) turned->sample_aspect_ratio = AVRational{frame.sample_aspect_ratio.den, frame.sample_aspect_ratio.num};
    // The picture is upright now: a matrix carried with the frame no longer applies.
    av_frame_remove_side_data(turned.get(), AV_FRAME_DATA_DISPLAYMATRIX);
    return turned;
}

}  // namespace

int DisplayRotationOf(const AVStream* stream) {
    if (!stream) return 0;
    size_t bytes = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &bytes);
    // The matrix is nine 32-bit values; a shorter block would be read past its end.
    if (!matrix || bytes < 9 * sizeof(int32_t)) return 0;
    // FFmpeg gives the matrix's turn counterclockwise; showing the picture upright turns it back.
    const double counterclockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    // A matrix that cannot be inverted gives NaN, which has no meaningful rounding.
    if (std::isnan(counterclockwise)) return 0;
    // A reported 90 gives -1 quarters, which the next line wraps to 3, so 270 clockwise. The added
    // 4 is needed because % keeps the minus sign.
    const long quarters = std::lround(-counterclockwise / 90.0);
    return static_cast<int>(((quarters % 4) + 4) % 4) * 90;
}

void CPictureNormalizer::SetRotation(int clockwise_degrees) {
    m_rotation = (clockwise_degrees == 90 || clockwise_degrees == 180 || clockwise_degrees == 270) ? clockwise_degrees : 0;
}

bool CPictureNormalizer::IsNormal(const AVFrame& frame) const { return m_rotation == 0 && IsQueueLayout(frame); }

bool CPictureNormalizer::Normalize(AVFrame* frame) {
    // A null frame gives false; a frame that is already normal gives true and is not copied.
    if (!frame || IsNormal(*frame)) return frame != nullptr;
    FramePtr converted;
    const AVFrame* picture = frame;
    // Full-range 4:2:2 is converted only for a quarter turn, while a 10-bit picture is converted
    // at any rotation.
    if (!IsQueueLayout(*frame) || !KeepsLayoutTurned(*frame, m_rotation)) {
        converted = MakeFrame();
        if (!converted) return false;
        converted->format = AV_PIX_FMT_YUVJ420P;
        converted->width = frame->width;
        converted->height = frame->height;
        if (av_frame_get_buffer(converted.get(), 0) < 0 || av_frame_copy_props(converted.get(), frame) < 0) return false;
        if (!m_scaler.Scale(*frame, AV_PIX_FMT_YUVJ420P, converted->data, converted->linesize)) return false;
        // The copied properties brought the source's range along, but the samples are full range
        // now, so this must follow the copy.
        converted->color_range = AVCOL_RANGE_JPEG;
        picture = converted.get();
    }
    FramePtr turned;
    if (m_rotation != 0) {
        turned = TurnPicture(*picture, m_rotation);
        if (!turned) return false;
    }
    // At least one of the two is set: a frame gets past the first check only if its layout needs
    // converting or the rotation is not 0.
    FramePtr result = turned ? std::move(turned) : std::move(converted);
    // av_frame_move_ref overwrites its target without releasing it, so the old picture's buffers
    // would leak without this.
    av_frame_unref(frame);
    av_frame_move_ref(frame, result.get());
    return true;
}
