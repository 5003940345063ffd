#include "app/render/cpu_remap.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/base/worker_pool.h"

// Pixels are written as one word: blue in the lowest byte.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr uint32_t kUncovered = 0xFFFFFFFFu;
constexpr int32_t kRowsPerTask = 8;  // small enough that a core held up elsewhere delays little

// One axis of a clamp-to-edge bilinear lookup at texture coordinate t (0..1 across `size` texels):
// the lower texel and the upper one's weight in 1/256. At the last texel the weight is 0 (the
// upper texel, one past the plane, is read but counts nothing).
void Tap(float t, int32_t size, uint16_t* lower, uint8_t* weight) {
    float s = t * static_cast<float>(size) - 0.5f;
    s = std::clamp(s, 0.0f, static_cast<float>(size - 1));
    int32_t i = static_cast<int32_t>(s);
    int32_t q = static_cast<int32_t>(std::lround((s - static_cast<float>(i)) * 256.0f));
    if (q >= 256) {
        i = std::min(i + 1, size - 1);
        q = 0;
    }
    *lower = static_cast<uint16_t>(i);
    *weight = static_cast<uint8_t>(q);
}

// The arithmetic, the same in the plain and the vector loop so that both give the same bytes: a
// 2 x 2 neighbourhood weighted (256 - fx, fx) along its rows and (256 - fy, fy) across them, the
// value times 256 (rounded); then BT.601 with coefficients in 1/4096 steps: a channel times 2^20.

inline int32_t Bilinear(const uint8_t* p, size_t pitch, uint32_t fx, uint32_t fy) {
    const uint32_t top = p[0] * (256 - fx) + p[1] * fx;
    const uint32_t bottom = p[pitch] * (256 - fx) + p[pitch + 1] * fx;
    return static_cast<int32_t>((top * (256 - fy) + bottom * fy + 128) >> 8);
}

// The same over every other byte (one channel of an interleaved plane).
inline int32_t Bilinear2(const uint8_t* p, size_t pitch, uint32_t fx, uint32_t fy) {
    const uint32_t top = p[0] * (256 - fx) + p[2] * fx;
    const uint32_t bottom = p[pitch] * (256 - fx) + p[pitch + 2] * fx;
    return static_cast<int32_t>((top * (256 - fy) + bottom * fy + 128) >> 8);
}

struct Conversion {
    int32_t yOffset;  // black level, times 256
    int32_t y, rv, gu, gv, bu;
};

Conversion ConversionFor(int32_t yuvType) {
    auto fixed = [](double c) { return static_cast<int32_t>(std::lround(c * 4096.0)); };
    if (yuvType == 2 || yuvType == 3)
        return {0, fixed(1.0), fixed(1.402), fixed(0.344136), fixed(0.714136), fixed(1.772)};
    const double ky = 255.0 / 219.0;
    const double kc = 255.0 / 224.0;
    return {16 * 256, fixed(ky), fixed(1.402 * kc), fixed(0.344136 * kc), fixed(0.714136 * kc), fixed(1.772 * kc)};
}

inline uint32_t Channel(int32_t value) { return static_cast<uint32_t>(std::clamp((value + (1 << 19)) >> 20, 0, 255)); }

}  // namespace

unsigned SoftwareRenderThreads() {
    if (const char* text = std::getenv("LP_NUM_THREADS"); text && *text) {
        const long value = std::strtol(text, nullptr, 10);
        return static_cast<unsigned>(std::clamp(value, 1L, 16L));
    }
    return std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
}

CCpuRemap::CCpuRemap(unsigned threads)
    : m_pool(threads > 1 ? std::make_unique<WorkerPool>(threads - 1) : nullptr) {}

CCpuRemap::~CCpuRemap() = default;

void CCpuRemap::forRows(int32_t rows, const std::function<void(int32_t, int32_t)>& work) const {
    std::atomic<int32_t> next{0};
    const auto part = [&](unsigned) {
        for (;;) {
            const int32_t first = next.fetch_add(kRowsPerTask);
            if (first >= rows) return;
            work(first, std::min(rows, first + kRowsPerTask));
        }
    };
    if (!m_pool || !m_pool->TryRun(part)) part(0);
}

bool CCpuRemap::Fits(int32_t width, int32_t height, Size_t luma, Size_t chroma, uint32_t lumaPitch,
                     uint32_t chromaPitch) const {
    return IsBuilt() && width == m_width && height == m_height && luma == m_luma && chroma == m_chroma &&
           lumaPitch == m_lumaPitch && chromaPitch == m_chromaPitch;
}

