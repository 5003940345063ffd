#pragma once
#include <array>
#include <cstdint>

#include "platform/audio/wave_out.h"

// One block of the mu-law player's ring: 2048 mu-law samples (256 ms at 8000 per second) held as
// the 16-bit linear PCM the wave output plays. Filled a piece at a time, submitted when full.
class CWaveBuffer {
public:
    static constexpr int kSamples = 2048;

    CWaveBuffer() = default;
    // The block must have come back from the device (or never gone to it) before destruction.
    virtual ~CWaveBuffer() = default;
    CWaveBuffer(const CWaveBuffer&) = delete;
    CWaveBuffer& operator=(const CWaveBuffer&) = delete;

    // Ties the block to the device it will be written to (null: none, submitting does nothing).
    void Prepare(platform::WaveOut* device, uintptr_t user);

    // Decodes up to the free room of mu-law bytes into the block; returns how many were taken.
    int Fill(const uint8_t* data, int length);
    bool IsFull() const { return m_filled == kSamples; }
    int Filled() const { return m_filled; }

    // Hands the full block to the device and starts the next fill at 0. False without a device or
    // when the device refused it.
    bool Submit();

    platform::WaveBlock* Header() { return &m_header; }

private:
    platform::WaveBlock m_header;
    platform::WaveOut* m_device = nullptr;
    int m_filled = 0;  // samples
    std::array<int16_t, kSamples> m_pcm{};
};
