/*
 * Opens a media file with FFmpeg, decodes its first video stream and finds pictures by frame
 * index. openCodec sets up the demuxer, the decoder, the frame map and the rotation. readFrame is
 * the loop that feeds packets and takes pictures, and seekFrame jumps to a key frame and then
 * calls it until the wanted stamp is reached. The end of the input and the end of the decoder are
 * separate flags, because the decoder still holds pictures after the last packet is read. These
 * three throw CQivException inside and catch and log it themselves.
 */
#include "engine/decode/frame_decoder.h"

#include "common/base/qiv_exception.h"
#include "common/base/text_util.h"
#include "engine/decode/input_file.h"
#include "platform/base/win_defs.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace {
constexpr AVRational kTime100ns{1, 10000000};
}

CFrameDecoder::CFrameDecoder() = default;

// In a destructor the virtual call runs this class's own closeCodec, so a derived class has to
// close its part in its own destructor.
CFrameDecoder::~CFrameDecoder() { closeCodec(); }

bool CFrameDecoder::Open(std::string_view path, int threads) { return openCodec(path, threads); }

bool CFrameDecoder::Open(std::u16string_view path, int threads) { return Open(WideToUtf8(path), threads); }

bool CFrameDecoder::Close() {
    closeCodec();
    return true;
}

bool CFrameDecoder::SeekNearFrame(int64_t index, AVFrame* frame, FramePts_t* out_pts) {
    return seekFrame(false, index, frame, out_pts, nullptr, nullptr);
}

bool CFrameDecoder::SeekExactFrame(int64_t index, AVFrame* frame, int64_t* out_time_100ns, FramePts_t* out_pts,
                                   CAVPacketQueue* packet_queue) {
    return seekFrame(true, index, frame, out_pts, out_time_100ns, packet_queue);
}

bool CFrameDecoder::ReadNextFrame(AVFrame* frame, int64_t* out_pkt_pts, bool* out_end, CAVPacketQueue* packet_queue) {
    return readFrame(frame, nullptr, out_pkt_pts, out_end, packet_queue);
}

bool CFrameDecoder::ReadPacketsUntil(int32_t stream_index, int64_t stamp, CAVPacketQueue* packet_queue) {
    if (!m_pFormatCtx || !packet_queue) return false;
    // Shares the end flag with readFrame: once the input has ended, a call returns true at once
    // and adds nothing.
    while (!m_bEndOfInput) {
        PacketPtr packet = MakePacket();
        if (!packet) return false;
        const int result = av_read_frame(m_pFormatCtx.get(), packet.get());
        if (result == AVERROR_EOF) {
            m_bEndOfInput = true;
            break;
        }
        if (result < 0) {
            LogException(SetException(QIV_HERE, result));
            // Set on an error too, so that the broken input is not read again; a later readFrame
            // goes straight to draining the decoder.
            m_bEndOfInput = true;
            return false;
        }
        if (packet->stream_index == m_videoIndex) continue;
        m_lastOtherDts = packet->dts;
        // Worked out before the packet is moved into the queue, which leaves `packet` empty. A
        // packet without a presentation stamp is added but cannot end the loop.
        const bool reached = packet->stream_index == stream_index && packet->pts != AV_NOPTS_VALUE && packet->pts >= stamp;
        packet_queue->Push(std::move(packet));
        if (reached) break;
    }
    return true;
}

int64_t CFrameDecoder::EndStamp() {
    const int64_t count = GetFrameCount();
    if (count <= 0) return GetStartTicks();
    const int64_t last = m_frameMap.StampOf(count - 1);
    // The stream's own end where it tells one that lies beyond its last picture; else one more
    // frame spacing.
    const int64_t duration = GetDurationTicks();
    // Without a duration this equals `last`, so the return line falls back on the spacing. For
    // stamps 0, 1000 and 2000 and no duration the end is 2000 + 1000 = 3000.
    const int64_t told_end = duration > 0 ? GetStartTicks() + duration : last;
    // A single picture has no neighbour to measure from; with no duration either, the spacing is 1
    // and the end lies one tick after the picture.
    const int64_t spacing = count >= 2 ? last - m_frameMap.StampOf(count - 2) : std::max<int64_t>(told_end - last, 1);
    return told_end > last ? told_end : last + std::max<int64_t>(spacing, 1);
}

void CFrameDecoder::FlushCodec() {
    if (m_pCodecCtx) avcodec_flush_buffers(m_pCodecCtx.get());
}

bool CFrameDecoder::IsJpeg() { return m_pCodecCtx && m_pCodecCtx->codec_id == AV_CODEC_ID_MJPEG; }

Rational64_t CFrameDecoder::GetFrameRate() { return getStreamFrameRate(GetVideoStream(nullptr)); }

