/*
 * Decides which sink a wave output plays through. A factory, when set, overrides everything;
 * otherwise the choice text is resolved and matched against the known backends. The choice and the
 * factory are process-wide, share one mutex and are read at each opening, so a change affects only
 * sinks opened later.
 */
#include "platform/audio/wave_sink.h"

#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

std::mutex g_choiceMutex;
std::string g_choice;
WaveSinkFactory g_factory;

constexpr const char kFilePrefix[] = "file:";

std::string CurrentChoice() {
    {
        std::lock_guard<std::mutex> lock(g_choiceMutex);
        if (!g_choice.empty()) return g_choice;
    }
    const char* env = std::getenv("ORVIKA_AUDIO_SINK");
    return env && *env ? std::string(env) : std::string("auto");
}

}  // namespace

std::unique_ptr<WaveSink> OpenWaveSink(const WaveFormat& format) {
    if (!format.IsValid()) return nullptr;
    WaveSinkFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_choiceMutex);
        // Copied so that the factory runs without the mutex and may itself call the setters below.
        factory = g_factory;
    }
    if (factory) return factory(format);

    const std::string choice = CurrentChoice();
    // The array size includes the terminating null, hence the minus 1: "file:a.pcm" leaves
    // "a.pcm".
    if (choice.rfind(kFilePrefix, 0) == 0) return OpenFileWaveSink(format, choice.substr(sizeof(kFilePrefix) - 1));
    if (choice == "null") return OpenNullWaveSink(format);
    if (choice == "pulse") return OpenPulseWaveSink(format);
    // "auto" and anything unknown: the backends in order, the null sink last.
    using Opener = std::unique_ptr<WaveSink> (*)(const WaveFormat&);
    static constexpr Opener kAutoOrder[] = {&OpenPulseWaveSink, &OpenNullWaveSink};
    for (Opener open : kAutoOrder) {
        if (auto sink = open(format)) return sink;
    }
    return nullptr;
}

void SetWaveSinkChoice(const std::string& choice) {
    std::lock_guard<std::mutex> lock(g_choiceMutex);
    g_choice = choice;
}

void SetWaveSinkFactoryForTesting(WaveSinkFactory factory) {
    std::lock_guard<std::mutex> lock(g_choiceMutex);
    g_factory = std::move(factory);
}

}  // namespace platform
