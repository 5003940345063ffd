/*
 * Plays a movie forwards or backwards, writing each picture, and at normal speed its sound, into a
 * buffer of the caller. Packets are read ahead into a video and an audio queue. Forwards, they are
 * weighed against a clock, and late ones are skipped up to a key frame; backwards, short chunks
 * are decoded and their pictures handed out last to first. PlayStart sets the run up, PlayMode
 * turns it round or changes its speed, and NextFrame delivers one picture per call. Sound and
 * video decoding share m_pPlayScratch, so its content is cloned, moved or converted before the
 * next receive.
 */
#include "engine/decode/frame_decoder_play.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/base/debug_log.h"
#include "common/base/parallel_copy.h"
#include "common/base/qiv_exception.h"
#include "platform/base/clock.h"
#include "platform/base/win_defs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace {

constexpr AVRational kMs{1, 1000};
constexpr AVRational kTime100ns{1, 10000000};
// Reading pauses as soon as either queue reaches its limit, even if the other one is empty.
constexpr uint32_t kMaxVideoPackets = 32;
constexpr uint32_t kMaxAudioPackets = 128;
// How far decoded sound may run ahead of the clock or of the last picture, whichever is later.
constexpr int64_t kAudioLookAheadMs = 500;
// A packet this far ahead of the clock ends a late spell even when it is not a key frame.
constexpr int64_t kLateCatchUpMs = 1500;
// The first pictures after a start are slow to come on any machine (the decoder's threads and the
// memory of its pictures and of the frame queues are set up as they go), while the queues between
// here and the screen are still empty: no packet is late against them. Judging those packets late
// skipped everything up to the next key frame, up to a second of the movie, at nearly every start.
constexpr int32_t kPrerollPictures = 10;
constexpr uint32_t kLateSkipLogIntervalMs = 1000;  // at most one line per second
constexpr int64_t kReverseStepMs = 500;
// With more than this many pictures waiting to be shown, reverse decoding takes a rest.
constexpr uint32_t kReverseOutputLimit = 10;

// Rounds up to a multiple of 16: 1918 becomes 1920, and 1920 stays as it is.
uint16_t AlignPitch16(int width) { return static_cast<uint16_t>((width + 15) & ~15); }

// A packet's decoding stamp, or its presentation stamp when the file gives no decoding stamp.
int64_t PacketStamp(const AVPacket* packet) { return packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts; }

// A decoded frame's decoding stamp as its packet gave it, with the same fallback.
int64_t FrameDecodingStamp(const AVFrame* frame) {
    return frame->pkt_dts != AV_NOPTS_VALUE ? frame->pkt_dts : framePresentationStamp(frame);
}

}  // namespace

CFrameDecoderPlay::CFrameDecoderPlay()
    : m_pVideoPackets(std::make_unique<CAVPacketQueue>(34, 32)),
      m_pAudioPackets(std::make_unique<CAVPacketQueue>(130, 128)),
      m_pAudioFrames(std::make_unique<CAVFrameQueue>()),
      m_pRevDecoded(std::make_unique<CAVFrameQueue>()),
      m_pRevOutput(std::make_unique<CAVFrameQueue>()),
      m_pPlayScratch(MakeFrame()),
      m_tickSource([] { return platform::TickCountMs(); }) {}

// Has to run here: the queues it clears are gone by the time the base destructor runs.
CFrameDecoderPlay::~CFrameDecoderPlay() { closeCodec(); }

void CFrameDecoderPlay::SetTickSource(TickSource tick_source) {
    m_tickSource = std::move(tick_source);
    // Takes a first reading at once, so that the next elapsed time is not measured against a tick
    // of the old source.
    m_lastTick = m_tickSource();
}

bool CFrameDecoderPlay::openCodec(std::string_view path, int threads) {
    // The caller's thread count is not used; -1 lets the library choose. The base calls the
    // virtual closeCodec first, so this class's queues and audio decoder are emptied as well.
    if (!CFrameDecoder::openCodec(path, -1)) return false;
    AVStream* audio = GetAudioStream(nullptr);
    // A file without sound still plays. m_pAudioCodecCtx stays null, and that is what the sound
    // methods test.
    if (!audio) return true;
    try {
        const AVCodec* codec = avcodec_find_decoder(audio->codecpar->codec_id);
        if (!codec) throw SetException(QIV_HERE, AVERROR_DECODER_NOT_FOUND);
        m_pAudioCodecCtx.reset(avcodec_alloc_context3(codec));
        if (!m_pAudioCodecCtx) throw SetException(QIV_HERE, E_OUTOFMEMORY);
        int result = avcodec_parameters_to_context(m_pAudioCodecCtx.get(), audio->codecpar);
        if (result < 0) throw SetException(QIV_HERE, result);
        m_pAudioCodecCtx->pkt_timebase = audio->time_base;
        result = avcodec_open2(m_pAudioCodecCtx.get(), codec, nullptr);
        if (result < 0) throw SetException(QIV_HERE, result);
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        // Sound that cannot be opened fails the whole open, so the video part the base has already
        // opened is closed again.
        closeCodec();
        return false;
    }
}

