#include <chrono>
#include <thread>

#include "platform/audio/wave_sink.h"

namespace platform {

namespace {

// Consumes the bytes at the rate a device would, so that blocks come back as they would from a
// sound card. The schedule restarts after a gap (a pause) instead of catching up.
class NullWaveSink final : public WaveSink {
public:
    explicit NullWaveSink(const WaveFormat& format) : bytesPerSecond_(format.BytesPerSecond()) {}

    bool Play(const uint8_t*, size_t size_bytes) override {
        using Clock = std::chrono::steady_clock;
        const auto now = Clock::now();
        if (due_ < now - std::chrono::milliseconds(100)) due_ = now;
        due_ += std::chrono::microseconds(static_cast<int64_t>(size_bytes) * 1000000 / bytesPerSecond_);
        std::this_thread::sleep_until(due_);
        return true;
    }
    void Discard() override { due_ = {}; }
    const char* Name() const override { return "null"; }

private:
    const int64_t bytesPerSecond_;
    std::chrono::steady_clock::time_point due_{};
};

}  // namespace

std::unique_ptr<WaveSink> OpenNullWaveSink(const WaveFormat& format) {
    if (!format.IsValid()) return nullptr;
    return std::make_unique<NullWaveSink>(format);
}

}  // namespace platform
