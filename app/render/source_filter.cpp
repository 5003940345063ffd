#include "app/render/source_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr double kOne = 4096.0;
constexpr float kLargestWeight = 8.0f;

// How the taps at -1, 0, +1 steps of a kernel fall on the texels at -1, 0, +1: a tap `step` texels
// away lies between the middle texel and its neighbour.
void TapWeights(float step, float out[3][3]) {
    // out[tap][texel]
    const float taps[3][3] = {{step, 1.0f - step, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f - step, step}};
    std::memcpy(out, taps, sizeof taps);
}

inline uint8_t Clamped(int32_t sum) { return static_cast<uint8_t>(std::clamp(sum >> 12, 0, 255)); }

// Bytes first .. end - 1 of a row, the three rows above, at and below it given.
void PlainBytes(const FilterKernel_t& k, const uint8_t* const rows[3], uint8_t* out, int32_t first, int32_t end,
                int32_t channels, int32_t rowBytes) {
    for (int32_t b = first; b < end; ++b) {
        const int32_t left = b - channels >= 0 ? b - channels : b;
        const int32_t right = b + channels < rowBytes ? b + channels : b;
        int32_t sum = k.bias;
        for (int r = 0; r < 3; ++r)
            sum += k.weights[r][0] * rows[r][left] + k.weights[r][1] * rows[r][b] + k.weights[r][2] * rows[r][right];
        out[b] = Clamped(sum);
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2"), always_inline)) inline __m256i EightBytes(const uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// Bytes from `first` on, eight at a time, while they end by `end` and both neighbours lie inside the
// row; returns the first byte not done.
__attribute__((target("avx2"))) int32_t VectorBytes(const FilterKernel_t& k, const uint8_t* const rows[3],
                                                     uint8_t* out, int32_t first, int32_t end, int32_t channels,
                                                     int32_t rowBytes) {
    __m256i w[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) w[r][c] = _mm256_set1_epi32(k.weights[r][c]);
    const __m256i bias = _mm256_set1_epi32(k.bias);
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(255);
    int32_t b = std::max(first, channels);
    for (; b + 8 <= end && b + 8 + channels <= rowBytes; b += 8) {
        __m256i sum = bias;
        for (int r = 0; r < 3; ++r) {
            sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(w[r][0], EightBytes(rows[r] + b - channels)));
            sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(w[r][1], EightBytes(rows[r] + b)));
            sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(w[r][2], EightBytes(rows[r] + b + channels)));
        }
        const __m256i v = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(sum, 12), zero), top);
        const __m256i words = _mm256_packus_epi32(v, v);       // v0-3 v0-3 | v4-7 v4-7
        const __m256i bytes = _mm256_packus_epi16(words, words);  // v0-3 x4 | v4-7 x4
        const uint32_t low = static_cast<uint32_t>(_mm256_cvtsi256_si32(bytes));
        const uint32_t high = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 4));
        std::memcpy(out + b, &low, 4);
        std::memcpy(out + b + 4, &high, 4);
    }
    return b;
}

// The same sum sixteen bytes at a time with 16-bit products (pairs of taps summed by madd), for
// kernels whose weights fit 16 bits; the same bytes as PlainBytes. Returns the first byte not done.
__attribute__((target("avx2"))) int32_t VectorBytes16(const FilterKernel_t& k, const uint8_t* const rows[3],
                                                       uint8_t* out, int32_t first, int32_t end, int32_t channels,
                                                       int32_t rowBytes) {
    // The nine taps in row order, paired: (0, 1), (2, 3), (4, 5), (6, 7), (8, nothing).
    int16_t taps[10] = {};
    for (int t = 0; t < 9; ++t) taps[t] = static_cast<int16_t>(k.weights[t / 3][t % 3]);
    __m256i pairs[5];
    for (int p = 0; p < 5; ++p)
        pairs[p] = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(taps[2 * p])) |
                                     static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(taps[2 * p + 1])) << 16));
    const __m256i bias = _mm256_set1_epi32(k.bias);
    int32_t b = std::max(first, channels);
    for (; b + 16 <= end && b + 16 + channels <= rowBytes; b += 16) {
        __m256i texels[10];
        for (int t = 0; t < 9; ++t)
            texels[t] = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t / 3] + b + (t % 3 - 1) * channels)));
        texels[9] = _mm256_setzero_si256();
        // Bytes 0-3 and 8-11 of the sixteen in `low`, 4-7 and 12-15 in `high`.
        __m256i low = bias, high = bias;
        for (int p = 0; p < 5; ++p) {
            low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(texels[2 * p], texels[2 * p + 1]), pairs[p]));
            high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(texels[2 * p], texels[2 * p + 1]), pairs[p]));
        }
        const __m256i words = _mm256_packs_epi32(_mm256_srai_epi32(low, 12), _mm256_srai_epi32(high, 12));  // 0-7 | 8-15
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + b), _mm256_castsi256_si128(bytes));
    }
    return b;
}

// Two 16-bit weights in each 32-bit lane, a lowest, for madd.
__attribute__((target("avx2"), always_inline)) inline __m256i WeightPair(int32_t a, int32_t b) {
    return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(a)) |
                             static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16));
}