bool CCpuRemap::entryFor(const float* in, uint32_t* lumaOffset, uint32_t* chromaOffset, RemapWeights_t* w) const {
    if (!(in[2] > 0.5f) || !(in[3] > 0.0f) || !std::isfinite(in[0]) || !std::isfinite(in[1])) {
        *lumaOffset = kUncovered;
        *chromaOffset = 0;
        *w = RemapWeights_t{};
        return false;
    }
    uint16_t lx, ly, cx, cy;
    Tap(in[0], m_luma.width, &lx, &w->lumaFx);
    Tap(in[1], m_luma.height, &ly, &w->lumaFy);
    Tap(in[0], m_chroma.width, &cx, &w->chromaFx);
    Tap(in[1], m_chroma.height, &cy, &w->chromaFy);
    *lumaOffset = ly * m_lumaPitch + lx;
    *chromaOffset = 2 * (cy * static_cast<uint32_t>(m_chroma.width) + cx);
    return true;
}

bool CCpuRemap::BuildLayer(const float* coordinates) {
    m_layer = Layer{};
    if (!coordinates || !IsBuilt()) return false;
    const size_t count = static_cast<size_t>(m_width) * m_height;
    m_layer.lumaOffsets.resize(count);
    m_layer.chromaOffsets.resize(count);
    m_layer.weights.resize(count);
    m_layer.alpha.resize(count);
    forRows(m_height, [&](int32_t first, int32_t end) {
        for (size_t i = static_cast<size_t>(first) * m_width; i < static_cast<size_t>(end) * m_width; ++i) {
            const float* in = coordinates + i * 4;
            const bool shown = entryFor(in, &m_layer.lumaOffsets[i], &m_layer.chromaOffsets[i], &m_layer.weights[i]);
            m_layer.alpha[i] = shown ? static_cast<uint8_t>(std::lround(std::clamp(in[3], 0.0f, 1.0f) * 255.0f)) : 0;
        }
    });
    return true;
}

void CCpuRemap::SetGains(const float base[3], const float layer[3]) {
    for (int c = 0; c < 3; ++c) {
        m_gains[0][c] = static_cast<uint32_t>(std::lround(std::clamp(base[c], 0.0f, 16.0f) * 256.0f));
        m_gains[1][c] = static_cast<uint32_t>(std::lround(std::clamp(layer[c], 0.0f, 16.0f) * 256.0f));
    }
}

bool CCpuRemap::Build(const float* coordinates, int32_t width, int32_t height, Size_t luma, Size_t chroma,
                      uint32_t lumaPitch, uint32_t chromaPitch) {
    m_lumaOffsets.clear();
    m_chromaOffsets.clear();
    m_weights.clear();
    m_width = m_height = 0;
    m_key = 0;
    auto fits = [](Size_t s, uint32_t pitch) {
        return s.width >= 2 && s.height >= 2 && pitch >= static_cast<uint32_t>(s.width) &&
               static_cast<uint64_t>(pitch) * static_cast<uint64_t>(s.height) < kUncovered;
    };
    if (!coordinates || width < 1 || height < 1 || !fits(luma, lumaPitch) || !fits(chroma, chromaPitch)) return false;
    const size_t count = static_cast<size_t>(width) * height;
    m_lumaOffsets.resize(count);
    m_chromaOffsets.resize(count);
    m_weights.resize(count);
    m_width = width;
    m_height = height;
    m_luma = luma;
    m_chroma = chroma;
    m_lumaPitch = lumaPitch;
    m_chromaPitch = chromaPitch;
    m_layer = Layer{};
    for (auto& picture : m_gains) std::fill(std::begin(picture), std::end(picture), 256u);
    forRows(height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const float* in = coordinates + static_cast<size_t>(y) * width * 4;
            const size_t base = static_cast<size_t>(y) * width;
            for (int32_t x = 0; x < width; ++x, in += 4) {
                const size_t i = base + static_cast<size_t>(x);
                entryFor(in, &m_lumaOffsets[i], &m_chromaOffsets[i], &m_weights[i]);
            }
        }
    });
    return true;
}

