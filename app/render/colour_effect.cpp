/*
 * Folds the colour settings into one 3 x 3 matrix with an offset, converts that to integers with
 * 16 fractional bits, and applies it in place to 32-bit pixels. ColourEffectOf builds the float
 * form for channels from 0 to 1, ToFixed scales it for bytes, and ApplyColourEffect runs it. The
 * fixed form may be used only if ToFixed returned true, since the pixel loops rely on its limits
 * against overflow. The vector loop and the plain loop do the same integer arithmetic, so a
 * pixel's result does not depend on which one handled it.
 */
#include "app/render/colour_effect.h"

#include <algorithm>
#include <bit>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Pixels are read and written as one word: blue in the lowest byte.
static_assert(std::endian::native == std::endian::little);

namespace {

// The weights add up to 1, so a grey pixel keeps its value when mixed with its luma.
constexpr float kLuma[3] = {0.299f, 0.587f, 0.114f};
// At this limit a sum is at most 3 * 16 * 255 * 65536 plus 16 * 255 * 65536 and the rounding half,
// about 1.07 billion, below the 2.147 billion of a signed 32-bit integer.
constexpr float kLargest = 16.0f;  // a coefficient or offset the fixed point holds

using Matrix = float[3][3];

// The output must be a different matrix from both inputs, as it is written while they are still
// being read.
void Multiply(const Matrix a, const Matrix b, Matrix out) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

inline uint32_t Channel(int32_t value) { return static_cast<uint32_t>(std::clamp(value >> 16, 0, 255)); }

}  // namespace

// The comparison is exact: a matrix that is merely close to the identity does not count.
bool ColourEffect_t::IsIdentity() const {
    for (int i = 0; i < 3; ++i) {
        if (offset[i] != 0.0f) return false;
        for (int j = 0; j < 3; ++j)
            if (matrix[i][j] != (i == j ? 1.0f : 0.0f)) return false;
    }
    return true;
}

ColourEffect_t ColourEffectOf(float contrast, float brightness, float saturation, int32_t colorPreset,
                              const float colorCoeff[3]) {
    ColourEffect_t effect;
    // Contrast and brightness: a gain k B on every channel and the offset B (0.5 - 0.5 k).
    Matrix adjust = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float shift = 0.0f;
    if (!(contrast == 1.0f && brightness == 1.0f && saturation == 1.0f)) {
        const float gain = contrast * brightness;
        // This keeps mid grey in place under contrast: with contrast 1.2 and brightness 1 the
        // shift is -0.1, and 0.5 * 1.2 - 0.1 is 0.5 again.
        shift = brightness * (0.5f - 0.5f * contrast);
        // mix(luma, c, s) = s c + (1 - s) luma: the luma row on every channel.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                adjust[i][j] = gain * ((i == j ? saturation : 0.0f) + (1.0f - saturation) * kLuma[j]);
    }
    // The luma of the shifted grey is the shift itself, so the offset passes the mix unchanged.
    float adjustOffset[3] = {shift, shift, shift};
    Matrix preset = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    switch (colorPreset) {
    case 1:
        preset[0][0] = 1.25f;
        preset[2][2] = 0.85f;
        break;
    case 2: {
        // The first two rows add up to more than 1, so bright pixels exceed the range and are cut
        // off in Channel.
        const Matrix sepia = {{0.393f, 0.769f, 0.189f}, {0.349f, 0.686f, 0.168f}, {0.272f, 0.534f, 0.131f}};
        std::copy(&sepia[0][0], &sepia[0][0] + 9, &preset[0][0]);
        break;
    }
    case 3:
        // Three equal rows give every channel the same luma, which makes the picture grey.
        for (auto& row : preset) std::copy(kLuma, kLuma + 3, row);
        break;
    case 4:
        for (int i = 0; i < 3; ++i) preset[i][i] = colorCoeff[i];
        break;
    default: break;
    }
    // The preset acts on the adjusted colour, so the offset has to pass through it as well.
    // Nothing is clamped between the two steps, only the final sum.
    Multiply(preset, adjust, effect.matrix);
    for (int i = 0; i < 3; ++i)
        effect.offset[i] =
            preset[i][0] * adjustOffset[0] + preset[i][1] * adjustOffset[1] + preset[i][2] * adjustOffset[2];
    return effect;
}

