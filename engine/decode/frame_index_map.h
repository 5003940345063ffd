#pragma once
#include <cstdint>
#include <vector>

struct AVFormatContext;
struct AVStream;
struct AVCodecContext;

// Which picture of a video stream is frame n, counted in the order a viewer sees the pictures:
// pictures that an edit list hides are not counted, and pictures that come at irregular times
// keep their own stamps instead of being placed by a frame rate. Seeks, playback and the frame
// count all go through one map, so they share one index space.
//
// Where the demuxer indexes every sample of the stream (MP4, MOV, AVI), the map holds one stamp per
// shown picture, taken from the decoding stamps of the index without reading the file: exact for
// streams without reordered pictures, for streams at a constant rate, and for streams whose
// encoder stamped each picture's decoding time with the presentation time of the picture as many
// places earlier as the stream reorders (as x264 and x265 do). Any other stream is mapped linearly
// over its duration with its frame count (stored, or its duration times its average frame rate).
class CFrameIndexMap {
public:
    // Maps `stream` of an open input; an empty map (no frames) when the stream tells too little.
    void Build(const AVFormatContext* format_context, const AVStream* stream, const AVCodecContext* codec_context);
    void Clear();

    int64_t Count() const { return m_count; }
    // Presentation stamp (stream ticks) of frame `index`, 0 <= index < Count().
    int64_t StampOf(int64_t index) const;
    // The earliest stamp that counts as frame `index`: half way from the frame before it (for
    // frame 0, half a frame before it). Stamps are rounded by muxers; this takes up the rounding.
    int64_t ThresholdOf(int64_t index) const;
    // The frame a picture with presentation stamp `pts` is: the last frame whose threshold the
    // stamp reaches, 0 for earlier stamps; -1 when the map is empty.
    int64_t IndexOf(int64_t pts) const;

private:
    std::vector<int64_t> m_stamps;  // one per frame, rising; empty when mapped linearly
    int64_t m_start = 0;            // linear map: stamp of frame 0 ...
    int64_t m_span = 0;             // ... and frame n at m_start + n x m_span / m_count
    int64_t m_count = 0;
};