namespace {

// Everything one row of the view needs.
struct RowJob {
    const uint32_t* lumaOffsets;
    const uint32_t* chromaOffsets;
    const RemapWeights_t* weights;
    const uint8_t* yPlane;
    const uint8_t* uvPlane;  // U and V interleaved
    size_t yPitch;
    size_t cPitch;
    // The largest offsets whose 16-byte windows of both rows lie inside what the planes have
    // readable; negative: none.
    int64_t yWindowLimit;
    int64_t uvWindowLimit;
    Conversion k;
    uint32_t* out;
};

struct Rgb {
    uint32_t r, g, b;
};

// The layer's part of a row: its offsets, weights and opacity, and the gains of both pictures.
struct LayerRow {
    const uint32_t* lumaOffsets;
    const uint32_t* chromaOffsets;
    const RemapWeights_t* weights;
    const uint8_t* alpha;
    const uint32_t (*gains)[3];  // [0] the picture below, [1] the layer
};

inline uint32_t Gain(uint32_t channel, uint32_t gain) { return std::min(255u, (channel * gain + 128) >> 8); }

// top a + bottom (255 - a), over 255, rounded.
inline uint32_t Mix(uint32_t top, uint32_t bottom, uint32_t a) {
    const uint32_t t = top * a + bottom * (255 - a) + 128;
    return (t + (t >> 8)) >> 8;
}

// One covered pixel's colour.
inline Rgb ColourAt(const uint8_t* yPlane, size_t yPitch, const uint8_t* uvPlane, size_t uvPitch, uint32_t lumaOffset,
                    uint32_t chromaOffset, RemapWeights_t w, const Conversion& k) {
    const int32_t y = Bilinear(yPlane + lumaOffset, yPitch, w.lumaFx, w.lumaFy) - k.yOffset;
    const int32_t u = Bilinear2(uvPlane + chromaOffset, uvPitch, w.chromaFx, w.chromaFy) - 128 * 256;
    const int32_t v = Bilinear2(uvPlane + chromaOffset + 1, uvPitch, w.chromaFx, w.chromaFy) - 128 * 256;
    const int32_t luma = k.y * y;
    return {Channel(luma + k.rv * v), Channel(luma - k.gu * u - k.gv * v), Channel(luma + k.bu * u)};
}

// Pixels first .. end - 1 of a row, one at a time; gains: of red, green and blue, or null.
void PlainPixels(const RowJob& job, const uint32_t* gains, int32_t first, int32_t end) {
    const Conversion& k = job.k;
    for (int32_t x = first; x < end; ++x) {
        const uint32_t lumaOffset = job.lumaOffsets[x];
        if (lumaOffset == kUncovered) {
            job.out[x] = 0xFF000000u;
            continue;
        }
        auto [r, g, b] = ColourAt(job.yPlane, job.yPitch, job.uvPlane, job.cPitch, lumaOffset, job.chromaOffsets[x],
                                  job.weights[x], k);
        if (gains) {
            r = Gain(r, gains[0]);
            g = Gain(g, gains[1]);
            b = Gain(b, gains[2]);
        }
        job.out[x] = 0xFF000000u | b | (g << 8) | (r << 16);
    }
}

// Pixels first .. end - 1 of a row of a layered table: the layer over the picture below it, as
// alpha blending does, each with its gains.
void LayeredPixels(const RowJob& job, const LayerRow& layer, int32_t first, int32_t end) {
    for (int32_t x = first; x < end; ++x) {
        const uint32_t a = layer.alpha[x];
        Rgb below{0, 0, 0};
        if (a < 255 && job.lumaOffsets[x] != kUncovered) {
            const Rgb c = ColourAt(job.yPlane, job.yPitch, job.uvPlane, job.cPitch, job.lumaOffsets[x],
                                   job.chromaOffsets[x], job.weights[x], job.k);
            below = {Gain(c.r, layer.gains[0][0]), Gain(c.g, layer.gains[0][1]), Gain(c.b, layer.gains[0][2])};
        }
        Rgb c = below;
        if (a > 0) {
            const Rgb above = ColourAt(job.yPlane, job.yPitch, job.uvPlane, job.cPitch, layer.lumaOffsets[x],
                                       layer.chromaOffsets[x], layer.weights[x], job.k);
            c = {Mix(Gain(above.r, layer.gains[1][0]), below.r, a), Mix(Gain(above.g, layer.gains[1][1]), below.g, a),
                 Mix(Gain(above.b, layer.gains[1][2]), below.b, a)};
        }
        job.out[x] = 0xFF000000u | c.b | (c.g << 8) | (c.r << 16);
    }
}

#if defined(__x86_64__)
#define ORVIKA_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Row pairs: two bytes of each gathered word (picked by `bytes`, a shuffle that makes them 16-bit
// halves) weighted by (256 - f, f) given as 16-bit halves.
ORVIKA_AVX2 __m256i RowOf(__m256i word, __m256i bytes, __m256i pair) {
    return _mm256_madd_epi16(_mm256_shuffle_epi8(word, bytes), pair);
}

// The two rows of neighbourhoods weighted (256 - fy, fy), rounded, less `base`.
ORVIKA_AVX2 __m256i ColumnOf(__m256i upper, __m256i lower, __m256i fy, __m256i base) {
    // 256 upper + fy (lower - upper): the same number with one multiplication.
    const __m256i value =
        _mm256_add_epi32(_mm256_slli_epi32(upper, 8), _mm256_mullo_epi32(_mm256_sub_epi32(lower, upper), fy));
    return _mm256_sub_epi32(_mm256_srli_epi32(_mm256_add_epi32(value, _mm256_set1_epi32(128)), 8), base);
}

ORVIKA_AVX2 __m256i WeightPair(__m256i f) {
    return _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(256), f), _mm256_slli_epi32(f, 16));
}

