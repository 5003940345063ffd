#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "app/render/audio_sink.h"
#include "platform/audio/wave_out.h"
#include "platform/base/event.h"
#include "platform/base/thread_message_queue.h"

// Thread message of the buffer thread: a block came back from the device (wParam: the block).
inline constexpr uint32_t WM_AUDIO_WOM_DONE = 0x8010;

// The PCM sound of a playing movie: bytes pushed with each decoded frame are copied into a fixed
// ring of 960000 bytes, and the wave output gets one block whenever 96000 bytes are pending (a
// shorter one only where the ring wraps). A buffer thread of its own takes the blocks back.
//
// Invariant: free bytes + pending bytes + bytes of submitted blocks = ring size.
//
// Threads: Open, Close, Flush, Pause, Restart and PushBuffer run on one thread (the playback's
// control thread). The device's callback only posts to the buffer thread.
class CAudioPlayer {
public:
    static constexpr int32_t kRingBytes = 960000;
    static constexpr int32_t kBlockBytes = 96000;

    CAudioPlayer();
    // Closes the output when it is open.
    virtual ~CAudioPlayer();
    CAudioPlayer(const CAudioPlayer&) = delete;
    CAudioPlayer& operator=(const CAudioPlayer&) = delete;

    // Closes first. False (and closed) for channels <= 0, samplesPerSecond <= 0, bitsPerSample 0,
    // or when no wave output opens; the buffer thread then does not stay.
    virtual bool Open(int32_t channels, int32_t samplesPerSecond, int32_t bitsPerSample);
    // Resets the output, lets the buffer thread collect every block and end, then closes.
    virtual void Close();
    // Resets the output, waits until every submitted block came back and drops the pending bytes:
    // afterwards the whole ring is free. The paused state is kept.
    virtual void Flush();
    // False when the output is not open.
    virtual bool Pause();
    virtual bool Restart();
    // Copies count bytes into the ring, waiting for returned blocks while there is no room, and
    // submits a block once 96000 bytes are pending. True when a block went to the device. Never
    // waits for a device that cannot give room back (paused, or nothing submitted): the bytes are
    // then dropped and logged. Nothing for a closed output, count 0, or count above the ring.
    virtual bool PushBuffer(const uint8_t* bytes, uint32_t count);

    bool IsOpen() const { return m_pDevice != nullptr; }
    int32_t GetChannels() const { return m_nChannels; }
    // Snapshot of the ring counters (taken under the lock).
    struct Counters { int32_t freeBytes; int32_t pendingBytes; int32_t submittedBlocks; };
    Counters GetCounters();
    // The sink for the renderer's frame path.
    IAudioSink* Sink() { return &m_sink; }

    // Waits for the object in 5000 ms slices, logging "[%s:%d]Waiting:0x%08X\n" after each slice
    // that ends without it; never gives up.
    static uint32_t Wait(platform::Waitable& object, const char* function, int line);
    // Test hook: the slice of Wait (0 restores 5000 ms).
    static void SetWaitSliceForTesting(uint32_t slice_ms);

protected:
    virtual uint32_t threadProc();
    // Forgets the device (reset and closed) and empties the ring.
    virtual void ResetDevice();
    // A new block over [start, start + length); null when the length does not fit 32 bits.
    virtual std::unique_ptr<platform::WaveBlock> PrepareBlock(uint8_t* start, uint64_t length);

private:
    class FramePathSink final : public IAudioSink {
    public:
        explicit FramePathSink(CAudioPlayer* owner) : owner_(owner) {}
        void PushBuffer(const uint8_t* data, uint32_t bytes) override { owner_->PushBuffer(data, bytes); }
        int32_t GetChannels() const override { return owner_->GetChannels(); }

    private:
        CAudioPlayer* owner_;
    };

    static void _womDoneCBR(platform::WaveBlock* block, void* instance);
    // Submits [m_pPending, m_pWrite) as one block; caller holds m_lock. True when the device took it.
    bool submitPending();
    void endBufferThread();

    std::mutex m_lock;  // ring counters and block list
    platform::Event m_hDone{platform::Event::Reset::Auto, false};
    std::thread m_bufferThread;
    std::atomic<platform::ThreadId> m_dwThreadId{0};
    platform::Event m_hClosed{platform::Event::Reset::Manual, false};
    std::unique_ptr<uint8_t[]> m_pRing;
    uint8_t* m_pPending = nullptr;
    uint8_t* m_pWrite = nullptr;
    std::list<std::unique_ptr<platform::WaveBlock>> m_blocks;  // submitted, oldest first
    int32_t m_nSize = kRingBytes;
    int32_t m_nFree = kRingBytes;
    int32_t m_nSubmitted = 0;
    int32_t m_nChannels = 0;
    bool m_bPaused = false;
    std::unique_ptr<platform::WaveOut> m_pDevice;
    FramePathSink m_sink{this};
};
