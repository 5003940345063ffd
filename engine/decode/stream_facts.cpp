/*
 * Derives rate, length, frame count and stamps from what the demuxer reports, with fallbacks that
 * build on each other. A missing frame count is computed from rate and duration, a missing stream
 * duration from the container's, and frameToTimestamp uses count, duration and start together.
 * Unknown values come out as zero numbers, which have to be tested before dividing by them.
 */
#include "engine/decode/stream_facts.h"

#include <initializer_list>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

Rational64_t getStreamFrameRate(const AVStream* stream) {
    if (!stream) return {0, 1};
    // The average rate is the container's own figure (frames over duration); the real base rate is
    // FFmpeg's guess from the first stamps, which a variable rate or a rounded time base throws off.
    for (const AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate}) {
        // Both parts must be positive, so an unset 0/0 or 0/1 moves on to the next candidate.
        if (rate.den > 0 && rate.num > 0) return {rate.num, rate.den};
    }
    return {0, 1};
}

int64_t getStreamDuration(const AVStream* stream, const AVCodecContext* codec_context,
                          const AVFormatContext* format_context) {
    // The codec context is only tested for null, yet a null one gives 0 even if the stream has a
    // duration.
    if (!stream || !codec_context || !format_context) return 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) return stream->duration;
    // The container knows only its length in microseconds; bring it to the stream's ticks.
    if (format_context->duration == AV_NOPTS_VALUE || format_context->duration <= 0) return 0;
    if (stream->time_base.num <= 0 || stream->time_base.den <= 0) return 0;
    // For example, 10,000,000 microseconds become 900000 ticks at a time base of 1/90000.
    return av_rescale_q(format_context->duration, AVRational{1, AV_TIME_BASE}, stream->time_base);
}

int64_t getStreamFrameCount(const AVStream* stream, const AVCodecContext* codec_context,
                            const AVFormatContext* format_context) {
    if (!stream) return 0;
    // A stored count is returned before the other two arguments matter, so they may be null in
    // that case.
    if (stream->nb_frames > 0) return stream->nb_frames;
    const Rational64_t rate = getStreamFrameRate(stream);
    const int64_t duration = getStreamDuration(stream, codec_context, format_context);
    if (rate.num <= 0 || duration <= 0 || stream->time_base.num <= 0 || stream->time_base.den <= 0) return 0;
    // frames = duration x tb.num / tb.den x rate.num / rate.den, in exact 64-bit rescaling.
    const int64_t multiplier = rate.num * stream->time_base.num;
    const int64_t divisor = rate.den * stream->time_base.den;
    if (divisor <= 0) return 0;
    // 900000 ticks of 1/90000 at 30000/1001 frames per second make 299.7, so 299: an incomplete
    // last frame is not counted.
    return av_rescale_rnd(duration, multiplier, divisor, AV_ROUND_DOWN);
}

Rational64_t getStreamDurationRational(const AVStream* stream, const AVCodecContext* codec_context,
                                       const AVFormatContext* format_context) {
    if (!stream || !codec_context || !format_context || stream->time_base.den <= 0) return {0, 1};
    // The fraction is not reduced: 900000 ticks of 1/90000 give {900000, 90000}.
    return {getStreamDuration(stream, codec_context, format_context) * stream->time_base.num,
            stream->time_base.den};
}

int64_t getStreamStartTime(const AVStream* stream) {
    // A negative start stamp is passed on unchanged.
    if (!stream || stream->start_time == AV_NOPTS_VALUE) return 0;
    return stream->start_time;
}

int64_t frameToTimestamp(int64_t index, const AVStream* stream, const AVCodecContext* codec_context,
                         const AVFormatContext* format_context) {
    const int64_t start = getStreamStartTime(stream);
    const int64_t count = getStreamFrameCount(stream, codec_context, format_context);
    // The count is the divisor below, so zero has to leave here.
    if (count <= 0) return start;
    const int64_t duration = getStreamDuration(stream, codec_context, format_context);
    // The index is not clamped, so index == count gives the stream's end. With start 1000,
    // duration 900000 and count 300, frame 10 lies at 31000.
    return start + av_rescale_rnd(index, duration, count, AV_ROUND_DOWN);
}

int64_t framePresentationStamp(const AVFrame* frame) {
    if (!frame) return AV_NOPTS_VALUE;
    // The fallback can be AV_NOPTS_VALUE as well, so callers must still test the result.
    return frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
}
