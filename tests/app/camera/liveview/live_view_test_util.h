#pragma once
// Helpers of the live-view tests: a wave sink that records what the device played (and can hold the
// device back), and mu-law sound made by the ffmpeg tool with its own expansion as the reference.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/wave_sink.h"

namespace liveview_test {

// What every sink made while installed has played, in order; Play waits while the gate is closed.
class RecordingSinks {
public:
    RecordingSinks() {
        platform::SetWaveSinkFactoryForTesting([this](const platform::WaveFormat& format) -> std::unique_ptr<platform::WaveSink> {
            if (failOpen) return nullptr;
            {
                std::lock_guard<std::mutex> guard(state_->lock);
                state_->format = format;
            }
            return std::make_unique<Sink>(state_);
        });
    }
    ~RecordingSinks() {
        OpenGate();
        platform::SetWaveSinkFactoryForTesting(nullptr);
    }

    void CloseGate() {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->gateOpen = false;
    }
    void OpenGate() {
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            state_->gateOpen = true;
        }
        state_->changed.notify_all();
    }
    // Waits until at least `bytes` were played; false on time-out.
    bool WaitPlayed(size_t bytes, int timeout_ms = 10000) {
        std::unique_lock<std::mutex> guard(state_->lock);
        return state_->changed.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                                        [&] { return state_->played.size() >= bytes; });
    }
    std::vector<uint8_t> Played() {
        std::lock_guard<std::mutex> guard(state_->lock);
        return state_->played;
    }
    platform::WaveFormat Format() {
        std::lock_guard<std::mutex> guard(state_->lock);
        return state_->format;
    }

    bool failOpen = false;

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        bool gateOpen = true;
        std::vector<uint8_t> played;
        platform::WaveFormat format;
    };
    class Sink : public platform::WaveSink {
    public:
        explicit Sink(std::shared_ptr<State> state) : state_(std::move(state)) {}
        bool Play(const uint8_t* data, size_t size) override {
            {
                std::unique_lock<std::mutex> guard(state_->lock);
                state_->changed.wait(guard, [&] { return state_->gateOpen; });
                state_->played.insert(state_->played.end(), data, data + size);
            }
            state_->changed.notify_all();
            return true;
        }
        const char* Name() const override { return "recording"; }

    private:
        std::shared_ptr<State> state_;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

inline std::string MediaDir() {
    const std::string dir = std::string(ORVIKA_TEST_BINARY_DIR) + "/test_media/liveview";
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string UniqueName(const std::string& stem) {
    return MediaDir() + "/" + stem + "_" + std::to_string(getpid());
}

// The ffmpeg tool's 16-bit expansion of these mu-law bytes (8000 per second, mono).
inline std::vector<uint8_t> FfmpegExpand(const std::vector<uint8_t>& mulaw) {
    const std::string in = UniqueName("expand_in") + ".ul";
    const std::string out = UniqueName("expand_out") + ".raw";
    {
        std::ofstream file(in, std::ios::binary);
        file.write(reinterpret_cast<const char*>(mulaw.data()), static_cast<std::streamsize>(mulaw.size()));
    }
    const std::string command = "ffmpeg -nostdin -v error -y -f mulaw -ar 8000 -ac 1 -i '" + in +
                                "' -f s16le -acodec pcm_s16le '" + out + "'";
    std::vector<uint8_t> pcm;
    if (std::system(command.c_str()) == 0) pcm = ReadAll(out);
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return pcm;
}

// A tone as the camera sends it: mu-law bytes at 8000 per second, made by ffmpeg's sine source.
inline std::vector<uint8_t> MuLawTone(double seconds) {
    const std::string out = UniqueName("tone") + ".ul";
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:r=8000:d=" + std::to_string(seconds) +
                                " -ac 1 -ar 8000 -f mulaw '" + out + "'";
    std::vector<uint8_t> tone;
    if (std::system(command.c_str()) == 0) tone = ReadAll(out);
    std::filesystem::remove(out);
    return tone;
}

}  // namespace liveview_test