Rational64_t CFrameDecoder::GetDuration() {
    return getStreamDurationRational(GetVideoStream(nullptr), m_pCodecCtx.get(), m_pFormatCtx.get());
}

int64_t CFrameDecoder::GetDurationTicks() {
    return getStreamDuration(GetVideoStream(nullptr), m_pCodecCtx.get(), m_pFormatCtx.get());
}

int64_t CFrameDecoder::GetFrameCount() { return m_frameMap.Count(); }

int64_t CFrameDecoder::GetStartTicks() { return getStreamStartTime(GetVideoStream(nullptr)); }

void CFrameDecoder::GetFrameRateParts(int32_t* out_num, int32_t* out_den) {
    const AVStream* stream = GetVideoStream(nullptr);
    const Rational64_t rate = getStreamFrameRate(stream);
    if (out_num) *out_num = stream ? static_cast<int32_t>(rate.num) : 0;
    if (out_den) *out_den = stream ? static_cast<int32_t>(rate.den) : 0;
}

Rational64_t CFrameDecoder::GetFrameRatePair() {
    int32_t num = 0;
    int32_t den = 0;
    GetFrameRateParts(&num, &den);
    return {num, den};
}

int64_t CFrameDecoder::PtsToTime(int64_t pts) {
    const AVStream* stream = GetVideoStream(nullptr);
    if (!stream || stream->time_base.den <= 0 || stream->time_base.num <= 0) return -1;
    // In a time base of 1/90000 a stamp of 45000 becomes 5000000, which is half a second.
    return av_rescale_q(pts, stream->time_base, kTime100ns);
}

int32_t CFrameDecoder::GetAudioRate() {
    const AVStream* stream = GetAudioStream(nullptr);
    if (!stream) return 0;
    // The time base of some containers (Matroska: 1/1000) is not the sample rate.
    if (stream->codecpar->sample_rate > 0) return stream->codecpar->sample_rate;
    // Reached only when the stream gives no rate. The denominator equals the rate where the
    // container counts time in samples, as in 1/48000.
    return stream->time_base.den;
}

int32_t CFrameDecoder::IsAudioStereo() {
    const AVStream* stream = GetAudioStream(nullptr);
    if (!stream) return 0;
    return stream->codecpar->ch_layout.nb_channels != 1 ? 1 : 0;
}

AVStream* CFrameDecoder::GetVideoStream(int32_t* out_index) {
    const bool present = m_pFormatCtx && m_videoIndex >= 0;
    if (out_index) *out_index = present ? m_videoIndex : -1;
    return present ? m_pFormatCtx->streams[m_videoIndex] : nullptr;
}

AVStream* CFrameDecoder::GetAudioStream(int32_t* out_index) {
    const bool present = m_pFormatCtx && m_audioIndex >= 0;
    if (out_index) *out_index = present ? m_audioIndex : -1;
    return present ? m_pFormatCtx->streams[m_audioIndex] : nullptr;
}

bool CFrameDecoder::openCodec(std::string_view path, int threads) {
    m_path.clear();
    closeCodec();
    try {
        const std::string utf8(path);
        AVFormatContext* raw_format = nullptr;
        int result = OpenInputFile(&raw_format, utf8);
        if (result < 0) throw SetException(QIV_HERE, result);
        // From here on the owner holds the input, so closeCodec in the catch block closes it when
        // a later step throws.
        m_pFormatCtx.reset(raw_format);
        result = avformat_find_stream_info(m_pFormatCtx.get(), nullptr);
        if (result < 0) throw SetException(QIV_HERE, result);

        for (unsigned i = 0; i < m_pFormatCtx->nb_streams; ++i) {
            const AVMediaType type = m_pFormatCtx->streams[i]->codecpar->codec_type;
            // closeCodec has set both indices to -1, so these tests keep the first stream of each
            // kind and pass over later ones.
            if (type == AVMEDIA_TYPE_VIDEO && m_videoIndex < 0) m_videoIndex = static_cast<int32_t>(i);
            if (type == AVMEDIA_TYPE_AUDIO && m_audioIndex < 0) m_audioIndex = static_cast<int32_t>(i);
        }
        if (m_videoIndex < 0) throw SetException(QIV_HERE, AVERROR_STREAM_NOT_FOUND);

        const AVCodecParameters* parameters = m_pFormatCtx->streams[m_videoIndex]->codecpar;
        // The area is tested besides the sides: 16384 x 16384 passes both side limits but has
        // 268435456 pixels, twice kMaxPixels. The product is taken in 64 bits so that large sides
        // cannot overflow it.
        if (parameters->width > kMaxWidth || parameters->height > kMaxHeight || parameters->width <= 0 ||
            parameters->height <= 0 || int64_t{parameters->width} * parameters->height > kMaxPixels)
            throw SetException(QIV_HERE, E_INVALIDARG);

        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        if (!codec) throw SetException(QIV_HERE, AVERROR_DECODER_NOT_FOUND);
        m_pCodecCtx.reset(avcodec_alloc_context3(codec));
        if (!m_pCodecCtx) throw SetException(QIV_HERE, E_OUTOFMEMORY);
        result = avcodec_parameters_to_context(m_pCodecCtx.get(), parameters);
        if (result < 0) throw SetException(QIV_HERE, result);
        // Tells the decoder in which unit the stamps of its packets count.
        m_pCodecCtx->pkt_timebase = m_pFormatCtx->streams[m_videoIndex]->time_base;
        // libavcodec's own default is one decoding thread, which leaves a 5.7K picture at a third of
        // what the machine can decode; without a count from the caller let the library pick one per core.
        m_pCodecCtx->thread_count = threads > 0 ? threads : 0;
        result = avcodec_open2(m_pCodecCtx.get(), codec, nullptr);
        if (result < 0) throw SetException(QIV_HERE, result);
        m_pScratch = MakeFrame();
        if (!m_pScratch) throw SetException(QIV_HERE, E_OUTOFMEMORY);
        const AVStream* stream = m_pFormatCtx->streams[m_videoIndex];
        m_frameMap.Build(m_pFormatCtx.get(), stream, m_pCodecCtx.get());
        m_normalizer.SetRotation(DisplayRotationOf(stream));

        m_bEndOfInput = false;
        m_bDrained = false;
        // Set after the last step that can throw, so the path stays empty when an open fails.
        m_path = utf8;
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        closeCodec();
        return false;
    }
}