bool CFrameDecoderPlay::seekFrame(bool accurate, int64_t index, AVFrame* frame, FramePts_t* out_pts,
                                  int64_t* out_time_100ns, CAVPacketQueue* packet_queue) {
    if (!CFrameDecoder::seekFrame(accurate, index, frame, out_pts, out_time_100ns, packet_queue)) return false;
    // The base flushes only the video decoder; sound held from the old place would otherwise come
    // out after the seek.
    if (m_pAudioCodecCtx) avcodec_flush_buffers(m_pAudioCodecCtx.get());
    // Pictures and sound before this stamp are dropped in play. PlayStart with a negative frame
    // goes on from here and keeps it.
    m_startPts = FrameStartStamp(index);
    return true;
}

void CFrameDecoderPlay::closeCodec() {
    resetPlayState();
    m_scaler.Reset();
    m_pAudioCodecCtx.reset();
    CFrameDecoder::closeCodec();
}

// Forgets the run in progress but keeps direction, speed, m_startPts and m_lastOutPts. PlayMode
// depends on that, as it reads m_lastOutPts after this call.
void CFrameDecoderPlay::resetPlayState() {
    m_bFirstPacket = true;
    m_bRestartClock = true;
    m_prerollLeft = 0;
    m_bInputEnd = false;
    m_bVideoEnd = false;
    m_bAudioEnd = false;
    m_bLate = false;
    m_skippedPackets.clear();
    // Skips not yet reported are logged before the new run begins to count its own.
    logLateSkipsAtEnd();
    m_clockMs = 0;
    m_lastVideoMs = 0;
    m_chunkStart = 0;
    m_chunkEnd = 0;
    m_emptyChunks = 0;
    m_lastForwardIndex = -1;
    m_landingFrame = -1;
    m_pVideoPackets->Clear();
    m_pAudioPackets->Clear();
    m_pAudioFrames->Clear();
    m_pRevDecoded->Clear();
    m_pRevOutput->Clear();
}

int64_t CFrameDecoderPlay::videoTicksToMs(int64_t ticks) const {
    const AVStream* stream = m_videoIndex >= 0 ? m_pFormatCtx->streams[m_videoIndex] : nullptr;
    if (!stream || stream->time_base.num <= 0 || stream->time_base.den <= 0) return 0;
    return av_rescale_q(ticks, stream->time_base, kMs);
}

int64_t CFrameDecoderPlay::frameIndexOf(const AVFrame* frame) const {
    const int64_t pts = framePresentationStamp(frame);
    return pts == AV_NOPTS_VALUE ? -1 : FrameIndexOf(pts);
}

// Moves only the demuxer. The caller still has to flush the decoders and empty the queues, or
// packets and pictures of the old place would mix with the new ones.
bool CFrameDecoderPlay::seekVideo(int64_t target_ticks) {
    target_ticks = std::max(target_ticks, GetStartTicks());
    return av_seek_frame(m_pFormatCtx.get(), m_videoIndex, target_ticks, AVSEEK_FLAG_BACKWARD) >= 0;
}

// Arms the check decodeVideoFrame makes on the first stamped picture after a seek. m_landingTarget
// stays fixed, so each retreat is measured from the first aim and not from the last one.
void CFrameDecoderPlay::expectLanding(int64_t first_frame, int64_t sought_ticks) {
    m_landingFrame = first_frame;
    m_landingTarget = sought_ticks;
    m_landingSought = sought_ticks;
    m_landingRetreats = 0;
}

bool CFrameDecoderPlay::retreatLanding() {
    // As the frame decoder's seek: each try aims further back than the one before.
    static constexpr int64_t kRetreatMs[] = {1000, 3000, 10000};
    const int64_t start = GetStartTicks();
    // Gives up when the retreats are used up or the last seek already aimed at the stream's start;
    // the caller then shows the picture it has.
    if (m_landingRetreats >= static_cast<int32_t>(std::size(kRetreatMs)) || m_landingSought <= start) return false;
    const AVStream* stream = GetVideoStream(nullptr);
    // In a time base of 1/1000 with start 0 and target 5000, the three retreats aim at 4000, 2000
    // and 0.
    const int64_t target = std::max(start, m_landingTarget - av_rescale_q(kRetreatMs[m_landingRetreats], kMs,
                                                                          stream->time_base));
    ++m_landingRetreats;
    LogPrint(2, QIV_HERE, "frame %lld comes later after the seek; seeking further back\n",
             static_cast<long long>(m_landingFrame));
    if (!seekVideo(target)) throw SetException(QIV_HERE, E_FAIL);
    m_landingSought = target;
    flushDecoders();
    // Nothing was handed out since the start: it begins again from the new place.
    m_pVideoPackets->Clear();
    m_pAudioPackets->Clear();
    m_pAudioFrames->Clear();
    m_skippedPackets.clear();
    m_bFirstPacket = true;
    m_bRestartClock = true;
    m_prerollLeft = 0;
    m_bLate = false;
    m_bInputEnd = false;
    m_bAudioEnd = false;
    // m_landingFrame is still set, so the first picture from the new place is checked again.
    return true;
}

