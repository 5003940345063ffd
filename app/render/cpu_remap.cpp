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
    forRows(height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const float* in = coordinates + static_cast<size_t>(y) * width * 4;
            const size_t base = static_cast<size_t>(y) * width;
            for (int32_t x = 0; x < width; ++x, in += 4) {
                const size_t i = base + static_cast<size_t>(x);
                if (!(in[2] > 0.5f) || !std::isfinite(in[0]) || !std::isfinite(in[1])) {
                    m_lumaOffsets[i] = kUncovered;
                    m_chromaOffsets[i] = 0;
                    m_weights[i] = RemapWeights_t{};
                    continue;
                }
                uint16_t lx, ly, cx, cy;
                RemapWeights_t& w = m_weights[i];
                Tap(in[0], luma.width, &lx, &w.lumaFx);
                Tap(in[1], luma.height, &ly, &w.lumaFy);
                Tap(in[0], chroma.width, &cx, &w.chromaFx);
                Tap(in[1], chroma.height, &cy, &w.chromaFy);
                m_lumaOffsets[i] = ly * lumaPitch + lx;
                m_chromaOffsets[i] = 2 * (cy * static_cast<uint32_t>(chroma.width) + cx);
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
    Conversion k;
    uint32_t* out;
};

// Pixels first .. end - 1 of a row, one at a time.
void PlainPixels(const RowJob& job, int32_t first, int32_t end) {
    const Conversion& k = job.k;
    for (int32_t x = first; x < end; ++x) {
        const uint32_t lumaOffset = job.lumaOffsets[x];
        if (lumaOffset == kUncovered) {
            job.out[x] = 0xFF000000u;
            continue;
        }
        const RemapWeights_t w = job.weights[x];
        const uint32_t chromaOffset = job.chromaOffsets[x];
        const int32_t y = Bilinear(job.yPlane + lumaOffset, job.yPitch, w.lumaFx, w.lumaFy) - k.yOffset;
        const int32_t u = Bilinear2(job.uvPlane + chromaOffset, job.cPitch, w.chromaFx, w.chromaFy) - 128 * 256;
        const int32_t v = Bilinear2(job.uvPlane + chromaOffset + 1, job.cPitch, w.chromaFx, w.chromaFy) - 128 * 256;
        const int32_t luma = k.y * y;
        const uint32_t r = Channel(luma + k.rv * v);
        const uint32_t g = Channel(luma - k.gu * u - k.gv * v);
        const uint32_t b = Channel(luma + k.bu * u);
        job.out[x] = 0xFF000000u | b | (g << 8) | (r << 16);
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
    const __m256i value = _mm256_add_epi32(_mm256_mullo_epi32(upper, _mm256_sub_epi32(_mm256_set1_epi32(256), fy)),
                                           _mm256_mullo_epi32(lower, fy));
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

ORVIKA_AVX2 __m256i ChannelOf(__m256i value) {
    const __m256i rounded = _mm256_srai_epi32(_mm256_add_epi32(value, _mm256_set1_epi32(1 << 19)), 20);
    return _mm256_min_epi32(_mm256_max_epi32(rounded, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// The same arithmetic eight pixels at a time with AVX2's gathers; returns the pixels left over.
__attribute__((target("avx2"))) int32_t VectorPixels(const RowJob& job, int32_t width) {
    const Conversion& k = job.k;
    const __m256i uncovered = _mm256_set1_epi32(static_cast<int32_t>(kUncovered));
    const __m256i low8 = _mm256_set1_epi32(0xFF);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    const __m256i chromaMid = _mm256_set1_epi32(128 * 256);
    // Bytes 0 and 1, 0 and 2, 1 and 3 of each word as 16-bit halves.
    const __m256i firstTwo = ByteSelection(0, 1);
    const __m256i evenBytes = ByteSelection(0, 2);
    const __m256i oddBytes = ByteSelection(1, 3);
    const __m256i yOffset = _mm256_set1_epi32(k.yOffset);
    const __m256i ky = _mm256_set1_epi32(k.y), krv = _mm256_set1_epi32(k.rv), kgu = _mm256_set1_epi32(k.gu),
                  kgv = _mm256_set1_epi32(k.gv), kbu = _mm256_set1_epi32(k.bu);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i lumaOffsets = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(job.lumaOffsets + x));
        const __m256i chromaOffsets = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(job.chromaOffsets + x));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(job.weights + x));
        const __m256i missing = _mm256_cmpeq_epi32(lumaOffsets, uncovered);
        const __m256i lo = _mm256_andnot_si256(missing, lumaOffsets);  // uncovered pixels read texel 0
        const __m256i lumaPair = WeightPair(_mm256_and_si256(w, low8));
        const __m256i lumaFy = _mm256_and_si256(_mm256_srli_epi32(w, 8), low8);
        const __m256i y = ColumnOf(RowOf(Gather(job.yPlane, lo), firstTwo, lumaPair),
                                   RowOf(Gather(job.yPlane + job.yPitch, lo), firstTwo, lumaPair), lumaFy, yOffset);
        // One gather a row for both chroma planes: u0 v0 u1 v1.
        const __m256i chromaPair = WeightPair(_mm256_and_si256(_mm256_srli_epi32(w, 16), low8));
        const __m256i chromaFy = _mm256_srli_epi32(w, 24);
        const __m256i upper = Gather(job.uvPlane, chromaOffsets);
        const __m256i lower = Gather(job.uvPlane + job.cPitch, chromaOffsets);
        const __m256i u = ColumnOf(RowOf(upper, evenBytes, chromaPair), RowOf(lower, evenBytes, chromaPair), chromaFy,
                                   chromaMid);
        const __m256i v =
            ColumnOf(RowOf(upper, oddBytes, chromaPair), RowOf(lower, oddBytes, chromaPair), chromaFy, chromaMid);
        const __m256i luma = _mm256_mullo_epi32(ky, y);
        const __m256i r = ChannelOf(_mm256_add_epi32(luma, _mm256_mullo_epi32(krv, v)));
        const __m256i g =
            ChannelOf(_mm256_sub_epi32(_mm256_sub_epi32(luma, _mm256_mullo_epi32(kgu, u)), _mm256_mullo_epi32(kgv, v)));
        const __m256i b = ChannelOf(_mm256_add_epi32(luma, _mm256_mullo_epi32(kbu, u)));
        __m256i pixels = _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(g, 8)), _mm256_slli_epi32(r, 16));
        pixels = _mm256_or_si256(_mm256_andnot_si256(missing, pixels), opaque);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(job.out + x), pixels);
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
            const uint8_t* u = planes.data[1] + static_cast<size_t>(row) * m_chromaPitch;
            const uint8_t* v = planes.data[2] + static_cast<size_t>(row) * m_chromaPitch;
            uint8_t* uv = m_uv.data() + static_cast<size_t>(row) * uvPitch;
            for (int32_t x = 0; x < m_chroma.width; ++x) {
                uv[2 * x] = u[x];
                uv[2 * x + 1] = v[x];
            }
        }
    });
    const Conversion k = ConversionFor(yuvType);
    forRows(m_height, [&](int32_t first, int32_t end) {
        for (int32_t row = first; row < end; ++row) {
            const size_t base = static_cast<size_t>(row) * m_width;
            const RowJob job{m_lumaOffsets.data() + base, m_chromaOffsets.data() + base, m_weights.data() + base,
                             planes.data[0], m_uv.data(), m_lumaPitch, uvPitch, k,
                             reinterpret_cast<uint32_t*>(out + static_cast<size_t>(row) * stride)};
            int32_t done = 0;
#if defined(__x86_64__)
            if (m_bVector) done = VectorPixels(job, m_width);
#endif
            PlainPixels(job, done, m_width);
        }
    });
}