bool ToFixed(const ColourEffect_t& effect, ColourEffectFixed_t* fixed) {
    // |sum of three coefficients x 255| and the offset stay inside 31 bits.
    for (int i = 0; i < 3; ++i) {
        // Written as a negated comparison so that NaN is refused too. On false the output may be
        // partly filled.
        if (!(std::fabs(effect.offset[i]) <= kLargest)) return false;
        // The added 1 << 15 is one half in this format, so the later shift by 16 rounds to the
        // nearest value instead of down.
        fixed->offset[i] = static_cast<int32_t>(std::lround(effect.offset[i] * 255.0 * 65536.0)) + (1 << 15);
        for (int j = 0; j < 3; ++j) {
            if (!(std::fabs(effect.matrix[i][j]) <= kLargest)) return false;
            fixed->matrix[i][j] = static_cast<int32_t>(std::lround(effect.matrix[i][j] * 65536.0));
        }
    }
    return true;
}

namespace {

// Here count is the end index, not a number of pixels from first: the loop continues where the
// vector loop stopped.
void PlainColourEffect(const ColourEffectFixed_t& k, uint32_t* pixels, int32_t first, int32_t count) {
    for (int32_t x = first; x < count; ++x) {
        const uint32_t p = pixels[x];
        const int32_t c[3] = {static_cast<int32_t>(p >> 16 & 0xFF), static_cast<int32_t>(p >> 8 & 0xFF),
                              static_cast<int32_t>(p & 0xFF)};
        uint32_t out[3];
        for (int i = 0; i < 3; ++i)
            out[i] = Channel(k.matrix[i][0] * c[0] + k.matrix[i][1] * c[1] + k.matrix[i][2] * c[2] + k.offset[i]);
        // The top byte is carried over unchanged.
        pixels[x] = (p & 0xFF000000u) | out[0] << 16 | out[1] << 8 | out[2];
    }
}

#if defined(__x86_64__)
// Eight pixels at a time; returns the pixels done.
__attribute__((target("avx2"))) int32_t VectorColourEffect(const ColourEffectFixed_t& k, uint32_t* pixels,
                                                            int32_t count) {
    const __m256i low8 = _mm256_set1_epi32(0xFF);
    __m256i m[3][3], offset[3];
    for (int i = 0; i < 3; ++i) {
        offset[i] = _mm256_set1_epi32(k.offset[i]);
        for (int j = 0; j < 3; ++j) m[i][j] = _mm256_set1_epi32(k.matrix[i][j]);
    }
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(255);
    int32_t x = 0;
    // Only full groups of eight are handled: of 19 pixels, 16 are done here and 3 are left to the
    // plain loop. The loads and stores are unaligned, so the row may start at any pixel.
    for (; x + 8 <= count; x += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + x));
        const __m256i c[3] = {_mm256_and_si256(_mm256_srli_epi32(p, 16), low8),
                              _mm256_and_si256(_mm256_srli_epi32(p, 8), low8), _mm256_and_si256(p, low8)};
        __m256i out = _mm256_and_si256(p, _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u)));
        for (int i = 0; i < 3; ++i) {
            __m256i v = _mm256_add_epi32(_mm256_mullo_epi32(m[i][0], c[0]), _mm256_mullo_epi32(m[i][1], c[1]));
            v = _mm256_add_epi32(_mm256_add_epi32(v, _mm256_mullo_epi32(m[i][2], c[2])), offset[i]);
            v = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(v, 16), zero), top);
            out = _mm256_or_si256(out, _mm256_slli_epi32(v, 16 - 8 * i));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + x), out);
    }
    return x;
}
#endif

}  // namespace

void ApplyColourEffect(const ColourEffectFixed_t& effect, uint32_t* pixels, int32_t count, bool vector) {
    int32_t done = 0;
#if defined(__x86_64__)
    // The vector function is compiled for AVX2 and must not run on a processor without it; the
    // answer is looked up once and kept.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (vector && avx2) done = VectorColourEffect(effect, pixels, count);
#else
    (void)vector;
#endif
    PlainColourEffect(effect, pixels, done, count);
}