// The byte shuffle that makes bytes a and b of each 32-bit word its two 16-bit halves (an index
// with the top bit set gives a zero byte; indices count within each 128-bit half).
ORVIKA_AVX2 __m256i ByteSelection(int a, int b) {
    alignas(32) uint8_t mask[32];
    for (int word = 0; word < 8; ++word) {
        const int base = (word % 4) * 4;
        mask[word * 4 + 0] = static_cast<uint8_t>(base + a);
        mask[word * 4 + 1] = 0x80;
        mask[word * 4 + 2] = static_cast<uint8_t>(base + b);
        mask[word * 4 + 3] = 0x80;
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(mask));
}

ORVIKA_AVX2 __m256i Gather(const uint8_t* plane, __m256i offsets) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(plane), offsets, 1);
}

// The smallest of eight offsets, in every lane.
ORVIKA_AVX2 __m256i LeastOf(__m256i offsets) {
    __m256i least = _mm256_min_epu32(offsets, _mm256_permute2x128_si256(offsets, offsets, 1));
    least = _mm256_min_epu32(least, _mm256_shuffle_epi32(least, 0x4E));
    return _mm256_min_epu32(least, _mm256_shuffle_epi32(least, 0xB1));
}

// The lanes whose 4-byte word at `offsets` does not lie in the 16 bytes from `start`: all ones.
ORVIKA_AVX2 __m256i OutsideWindow(__m256i offsets, __m256i start) {
    const __m256i distance = _mm256_sub_epi32(offsets, start);
    return _mm256_cmpgt_epi32(_mm256_min_epu32(distance, _mm256_set1_epi32(13)), _mm256_set1_epi32(12));
}

// 16 bytes in each half.
ORVIKA_AVX2 __m256i BothHalves(const uint8_t* p) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The words at `offsets` of a window of 16 bytes from `start` (and of the window a row below):
// one load a row and a shuffle that picks bytes d .. d + 3 for a distance d.
ORVIKA_AVX2 void WindowWords(const uint8_t* plane, size_t pitch, __m256i offsets, __m256i start, __m256i* top,
                             __m256i* bottom) {
    const __m256i distance = _mm256_sub_epi32(offsets, start);
    const __m256i selection =
        _mm256_add_epi32(_mm256_mullo_epi32(distance, _mm256_set1_epi32(0x01010101)), _mm256_set1_epi32(0x03020100));
    const uint8_t* window = plane + static_cast<uint32_t>(_mm256_cvtsi256_si32(start));
    *top = _mm256_shuffle_epi8(BothHalves(window), selection);
    *bottom = _mm256_shuffle_epi8(BothHalves(window + pitch), selection);
}

