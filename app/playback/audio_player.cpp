/*
 * Plays pushed PCM from a ring, handing the wave output blocks that point into the ring itself.
 * PushBuffer copies bytes in at m_pWrite and submits the stretch that starts at m_pPending. The
 * device's callback posts each returned block to the buffer thread, which adds its length to
 * m_nFree and sets m_hDone for a waiting PushBuffer or Flush. Open starts that thread before the
 * device, and Close resets the device before ending the thread, which leaves only when no block is
 * out.
 */
#include "app/playback/audio_player.h"

#include <algorithm>
#include <cstring>

#include "common/base/debug_log.h"
#include "platform/base/win_defs.h"

namespace {

std::atomic<uint32_t> g_waitSliceMs{5000};

// Keeps the low 32 bits of the address, enough to tell objects apart in the log's eight hex
// digits.
uint32_t HandleValue(const void* object) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object)); }

}  // namespace

CAudioPlayer::CAudioPlayer() : m_pRing(new uint8_t[kRingBytes]) {
    m_pPending = m_pWrite = m_pRing.get();
}

CAudioPlayer::~CAudioPlayer() { Close(); }

uint32_t CAudioPlayer::Wait(platform::Waitable& object, const char* function, int line) {
    for (;;) {
        // The slice is loaded anew each round, so a changed test value applies from the next slice
        // on.
        const uint32_t result = object.WaitFor(g_waitSliceMs.load());
        if (result != WAIT_TIMEOUT) return result;
        LogPrint(1, nullptr, 0, "[%s:%d]Waiting:0x%08X\n", function, line, HandleValue(&object));
    }
}

void CAudioPlayer::SetWaitSliceForTesting(uint32_t slice_ms) { g_waitSliceMs = slice_ms == 0 ? 5000 : slice_ms; }

bool CAudioPlayer::Open(int32_t channels, int32_t samplesPerSecond, int32_t bitsPerSample) {
    Close();
    if (channels <= 0 || samplesPerSecond <= 0 || bitsPerSample == 0) return false;

    // The event is manual-reset and stays set from an earlier run; left set, it would end the next
    // shutdown's logged wait at once.
    m_hClosed.ResetEvent();
    platform::Event running(platform::Event::Reset::Manual, false);
    m_bufferThread = std::thread([this, &running] {
        platform::EnsureMessageQueue();
        m_dwThreadId = platform::CurrentThreadId();
        running.Set();
        threadProc();
    });
    // The thread id must be stored before the device opens, since the callback and endBufferThread
    // both post to it.
    running.WaitFor(INFINITE);

    const platform::WaveFormat format{channels, samplesPerSecond, bitsPerSample};
    m_pDevice = platform::WaveOut::Open(format, &CAudioPlayer::_womDoneCBR, &m_dwThreadId);
    if (!m_pDevice) {
        LogPrint(1, "CAudioPlayer::Open", __LINE__, "waveOutOpen failed(%d,%d,%d)\n", channels, samplesPerSecond,
                 bitsPerSample);
        // Close returns early without a device, so the thread has to be ended here. Otherwise the
        // next Open would assign to a joinable std::thread, which terminates the program.
        endBufferThread();
        return false;
    }
    m_nChannels = channels;
    m_bPaused = false;
    return true;
}

void CAudioPlayer::endBufferThread() {
    if (!m_bufferThread.joinable()) return;
    platform::PostThreadMessage(m_dwThreadId, WM_QUIT, 0, 0);
    // Waiting on the event first gives log lines while blocks are still out; a bare join would
    // hang silently.
    Wait(m_hClosed, "CAudioPlayer::Close", 174);
    m_bufferThread.join();
}

void CAudioPlayer::Close() {
    if (!m_pDevice) return;
    m_pDevice->Reset();
    endBufferThread();
    ResetDevice();
}

void CAudioPlayer::ResetDevice() {
    if (m_pDevice) {
        m_pDevice->Reset();
        m_pDevice.reset();
    }
    // The device is destroyed before the blocks are cleared, because it was given raw pointers to
    // them.
    std::lock_guard<std::mutex> lock(m_lock);
    m_pPending = m_pWrite = m_pRing.get();
    m_blocks.clear();
    m_nSubmitted = 0;
    m_nFree = m_nSize;
    m_nChannels = 0;
    m_bPaused = false;
}

void CAudioPlayer::Flush() {
    if (!m_pDevice) return;
    m_pDevice->Reset();
    std::unique_lock<std::mutex> lock(m_lock);
    // One wake only says that some block came back, so the count is checked again each time.
    while (m_nSubmitted > 0) {
        // Reset under the lock: the buffer thread sets the event only after it took the lock.
        m_hDone.ResetEvent();
        lock.unlock();
        Wait(m_hDone, "CAudioPlayer::Flush", 190);
        lock.lock();
    }
    m_pPending = m_pWrite = m_pRing.get();
    m_nFree = m_nSize;
}

bool CAudioPlayer::Pause() {
    if (!m_pDevice || !m_pDevice->Pause()) return false;
    m_bPaused = true;
    return true;
}

bool CAudioPlayer::Restart() {
    if (!m_pDevice || !m_pDevice->Restart()) return false;
    m_bPaused = false;
    return true;
}

CAudioPlayer::Counters CAudioPlayer::GetCounters() {
    std::lock_guard<std::mutex> lock(m_lock);
    return {m_nFree, static_cast<int32_t>(m_pWrite - m_pPending), m_nSubmitted};
}

