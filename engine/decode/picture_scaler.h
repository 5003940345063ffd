#pragma once
#include <cstdint>

#include "engine/decode/ffmpeg_handles.h"

// Converts pictures into a planar 8-bit YUV layout with FFmpeg's scaler (its default algorithm),
// at their own size or another. The source's range is the frame's where it says so (the J layouts are full
// range), and the scaler is set up with it: ranges set on a running scaler are not applied to
// sources of more than 8 bits. Keeps one scaler while the pictures stay alike.
class CPictureScaler {
public:
    // Writes `frame` as `format` at the given plane pointers and pitches. False when no scaler can
    // be made or the conversion fails.
    bool Scale(const AVFrame& frame, int format, uint8_t* const planes[4], const int pitches[4]);
    // The same at width x height pixels.
    bool ScaleTo(const AVFrame& frame, int format, int width, int height, uint8_t* const planes[4],
                 const int pitches[4]);
    void Reset();

private:
    struct Setup {
        int width = 0;
        int height = 0;
        int source_format = -1;
        int format = -1;
        bool source_full = false;
        int out_width = 0;
        int out_height = 0;
        bool operator==(const Setup&) const = default;
    };
    SwsContextPtr m_context;
    Setup m_setup;
};
