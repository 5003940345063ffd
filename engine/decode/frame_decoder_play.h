#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/decode/av_frame_queue.h"
#include "engine/decode/av_packet_queue.h"
#include "engine/decode/frame_decoder.h"

// What one playback step wrote into the caller's buffer: the picture's three planes one after
// another, then (at normal speed) its sound as interleaved signed 16-bit samples.
struct PlayFrameInfo_t {
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t pitch[3] = {0, 0, 0};  // bytes per line of planes 0, 1, 2 (planes 1, 2: height / 2 lines)
    int32_t kind = 0;               // 1 YUV420P (limited range), 2 YUVJ420P (full range)
    int64_t time100ns = 0;          // the picture's presentation time
    int64_t frameIndex = -1;        // the picture's index in the file; -1 when it cannot be told
    uint32_t audioOffset = 0;       // bytes from the buffer's start to the sound; 0 with no sound
    uint32_t audioSamples = 0;      // sample frames of sound (channels: IsAudioStereo() ? 2 : 1)
    int64_t audioTime100ns = 0;     // time of the first sample frame; 0 with no sound
};

// The playback decoder: turns the open movie into pictures, forwards at 1, 2 or 4 times real
// speed with its sound, or backwards picture by picture. Forward play runs on a millisecond play
// clock (sound decoded up to 500 ms ahead; late video packets dropped until a key frame catches
// up, though never the movie's last picture). Used by one thread (the command thread); nothing is
// locked.
class CFrameDecoderPlay : public CFrameDecoder {
public:
    // Millisecond tick source of the play clock; compared with unsigned subtraction.
    using TickSource = std::function<uint32_t()>;

    CFrameDecoderPlay();
    ~CFrameDecoderPlay() override;

    // Starts forwards at normal speed at `start_frame` (seeking there; it must lie below the
    // frame count, otherwise false and nothing moves), or where the decoder stands when it is
    // negative. no_skip: never drop late pictures and carry no sound.
    virtual bool PlayStart(int64_t start_frame, bool no_skip);
    // One playback step: writes the next picture and its sound into `data`, never more than
    // `capacity_bytes`. False when no picture came (end of the movie in either direction, a
    // picture larger than the room, or a failed step).
    virtual bool NextFrame(uint8_t* data, size_t capacity_bytes, PlayFrameInfo_t* out);
    // The next picture decoded restarts the play clock; late pictures may be dropped again.
    virtual bool Pause();
    // Direction and speed (1, 2 or 4); changing direction continues from the last picture shown.
    virtual bool PlayMode(bool forward, int32_t speed);
    virtual bool PlayStop() { return true; }

    // Replaces the millisecond clock (tests drive playback with a clock of their own).
    void SetTickSource(TickSource tick_source);
    // Pictures left out as late since the last PlayStart. Each skip is also logged at level 1, at
    // most one line per second with the count since the line before, the rest when the play ends.
    int64_t GetLateSkipCount() const { return m_lateSkips; }

    // Planar float sound to interleaved signed 16-bit: the bytes written, -1 for another sample
    // format, -2 for other than one or two channels, -3 when it does not fit in `capacity_bytes`.
    static int convertAudioFrame(const AVFrame* frame, uint8_t* destination, size_t capacity_bytes);
    static int16_t floatToS16(float sample);

protected:
    bool openCodec(std::string_view path, int threads) override;
    bool seekFrame(bool accurate, int64_t index, AVFrame* frame, FramePts_t* out_pts, int64_t* out_time_100ns,
                   CAVPacketQueue* packet_queue) override;
    void closeCodec() override;

