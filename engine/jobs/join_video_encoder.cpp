/*
 * Turns the packets of several inputs into one encoded video stream. AddStream opens the encoder
 * and allocates the frames and the packet that are reused throughout; each input then goes through
 * BeginInput, Decode for its packets and EndInput, and Finish flushes the encoder after the last
 * one. Decoded pictures pass through takeFrames, which filters, restamps and scales them, into
 * encode, which writes the resulting packets. The encoder and m_lastPts live across inputs while
 * the decoder is replaced for each, so stamps have to keep rising over the whole join.
 */
#include "engine/jobs/join_video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "engine/decode/av_error_text.h"
#include "engine/encode/video_encode_settings.h"
#include "engine/encode/video_encoder.h"
#include "engine/jobs/combine.h"
#include "engine/jobs/copied_stream.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace {
constexpr int kFrameBufferAlign = 32;
}  // namespace

bool CJoinVideoEncoder::AddStream(AVFormatContext* output, const AVStream* first, int32_t rateNum,
                                  int32_t rateDen) {
    const AVCodecParameters* facts = first->codecpar;
    VideoEncodeSettings_t settings;
    if (!MakeVideoEncodeSettings(0, facts->width, facts->height, rateNum, rateDen, output->oformat->video_codec,
                                 &settings)) {
        LogPrint(1, QIV_HERE, "cannot encode %dx%d at %d/%d fps\n", facts->width, facts->height, rateNum, rateDen);
        return false;
    }
    // The first input's stamps are kept, so pictures at a varying rate stay where they were.
    settings.timeBaseNum = first->time_base.num;
    settings.timeBaseDen = first->time_base.den;
    m_encoder = OpenVideoEncoder(settings, rateNum, rateDen, (output->oformat->flags & AVFMT_GLOBALHEADER) != 0,
                                 facts);
    if (!m_encoder) return false;
    AVStream* stream = avformat_new_stream(output, nullptr);
    if (stream == nullptr || avcodec_parameters_from_context(stream->codecpar, m_encoder.get()) < 0 ||
        !CopyDisplayMatrix(stream, first)) {
        return false;
    }
    // The muxer may replace this time base when it writes the header, so the code below reads it
    // from the stream again instead of assuming the encoder's.
    stream->time_base = m_encoder->time_base;
    stream->avg_frame_rate = m_encoder->framerate;
    m_output = output;
    m_streamIndex = stream->index;
    m_converted = MakeFrame();
    m_decoded = MakeFrame();
    m_packet = MakePacket();
    if (!m_converted || !m_decoded || !m_packet) return false;
    // av_frame_get_buffer sizes the planes from these three fields, so they are set before it is
    // called.
    m_converted->format = m_encoder->pix_fmt;
    m_converted->width = m_encoder->width;
    m_converted->height = m_encoder->height;
    return av_frame_get_buffer(m_converted.get(), kFrameBufferAlign) >= 0;
}

void CJoinVideoEncoder::BeginInput(const AVStream* input, const std::string& path, int64_t shownFrom) {
    m_path = path;
    m_shownFrom = shownFrom;
    // Pictures a previous decoder still holds are lost here; EndInput has to run first to get them
    // out.
    m_decoder.reset();
    const AVCodec* codec = avcodec_find_decoder(input->codecpar->codec_id);
    if (codec == nullptr) {
        LogPrint(1, QIV_HERE, "no decoder for the pictures of %s\n", path.c_str());
        throw SetException(QIV_HERE, kJoinInputUnreadable);
    }
    m_decoder.reset(avcodec_alloc_context3(codec));
    if (!m_decoder) throw SetException(QIV_HERE, kJoinFailed);
    int result = avcodec_parameters_to_context(m_decoder.get(), input->codecpar);
    if (result >= 0) {
        // Packets arrive already converted to the output stream's time base, so that one is given
        // here and not the input's own. It is read now, so the output's header should be written
        // before an input begins.
        m_decoder->pkt_timebase = m_output->streams[m_streamIndex]->time_base;
        m_decoder->thread_count = 0;  // one per core
        result = avcodec_open2(m_decoder.get(), codec, nullptr);
    }
    if (result < 0) {
        LogPrint(1, QIV_HERE, "cannot decode %s: %s\n", path.c_str(), AvErrorText(result).c_str());
        throw SetException(QIV_HERE, kJoinInputUnreadable);
    }
}

