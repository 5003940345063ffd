#pragma once
#include <cstdint>

#include "engine/decode/ffmpeg_handles.h"
#include "engine/decode/picture_scaler.h"

struct AVStream;

// Quarter turns clockwise (0, 90, 180 or 270) that the stream's display matrix asks for before
// its pictures are shown, as phones mark portrait video; the nearest quarter turn for other
// angles, 0 without a matrix. Mirroring in the matrix is not applied.
int DisplayRotationOf(const AVStream* stream);

// Turns decoded pictures into what the frame queues carry, upright: YUV420P, YUVJ420P and YUVJ422P
// (and YUV422P marked full range) stay as they are; any other layout FFmpeg decodes (10-bit,
// 4:4:4, RGB, semi-planar ...) becomes YUVJ420P. Then the picture is turned as the stream's
// display matrix says (a 4:2:2 picture turned a quarter is converted to YUVJ420P first).
// One per decoder; not thread-safe.
class CPictureNormalizer {
public:
    void SetRotation(int clockwise_degrees);  // 0, 90, 180, 270; any other value counts as 0
    int Rotation() const { return m_rotation; }

    // True when `frame` already is what the queues carry, upright.
    bool IsNormal(const AVFrame& frame) const;
    // Replaces the picture of `frame` by its queue layout, upright, keeping the frame's stamps and
    // properties. False (the frame left as it was) when memory or the scaler fails.
    bool Normalize(AVFrame* frame);

private:
    CPictureScaler m_scaler;
    int m_rotation = 0;
};