    virtual void resetPlayState();
    virtual bool decodeForward(uint8_t* data, size_t capacity_bytes, PlayFrameInfo_t* out);
    virtual bool decodeReverse(uint8_t* data, size_t capacity_bytes, PlayFrameInfo_t* out);
    virtual void readPackets(bool skip_audio);
    virtual bool decodeVideoFrame(uint8_t* data, size_t capacity_bytes, PlayFrameInfo_t* out);
    virtual void decodeRevChunk();
    virtual void seekRevNextChunk();
    virtual void copyVideoFrameRev(uint8_t* data, size_t capacity_bytes, PlayFrameInfo_t* out);
    virtual bool decodeAudioFrame(bool ignore_look_ahead);
    virtual uint32_t getElapsedMs();
    virtual void convertVideoFormat(const AVFrame* frame, uint8_t* data, size_t capacity_bytes, PlayFrameInfo_t* out);
    virtual bool copyAudioFrames(uint8_t* destination, size_t capacity_bytes, uint32_t* out_samples,
                                 int64_t* out_audio_time_100ns);

private:
    int64_t videoTicksToMs(int64_t ticks) const;
    int64_t frameIndexOf(const AVFrame* frame) const;
    bool seekVideo(int64_t target_ticks);
    void flushDecoders();
    // After a forward seek aimed at `sought_ticks`: the first picture decoded must not come after
    // `first_frame`; when it does, retreatLanding seeks further back (false: nowhere further).
    void expectLanding(int64_t first_frame, int64_t sought_ticks);
    bool retreatLanding();
    // Forwards at the play clock: true when `packet` is late and was taken (kept for the end of the
    // movie) instead of being decoded; false when it is to be decoded as usual.
    bool skipLatePacket(PacketPtr& packet);
    // Decodes the kept late packets and drains the decoder, leaving the latest picture in `picture`:
    // 0, or AVERROR_EOF when none came. The decoder has reached its end afterwards.
    int decodeSkippedToLastPicture(AVFrame* picture);
    // Adds to the count of late pictures; logs when the last line is a second old or more.
    void countLateSkips(int64_t frames);
    // Logs the skips not logged yet, whatever the time; false when there were none.
    bool logLateSkipsAtEnd();

    CodecContextPtr m_pAudioCodecCtx;  // null when the movie has no sound
    bool m_bFirstPacket = true;
    bool m_bRestartClock = true;
    // Pictures still to come after a start of the clock before packets are judged late; until then
    // the clock follows the pictures out.
    int32_t m_prerollLeft = 0;
    bool m_bInputEnd = false;
    bool m_bVideoEnd = false;
    bool m_bAudioEnd = false;
    int64_t m_clockMs = 0;
    int64_t m_lastVideoMs = 0;
    std::unique_ptr<CAVPacketQueue> m_pVideoPackets;
    std::unique_ptr<CAVPacketQueue> m_pAudioPackets;
    std::unique_ptr<CAVFrameQueue> m_pAudioFrames;
    int32_t m_playVideoIndex = -1;
    int32_t m_playAudioIndex = -1;
    uint32_t m_lastTick = 0;
    int64_t m_startPts = 0;
    bool m_bLate = false;
    std::vector<PacketPtr> m_skippedPackets;  // late packets skipped since the last key frame
    int64_t m_lateSkips = 0;
    int64_t m_unloggedLateSkips = 0;
    uint32_t m_lastLateSkipLogMs = 0;
    bool m_bLateSkipLogged = false;
    bool m_bNoSkip = false;
    bool m_bForward = true;
    int32_t m_speed = 1;
    int64_t m_lastOutPts = 0;
    int64_t m_chunkStart = 0;
    int64_t m_chunkEnd = 0;
    int32_t m_emptyChunks = 0;  // reverse chunks in a row that gave no picture: seek further back
    int64_t m_lastForwardIndex = -1;  // frame index of the last picture shown forwards; -1 none yet
    int64_t m_landingFrame = -1;      // see expectLanding; -1 once the first picture was checked
    int64_t m_landingTarget = 0;      // ticks the seek aimed at
    int64_t m_landingSought = 0;      // ticks of the latest seek for it
    int32_t m_landingRetreats = 0;
    std::unique_ptr<CAVFrameQueue> m_pRevDecoded;
    std::unique_ptr<CAVFrameQueue> m_pRevOutput;
    FramePtr m_pPlayScratch;
    CPictureScaler m_scaler;
    TickSource m_tickSource;
};