// The words of the 2 x 2 neighbourhoods at `offsets` (each below the other: top and bottom), the
// same as gathers give. Neighbouring pixels of a view that magnifies or keeps the scale mostly
// read texels a few bytes apart, on one row of the plane or two: then a 16-byte load a row (or two)
// and shuffles stand in for the gathers, which cost about a load per lane. limit: the largest
// start of a window whose load and the one a row below stay inside the plane.
ORVIKA_AVX2 void Neighbourhoods(const uint8_t* plane, size_t pitch, __m256i offsets, int64_t limit, __m256i* top,
                                __m256i* bottom) {
    const __m256i first = LeastOf(offsets);
    const __m256i outside = OutsideWindow(offsets, first);
    if (static_cast<uint32_t>(_mm256_cvtsi256_si32(first)) <= limit) {
        if (_mm256_testz_si256(outside, outside)) {
            WindowWords(plane, pitch, offsets, first, top, bottom);
            return;
        }
        // A second window from the least offset of the lanes the first misses.
        const __m256i second = LeastOf(_mm256_or_si256(offsets, _mm256_xor_si256(outside, _mm256_set1_epi32(-1))));
        if (static_cast<uint32_t>(_mm256_cvtsi256_si32(second)) <= limit &&
            _mm256_testz_si256(OutsideWindow(offsets, second), outside)) {
            __m256i top2, bottom2;
            WindowWords(plane, pitch, offsets, first, top, bottom);
            WindowWords(plane, pitch, offsets, second, &top2, &bottom2);
            *top = _mm256_blendv_epi8(*top, top2, outside);
            *bottom = _mm256_blendv_epi8(*bottom, bottom2, outside);
            return;
        }
    }
    *top = Gather(plane, offsets);
    *bottom = Gather(plane + pitch, offsets);
}

ORVIKA_AVX2 __m256i ChannelOf(__m256i value) {
    const __m256i rounded = _mm256_srai_epi32(_mm256_add_epi32(value, _mm256_set1_epi32(1 << 19)), 20);
    return _mm256_min_epi32(_mm256_max_epi32(rounded, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// The colours of eight pixels of one table (offsets and weights from x on); missing: the lanes the
// table does not cover. The same arithmetic as ColourAt.
struct Colours8 {
    __m256i r, g, b, missing;
};

ORVIKA_AVX2 Colours8 ColoursAt(const RowJob& job, const uint32_t* lumaOffsets, const uint32_t* chromaOffsets,
                               const RemapWeights_t* weights) {
    const Conversion& k = job.k;
    const __m256i low8 = _mm256_set1_epi32(0xFF);
    const __m256i chromaMid = _mm256_set1_epi32(128 * 256);
    const __m256i offsets = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lumaOffsets));
    const __m256i chroma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chromaOffsets));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights));
    Colours8 c;
    c.missing = _mm256_cmpeq_epi32(offsets, _mm256_set1_epi32(static_cast<int32_t>(kUncovered)));
    const __m256i lo = _mm256_andnot_si256(c.missing, offsets);  // uncovered pixels read texel 0
    const __m256i lumaPair = WeightPair(_mm256_and_si256(w, low8));
    const __m256i lumaFy = _mm256_and_si256(_mm256_srli_epi32(w, 8), low8);
    // Bytes 0 and 1, 0 and 2, 1 and 3 of each word as 16-bit halves.
    const __m256i firstTwo = ByteSelection(0, 1);
    const __m256i evenBytes = ByteSelection(0, 2);
    const __m256i oddBytes = ByteSelection(1, 3);
    __m256i top, bottom;
    Neighbourhoods(job.yPlane, job.yPitch, lo, job.yWindowLimit, &top, &bottom);
    const __m256i y =
        ColumnOf(RowOf(top, firstTwo, lumaPair), RowOf(bottom, firstTwo, lumaPair), lumaFy, _mm256_set1_epi32(k.yOffset));
    // One word a row for both chroma planes: u0 v0 u1 v1.
    const __m256i chromaPair = WeightPair(_mm256_and_si256(_mm256_srli_epi32(w, 16), low8));
    const __m256i chromaFy = _mm256_srli_epi32(w, 24);
    __m256i upper, lower;
    Neighbourhoods(job.uvPlane, job.cPitch, chroma, job.uvWindowLimit, &upper, &lower);
    const __m256i u =
        ColumnOf(RowOf(upper, evenBytes, chromaPair), RowOf(lower, evenBytes, chromaPair), chromaFy, chromaMid);
    const __m256i v = ColumnOf(RowOf(upper, oddBytes, chromaPair), RowOf(lower, oddBytes, chromaPair), chromaFy, chromaMid);
    const __m256i luma = _mm256_mullo_epi32(_mm256_set1_epi32(k.y), y);
    c.r = ChannelOf(_mm256_add_epi32(luma, _mm256_mullo_epi32(_mm256_set1_epi32(k.rv), v)));
    c.g = ChannelOf(_mm256_sub_epi32(_mm256_sub_epi32(luma, _mm256_mullo_epi32(_mm256_set1_epi32(k.gu), u)),
                                     _mm256_mullo_epi32(_mm256_set1_epi32(k.gv), v)));
    c.b = ChannelOf(_mm256_add_epi32(luma, _mm256_mullo_epi32(_mm256_set1_epi32(k.bu), u)));
    return c;
}