std::unique_ptr<platform::WaveBlock> CAudioPlayer::PrepareBlock(uint8_t* start, uint64_t length) {
    if (length > UINT32_MAX) return nullptr;
    auto block = std::make_unique<platform::WaveBlock>();
    block->data = start;
    block->length = static_cast<uint32_t>(length);
    block->user = reinterpret_cast<uintptr_t>(block.get());
    return block;
}

// Leaves m_pPending alone; the callers move it. The caller's lock keeps the buffer thread from
// collecting the block before m_nSubmitted counts it, and makes pop_back remove exactly the block
// added here.
bool CAudioPlayer::submitPending() {
    std::unique_ptr<platform::WaveBlock> block = PrepareBlock(m_pPending, static_cast<uint64_t>(m_pWrite - m_pPending));
    if (!block) return false;
    platform::WaveBlock* raw = block.get();
    m_blocks.push_back(std::move(block));
    if (!m_pDevice->Write(raw)) {
        LogPrint(1, "CAudioPlayer::PushBuffer", __LINE__, "waveOutWrite failed\n");
        m_blocks.pop_back();
        return false;
    }
    ++m_nSubmitted;
    return true;
}

bool CAudioPlayer::PushBuffer(const uint8_t* bytes, uint32_t count) {
    if (!m_pDevice || count == 0 || !bytes) return false;
    if (count > static_cast<uint32_t>(m_nSize)) {
        LogPrint(1, "CAudioPlayer::PushBuffer", __LINE__, "Too large(%u)\n", count);
        return false;
    }
    const int32_t n = static_cast<int32_t>(count);
    bool submitted = false;
    std::unique_lock<std::mutex> lock(m_lock);
    // Nothing has been copied yet, so a push dropped in this loop leaves the ring as it was.
    while (m_nFree < n) {
        // Only submitted blocks give room back, and a paused device returns none.
        if (m_bPaused || m_nSubmitted == 0) {
            LogPrint(1, "CAudioPlayer::PushBuffer", __LINE__, "Drop(%d/%d)\n", n, m_nFree);
            return false;
        }
        LogPrint(1, "CAudioPlayer::PushBuffer", __LINE__, "Wait WomDone(%d/%d)\n", n, m_nFree);
        m_hDone.ResetEvent();
        lock.unlock();
        Wait(m_hDone, "CAudioPlayer::PushBuffer", 216);
        lock.lock();
    }

    uint8_t* const base = m_pRing.get();
    uint8_t* const end = base + m_nSize;
    const uint8_t* from = bytes;
    int32_t left = n;
    const int32_t room = static_cast<int32_t>(end - m_pWrite);
    // With m_pPending at offset 900000, m_pWrite at 950000 and 20000 bytes to push, room is 10000.
    // The tail goes out as a 60000-byte block and the other 10000 bytes start again at the base.
    if (left > room) {
        std::memcpy(m_pWrite, from, static_cast<size_t>(room));
        m_pWrite = end;
        m_nFree -= room;
        from += room;
        left -= room;
        if (submitPending()) {
            submitted = true;
        } else {
            // The tail cannot be played; give its bytes back rather than write past the ring's end.
            m_nFree += static_cast<int32_t>(end - m_pPending);
        }
        m_pPending = m_pWrite = base;
    }
    std::memcpy(m_pWrite, from, static_cast<size_t>(left));
    m_pWrite += left;
    m_nFree -= left;

    // Blocks are not cut at 96000: three pushes of 40000 into an empty ring submit one block of
    // 120000. If the device refuses, m_pPending stays put and a later push tries again with the
    // longer stretch.
    if (m_pWrite - m_pPending >= kBlockBytes && submitPending()) {
        m_pPending = m_pWrite;
        submitted = true;
    }
    return submitted;
}

// instance is the address of m_dwThreadId given to WaveOut::Open. Posting leaves the counters to
// the buffer thread, so the callback never takes m_lock.
void CAudioPlayer::_womDoneCBR(platform::WaveBlock* block, void* instance) {
    const auto* threadId = static_cast<const std::atomic<platform::ThreadId>*>(instance);
    platform::PostThreadMessage(threadId->load(), WM_AUDIO_WOM_DONE, reinterpret_cast<uintptr_t>(block), 0);
}

uint32_t CAudioPlayer::threadProc() {
    bool quitting = false;
    for (;;) {
        platform::ThreadMessage msg;
        platform::GetMessage(msg);
        if (msg.message == WM_AUDIO_WOM_DONE) {
            auto* block = reinterpret_cast<platform::WaveBlock*>(msg.wParam);
            {
                std::lock_guard<std::mutex> lock(m_lock);
                auto it = std::find_if(m_blocks.begin(), m_blocks.end(),
                                       [block](const auto& entry) { return entry.get() == block; });
                // The block is looked up by address before its length is read, so a pointer that
                // is not in the list is never dereferenced.
                if (it != m_blocks.end()) {
                    m_nFree += static_cast<int32_t>(block->length);
                    --m_nSubmitted;
                    m_blocks.erase(it);
                }
            }
            // Set after the counters change, so a woken waiter sees the room that was given back.
            m_hDone.Set();
        } else if (msg.message == WM_QUIT) {
            quitting = true;
        }
        bool idle = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            idle = m_nSubmitted == 0;
        }
        // WM_QUIT may be taken while blocks are still out; the loop then goes on until the last
        // one is collected, so their bytes are all accounted for before m_hClosed is set.
        if (quitting && idle) {
            m_hClosed.Set();
            return 0;
        }
    }
}
