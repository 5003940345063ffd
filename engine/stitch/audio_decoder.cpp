/*
 * Decodes the first sound stream of a file through FFmpeg and converts the sample formats it knows
 * to interleaved 16-bit values. SetFile builds the demuxer and the decoder, ReadStream pulls
 * packets from the one through the other from wherever both stand, and Seek puts both back to the
 * start, which a second pass needs. Steps that fail throw a CQivException caught in the same
 * method: SetFile then closes everything, while Seek and ReadStream leave the file open.
 */
#include "engine/stitch/audio_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <cstring>

#include "common/base/qiv_exception.h"
#include "engine/decode/input_file.h"
#include "platform/base/win_defs.h"

namespace {

// Sample `index` of channel `channel` of a decoded frame, as a value around [-1, 1].
double SampleAt(const AVFrame* frame, int channel, int index, int channels) {
    const AVSampleFormat format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const uint8_t* plane = planar ? frame->extended_data[channel] : frame->extended_data[0];
    // Counts values, not bytes, hence the factors 2, 4 and 8 below. Packed sound holds all
    // channels in one plane: sample 5 of channel 1 in stereo is value 5 * 2 + 1 = 11.
    const int at = planar ? index : index * channels + channel;
    switch (av_get_packed_sample_fmt(format)) {
    // Unsigned, with silence at 128: 0 becomes -1.0 and 255 becomes 0.992.
    case AV_SAMPLE_FMT_U8: return (plane[at] - 128) / 128.0;
    case AV_SAMPLE_FMT_S16: {
        int16_t v;
        std::memcpy(&v, plane + at * 2, 2);
        return v / 32768.0;
    }
    case AV_SAMPLE_FMT_S32: {
        int32_t v;
        std::memcpy(&v, plane + at * 4, 4);
        return v / 2147483648.0;
    }
    case AV_SAMPLE_FMT_S64: {
        int64_t v;
        std::memcpy(&v, plane + at * 8, 8);
        return static_cast<double>(v) / 9223372036854775808.0;
    }
    case AV_SAMPLE_FMT_FLT: {
        float v;
        std::memcpy(&v, plane + at * 4, 4);
        return v;
    }
    case AV_SAMPLE_FMT_DBL: {
        double v;
        std::memcpy(&v, plane + at * 8, 8);
        return v;
    }
    default: return 0.0;
    }
}

}  // namespace

CAudioDecoder::~CAudioDecoder() { Close(); }

void CAudioDecoder::Close() {
    m_pCodecCtx.reset();
    m_pFormatCtx.reset();
    m_streamIndex = -1;
    m_sampleRate = 0;
    m_channels = 0;
}

