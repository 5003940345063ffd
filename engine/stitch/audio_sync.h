#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/decode/stream_facts.h"
#include "engine/stitch/audio_decoder.h"

// One recording's sound as the synchronisation sees it.
struct AudioSyncInput_t {
    std::vector<int16_t> m_pSamples;  // interleaved, m_channels per sample frame
    int32_t m_sampleFrames = 0;
    int32_t m_channels = 0;
    // Per video frame: {sum of |channel 0|, sum of |channel 1|} (mono sound: channel 0 twice).
    std::vector<std::array<int64_t, 2>> m_pEnvelope;
    int32_t m_sampleRate = 0;
    int32_t m_frameRateNum = 0;
    int32_t m_frameRateDen = 1;
    std::vector<double> m_pCorrelation;  // two values (channels 0 and 1) per lag
};

// Measures how many video frames one of two recordings started before the other by correlating
// the loudness envelopes (one entry per video frame) of their sound tracks, from the files' start.
// Reads at most 40 s of sound per file, whatever its channel count. Runs on the caller's thread.
class CAudioSync {
public:
    static constexpr int32_t kSecondsRead = 40;

    CAudioSync();
    virtual ~CAudioSync();
    CAudioSync(const CAudioSync&) = delete;
    CAudioSync& operator=(const CAudioSync&) = delete;

    // Opens the sound of both files (UTF-8 paths ending in "mp4"); false when either has none.
    virtual bool SetFile(const std::string& path0, const std::string& path1);
    virtual bool SeekStart();
    // frameRates: each input's video frame rate. outOffset > 0: input 0 started that many frames
    // before input 1 (the same sound comes later in input 0); < 0: the same of input 1.
    virtual bool Start(const Rational64_t frameRates[2], int64_t* outOffset);

protected:
    virtual int32_t makeEnvelope(int input);  // the envelope's length
    virtual void correlate(int32_t count);
    virtual int64_t findPeak(int32_t count);
    virtual void reset();

private:
    AudioSyncInput_t m_input[2];
    std::unique_ptr<CAudioDecoder> m_pDecoder[2];
};
