#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/audio/wave_format.h"

namespace platform {

// Where the bytes of a wave output finally go: a sound server, a file, or nowhere at the pace of a
// real device. WaveOut drives one sink from its device thread only.
//
// Choice, first match wins: the choice set with SetWaveSinkChoice, else the environment variable
// ORVIKA_AUDIO_SINK, else "auto". Values:
//   "auto"       PulseAudio when a server answers, else the null sink
//   "pulse"      PulseAudio only (opening fails without a server)
//   "null"       nothing is heard; bytes are consumed at the format's rate
//   "file:PATH"  the bytes are written to PATH (created or truncated at open) as fast as they come
class WaveSink {
public:
    virtual ~WaveSink() = default;
    // Plays whole sample frames, blocking at the device's pace. False when the device failed (the
    // bytes count as played all the same, so that a block always comes back).
    virtual bool Play(const uint8_t* data, size_t size_bytes) = 0;
    // Throws away what the device holds but has not played yet (a reset of the output). Never
    // called while Play runs.
    virtual void Discard() {}
    // "pulse", "null" or "file".
    virtual const char* Name() const = 0;
};

// Opens the chosen sink for the format; null when the format is invalid or the chosen sink cannot
// be opened ("auto" always ends with the null sink, which always opens).
std::unique_ptr<WaveSink> OpenWaveSink(const WaveFormat& format);

// Process-wide choice (see above); an empty text returns to the environment's choice.
void SetWaveSinkChoice(const std::string& choice);

// Test hook: every OpenWaveSink goes to this factory while one is set (an empty one removes it).
using WaveSinkFactory = std::function<std::unique_ptr<WaveSink>(const WaveFormat& format)>;
void SetWaveSinkFactoryForTesting(WaveSinkFactory factory);

// The backends, each null when it cannot open.
std::unique_ptr<WaveSink> OpenPulseWaveSink(const WaveFormat& format);
std::unique_ptr<WaveSink> OpenNullWaveSink(const WaveFormat& format);
std::unique_ptr<WaveSink> OpenFileWaveSink(const WaveFormat& format, const std::string& path);

}  // namespace platform
