/*
 * Plays caller-owned sound blocks in order by cutting the front block into short pieces and
 * feeding them to a sink from one device thread. A single mutex guards the queue, the play
 * position and the flags, but it is released while the sink plays and while callbacks run. One
 * condition variable wakes both sides: the device thread waits on it for work or the end, Reset
 * for the sink to fall idle.
 */
#include "platform/audio/wave_out.h"

#include <algorithm>
#include <vector>

#include "platform/audio/wave_sink.h"

namespace platform {

std::unique_ptr<WaveOut> WaveOut::Open(const WaveFormat& format, DoneCallback done, void* context) {
    if (!format.IsValid() || !done) return nullptr;
    std::unique_ptr<WaveSink> sink = OpenWaveSink(format);
    if (!sink) return nullptr;
    return std::unique_ptr<WaveOut>(new WaveOut(format, std::move(sink), done, context));
}

// At 44100 Hz, 16-bit stereo, a piece is 882 sample frames of 4 bytes, 3528 bytes. The minimum of
// one frame keeps rates below 50 from giving an empty piece.
WaveOut::WaveOut(const WaveFormat& format, std::unique_ptr<WaveSink> sink, DoneCallback done, void* context)
    : format_(format),
      sink_(std::move(sink)),
      done_(done),
      context_(context),
      // About 20 ms of sound, so that Pause and Reset take effect quickly.
      pieceBytes_(static_cast<size_t>(std::max(1, format.samplesPerSecond / 50)) * static_cast<size_t>(format.BlockAlign())) {
    thread_ = std::thread([this] { DeviceLoop(); });
}

WaveOut::~WaveOut() {
    // Must come before quit_ is set: DeviceLoop returns on quit_ without handing back what is
    // still queued.
    Reset();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool WaveOut::Write(WaveBlock* block) {
    if (!block || (!block->data && block->length != 0)) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(block);
    }
    changed_.notify_all();
    return true;
}

bool WaveOut::Pause() {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = true;
    return true;
}

bool WaveOut::Restart() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = false;
    }
    changed_.notify_all();
    return true;
}

bool WaveOut::IsPaused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paused_;
}

void WaveOut::Reset() {
    std::deque<WaveBlock*> taken;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        taken.swap(queue_);
        playedBytes_ = 0;
        ++generation_;
        changed_.notify_all();
        // The piece in the sink finishes first; the device thread then sees the new generation.
        // Discarding under the lock keeps the device thread out of the sink meanwhile.
        changed_.wait(lock, [this] { return !inSink_; });
        sink_->Discard();
    }
    for (WaveBlock* block : taken) done_(block, context_);
}

const char* WaveOut::SinkName() const { return sink_->Name(); }

void WaveOut::DeviceLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return quit_ || (!paused_ && !queue_.empty()); });
        if (quit_) return;
        WaveBlock* block = queue_.front();
        const uint64_t generation = generation_;
        const size_t offset = playedBytes_;
        // A block of 8000 bytes with pieces of 3528 plays as 3528, 3528 and 944. An empty block
        // gives 0, skips the sink and is handed back at once.
        const size_t piece = std::min(pieceBytes_, static_cast<size_t>(block->length) - offset);
        if (piece > 0) {
            inSink_ = true;
            lock.unlock();
            sink_->Play(block->data + offset, piece);
            lock.lock();
            inSink_ = false;
            changed_.notify_all();
            if (generation != generation_) continue;  // Reset took the block and handed it back
        }
        playedBytes_ = offset + piece;
        if (playedBytes_ >= block->length) {
            // Popped before the lock is released for the callback, so a Reset running meanwhile
            // cannot hand the same block back twice.
            queue_.pop_front();
            playedBytes_ = 0;
            lock.unlock();
            done_(block, context_);
            lock.lock();
        }
    }
}

}  // namespace platform
