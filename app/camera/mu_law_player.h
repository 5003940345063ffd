#pragma once
#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "app/camera/wave_buffer.h"
#include "platform/audio/wave_out.h"

// Plays the live view's G.711 mu-law sound (8000 samples per second, mono) through the wave
// output, expanded to 16-bit PCM, with a ring of four 2048-sample buffers and a count of free ones.
// A buffer goes to the device only once full; at most four (about one second) are queued, and a
// writer that is that far ahead waits for the device, at most the wait time-out per buffer.
//
// Used from one thread only (the sound worker's); the device's done callback runs elsewhere and
// touches only the free count.
class CMuLawPlayer {
public:
    static constexpr int kBufferCount = 4;
    static constexpr uint32_t kWaitTimeoutMs = 5000;

    // Opens the default wave output. A device that cannot be opened is logged, not reported: writes
    // then drop their bytes.
    explicit CMuLawPlayer(uint32_t waitTimeoutMs = kWaitTimeoutMs);
    // Resets the output (queued buffers come back unplayed) and closes it; bytes of a partly filled
    // buffer are never played.
    virtual ~CMuLawPlayer();
    CMuLawPlayer(const CMuLawPlayer&) = delete;
    CMuLawPlayer& operator=(const CMuLawPlayer&) = delete;

    // Queues the bytes; returns once they are copied into buffers, or dropped (no free buffer within
    // the wait time-out: the rest of this write).
    void Write(const uint8_t* data, int length);

    // The device's format: what the mu-law bytes become.
    static platform::WaveFormat PcmFormat() { return {1, 8000, 16}; }

    bool HasDevice() const { return m_state.device != nullptr; }
    int CurrentBuffer() const { return m_state.current; }
    int Filled(int buffer) const { return m_state.buffers[static_cast<size_t>(buffer)].Filled(); }
    int SubmittedCount() const { return m_submitted; }

private:
    // Takes one free buffer, waiting up to the time-out; false on time-out.
    bool takeFreeBuffer();
    static void _waveOutCBR(platform::WaveBlock* block, void* instance);

    struct State {
        // Free buffers (a semaphore of count and maximum 4).
        std::mutex lock;
        std::condition_variable released;
        int freeBuffers = kBufferCount;

        int bufferCount = kBufferCount;
        int current = 0;
        bool mustWait = true;
        std::array<CWaveBuffer, kBufferCount> buffers;
        std::unique_ptr<platform::WaveOut> device;
    };

    const uint32_t m_waitTimeoutMs;
    State m_state;
    int m_submitted = 0;
};