void CFrameDecoderPlay::flushDecoders() {
    if (m_pCodecCtx) avcodec_flush_buffers(m_pCodecCtx.get());
    if (m_pAudioCodecCtx) avcodec_flush_buffers(m_pAudioCodecCtx.get());
}

// A negative start_frame plays on from where the decoder stands, without seeking or arming the
// landing check.
bool CFrameDecoderPlay::PlayStart(int64_t start_frame, bool no_skip) {
    try {
        if (!GetVideoStream(nullptr) || !m_pCodecCtx) throw SetException(QIV_HERE, E_POINTER);
        if (start_frame >= 0) {
            const int64_t frame_count = GetFrameCount();
            if (start_frame >= frame_count) throw SetException(QIV_HERE, E_INVALIDARG);
            m_startPts = FrameStartStamp(start_frame);
            if (!seekVideo(m_startPts)) throw SetException(QIV_HERE, E_FAIL);
            flushDecoders();
        }
        m_bNoSkip = no_skip;
        m_bForward = true;
        m_speed = 1;
        resetPlayState();
        if (start_frame >= 0) expectLanding(start_frame, m_startPts);
        // Cleared after resetPlayState, whose last log line still gives the total of the run
        // before.
        m_lateSkips = 0;
        m_bLateSkipLogged = false;
        // Zero stands for no picture shown yet; PlayMode arms the landing check only for values
        // above it.
        m_chunkEnd = m_chunkStart = m_lastOutPts = 0;
        m_playVideoIndex = m_videoIndex;
        // Without a sound decoder this is -1, which matches no packet, so readPackets drops the
        // sound.
        m_playAudioIndex = m_pAudioCodecCtx ? m_audioIndex : -1;
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}

bool CFrameDecoderPlay::Pause() {
    // decodeForward stops moving the clock until the next picture sets it anew, so the length of
    // the pause does not make packets late.
    m_bRestartClock = true;
    m_bNoSkip = false;
    return true;
}

bool CFrameDecoderPlay::PlayMode(bool forward, int32_t speed) {
    const bool changed = forward != m_bForward;
    m_bForward = forward;
    m_speed = (speed == 2 || speed == 4) ? speed : 1;
    // A change of speed alone keeps the position, the queues and the clock.
    if (!changed) return true;
    try {
        if (!GetVideoStream(nullptr)) throw SetException(QIV_HERE, E_POINTER);
        resetPlayState();
        if (!forward) {
            // Reverse play begins before the picture shown last: its stamp becomes the end of the
            // first chunk, and decodeRevChunk gathers only pictures below the end.
            m_chunkStart = m_lastOutPts;
            seekRevNextChunk();
        } else {
            m_startPts = m_lastOutPts + 1;  // the first picture shown is the one after the current one
            // Aims one tick before the current picture; what is decoded up to and including that
            // picture falls below m_startPts and is dropped.
            if (!seekVideo(m_lastOutPts - 1)) throw SetException(QIV_HERE, E_FAIL);
            m_chunkStart = m_chunkEnd = 0;
            flushDecoders();
            if (m_lastOutPts > 0) expectLanding(FrameIndexOf(m_lastOutPts) + 1, m_lastOutPts - 1);
        }
        m_lastOutPts = 0;
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}

bool CFrameDecoderPlay::NextFrame(uint8_t* data, size_t capacity_bytes, PlayFrameInfo_t* out) {
    PlayFrameInfo_t info;
    try {
        if (!data || !m_pFormatCtx || !m_pCodecCtx || !m_pPlayScratch) throw SetException(QIV_HERE, E_POINTER);
        const bool produced = m_bForward ? decodeForward(data, capacity_bytes, &info)
                                         : decodeReverse(data, capacity_bytes, &info);
        if (!produced) return false;
        // Sound starts right behind the three planes. For 1920 x 1080 the pitches are 1920, 960
        // and 960, which gives 2073600 + 1920 * 540 = 3110400.
        info.audioOffset = static_cast<uint32_t>(info.pitch[0] * info.height +
                                                 (info.pitch[1] + info.pitch[2]) * (info.height / 2));
        if (m_speed != 1 || m_bNoSkip) {
            // Items at other speeds carry no sound: what was decoded for this picture goes.
            m_pAudioFrames->Clear();
            info.audioOffset = 0;
        } else {
            // The result is not looked at: a picture goes out even when its sound could not be
            // converted.
            copyAudioFrames(data + info.audioOffset, capacity_bytes - info.audioOffset, &info.audioSamples,
                            &info.audioTime100ns);
        }
        if (out) *out = info;
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}

// Each round reads packets, moves the clock and takes one decoding step. Sound goes first until it
// is far enough ahead or has no packet to feed; a false from decodeVideoFrame means only that this
// round gave no picture, unless m_bVideoEnd is set.
bool CFrameDecoderPlay::decodeForward(uint8_t* data, size_t capacity_bytes, PlayFrameInfo_t* out) {
    for (;;) {
        readPackets(false);
        // At speed 2, 40 ms of real time move the clock by 80 ms, so more packets fall behind it
        // and are skipped.
        if (!m_bRestartClock) m_clockMs += static_cast<int64_t>(getElapsedMs()) * m_speed;
        // With no video packet to read up to, sound has to make room whatever the look-ahead says.
        const bool audio_blocks_reading = m_pVideoPackets->GetCount() == 0 && !m_bInputEnd;
        // A file may hold 128 sound packets before its next video packet. The full queue then
        // blocks reading, and without this override neither decoder would move and the loop would
        // spin.
        if (decodeAudioFrame(audio_blocks_reading)) continue;
        if (decodeVideoFrame(data, capacity_bytes, out)) return true;
        if (m_bVideoEnd) return false;
    }
}

void CFrameDecoderPlay::readPackets(bool skip_audio) {
    while (!m_bInputEnd && m_pAudioPackets->GetCount() < kMaxAudioPackets &&
           m_pVideoPackets->GetCount() < kMaxVideoPackets) {
        PacketPtr packet = MakePacket();
        // A read error is treated like the end of the file: what is already queued is still
        // played.
        if (!packet || av_read_frame(m_pFormatCtx.get(), packet.get()) < 0) {
            m_bInputEnd = true;
            return;
        }
        const int32_t index = packet->stream_index;
        if (index != m_playVideoIndex && index != m_playAudioIndex) continue;
        // The first packet of either played stream sets the clock to its own stamp; later packets
        // are judged against that until the first picture sets it again.
        if (m_bFirstPacket) {
            m_bFirstPacket = false;
            const AVRational time_base = m_pFormatCtx->streams[index]->time_base;
            const int64_t stamp = PacketStamp(packet.get());
            if (stamp != AV_NOPTS_VALUE && time_base.den > 0) m_clockMs = av_rescale_q(stamp, time_base, kMs);
        }
        if (index == m_playVideoIndex) m_pVideoPackets->Push(std::move(packet));
        else if (!skip_audio) m_pAudioPackets->Push(std::move(packet));
    }
}

// True tells decodeForward to start another round, even if no frame came out, because a packet may
// have been used up. False means that sound is far enough ahead, finished or waiting for packets.
bool CFrameDecoderPlay::decodeAudioFrame(bool ignore_look_ahead) {
    if (!m_pAudioCodecCtx || m_bAudioEnd) return false;
    if (m_pAudioPackets->GetCount() == 0 && !m_bInputEnd) return false;
    const AVStream* audio = m_pFormatCtx->streams[m_audioIndex];
    const AVStream* video = m_pFormatCtx->streams[m_videoIndex];
    if (const AVFrame* newest = m_pAudioFrames->Back(); newest && !ignore_look_ahead) {
        const int64_t newest_ms = av_rescale_q(framePresentationStamp(newest), audio->time_base, kMs);
        // With the clock at 2000 ms and the last picture at 1900 ms, decoding stops once the
        // newest sound frame starts at 2500 ms or later.
        if (newest_ms >= std::max(m_clockMs, m_lastVideoMs) + kAudioLookAheadMs) return false;
    }
    AVCodecContext* context = m_pAudioCodecCtx.get();
    int result = avcodec_receive_frame(context, m_pPlayScratch.get());
    if (result == AVERROR(EAGAIN)) {
        PacketPtr packet;
        // The queue can be empty here only after the input has ended; the null packet then asks
        // the decoder for the frames it still holds.
        if (m_pAudioPackets->Pop(packet)) avcodec_send_packet(context, packet.get());  // a bad packet gives no sound
        else avcodec_send_packet(context, nullptr);
        result = avcodec_receive_frame(context, m_pPlayScratch.get());
    }
    if (result == 0) {
        const int64_t pts = framePresentationStamp(m_pPlayScratch.get());
        const int64_t video_pts = av_rescale_q(pts, audio->time_base, video->time_base);
        // m_startPts counts video ticks, so the sound's stamp is converted before the two are
        // compared.
        if (pts != AV_NOPTS_VALUE && video_pts >= m_startPts) m_pAudioFrames->Push(CloneFrame(m_pPlayScratch.get()));
        av_frame_unref(m_pPlayScratch.get());
    } else if (result == AVERROR_EOF) {
        m_bAudioEnd = true;
    }
    return true;
}

// Does one step: receives a picture, feeding at most one queued packet first if the decoder asks
// for it. False with m_bVideoEnd clear means try again.
bool CFrameDecoderPlay::decodeVideoFrame(uint8_t* data, size_t capacity_bytes, PlayFrameInfo_t* out) {
    if (m_bVideoEnd) return false;
    AVCodecContext* context = m_pCodecCtx.get();
    AVFrame* picture = m_pPlayScratch.get();
    int result = avcodec_receive_frame(context, picture);
    if (result == AVERROR(EAGAIN)) {
        if (m_pVideoPackets->GetCount() == 0 && !m_bInputEnd) return false;
        PacketPtr packet;
        if (m_pVideoPackets->Pop(packet)) {
            // A skipped packet has been moved into m_skippedPackets, so `packet` is empty when
            // this returns true.
            if (skipLatePacket(packet)) {
                // The movie never ends on a skipped picture: the last packet brings its own.
                if (!m_bInputEnd || m_pVideoPackets->GetCount() > 0) return false;
                // Nothing is left to read or queued, so the kept packets are decoded now;
                // AVERROR_EOF comes back when they give no picture.
                result = decodeSkippedToLastPicture(picture);
            } else {
                avcodec_send_packet(context, packet.get());  // a bad packet gives no picture
                result = avcodec_receive_frame(context, picture);
            }
        } else {
            avcodec_send_packet(context, nullptr);
            result = avcodec_receive_frame(context, picture);
        }
    }
    if (result == AVERROR_EOF) {
        m_bVideoEnd = true;
        logLateSkipsAtEnd();
        return false;
    }
    // Also covers a decoder that needs more packets and one that rejects damaged data; the next
    // round feeds the next packet.
    if (result != 0) return false;
    const int64_t pts = framePresentationStamp(picture);
    if (m_landingFrame >= 0 && pts != AV_NOPTS_VALUE) {
        // A seek backwards by presentation time may land on a key frame that is decoded before
        // the pictures shown just ahead of it (open groups of pictures, reordered streams): its
        // first picture then comes after the frame asked for, which would never be shown.
        if (FrameIndexOf(pts) > m_landingFrame && retreatLanding()) {
            // The retreat has already sought and flushed, so this picture belongs to the place
            // given up.
            av_frame_unref(picture);
            return false;
        }
        // One picture settles the check, either because it is early enough or because no further
        // retreat is possible.
        m_landingFrame = -1;
    }
    // Drops the pictures between the key frame and the start: for frame 100 with a key frame at
    // 90, ten pictures are decoded and not shown.
    if (pts == AV_NOPTS_VALUE || pts < m_startPts) {
        av_frame_unref(picture);
        return false;
    }
    // The clock runs in decoding time, since skipLatePacket has to judge packets by their decoding
    // stamps.
    const int64_t decoding_ms = videoTicksToMs(FrameDecodingStamp(picture));
    // The first picture after a restart sets the count to 9 at normal speed, and the next nine
    // count it down. All ten set the clock to themselves, so it cannot run ahead of a slow start.
    if (m_bRestartClock || m_prerollLeft > 0) {
        // Faster play drops to key frames by this very clock: no grace there.
        m_prerollLeft = !m_bRestartClock ? m_prerollLeft - 1 : m_speed == 1 ? kPrerollPictures - 1 : 0;
        m_bRestartClock = false;
        m_clockMs = decoding_ms;
        // Called only to move m_lastTick: the time spent on this picture must not be added to the
        // clock that was just set.
        getElapsedMs();
    } else {
        m_lastVideoMs = decoding_ms;
    }
    try {
        convertVideoFormat(picture, data, capacity_bytes, out);
    } catch (...) {
        // Frees the picture's buffers before NextFrame catches and logs the exception.
        av_frame_unref(picture);
        throw;
    }
    // The place from which PlayMode turns round.
    m_lastOutPts = pts;
    out->time100ns = PtsToTime(pts);
    // The index from the map, or -1, may be corrected below: a second picture mapped to frame 7
    // becomes 8, and the movie's last frame is the upper limit.
    out->frameIndex = frameIndexOf(picture);
    // Forwards every picture shown is a later frame than the one before, also where the map of a
    // stream that reorders pictures at a changing rate puts two pictures on one frame.
    if (out->frameIndex >= 0 && m_lastForwardIndex >= 0 && out->frameIndex <= m_lastForwardIndex)
        out->frameIndex = std::min(m_lastForwardIndex + 1, GetFrameCount() - 1);
    m_lastForwardIndex = out->frameIndex;
    av_frame_unref(picture);
    return true;
}

// Says whether to skip a packet, and takes it over if so. With the clock at 5000 ms a packet at
// 4960 starts a late spell. A packet at 5040 is then skipped too, as those it builds on were not
// decoded, and a key frame at 5200 ends the spell if the clock has not passed it.
bool CFrameDecoderPlay::skipLatePacket(PacketPtr& packet) {
    const int64_t stamp = PacketStamp(packet.get());
    if (stamp == AV_NOPTS_VALUE) return false;
    const int64_t t = videoTicksToMs(stamp);
    const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    if (m_bLate) {
        if ((t >= m_clockMs && key) || t >= m_clockMs + kLateCatchUpMs) {
            m_bLate = false;
            // Decoding goes on from the current packet, so the skipped ones are no longer wanted
            // for a last picture.
            m_skippedPackets.clear();
            return false;
        }
    } else if (m_bNoSkip || m_prerollLeft > 0 || t >= m_clockMs) {
        // These exceptions only keep a spell from starting; one that is under way ends by the test
        // above.
        return false;
    }
    m_bLate = true;
    // Kept since the last key frame: what the decoder would need to reach the movie's last picture.
    if (key) m_skippedPackets.clear();
    // Comes after the clearing, so a key packet is the first one in the new list.
    m_skippedPackets.push_back(std::move(packet));
    countLateSkips(1);
    return true;
}

// `frames` may be negative, when decodeSkippedToLastPicture takes back packets that did give a
// shown picture.
void CFrameDecoderPlay::countLateSkips(int64_t frames) {
    m_lateSkips += frames;
    m_unloggedLateSkips += frames;
    const uint32_t now = m_tickSource();
    // The first skip is logged at once; later ones add up until the interval has passed.
    if (m_bLateSkipLogged && now - m_lastLateSkipLogMs < kLateSkipLogIntervalMs) return;
    if (!logLateSkipsAtEnd()) return;
    m_lastLateSkipLogMs = now;
    m_bLateSkipLogged = true;
}

bool CFrameDecoderPlay::logLateSkipsAtEnd() {
    // A count pushed below zero by such a correction stays and is set against later skips.
    if (m_unloggedLateSkips <= 0) return false;
    LogPrint(1, "CFrameDecoderPlay::decodeVideoFrame", __LINE__, "Late: %lld frames skipped (%lld in all)\n",
             static_cast<long long>(m_unloggedLateSkips), static_cast<long long>(m_lateSkips));
    m_unloggedLateSkips = 0;
    return true;
}

// Decodes the packets kept by skipLatePacket, drains the decoder and leaves the picture with the
// latest presentation stamp in `picture`. The kept packets start at a key frame or right after the
// last packet the decoder was given, so it has what it needs to decode them.
int CFrameDecoderPlay::decodeSkippedToLastPicture(AVFrame* picture) {
    AVCodecContext* context = m_pCodecCtx.get();
    FramePtr last = MakeFrame();
    if (!last) return AVERROR(ENOMEM);
    bool have_last = false;
    int received = 0;
    // Receives what the decoder has ready, keeping the latest picture only; the count received.
    const auto receive_all = [&] {
        const int before = received;
        while (avcodec_receive_frame(context, picture) == 0) {
            ++received;
            const int64_t pts = framePresentationStamp(picture);
            // The first picture is kept whatever its stamp; after that an unstamped one cannot
            // replace it.
            if (!have_last || (pts != AV_NOPTS_VALUE && pts > framePresentationStamp(last.get()))) {
                av_frame_unref(last.get());
                av_frame_move_ref(last.get(), picture);
                have_last = true;
            } else {
                av_frame_unref(picture);
            }
        }
        return received - before;
    };
    for (const PacketPtr& packet : m_skippedPackets) {
        // A decoder that is full takes no packet until pictures are received. The same packet is
        // then sent again, but only while receiving makes progress, so the loop cannot hang.
        int sent = avcodec_send_packet(context, packet.get());
        while (sent == AVERROR(EAGAIN) && receive_all() > 0) sent = avcodec_send_packet(context, packet.get());
        receive_all();
    }
    // Taken before the list is cleared, for the correction below: 12 kept packets that give 12
    // pictures change the count by 11 - 12 = -1, leaving 11 skipped.
    const int64_t kept = static_cast<int64_t>(m_skippedPackets.size());
    m_skippedPackets.clear();
    m_bLate = false;
    // Also ends the decoder: the next receive reports AVERROR_EOF, and decodeVideoFrame then sets
    // m_bVideoEnd.
    avcodec_send_packet(context, nullptr);
    receive_all();
    // The kept packets were counted as skipped; of the pictures they gave all but the last one are,
    // and so are pictures the decoder still held from before.
    countLateSkips((have_last ? received - 1 : 0) - kept);
    logLateSkipsAtEnd();
    if (!have_last) return AVERROR_EOF;
    // receive_all has left `picture` empty, as av_frame_move_ref expects.
    av_frame_move_ref(picture, last.get());
    return 0;
}

// Takes one decoding step even when pictures are waiting, so that the next chunk gets ready while
// this one is shown.
bool CFrameDecoderPlay::decodeReverse(uint8_t* data, size_t capacity_bytes, PlayFrameInfo_t* out) {
    readPackets(true);
    decodeRevChunk();
    while (m_pRevOutput->GetCount() == 0) {
        // Tested only with the output empty, so pictures still waiting are shown before play ends.
        if (m_bVideoEnd) return false;
        readPackets(true);
        decodeRevChunk();
    }
    copyVideoFrameRev(data, capacity_bytes, out);
    return true;
}

// Does one decoding step of a chunk. Pictures before m_chunkEnd are gathered in m_pRevDecoded, and
// the first one at or after it closes the chunk.
void CFrameDecoderPlay::decodeRevChunk() {
    if (m_pRevOutput->GetCount() > kReverseOutputLimit || m_bVideoEnd) return;
    AVCodecContext* context = m_pCodecCtx.get();
    AVFrame* picture = m_pPlayScratch.get();
    int result = avcodec_receive_frame(context, picture);
    if (result == AVERROR(EAGAIN)) {
        if (m_pVideoPackets->GetCount() == 0 && !m_bInputEnd) return;
        PacketPtr packet;
        if (m_pVideoPackets->Pop(packet)) avcodec_send_packet(context, packet.get());
        else avcodec_send_packet(context, nullptr);
        result = avcodec_receive_frame(context, picture);
    }
    if (result == AVERROR_EOF) {
        // The file ended inside the chunk.
        seekRevNextChunk();
        m_bInputEnd = false;
        return;
    }
    if (result != 0) return;
    const int64_t p = framePresentationStamp(picture);
    if (p == AV_NOPTS_VALUE) {
        av_frame_unref(picture);
        return;
    }
    if (m_chunkEnd == m_chunkStart && p == m_chunkEnd) {
        m_bVideoEnd = true;  // the chunk begins with the picture that ended the last one: the movie's start
    } else if (p >= m_chunkEnd) {
        seekRevNextChunk();
    } else {
        // The earliest stamp gathered becomes the end of the next chunk. The clone is needed
        // because the scratch frame is used again.
        m_chunkStart = std::min(m_chunkStart, p);
        m_pRevDecoded->Push(CloneFrame(picture));
    }
    av_frame_unref(picture);
}

// Closes a chunk and seeks to the one before it. With the end at 5000 ms the seek aims at 4500; if
// it lands on a key frame at 4200, pictures from 4200 up to 5000 are gathered, and the next chunk
// ends at 4200 and aims at 3700.
void CFrameDecoderPlay::seekRevNextChunk() {
    if (m_pRevDecoded->GetCount() == 0) ++m_emptyChunks;
    else m_emptyChunks = 0;
    // Taking from the back turns pictures gathered as 4200, 4240, 4280 into 4280, 4240, 4200, the
    // order in which they are shown.
    FramePtr frame;
    while (m_pRevDecoded->PopBack(frame)) m_pRevOutput->Push(std::move(frame));
    // Packets read beyond the end of the chunk belong to the old place.
    m_pVideoPackets->Clear();

    const AVStream* stream = GetVideoStream(nullptr);
    const int64_t step = av_rescale_q(kReverseStepMs, kMs, stream->time_base);
    const int64_t start = GetStartTicks();
    // A chunk that gave nothing (a seek that landed late) is retried further back; once the
    // seek already aimed at the stream's start there is nothing earlier to find.
    if (m_emptyChunks > 1 && m_chunkStart - step * (m_emptyChunks - 1) <= start) {
        m_bVideoEnd = true;
        return;
    }
    // The aim lies 500 ms before m_chunkStart, also after one empty chunk; two empty ones in a row
    // make it 1000 ms and three 1500 ms.
    const int64_t target = m_chunkStart - step * std::max(1, m_emptyChunks);
    if (!seekVideo(target)) throw SetException(QIV_HERE, E_FAIL);
    m_bInputEnd = false;
    // Start and end are equal until an earlier picture is gathered; decodeRevChunk reads that as a
    // chunk with nothing in it yet.
    m_chunkEnd = m_chunkStart;
    flushDecoders();
}

void CFrameDecoderPlay::copyVideoFrameRev(uint8_t* data, size_t capacity_bytes, PlayFrameInfo_t* out) {
    FramePtr frame;
    if (!m_pRevOutput->PopFront(frame)) throw SetException(QIV_HERE, E_FAIL);
    // Converted before m_lastOutPts is set, so a failure leaves the turning point at the picture
    // shown last.
    convertVideoFormat(frame.get(), data, capacity_bytes, out);
    const int64_t pts = framePresentationStamp(frame.get());
    m_lastOutPts = pts;
    out->time100ns = PtsToTime(pts);
    out->frameIndex = frameIndexOf(frame.get());
}

uint32_t CFrameDecoderPlay::getElapsedMs() {
    const uint32_t now = m_tickSource();
    // Unsigned subtraction stays right when the tick count wraps: 5 after 0xFFFFFFFB gives 10.
    const uint32_t elapsed = now - m_lastTick;
    m_lastTick = now;
    return elapsed;
}

// Writes the picture as planar 4:2:0 with the Y, U and V planes one behind the other and each
// pitch a multiple of 16.
void CFrameDecoderPlay::convertVideoFormat(const AVFrame* decoded, uint8_t* data, size_t capacity_bytes,
                                           PlayFrameInfo_t* out) {
    // Turned pictures are turned first; every other layout is converted on the way into the item.
    FramePtr upright;
    const AVFrame* frame = decoded;
    if (m_normalizer.Rotation() != 0) {
        // Normalize changes the frame it is given, and `decoded` belongs to the caller, so a new
        // reference is turned instead.
        upright = CloneFrame(decoded);
        if (!upright || !m_normalizer.Normalize(upright.get())) throw SetException(QIV_HERE, E_FAIL);
        frame = upright.get();
    }
    const int width = frame->width;
    const int height = frame->height;
    if (width <= 0 || height <= 0 || width > kMaxWidth || height > kMaxHeight) throw SetException(QIV_HERE, E_INVALIDARG);
    const int plane_widths[3] = {width, width / 2, width / 2};
    const int plane_rows[3] = {height, height / 2, height / 2};
    uint16_t pitches[3];
    size_t total = 0;
    for (int i = 0; i < 3; ++i) {
        pitches[i] = AlignPitch16(plane_widths[i]);
        // NextFrame works out where the sound begins from the same pitches and halved heights, so
        // a change of layout has to be made in both places.
        total += static_cast<size_t>(pitches[i]) * plane_rows[i];
    }
    // The destination is a queue item of fixed size: a picture that does not fit is refused.
    if (total > capacity_bytes) throw SetException(QIV_HERE, E_OUTOFMEMORY);

    uint8_t* planes[3] = {data, data + static_cast<size_t>(pitches[0]) * plane_rows[0], nullptr};
    planes[2] = planes[1] + static_cast<size_t>(pitches[1]) * plane_rows[1];
    const auto format = static_cast<AVPixelFormat>(frame->format);
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) {
        for (int i = 0; i < 3; ++i) {
            // A negative linesize means rows that run upwards in memory; it would turn into a huge
            // number as size_t, so such planes are copied row by row below.
            if (frame->linesize[i] >= plane_widths[i]) {
                ParallelCopyRows(planes[i], pitches[i], frame->data[i], static_cast<size_t>(frame->linesize[i]),
                                 static_cast<size_t>(plane_widths[i]), static_cast<size_t>(plane_rows[i]));
                continue;
            }
            for (int row = 0; row < plane_rows[i]; ++row)  // a picture stored bottom up
                std::memcpy(planes[i] + static_cast<size_t>(row) * pitches[i],
                            frame->data[i] + static_cast<ptrdiff_t>(row) * frame->linesize[i], plane_widths[i]);
        }
        const bool full_range = format == AV_PIX_FMT_YUVJ420P || frame->color_range == AVCOL_RANGE_JPEG;
        // Kind 2 marks full-range colour and 1 the rest. The scaled path converts to YUVJ420P,
        // which is full range, and so reports 2.
        out->kind = full_range ? 2 : 1;
    } else {
        const int destination_pitches[4] = {pitches[0], pitches[1], pitches[2], 0};
        uint8_t* const destination[4] = {planes[0], planes[1], planes[2], nullptr};
        if (!m_scaler.Scale(*frame, AV_PIX_FMT_YUVJ420P, destination, destination_pitches))
            throw SetException(QIV_HERE, E_FAIL);
        out->kind = 2;
    }
    out->width = static_cast<uint16_t>(width);
    out->height = static_cast<uint16_t>(height);
    std::copy(std::begin(pitches), std::end(pitches), out->pitch);
}

// Packs queued sound frames one behind the other until the queue is empty or the next frame does
// not fit.
bool CFrameDecoderPlay::copyAudioFrames(uint8_t* destination, size_t capacity_bytes, uint32_t* out_samples,
                                        int64_t* out_audio_time_100ns) {
    *out_samples = 0;
    *out_audio_time_100ns = 0;
    if (!m_pAudioCodecCtx || m_pAudioFrames->GetCount() == 0) return true;
    const AVStream* audio = m_pFormatCtx->streams[m_audioIndex];
    size_t written = 0;
    while (AVFrame* frame = m_pAudioFrames->Front()) {
        const int bytes = convertAudioFrame(frame, destination + written, capacity_bytes - written);
        if (bytes == -3 && written > 0) return true;  // the room is full: the rest goes with the next picture
        // A frame that cannot be converted, or is too big even for the whole room, is dropped so
        // that it does not block the frames behind it at every later picture.
        if (bytes < 0) {
            FramePtr dropped;
            m_pAudioFrames->PopFront(dropped);
            return false;
        }
        // Only the first frame sets the time; the samples of the others follow on from it.
        if (written == 0) *out_audio_time_100ns = av_rescale_q(framePresentationStamp(frame), audio->time_base, kTime100ns);
        written += static_cast<size_t>(bytes);
        *out_samples += static_cast<uint32_t>(frame->nb_samples);
        // The queue owns `frame`, so it is taken out only after its sample count has been read.
        FramePtr done;
        m_pAudioFrames->PopFront(done);
    }
    return true;
}

// Returns the bytes written, or -1 for a format other than planar float, -2 for more than two
// channels or none, and -3 when the room is too small. 1024 stereo samples need 4096 bytes.
int CFrameDecoderPlay::convertAudioFrame(const AVFrame* frame, uint8_t* destination, size_t capacity_bytes) {
    if (frame->format != AV_SAMPLE_FMT_FLTP) return -1;
    const int channels = frame->ch_layout.nb_channels;
    if (channels != 1 && channels != 2) return -2;
    const size_t bytes = static_cast<size_t>(frame->nb_samples) * channels * sizeof(int16_t);
    if (bytes > capacity_bytes) return -3;
    auto* samples = reinterpret_cast<int16_t*>(destination);
    for (int i = 0; i < frame->nb_samples; ++i) {
        for (int c = 0; c < channels; ++c) {
            const float* plane = reinterpret_cast<const float*>(frame->extended_data[c]);
            const int16_t value = floatToS16(plane[i]);
            // Interleaves the channels: sample 3 of the second stereo channel goes to slot 3 * 2 +
            // 1 = 7.
            std::memcpy(samples + static_cast<size_t>(i) * channels + c, &value, sizeof(value));
        }
    }
    return static_cast<int>(bytes);
}

int16_t CFrameDecoderPlay::floatToS16(float sample) {
    // The test is negated so that NaN, which fails every comparison, comes in here as well.
    if (!(sample >= -1.0f)) sample = sample != sample ? 0.0f : -1.0f;  // NaN counts as silence
    if (sample > 1.0f) sample = 1.0f;
    // The fraction is cut off: 0.5 gives 16383. Full scale is the same on both sides, from -32767
    // to 32767.
    const int value = static_cast<int>(sample * 32767.0f);
    return static_cast<int16_t>(std::clamp(value, -32767, 32767));
}
