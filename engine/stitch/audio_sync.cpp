/*
 * Compares the loudness of two sound tracks to find the lag, in video frames, at which they match
 * best. SetFile opens both decoders and notes rate and channels, SeekStart rewinds them, and Start
 * then reads the samples, reduces them to one envelope entry per video frame, correlates the
 * envelopes in both directions and picks the highest peak. The steps share the two m_input
 * records, so Start relies on a successful SetFile and each later step on the one before.
 */
#include "engine/stitch/audio_sync.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "common/base/qiv_exception.h"
#include "engine/stitch/movie_path.h"
#include "platform/base/win_defs.h"

CAudioSync::CAudioSync() {
    m_pDecoder[0] = std::make_unique<CAudioDecoder>();
    m_pDecoder[1] = std::make_unique<CAudioDecoder>();
}

CAudioSync::~CAudioSync() = default;

void CAudioSync::reset() {
    for (AudioSyncInput_t& input : m_input) {
        input.m_pSamples.clear();
        input.m_pEnvelope.clear();
        input.m_sampleFrames = 0;
        input.m_channels = 0;
        input.m_sampleRate = 0;
        input.m_frameRateNum = 0;
        input.m_frameRateDen = 1;
    }
}

bool CAudioSync::SetFile(const std::string& path0, const std::string& path1) {
    reset();
    try {
        const std::string* paths[2] = {&path0, &path1};
        for (int i = 0; i < 2; ++i) {
            if (!IsMoviePath(std::string_view(*paths[i]))) throw SetException(QIV_HERE, i);
            if (!m_pDecoder[i]->SetFile(*paths[i])) throw SetException(QIV_HERE, i);
            m_pDecoder[i]->GetSampleRate(&m_input[i].m_sampleRate);
            m_input[i].m_channels = m_pDecoder[i]->GetChannels();
        }
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}

// Start reads from where the decoders stand and does not rewind, so a repeated measurement needs
// this first.
bool CAudioSync::SeekStart() { return m_pDecoder[0]->Seek() && m_pDecoder[1]->Seek(); }

bool CAudioSync::Start(const Rational64_t frameRates[2], int64_t* outOffset) {
    try {
        for (int i = 0; i < 2; ++i) {
            AudioSyncInput_t& input = m_input[i];
            if (frameRates[i].num < 1 || frameRates[i].den < 1 || frameRates[i].num > INT32_MAX ||
                frameRates[i].den > INT32_MAX)
                throw SetException(QIV_HERE, i);
            input.m_frameRateNum = static_cast<int32_t>(frameRates[i].num);
            input.m_frameRateDen = static_cast<int32_t>(frameRates[i].den);
            if (input.m_sampleRate < 1 || input.m_channels < 1) throw SetException(QIV_HERE, i);
            // The same length of sound whatever the channel count.
            const int64_t budget = static_cast<int64_t>(input.m_sampleRate) * kSecondsRead * input.m_channels;
            // Stereo at 48000 Hz takes 48000 * 40 * 2 = 3840000 values. The check keeps the
            // budget, with its 32 spare values, within 32 bits.
            if (budget > INT32_MAX - 32) throw SetException(QIV_HERE, budget);
            input.m_pSamples.assign(static_cast<size_t>(budget + 32), 0);
            input.m_sampleFrames = m_pDecoder[i]->ReadStream(input.m_pSamples.data(), static_cast<int32_t>(budget));
            if (input.m_sampleFrames == 0) throw SetException(QIV_HERE, i);
            // With fewer than two entries the halved count below would be 0 and leave no lag to
            // test.
            if (makeEnvelope(i) < 2) throw SetException(QIV_HERE, i);
        }
        // Half the shorter envelope, so that l + j in correlate stays inside both: 1000 and 1200
        // entries give 500, and the highest index is 499 + 499 = 998.
        const int32_t count = static_cast<int32_t>(
            std::min(m_input[0].m_pEnvelope.size(), m_input[1].m_pEnvelope.size()) / 2);
        correlate(count);
        const int64_t offset = findPeak(count);
        if (outOffset) *outOffset = offset;
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}

int32_t CAudioSync::makeEnvelope(int index) {
    AudioSyncInput_t& input = m_input[index];
    input.m_pEnvelope.clear();
    const double fps = static_cast<double>(input.m_frameRateNum) / input.m_frameRateDen;
    const double rate = input.m_sampleRate;
    if (!(fps > 0.0) || rate <= 0.0 || input.m_channels < 1) return 0;
    const int64_t entries = static_cast<int64_t>(input.m_sampleFrames * fps / rate);
    const int64_t window = static_cast<int64_t>(rate / fps);
    if (entries < 1 || window < 1) return 0;
    const int channels = input.m_channels;
    // Mono sound fills both envelope channels; sound of more channels gives its first two.
    const int second = channels > 1 ? 1 : 0;
    input.m_pEnvelope.resize(static_cast<size_t>(entries));
    for (int64_t g = 0; g < entries; ++g) {
        // Each start is computed from g and not by adding windows, so the cut fractions do not add
        // up: at 48000 Hz and 30000/1001 frames per second the window is 1601, and entry 3 starts
        // at 4804, not 4803.
        const int64_t begin = static_cast<int64_t>(g * rate / fps);
        const int64_t end = std::min<int64_t>(begin + window, input.m_sampleFrames);
        int64_t sum0 = 0, sum1 = 0;
        for (int64_t s = begin; s < end; ++s) {
            const int16_t* frame = input.m_pSamples.data() + s * channels;
            sum0 += std::abs(static_cast<int32_t>(frame[0]));
            sum1 += std::abs(static_cast<int32_t>(frame[second]));
        }
        input.m_pEnvelope[static_cast<size_t>(g)] = {sum0, sum1};
    }
    return static_cast<int32_t>(entries);
}

// A peak at lag j in direction 0 means that the sound at entry l of input 0 comes at l + j in
// input 1; direction 1 swaps the roles. Together they cover lags of either sign without a negative
// index.
void CAudioSync::correlate(int32_t count) {
    for (int direction = 0; direction < 2; ++direction) {
        const auto& fixed = m_input[direction].m_pEnvelope;
        const auto& shifted = m_input[1 - direction].m_pEnvelope;
        std::vector<double>& values = m_input[direction].m_pCorrelation;
        values.assign(static_cast<size_t>(count) * 2, 0.0);
        for (int32_t j = 0; j < count; ++j) {
            for (int k = 0; k < 2; ++k) {
                double dot = 0, sum_fixed = 0, sum_shifted = 0;
                for (int32_t l = 0; l < count; ++l) {
                    const double a = static_cast<double>(fixed[l][k]);
                    const double b = static_cast<double>(shifted[l + j][k]);
                    dot += a * b;
                    sum_fixed += a;
                    sum_shifted += b;
                }
                // Dividing by the product of the means keeps a loud stretch from winning by its
                // level alone. The floor of 0.1 avoids a division by zero in silence, where the
                // result is 0.
                const double mean_product = (sum_shifted / count) * (sum_fixed / count);
                values[static_cast<size_t>(j) * 2 + k] = dot / std::max(0.1, mean_product);
            }
        }
    }
}

int64_t CAudioSync::findPeak(int32_t count) {
    double best[2] = {0.0, 0.0};
    int64_t lag[2] = {0, 0};
    for (int direction = 0; direction < 2; ++direction) {
        const std::vector<double>& values = m_input[direction].m_pCorrelation;
        for (int32_t j = 0; j < count && static_cast<size_t>(j) * 2 + 1 < values.size(); ++j) {
            const double value = std::max(values[static_cast<size_t>(j) * 2], values[static_cast<size_t>(j) * 2 + 1]);
            // Strictly greater, so the smallest lag wins a tie and silence leaves lag 0.
            if (value > best[direction]) {
                best[direction] = value;
                lag[direction] = j;
            }
        }
    }
    // A better peak in direction 1 at lag 12 gives 12 (input 0 started first); a peak in direction
    // 0 at lag 12 gives -12.
    return best[1] > best[0] ? lag[1] : -lag[0];
}
