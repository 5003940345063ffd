#include <cstdio>
#include <memory>

#include "platform/audio/wave_sink.h"

namespace platform {

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Writes the raw bytes as they come, unpaced, so that tests see exactly what reached the device.
class FileWaveSink final : public WaveSink {
public:
    explicit FileWaveSink(FILE* file) : file_(file) {}

    bool Play(const uint8_t* data, size_t size_bytes) override {
        const bool written = std::fwrite(data, 1, size_bytes, file_.get()) == size_bytes;
        std::fflush(file_.get());
        return written;
    }
    const char* Name() const override { return "file"; }

private:
    std::unique_ptr<FILE, FileCloser> file_;
};

}  // namespace

std::unique_ptr<WaveSink> OpenFileWaveSink(const WaveFormat& format, const std::string& path) {
    if (!format.IsValid() || path.empty()) return nullptr;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return nullptr;
    return std::make_unique<FileWaveSink>(file);
}

}  // namespace platform
