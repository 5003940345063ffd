#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio/wave_format.h"

namespace platform {

class WaveSink;

// One block of sound handed to a wave output. The caller owns it and its bytes; both must stay
// valid until the output hands the block back through its done callback.
struct WaveBlock {
    const uint8_t* data = nullptr;
    uint32_t length = 0;    // bytes, whole sample frames
    uintptr_t user = 0;     // the caller's own value
};

// The waveOut role: a device that plays the blocks written to it in order and hands each one back
// when it has been played (or thrown away by Reset). The device thread plays them through a
// WaveSink (wave_sink.h chooses which).
//
// The done callback runs on the device thread, or on the thread calling Reset; it must only note or
// post what it needs (no call back into this object). Blocks come back in the order they were
// written. Every operation may be called from any thread.
class WaveOut {
public:
    using DoneCallback = void (*)(WaveBlock* block, void* context);

    // Opens the chosen sink with the format and starts the device thread, not paused. Null for an
    // invalid format, a null callback, or when no sink could be opened.
    static std::unique_ptr<WaveOut> Open(const WaveFormat& format, DoneCallback done, void* context);

    // Resets (every queued block comes back), then ends the device thread.
    ~WaveOut();
    WaveOut(const WaveOut&) = delete;
    WaveOut& operator=(const WaveOut&) = delete;

    // Queues a block behind the others. False for a null block or a null data pointer with a
    // non-zero length; the block is then not the output's.
    bool Write(WaveBlock* block);
    // Playing stops between two small pieces of a block (about 20 ms) until Restart. A paused
    // output keeps its blocks.
    bool Pause();
    bool Restart();
    bool IsPaused() const;
    // Stops playing, throws away what the sink holds and hands back every queued block (played or
    // not) before it returns. The paused state is kept.
    void Reset();

    const WaveFormat& Format() const { return format_; }
    // The sink's name: "pulse", "null", "file", or a test sink's.
    const char* SinkName() const;

private:
    WaveOut(const WaveFormat& format, std::unique_ptr<WaveSink> sink, DoneCallback done, void* context);
    void DeviceLoop();

    const WaveFormat format_;
    const std::unique_ptr<WaveSink> sink_;
    const DoneCallback done_;
    void* const context_;
    const size_t pieceBytes_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<WaveBlock*> queue_;
    size_t playedBytes_ = 0;   // of the front block
    uint64_t generation_ = 0;  // counts resets, so the device thread drops a block taken from it
    bool paused_ = false;
    bool inSink_ = false;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace platform