// Takes a picture if the decoder has one ready, else feeds it one more packet and tries again. It
// returns true both for a picture and for the end, so a caller has to look at *out_end before
// using the frame.
bool CFrameDecoder::readFrame(AVFrame* frame, int64_t* out_dts, int64_t* out_pkt_pts, bool* out_end,
                              CAVPacketQueue* packet_queue) {
    if (out_end) *out_end = false;
    try {
        if (!m_pFormatCtx || !m_pCodecCtx || !frame || !m_pScratch || m_videoIndex < 0)
            throw SetException(QIV_HERE, E_POINTER);
        for (;;) {
            // Both flags are needed: with the input ended but the decoder not yet drained there
            // are still pictures to hand out.
            if (m_bEndOfInput && m_bDrained) {
                if (out_end) *out_end = true;
                return true;
            }
            int result = avcodec_receive_frame(m_pCodecCtx.get(), m_pScratch.get());
            if (result == 0) {
                // av_frame_move_ref expects an empty target; without this the buffers of the
                // picture held before would leak.
                av_frame_unref(frame);
                av_frame_move_ref(frame, m_pScratch.get());
                if (!m_normalizer.Normalize(frame)) throw SetException(QIV_HERE, E_FAIL);
                if (out_pkt_pts) *out_pkt_pts = framePresentationStamp(frame);
                // This is the stamp of the video packet read last, which may be ahead of the
                // picture's own packet when the decoder reorders pictures or works in several
                // threads.
                if (out_dts) *out_dts = m_lastVideoDts;
                return true;
            }
            if (result == AVERROR_EOF) {
                m_bEndOfInput = true;
                m_bDrained = true;
                continue;
            }
            if (result != AVERROR(EAGAIN)) throw SetException(QIV_HERE, result);

            if (m_bEndOfInput) {
                // The flush packet: the decoder hands out what it holds, then reports its end.
                result = avcodec_send_packet(m_pCodecCtx.get(), nullptr);
                // A decoder that has already taken its flush packet answers a second one with
                // AVERROR_EOF.
                if (result == AVERROR_EOF) m_bDrained = true;
                else if (result < 0) throw SetException(QIV_HERE, result);
                continue;
            }
            PacketPtr packet = MakePacket();
            if (!packet) throw SetException(QIV_HERE, E_OUTOFMEMORY);
            result = av_read_frame(m_pFormatCtx.get(), packet.get());
            if (result == AVERROR_EOF) {
                // The next round finds the decoder still hungry and sends the flush packet instead
                // of reading.
                m_bEndOfInput = true;
                continue;
            }
            if (result < 0) {
                // A damaged file: report it once, later calls drain the decoder and end.
                m_bEndOfInput = true;
                throw SetException(QIV_HERE, result);
            }
            if (packet->stream_index != m_videoIndex) {
                m_lastOtherDts = packet->dts;
                if (packet_queue) packet_queue->Push(std::move(packet));
                continue;
            }
            m_lastVideoDts = packet->dts;
            result = avcodec_send_packet(m_pCodecCtx.get(), packet.get());
            if (result < 0 && result != AVERROR(EAGAIN)) throw SetException(QIV_HERE, result);
        }
    } catch (const CQivException& e) {
        LogException(e);
        if (out_dts) *out_dts = -1;
        if (out_end) *out_end = false;
        return false;
    }
}