__attribute__((target("avx2"), always_inline)) inline __m256i SixteenBytes(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The same for a kernel of one weight for its four corners and one for its four edges (the
// sharpening and the blur): each row's texels and the rows above and below summed first, which
// leaves two products a texel where VectorBytes16 takes nine. Weights that fit 16 bits; the same
// bytes as PlainBytes.
__attribute__((target("avx2"))) int32_t VectorBytesSymmetric(const FilterKernel_t& k, const uint8_t* const rows[3],
                                                              uint8_t* out, int32_t first, int32_t end, int32_t channels,
                                                              int32_t rowBytes) {
    const __m256i centreAndEdges = WeightPair(k.weights[1][1], k.weights[0][1]);
    const __m256i corners = WeightPair(k.weights[0][0], 0);
    const __m256i bias = _mm256_set1_epi32(k.bias);
    const __m256i zero = _mm256_setzero_si256();
    const auto load = SixteenBytes;
    int32_t b = std::max(first, channels);
    for (; b + 16 <= end && b + 16 + channels <= rowBytes; b += 16) {
        // The rows above and below summed, at the left neighbour, the texel and the right one.
        const __m256i left = _mm256_add_epi16(load(rows[0] + b - channels), load(rows[2] + b - channels));
        const __m256i middle = _mm256_add_epi16(load(rows[0] + b), load(rows[2] + b));
        const __m256i right = _mm256_add_epi16(load(rows[0] + b + channels), load(rows[2] + b + channels));
        const __m256i centre = load(rows[1] + b);
        // At most 4 x 255 each: they fit the 16-bit halves.
        const __m256i edges =
            _mm256_add_epi16(_mm256_add_epi16(load(rows[1] + b - channels), load(rows[1] + b + channels)), middle);
        const __m256i corner = _mm256_add_epi16(left, right);
        __m256i low = _mm256_add_epi32(bias, _mm256_madd_epi16(_mm256_unpacklo_epi16(centre, edges), centreAndEdges));
        __m256i high = _mm256_add_epi32(bias, _mm256_madd_epi16(_mm256_unpackhi_epi16(centre, edges), centreAndEdges));
        low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(corner, zero), corners));
        high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(corner, zero), corners));
        const __m256i words = _mm256_packs_epi32(_mm256_srai_epi32(low, 12), _mm256_srai_epi32(high, 12));
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + b), _mm256_castsi256_si128(bytes));
    }
    return b;
}
#endif

// Whether the kernel has one weight for its four corners and one for its four edges.
bool Symmetric(const FilterKernel_t& k) {
    const auto& w = k.weights;
    return w[0][0] == w[0][2] && w[0][0] == w[2][0] && w[0][0] == w[2][2] && w[0][1] == w[1][0] &&
           w[0][1] == w[1][2] && w[0][1] == w[2][1];
}

// Whether every weight of the kernel fits the 16-bit products of VectorBytes16.
bool FitsSixteenBits(const FilterKernel_t& k) {
    for (const auto& row : k.weights)
        for (const int32_t weight : row)
            if (weight < -32768 || weight > 32767) return false;
    return true;
}

}  // namespace

bool MakeFilterKernel(const float kernel[9], float stepAcross, float stepDown, int32_t offset, FilterKernel_t* out) {
    if (!(stepAcross >= 0.0f && stepAcross <= 1.0f && stepDown >= 0.0f && stepDown <= 1.0f)) return false;
    float across[3][3], down[3][3];
    TapWeights(stepAcross, across);
    TapWeights(stepDown, down);
    double sum = 0.0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double weight = 0.0;
            for (int tr = 0; tr < 3; ++tr)
                for (int tc = 0; tc < 3; ++tc) weight += kernel[tr * 3 + tc] * down[tr][r] * across[tc][c];
            if (!(std::fabs(weight) <= kLargestWeight)) return false;
            out->weights[r][c] = static_cast<int32_t>(std::lround(weight * kOne));
            sum += weight;
        }
    out->bias = static_cast<int32_t>(std::lround(offset * (1.0 - sum) * kOne)) + 2048;
    return true;
}

void FilterTexels(const FilterKernel_t& kernel, const uint8_t* src, uint8_t* dst, size_t pitch, int32_t width,
                  int32_t height, int32_t channels, const TexelBlocks_t& texels, int32_t firstRow, int32_t endRow,
                  bool vector) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    vector = vector && avx2;
#else
    vector = false;
#endif
    if (texels.width != width || texels.height != height) return;
    const int32_t rowBytes = width * channels;
    const bool sixteen = FitsSixteenBits(kernel);
    const bool symmetric = sixteen && Symmetric(kernel);
    for (int32_t row = firstRow; row < endRow; ++row) {
        const uint8_t* const around[3] = {src + pitch * static_cast<size_t>(std::max(row - 1, 0)),
                                          src + pitch * static_cast<size_t>(row),
                                          src + pitch * static_cast<size_t>(std::min(row + 1, height - 1))};
        uint8_t* out = dst + pitch * static_cast<size_t>(row);
        texels.ForSpans(row, [&](int32_t first, int32_t end) {
            // The first texel's left neighbour and the last one's right are the edge's own texel.
            const int32_t firstByte = first * channels, endByte = end * channels;
            int32_t done = firstByte;
#if defined(__x86_64__)
            if (vector) {
                done = std::min(std::max(firstByte, channels), endByte);
                PlainBytes(kernel, around, out, firstByte, done, channels, rowBytes);
                done = symmetric ? VectorBytesSymmetric(kernel, around, out, done, endByte, channels, rowBytes)
                       : sixteen ? VectorBytes16(kernel, around, out, done, endByte, channels, rowBytes)
                                 : VectorBytes(kernel, around, out, done, endByte, channels, rowBytes);
            }
#endif
            PlainBytes(kernel, around, out, done, endByte, channels, rowBytes);
        });
    }
}
