#pragma once
#include <cstdint>

// Stream facts of an open input, shared by the decoders and the trim thread.
// Durations and stamps are in the stream's own time base ("ticks"); every computation is 64-bit
// and no function divides by a zero denominator.
struct AVStream;
struct AVCodecContext;
struct AVFormatContext;

// A fraction; {0, 1} stands for "unknown" where the functions below say so.
struct Rational64_t {
    int64_t num = 0;
    int64_t den = 1;
};

// The stream's average frame rate as the demuxer reports it (its real base frame rate when the
// average is unknown), or {0, 1} when neither is known (or no stream).
Rational64_t getStreamFrameRate(const AVStream* stream);

// Length in ticks: the stream's own duration when it has one, else the container's duration
// rescaled to the stream's time base; 0 when an argument is null or nothing is known.
int64_t getStreamDuration(const AVStream* stream, const AVCodecContext* codec_context,
                          const AVFormatContext* format_context);

// Frame count: the stream's own count when it has one, else frame rate x duration (truncated);
// 0 without a stream, without a frame rate or without a duration.
int64_t getStreamFrameCount(const AVStream* stream, const AVCodecContext* codec_context,
                            const AVFormatContext* format_context);

// Length in seconds as {ticks x time-base numerator, time-base denominator}; {0, 1} when unknown.
Rational64_t getStreamDurationRational(const AVStream* stream, const AVCodecContext* codec_context,
                                       const AVFormatContext* format_context);

// The stream's first stamp in ticks (0 when the file gives none).
int64_t getStreamStartTime(const AVStream* stream);

// Stamp of frame `index` counted from the stream's start: start + index x duration / count;
// the start alone when the frame count is 0.
int64_t frameToTimestamp(int64_t index, const AVStream* stream, const AVCodecContext* codec_context,
                         const AVFormatContext* format_context);

struct AVFrame;
// A decoded picture's or sound's presentation stamp: the stamp of the packet it came from, or
// the decoder's best guess when that packet had none.
int64_t framePresentationStamp(const AVFrame* frame);
