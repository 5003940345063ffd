#pragma once
#include <cstdint>

namespace platform {

// Interleaved linear PCM as the sound of a movie comes: little-endian, signed for 16 bits and more,
// unsigned for 8 bits.
struct WaveFormat {
    int32_t channels = 0;
    int32_t samplesPerSecond = 0;
    int32_t bitsPerSample = 0;

    // Bytes of one sample of every channel (the block align of a WAVEFORMATEX).
    int32_t BlockAlign() const { return channels * bitsPerSample / 8; }
    int32_t BytesPerSecond() const { return samplesPerSecond * BlockAlign(); }
    // Positive channels and rate, and 8, 16, 24 or 32 bits.
    bool IsValid() const {
        return channels > 0 && samplesPerSecond > 0 &&
               (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32);
    }
};

}  // namespace platform