void CJoinVideoEncoder::Decode(const AVPacket* packet) {
    // takeFrames empties the decoder after each packet, so it has room for this one, and any
    // negative result is treated as unreadable input.
    const int sent = avcodec_send_packet(m_decoder.get(), packet);
    if (sent < 0) {
        LogPrint(1, QIV_HERE, "cannot decode %s: %s\n", m_path.c_str(), AvErrorText(sent).c_str());
        throw SetException(QIV_HERE, kJoinInputUnreadable);
    }
    takeFrames();
}

void CJoinVideoEncoder::EndInput() {
    if (!m_decoder) return;
    // The null packet makes the decoder give up its delayed pictures. It accepts no packets after
    // that, which is why it is dropped and not kept for the next input.
    if (avcodec_send_packet(m_decoder.get(), nullptr) >= 0) takeFrames();
    m_decoder.reset();
}

void CJoinVideoEncoder::Finish() { encode(nullptr); }

void CJoinVideoEncoder::takeFrames() {
    for (;;) {
        const int received = avcodec_receive_frame(m_decoder.get(), m_decoded.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
        if (received < 0) {
            LogPrint(1, QIV_HERE, "cannot decode %s: %s\n", m_path.c_str(), AvErrorText(received).c_str());
            throw SetException(QIV_HERE, kJoinInputUnreadable);
        }
        const int64_t stamp = m_decoded->best_effort_timestamp;
        // m_shownFrom is compared in the packets' time base, m_lastPts in the encoder's. For
        // example, stamp 3000 at 1/90000 becomes 1000 at 1/30000. With a coarser encoder base two
        // stamps can round to the same pts, and the second picture is then dropped.
        const int64_t pts = stamp != AV_NOPTS_VALUE ? av_rescale_q(stamp, m_decoder->pkt_timebase, m_encoder->time_base)
                                                    : AV_NOPTS_VALUE;
        // Pictures before the shown start are an edit list's pre-roll; a picture without a new
        // stamp cannot be placed.
        if (stamp == AV_NOPTS_VALUE || stamp < m_shownFrom || pts <= m_lastPts) {
            av_frame_unref(m_decoded.get());
            continue;
        }
        m_lastPts = pts;
        // The encoder may still hold a reference to the picture sent before. This call gives the
        // frame a buffer of its own in that case, so scaling does not overwrite pixels waiting to
        // be encoded.
        if (av_frame_make_writable(m_converted.get()) < 0 ||
            !m_scaler.ScaleTo(*m_decoded, m_converted->format, m_converted->width, m_converted->height,
                              m_converted->data, m_converted->linesize)) {
            LogPrint(1, QIV_HERE, "cannot convert the pictures of %s\n", m_path.c_str());
            throw SetException(QIV_HERE, kJoinFailed);
        }
        av_frame_unref(m_decoded.get());
        m_converted->pts = pts;
        encode(m_converted.get());
    }
}

void CJoinVideoEncoder::encode(AVFrame* frame) {
    const int sent = avcodec_send_frame(m_encoder.get(), frame);
    // On a null frame AVERROR_EOF only says that the encoder was flushed already, so a repeated
    // Finish is no error.
    if (sent < 0 && !(frame == nullptr && sent == AVERROR_EOF)) {
        LogPrint(1, QIV_HERE, "cannot encode: %s\n", AvErrorText(sent).c_str());
        throw SetException(QIV_HERE, kJoinFailed);
    }
    for (;;) {
        AVPacket* packet = m_packet.get();
        const int received = avcodec_receive_packet(m_encoder.get(), packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
        if (received < 0) throw SetException(QIV_HERE, kJoinFailed);
        packet->stream_index = m_streamIndex;
        av_packet_rescale_ts(packet, m_encoder->time_base, m_output->streams[m_streamIndex]->time_base);
        // The muxer takes over the packet's reference and leaves the packet blank, even on
        // failure, so m_packet is reused without an unref.
        const int written = av_interleaved_write_frame(m_output, packet);
        if (written < 0) throw SetException(QIV_HERE, kJoinWriteFailed);
    }
}