// Each attempt seeks back from the target, decodes one picture and accepts it if it is not past
// `index`. An exact seek then decodes on until the target stamp is reached.
bool CFrameDecoder::seekFrame(bool accurate, int64_t index, AVFrame* frame, FramePts_t* out_pts,
                              int64_t* out_time_100ns, CAVPacketQueue* packet_queue) {
    try {
        AVStream* stream = GetVideoStream(nullptr);
        if (!stream || !m_pCodecCtx || !frame) throw SetException(QIV_HERE, E_POINTER);
        const int64_t frame_count = GetFrameCount();
        if (index < 0 || index >= frame_count) throw SetException(QIV_HERE, E_INVALIDARG);

        const int64_t start = GetStartTicks();
        // A picture counts as frame `index` from half way after the frame before it: stamps may
        // be rounded, and in a time base of one tick per frame a whole tick is a whole frame.
        const int64_t target = m_frameMap.ThresholdOf(index);
        // Demuxers that seek by searching (transport streams) may land after the target or
        // between key frames; each retry aims further back until the first picture is early enough.
        static constexpr int64_t kRetreatMs[] = {0, 1000, 3000, 10000};
        bool got_picture = false;
        int64_t pts = 0;
        // Other streams' packets of the attempt that stands; an attempt given up drops its own.
        CAVPacketQueue others(16, 16);
        CAVPacketQueue* kept = packet_queue ? &others : nullptr;
        for (size_t attempt = 0; attempt < std::size(kRetreatMs) && !got_picture; ++attempt) {
            // In a time base of 1/90000 with start 0 and target 180000, the attempts aim at
            // 180000, then 90000, then 0, where the 3000 ms retreat would pass the start.
            const int64_t seek_to = std::max(start, target - av_rescale_q(kRetreatMs[attempt], AVRational{1, 1000},
                                                                          stream->time_base));
            // Once the aim is held at the start, a further retreat would land in the same place,
            // so this attempt counts as the last.
            const bool last_attempt = attempt + 1 == std::size(kRetreatMs) || seek_to == start;
            // Left set from an earlier end of file, these flags would make readFrame report the
            // end at once.
            m_bEndOfInput = false;
            m_bDrained = false;
            const int result = av_seek_frame(m_pFormatCtx.get(), m_videoIndex, seek_to, AVSEEK_FLAG_BACKWARD);
            if (result < 0) throw SetException(QIV_HERE, result);
            // Drops the pictures still held from the old place and lets a drained decoder take
            // packets again.
            avcodec_flush_buffers(m_pCodecCtx.get());
            others.Clear();

            bool end = false;
            if (!readFrame(frame, nullptr, &pts, &end, kept)) throw SetException(QIV_HERE, E_FAIL);
            if (end || m_frameMap.IndexOf(pts) > index) {  // landed on a later frame
                // On the last attempt a picture past `index` is taken as the nearest one there is;
                // only an end without a picture leaves the loop with nothing.
                if (!last_attempt) continue;
                if (end) break;
            }
            got_picture = true;
            // With pictures at 0, 1000 and 2000 and index 2 the target lies near 1500, so the
            // first two are decoded and overwritten and the third stands.
            while (accurate && pts < target) {
                int64_t picture_pts = 0;
                if (!readFrame(frame, nullptr, &picture_pts, &end, kept)) throw SetException(QIV_HERE, E_FAIL);
                // At the end readFrame returns before it touches the frame, so the picture and
                // `pts` of the round before remain.
                if (end) break;  // the file's last picture stands
                pts = picture_pts;
            }
            if (last_attempt) break;
        }
        if (!got_picture) throw SetException(QIV_HERE, AVERROR_EOF);
        // Handed over only after the seek has succeeded, so a failed seek adds nothing to the
        // caller's queue.
        PacketPtr other;
        while (packet_queue && others.Pop(other)) packet_queue->Push(std::move(other));
        if (out_time_100ns) *out_time_100ns = PtsToTime(pts);
        if (out_pts) *out_pts = {pts, stream->time_base.den};
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}

// Runs before every open and after a failed one, so it has to cope with a half-built state. m_path
// is left alone, and GetPath still names the file after Close.
void CFrameDecoder::closeCodec() {
    m_frameMap.Clear();
    m_normalizer.SetRotation(0);
    m_pCodecCtx.reset();
    m_pFormatCtx.reset();
    m_pScratch.reset();
    m_videoIndex = -1;
    m_audioIndex = -1;
    m_bEndOfInput = false;
    m_bDrained = false;
    m_lastVideoDts = 0;
    m_lastOtherDts = 0;
}
