#pragma once
#include <cstdint>
#include <string>

#include "engine/decode/ffmpeg_handles.h"

// Reads the first sound stream of a file as interleaved signed 16-bit samples, from the start.
// One thread at a time. Failures are logged and answered with false (0 from ReadStream).
class CAudioDecoder {
public:
    CAudioDecoder() = default;
    virtual ~CAudioDecoder();
    CAudioDecoder(const CAudioDecoder&) = delete;
    CAudioDecoder& operator=(const CAudioDecoder&) = delete;

    // Opens a file (UTF-8 path) and the decoder of its first sound stream; closes what was open.
    virtual bool SetFile(const std::string& path);
    // Back to the stream's start.
    virtual bool Seek();
    virtual bool GetSampleRate(int32_t* out);
    // Channels of the open sound (0 when none is open).
    virtual int32_t GetChannels() const { return m_channels; }
    // Decodes from the current position into `buffer`, whole sample frames of GetChannels()
    // interleaved values, until the file ends or the next decoded frame would not fit in `budget`
    // values. Returns the number of sample frames written; 0 after a read or decode error.
    virtual int32_t ReadStream(int16_t* buffer, int32_t budget);
    virtual void Close();

    // x scaled to 16 bits: clamped to [-1, 1], times 32767, rounded half away from zero.
    static int16_t ToSample(double x) { return roundHalfAway(clampUnit(x) * 32767.0); }

protected:
    virtual int findAudioStream();  // index of the first sound stream, or -1
    static int16_t roundHalfAway(double x);
    static double clampUnit(double x);

private:
    FormatContextPtr m_pFormatCtx;
    CodecContextPtr m_pCodecCtx;
    int32_t m_streamIndex = -1;
    int32_t m_sampleRate = 0;
    int32_t m_channels = 0;
};