ORVIKA_AVX2 __m256i Packed(__m256i r, __m256i g, __m256i b) {
    return _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(g, 8)), _mm256_slli_epi32(r, 16)),
                           _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u)));
}

// A channel times its gain (1/256), at most 255.
ORVIKA_AVX2 __m256i Gained(__m256i channel, uint32_t gain) {
    const __m256i scaled = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(channel, _mm256_set1_epi32(static_cast<int32_t>(gain))), _mm256_set1_epi32(128)),
        8);
    return _mm256_min_epu32(scaled, _mm256_set1_epi32(255));
}

// top a + bottom (255 - a), over 255, rounded (as Mix).
ORVIKA_AVX2 __m256i MixOf(__m256i top, __m256i bottom, __m256i a) {
    const __m256i t = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(top, a), _mm256_mullo_epi32(bottom, _mm256_sub_epi32(_mm256_set1_epi32(255), a))),
        _mm256_set1_epi32(128));
    return _mm256_srli_epi32(_mm256_add_epi32(t, _mm256_srli_epi32(t, 8)), 8);
}

// The same arithmetic eight pixels at a time with AVX2's gathers (gains as PlainPixels); returns
// the pixels done.
__attribute__((target("avx2"))) int32_t VectorPixels(const RowJob& job, const uint32_t* gains, int32_t width) {
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        Colours8 c = ColoursAt(job, job.lumaOffsets + x, job.chromaOffsets + x, job.weights + x);
        if (gains) {
            c.r = Gained(c.r, gains[0]);
            c.g = Gained(c.g, gains[1]);
            c.b = Gained(c.b, gains[2]);
        }
        // Uncovered pixels are opaque black.
        const __m256i pixels = _mm256_or_si256(_mm256_andnot_si256(c.missing, Packed(c.r, c.g, c.b)),
                                               _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(job.out + x), pixels);
    }
    return x;
}

// The layered table eight pixels at a time (as LayeredPixels); groups wholly of one picture
// look up only that one.
// The colours times their gains, unless they are 1.
ORVIKA_AVX2 void ApplyGains(Colours8& c, const uint32_t gains[3], bool unity) {
    if (unity) return;
    c.r = Gained(c.r, gains[0]);
    c.g = Gained(c.g, gains[1]);
    c.b = Gained(c.b, gains[2]);
}

__attribute__((target("avx2"))) int32_t VectorLayeredPixels(const RowJob& job, const LayerRow& layer, int32_t width) {
    // Gains of 1 change nothing, and a layer of full opacity mixes to itself.
    auto unit = [](const uint32_t gains[3]) { return gains[0] == 256 && gains[1] == 256 && gains[2] == 256; };
    const bool unitBelow = unit(layer.gains[0]), unitAbove = unit(layer.gains[1]);
    int32_t x = 0;
    const __m256i zero = _mm256_setzero_si256();
    for (; x + 8 <= width; x += 8) {
        uint64_t alphas;
        std::memcpy(&alphas, layer.alpha + x, 8);
        Colours8 below{zero, zero, zero, zero};
        if (alphas != ~uint64_t{0}) {
            below = ColoursAt(job, job.lumaOffsets + x, job.chromaOffsets + x, job.weights + x);
            ApplyGains(below, layer.gains[0], unitBelow);
            below.r = _mm256_andnot_si256(below.missing, below.r);
            below.g = _mm256_andnot_si256(below.missing, below.g);
            below.b = _mm256_andnot_si256(below.missing, below.b);
        }
        __m256i r = below.r, g = below.g, b = below.b;
        if (alphas != 0) {
            Colours8 above = ColoursAt(job, layer.lumaOffsets + x, layer.chromaOffsets + x, layer.weights + x);
            ApplyGains(above, layer.gains[1], unitAbove);
            if (alphas == ~uint64_t{0}) {
                r = above.r;
                g = above.g;
                b = above.b;
            } else {
                const __m256i a =
                    _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(layer.alpha + x)));
                r = MixOf(above.r, below.r, a);
                g = MixOf(above.g, below.g, a);
                b = MixOf(above.b, below.b, a);
            }
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(job.out + x), Packed(r, g, b));
    }
    return x;
}
#undef ORVIKA_AVX2
#endif

}  // namespace