int CAudioDecoder::findAudioStream() {
    if (!m_pFormatCtx) return -1;
    for (unsigned i = 0; i < m_pFormatCtx->nb_streams; ++i) {
        if (m_pFormatCtx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return static_cast<int>(i);
    }
    return -1;
}

bool CAudioDecoder::SetFile(const std::string& path) {
    Close();
    try {
        AVFormatContext* raw = nullptr;
        int result = OpenInputFile(&raw, path);
        if (result < 0) throw SetException(QIV_HERE, result);
        m_pFormatCtx.reset(raw);
        result = avformat_find_stream_info(m_pFormatCtx.get(), nullptr);
        if (result < 0) throw SetException(QIV_HERE, result);
        m_streamIndex = findAudioStream();
        if (m_streamIndex < 0) throw SetException(QIV_HERE, AVERROR_STREAM_NOT_FOUND);
        const AVCodecParameters* parameters = m_pFormatCtx->streams[m_streamIndex]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        if (!codec) throw SetException(QIV_HERE, AVERROR_DECODER_NOT_FOUND);
        m_pCodecCtx.reset(avcodec_alloc_context3(codec));
        if (!m_pCodecCtx) throw SetException(QIV_HERE, E_OUTOFMEMORY);
        result = avcodec_parameters_to_context(m_pCodecCtx.get(), parameters);
        if (result < 0) throw SetException(QIV_HERE, result);
        // Packets keep the stream's time base, which the decoder cannot know otherwise; set before
        // it opens.
        m_pCodecCtx->pkt_timebase = m_pFormatCtx->streams[m_streamIndex]->time_base;
        result = avcodec_open2(m_pCodecCtx.get(), codec, nullptr);
        if (result < 0) throw SetException(QIV_HERE, result);
        m_sampleRate = m_pCodecCtx->sample_rate;
        m_channels = m_pCodecCtx->ch_layout.nb_channels;
        if (m_sampleRate <= 0 || m_channels <= 0) throw SetException(QIV_HERE, E_INVALIDARG);
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        Close();
        return false;
    }
}

bool CAudioDecoder::Seek() {
    try {
        if (!m_pFormatCtx || !m_pCodecCtx) throw SetException(QIV_HERE, E_POINTER);
        const int result = av_seek_frame(m_pFormatCtx.get(), m_streamIndex, 0, AVSEEK_FLAG_BACKWARD);
        if (result < 0) throw SetException(QIV_HERE, result);
        // The seek moves only the demuxer. The decoder may still hold sound from the old position,
        // and once drained to its end it takes no packets until flushed.
        avcodec_flush_buffers(m_pCodecCtx.get());
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}

bool CAudioDecoder::GetSampleRate(int32_t* out) {
    if (out) *out = m_sampleRate;
    return m_pCodecCtx != nullptr;
}

// Each turn asks the decoder for a frame first and feeds it a packet only when it has none, so one
// packet may yield several frames and several packets one.
int32_t CAudioDecoder::ReadStream(int16_t* buffer, int32_t budget) {
    int32_t frames_written = 0;
    try {
        if (!m_pFormatCtx || !m_pCodecCtx || !buffer) throw SetException(QIV_HERE, E_POINTER);
        PacketPtr packet = MakePacket();
        FramePtr frame = MakeFrame();
        if (!packet || !frame) throw SetException(QIV_HERE, E_OUTOFMEMORY);
        bool end_of_input = false;
        for (;;) {
            // Every frame the decoder has ready first; each must fit whole.
            int result = avcodec_receive_frame(m_pCodecCtx.get(), frame.get());
            if (result == 0) {
                const int channels = frame->ch_layout.nb_channels;
                const int64_t values = static_cast<int64_t>(channels) * frame->nb_samples;
                // The value count covers all channels: 1024 stereo samples take 2048 of the
                // budget. A change of the channel count ends the read, as the interleaving would
                // no longer match GetChannels.
                if (channels != m_channels || values >= budget) break;
                for (int i = 0; i < frame->nb_samples; ++i) {
                    for (int c = 0; c < channels; ++c) *buffer++ = ToSample(SampleAt(frame.get(), c, i, channels));
                }
                budget -= static_cast<int32_t>(values);
                frames_written += frame->nb_samples;
                av_frame_unref(frame.get());
                continue;
            }
            if (result == AVERROR_EOF) break;
            if (result != AVERROR(EAGAIN)) throw SetException(QIV_HERE, result);
            if (end_of_input) {
                // The null packet starts draining: the frames the decoder held back come out
                // first, then receive answers AVERROR_EOF and the loop ends.
                result = avcodec_send_packet(m_pCodecCtx.get(), nullptr);
                if (result < 0 && result != AVERROR_EOF) throw SetException(QIV_HERE, result);
                if (result == AVERROR_EOF) break;
                continue;
            }
            result = av_read_frame(m_pFormatCtx.get(), packet.get());
            if (result == AVERROR_EOF) {
                end_of_input = true;
                continue;
            }
            if (result < 0) throw SetException(QIV_HERE, result);
            if (packet->stream_index == m_streamIndex) {
                result = avcodec_send_packet(m_pCodecCtx.get(), packet.get());
                // A damaged packet is dropped and the read goes on with the next one.
                if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_INVALIDDATA)
                    throw SetException(QIV_HERE, result);
            }
            av_packet_unref(packet.get());
        }
        return frames_written;
    } catch (const CQivException& e) {
        LogException(e);
        // Samples may already stand in the buffer, but the count of 0 makes them void.
        return 0;
    }
}

int16_t CAudioDecoder::roundHalfAway(double x) {
    // Mirrors negative values: -2.5 gives -3, where floor(x + 0.5) alone would give -2. The caller
    // must keep x within 16 bits, as ToSample does by clamping.
    return static_cast<int16_t>(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5));
}

// The first test is negated because a comparison with NaN is false; converting NaN to an integer
// would be undefined. The lowest sample ToSample gives is -32767.
double CAudioDecoder::clampUnit(double x) {
    if (!(x > -1.0)) return -1.0;  // NaN too
    return x > 1.0 ? 1.0 : x;
}
