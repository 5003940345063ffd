/*
 * Plays PCM sound through the PulseAudio simple API behind the WaveSink interface.
 * OpenPulseWaveSink turns a WaveFormat into a sample spec, connects a playback stream and wraps it
 * in a sink, which owns the stream and frees it on destruction. A refused format or a failed
 * connection gives a null pointer, so a sink that exists has a connected stream behind it.
 */
#include <pulse/error.h>
#include <pulse/simple.h>

#include "platform/audio/wave_sink.h"

namespace platform {

namespace {

struct SimpleCloser {
    void operator()(pa_simple* stream) const { pa_simple_free(stream); }
};

class PulseWaveSink final : public WaveSink {
public:
    explicit PulseWaveSink(pa_simple* stream) : stream_(stream) {}

    bool Play(const uint8_t* data, size_t size_bytes) override {
        int error = 0;
        return pa_simple_write(stream_.get(), data, size_bytes, &error) >= 0;
    }
    void Discard() override {
        int error = 0;
        pa_simple_flush(stream_.get(), &error);
    }
    const char* Name() const override { return "pulse"; }

private:
    std::unique_ptr<pa_simple, SimpleCloser> stream_;
};

pa_sample_format_t SampleFormat(int32_t bits) {
    switch (bits) {
    case 8: return PA_SAMPLE_U8;
    case 16: return PA_SAMPLE_S16LE;
    case 24: return PA_SAMPLE_S24LE;
    case 32: return PA_SAMPLE_S32LE;
    // A width such as 12 ends up here; pa_sample_spec_valid then refuses the spec, so no
    // connection is tried.
    default: return PA_SAMPLE_INVALID;
    }
}

}  // namespace

std::unique_ptr<WaveSink> OpenPulseWaveSink(const WaveFormat& format) {
    // The channel bound must come before the narrowing to uint8_t below: 258 channels would become
    // 2 there and pass as stereo.
    if (!format.IsValid() || format.channels > static_cast<int32_t>(PA_CHANNELS_MAX)) return nullptr;
    pa_sample_spec spec{};
    spec.format = SampleFormat(format.bitsPerSample);
    spec.rate = static_cast<uint32_t>(format.samplesPerSecond);
    spec.channels = static_cast<uint8_t>(format.channels);
    if (!pa_sample_spec_valid(&spec)) return nullptr;
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "OrvikaPCTool", PA_STREAM_PLAYBACK, nullptr, "Playback", &spec,
                                      nullptr, nullptr, &error);
    if (!stream) return nullptr;
    return std::make_unique<PulseWaveSink>(stream);
}

}  // namespace platform