bool CCpuRemap::HasVectorPath() {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

void CCpuRemap::Draw(const RemapPlanes_t& planes, int32_t yuvType, uint8_t* out, size_t stride) {
    if (!IsBuilt() || !out) return;
    if (static_cast<uint32_t>(planes.pitch[0]) != m_lumaPitch || static_cast<uint32_t>(planes.pitch[1]) != m_chromaPitch ||
        static_cast<uint32_t>(planes.pitch[2]) != m_chromaPitch)
        return;
    // U and V side by side, so that one load takes a texel pair of both; a row of zeros below and
    // a few bytes more, for the neighbourhoods of the last row and column.
    const size_t uvPitch = static_cast<size_t>(m_chroma.width) * 2;
    m_uv.resize(uvPitch * (static_cast<size_t>(m_chroma.height) + 1) + 16);
    forRows(m_chroma.height, [&](int32_t first, int32_t end) {
        for (int32_t row = first; row < end; ++row) {
            const uint8_t* __restrict u = planes.data[1] + static_cast<size_t>(row) * m_chromaPitch;
            const uint8_t* __restrict v = planes.data[2] + static_cast<size_t>(row) * m_chromaPitch;
            uint8_t* __restrict uv = m_uv.data() + static_cast<size_t>(row) * uvPitch;
            // Locals and unaliased pointers, so that the compiler makes this a vector loop.
            const int32_t width = m_chroma.width;
            for (int32_t x = 0; x < width; ++x) {
                uv[2 * x] = u[x];
                uv[2 * x + 1] = v[x];
            }
        }
    });
    drawRows(planes.data[0], uvPitch, yuvType, out, stride);
}

void CCpuRemap::drawRows(const uint8_t* yPlane, size_t uvPitch, int32_t yuvType, uint8_t* out, size_t stride) const {
    const Conversion k = ConversionFor(yuvType);
    const int64_t yWindowLimit = lumaWindowLimit();
    const int64_t uvWindowLimit = chromaWindowLimit(uvPitch);
    const bool layered = HasLayer();
    const uint32_t* gains = m_gains[0][0] != 256 || m_gains[0][1] != 256 || m_gains[0][2] != 256 ? m_gains[0] : nullptr;
    forRows(m_height, [&](int32_t first, int32_t end) {
        for (int32_t row = first; row < end; ++row) {
            const size_t base = static_cast<size_t>(row) * m_width;
            const RowJob job{m_lumaOffsets.data() + base, m_chromaOffsets.data() + base, m_weights.data() + base,
                             yPlane, m_uv.data(), m_lumaPitch, uvPitch, yWindowLimit, uvWindowLimit, k,
                             reinterpret_cast<uint32_t*>(out + static_cast<size_t>(row) * stride)};
            int32_t done = 0;
            if (layered) {
                const LayerRow layer{m_layer.lumaOffsets.data() + base, m_layer.chromaOffsets.data() + base,
                                     m_layer.weights.data() + base, m_layer.alpha.data() + base, m_gains};
#if defined(__x86_64__)
                if (m_bVector) done = VectorLayeredPixels(job, layer, m_width);
#endif
                LayeredPixels(job, layer, done, m_width);
            } else {
#if defined(__x86_64__)
                if (m_bVector) done = VectorPixels(job, gains, m_width);
#endif
                PlainPixels(job, gains, done, m_width);
            }
        }
    });
}

int64_t CCpuRemap::lumaWindowLimit() const {
    // The windows of 16 bytes from offset o and from the row below end at o + pitch + 16, which
    // must not pass the row after the picture and 4 bytes: height x pitch + width + 4.
    return static_cast<int64_t>(m_luma.height - 1) * m_lumaPitch + m_luma.width - 12;
}

int64_t CCpuRemap::chromaWindowLimit(size_t uvPitch) const {
    return static_cast<int64_t>(m_uv.size()) - static_cast<int64_t>(uvPitch) - 16;
}

