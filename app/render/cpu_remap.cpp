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

#include "app/render/remap_entries.h"
#include "app/render/source_filter.h"
#include "app/render/vector_clones.h"

// Pixels are written as one word: blue in the lowest byte.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr uint32_t kUncovered = kRemapUncovered;
constexpr int32_t kRowsPerTask = 8;  // small enough that a core held up elsewhere delays little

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
    // What each channel adds to the weighted Y, U and V taken as they stand: the black level and the
    // chroma midpoint times their coefficients, and the rounding of the channel.
    int32_t offsetR, offsetG, offsetB;
};

Conversion ConversionFor(int32_t yuvType) {
    auto fixed = [](double c) { return static_cast<int32_t>(std::lround(c * 4096.0)); };
    const bool full = yuvType == 2 || yuvType == 3;
    const double ky = full ? 1.0 : 255.0 / 219.0;
    const double kc = full ? 1.0 : 255.0 / 224.0;
    Conversion k{full ? 0 : 16 * 256, fixed(ky), fixed(1.402 * kc), fixed(0.344136 * kc), fixed(0.714136 * kc),
                 fixed(1.772 * kc), 0, 0, 0};
    constexpr int32_t kMid = 128 * 256, kRounding = 1 << 19;
    k.offsetR = kRounding - k.y * k.yOffset - k.rv * kMid;
    k.offsetG = kRounding - k.y * k.yOffset + (k.gu + k.gv) * kMid;
    k.offsetB = kRounding - k.y * k.yOffset - k.bu * kMid;
    return k;
}

inline uint32_t Channel(int32_t value) { return static_cast<uint32_t>(std::clamp((value + (1 << 19)) >> 20, 0, 255)); }

}  // namespace

CCpuRemap::CCpuRemap(WorkerPool* helpers) : m_pool(helpers) {}

CCpuRemap::~CCpuRemap() = default;

void CCpuRemap::forRows(int32_t rows, const std::function<void(int32_t, int32_t)>& work) const {
    if (rows <= 0) return;
    ForEachRun(m_pool, static_cast<size_t>(rows), kRowsPerTask,
               [&](size_t first, size_t end) { work(static_cast<int32_t>(first), static_cast<int32_t>(end)); });
}

bool CCpuRemap::Fits(int32_t width, int32_t height, Size_t luma, Size_t chroma, uint32_t lumaPitch,
                     uint32_t chromaPitch) const {
    return IsBuilt() && width == m_width && height == m_height && luma == m_luma && chroma == m_chroma &&
           lumaPitch == m_lumaPitch && chromaPitch == m_chromaPitch;
}

bool CCpuRemap::FitsPacked(int32_t width, int32_t height, Size_t picture, uint32_t pitch) const {
    return IsBuilt() && m_bPacked && width == m_width && height == m_height && picture == m_luma &&
           pitch == m_lumaPitch;
}

bool CCpuRemap::BuildPacked(const float* coordinates, int32_t width, int32_t height, Size_t picture,
                            uint32_t pitch) {
    if (!coordinates) {
        clear();
        return false;
    }
    return BuildPacked(
        [&](int32_t row, float* out, float*) {
            std::memcpy(out, coordinates + static_cast<size_t>(row) * width * 4, static_cast<size_t>(width) * 4 * sizeof(float));
        },
        width, height, picture, pitch);
}

bool CCpuRemap::BuildPacked(const RowSource& rows, int32_t width, int32_t height, Size_t picture, uint32_t pitch) {
    // Kept as a table of one plane of texels 4 bytes wide.
    clear();
    if (!rows || width < 1 || height < 1 || picture.width < 2 || picture.height < 2 ||
        pitch / 4 < static_cast<uint32_t>(picture.width) ||
        static_cast<uint64_t>(pitch) * static_cast<uint64_t>(picture.height) >= kUncovered)
        return false;
    const size_t count = static_cast<size_t>(width) * height;
    m_lumaOffsets.resize(count);
    m_weights.resize(count);
    m_width = width;
    m_height = height;
    m_luma = picture;
    m_chroma = {};
    m_lumaPitch = pitch;
    m_chromaPitch = 0;
    m_bPacked = true;
    m_lumaPlans.resize(groupsPerRow() * height);
    forRows(height, [&](int32_t first, int32_t end) {
        thread_local std::vector<float> coordinates;
        coordinates.resize(static_cast<size_t>(width) * 4);
        for (int32_t row = first; row < end; ++row) {
            rows(row, coordinates.data(), nullptr);
            for (int32_t x = 0; x < width; ++x) {
                const size_t i = static_cast<size_t>(row) * width + x;
                const float* in = coordinates.data() + static_cast<size_t>(x) * 4;
                RemapWeights_t& w = m_weights[i];
                if (!(in[2] > 0.5f) || !(in[3] > 0.0f) || !std::isfinite(in[0]) || !std::isfinite(in[1])) {
                    m_lumaOffsets[i] = kUncovered;
                    w = RemapWeights_t{};
                    continue;
                }
                int32_t tx, ty;
                uint32_t fx, fy;
                RemapTap(in[0], picture.width, &tx, &fx);
                RemapTap(in[1], picture.height, &ty, &fy);
                w = RemapWeights_t{static_cast<uint8_t>(fx), static_cast<uint8_t>(fy), 0, 0};
                m_lumaOffsets[i] = static_cast<uint32_t>(ty) * pitch + 4u * static_cast<uint32_t>(tx);
            }
            planPackedRow(row);
        }
    });
    return true;
}

void CCpuRemap::planPackedRow(int32_t row) {
    // A group whose texels lie within eight of one row reads them from a window of 32 bytes there
    // and one a row below, which must end within the picture's row past its last and 4 bytes.
    const int64_t limit = static_cast<int64_t>(m_luma.height) * m_lumaPitch - 28;
    const uint32_t* offsets = m_lumaOffsets.data() + static_cast<size_t>(row) * m_width;
    RemapGroupPlan_t* plans = m_lumaPlans.data() + static_cast<size_t>(row) * groupsPerRow();
    for (size_t group = 0; group < groupsPerRow(); ++group, offsets += 8) {
        uint32_t least = kUncovered, most = 0;
        for (int k = 0; k < 8; ++k) {
            if (offsets[k] == kUncovered) continue;
            least = std::min(least, offsets[k]);
            most = std::max(most, offsets[k]);
        }
        RemapGroupPlan_t& plan = plans[group];
        plan = RemapGroupPlan_t{};
        // Each texel's right neighbour in the window too: at most seven texels on from the first.
        if (least != kUncovered && most - least <= 24 && static_cast<int64_t>(least) <= limit) {
            plan.first = least;
            plan.windows = 1;
        }
    }
}

bool CCpuRemap::SetFilter(const float kernel[9], Size_t step) {
    if (!IsBuilt() || step.width < 1 || step.height < 1) return false;
    FilterKernel_t unused;
    auto fitsPlane = [&](Size_t plane) {
        return MakeFilterKernel(kernel, static_cast<float>(plane.width) / static_cast<float>(step.width),
                                static_cast<float>(plane.height) / static_cast<float>(step.height), 128, &unused);
    };
    if (!fitsPlane(m_luma) || (!m_bPacked && !fitsPlane(m_chroma))) return false;
    std::copy(kernel, kernel + 9, m_filter);
    m_filterStep = step;
    m_bFilter = true;
    return true;
}

namespace {

// The entries of `count` pixels from their coordinates (see CCpuRemap::Build): the offsets of their
// luma and interleaved chroma neighbourhoods, their weights (RemapWeights_t as one word, the luma
// x weight lowest) and their opacity in 1/255 (a layer's). Pixels that show nothing get the
// offset kUncovered and weights 0.
// A packed picture's entries of `count` pixels (as BuildPacked makes them): the byte offset of each
// pixel's 2 x 2 neighbourhood and its weights, kUncovered where it shows nothing.
ORVIKA_VECTOR_CLONES void PackedEntriesOf(const float* __restrict in, int32_t count, Size_t picture, uint32_t pitch,
                                          uint32_t* __restrict offsets, uint32_t* __restrict weights) {
    for (int32_t x = 0; x < count; ++x) {
        const float u = in[4 * x], v = in[4 * x + 1], covered = in[4 * x + 2], w = in[4 * x + 3];
        const bool shown = (covered > 0.5f) & (w > 0.0f) & (std::fabs(u) < 1e30f) & (std::fabs(v) < 1e30f);
        int32_t tx, ty;
        uint32_t fx, fy;
        RemapTap(u, picture.width, &tx, &fx);
        RemapTap(v, picture.height, &ty, &fy);
        const uint32_t keep = 0u - static_cast<uint32_t>(shown);
        offsets[x] = ((static_cast<uint32_t>(ty) * pitch + 4u * static_cast<uint32_t>(tx)) & keep) | ~keep;
        weights[x] = (fx | fy << 8) & keep;
    }
}

}  // namespace

void CCpuRemap::entriesOfRow(int32_t y, const float* in, bool layer) {
    const size_t base = static_cast<size_t>(y) * m_width;
    const RemapEntryShape_t shape{m_luma.width, m_luma.height, m_chroma.width, m_chroma.height, m_lumaPitch};
    // The weights made as words and copied into the table's records; the opacity of the picture
    // below is not kept.
    thread_local std::vector<uint32_t> weights;
    thread_local std::vector<uint8_t> opacity;
    weights.resize(static_cast<size_t>(m_width));
    opacity.resize(static_cast<size_t>(m_width));
    static_assert(sizeof(RemapWeights_t) == sizeof(uint32_t));
    if (!layer) {
        RemapEntriesOf(in, m_width, shape,
                       {m_lumaOffsets.data() + base, m_chromaOffsets.data() + base, weights.data(), opacity.data()});
        std::memcpy(m_weights.data() + base, weights.data(), weights.size() * sizeof(uint32_t));
        return;
    }
    RemapEntriesOf(in, m_width, shape,
                   {m_layer.lumaOffsets.data() + base, m_layer.chromaOffsets.data() + base, weights.data(),
                    m_layer.alpha.data() + base});
    std::memcpy(m_layer.weights.data() + base, weights.data(), weights.size() * sizeof(uint32_t));
}

void CCpuRemap::sizeLayer() {
    const size_t count = static_cast<size_t>(m_width) * m_height;
    m_layer.lumaOffsets.resize(count);
    m_layer.chromaOffsets.resize(count);
    m_layer.weights.resize(count);
    m_layer.alpha.resize(count);
    m_layer.lumaPlans.resize(groupsPerRow() * m_height);
    m_layer.chromaPlans.resize(m_layer.lumaPlans.size());
    m_layer.rowKinds.resize(static_cast<size_t>(m_height));
}

bool CCpuRemap::BuildLayer(const float* coordinates) {
    m_layer = Layer{};
    m_bReadFound = false;
    if (!coordinates || !IsBuilt() || m_bPacked) return false;
    sizeLayer();
    forRows(m_height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) entriesOfRow(y, coordinates + static_cast<size_t>(y) * m_width * 4, true);
        planRows(first, end, m_layer.lumaOffsets, m_layer.chromaOffsets, m_layer.lumaPlans, m_layer.chromaPlans);
        classifyLayerRows(first, end);
    });
    return true;
}

void CCpuRemap::classifyLayerRows(int32_t first, int32_t end) {
    for (int32_t row = first; row < end; ++row) {
        const size_t base = static_cast<size_t>(row) * m_width;
        const uint8_t* alpha = m_layer.alpha.data() + base;
        const uint32_t* offsets = m_layer.lumaOffsets.data() + base;
        bool none = true, only = true;
        for (int32_t x = 0; x < m_width && (none || only); ++x) {
            none = none && alpha[x] == 0;
            only = only && alpha[x] == 255 && offsets[x] != kUncovered;
        }
        m_layer.rowKinds[row] = none ? kNoLayerRow : only ? kLayerOnlyRow : kMixedRow;
    }
}

void CCpuRemap::SetGains(const float base[3], const float layer[3]) {
    for (int c = 0; c < 3; ++c) {
        m_gains[0][c] = static_cast<uint32_t>(std::lround(std::clamp(base[c], 0.0f, 16.0f) * 256.0f));
        m_gains[1][c] = static_cast<uint32_t>(std::lround(std::clamp(layer[c], 0.0f, 16.0f) * 256.0f));
    }
}

bool CCpuRemap::SetColourEffect(const ColourEffect_t& effect) {
    ColourEffectFixed_t fixed;
    if (!ToFixed(effect, &fixed)) return false;
    m_bColourEffect = !effect.IsIdentity();
    m_colourEffect = fixed;
    return true;
}

void CCpuRemap::clear() {
    m_lumaOffsets.clear();
    m_chromaOffsets.clear();
    m_weights.clear();
    m_lumaPlans.clear();
    m_chromaPlans.clear();
    m_width = m_height = 0;
    m_key = 0;
    m_bPacked = false;
    m_bFilter = false;
    m_bColourEffect = false;
    m_layer = Layer{};
    for (auto& picture : m_gains) std::fill(std::begin(picture), std::end(picture), 256u);
    m_bReadFound = false;
}

bool CCpuRemap::prepare(int32_t width, int32_t height, Size_t luma, Size_t chroma, uint32_t lumaPitch,
                        uint32_t chromaPitch) {
    auto fits = [](Size_t s, uint32_t pitch) {
        return s.width >= 2 && s.height >= 2 && pitch >= static_cast<uint32_t>(s.width) &&
               static_cast<uint64_t>(pitch) * static_cast<uint64_t>(s.height) < kUncovered;
    };
    if (width < 1 || height < 1 || !fits(luma, lumaPitch) || !fits(chroma, chromaPitch)) {
        clear();
        return false;
    }
    // A table of the same size again (a view that moves) keeps its arrays: every entry is written.
    // Everything else starts afresh.
    m_key = 0;
    m_bPacked = false;
    m_bFilter = false;
    m_bColourEffect = false;
    for (auto& picture : m_gains) std::fill(std::begin(picture), std::end(picture), 256u);
    m_bReadFound = false;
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
    m_lumaPlans.resize(groupsPerRow() * height);
    m_chromaPlans.resize(m_lumaPlans.size());
    return true;
}

bool CCpuRemap::Build(const float* coordinates, int32_t width, int32_t height, Size_t luma, Size_t chroma,
                      uint32_t lumaPitch, uint32_t chromaPitch) {
    if (!coordinates || !prepare(width, height, luma, chroma, lumaPitch, chromaPitch)) {
        clear();
        return false;
    }
    m_layer = Layer{};
    forRows(height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) entriesOfRow(y, coordinates + static_cast<size_t>(y) * width * 4, false);
        planRows(first, end, m_lumaOffsets, m_chromaOffsets, m_lumaPlans, m_chromaPlans);
    });
    return true;
}

bool CCpuRemap::Build(const RowSource& rows, bool layered, int32_t width, int32_t height, Size_t luma, Size_t chroma,
                      uint32_t lumaPitch, uint32_t chromaPitch) {
    if (!rows || !prepare(width, height, luma, chroma, lumaPitch, chromaPitch)) {
        clear();
        return false;
    }
    if (layered) sizeLayer();
    else m_layer = Layer{};
    forRows(height, [&](int32_t first, int32_t end) {
        // Each thread's rows of coordinates, kept for the next table.
        thread_local std::vector<float> base, layer;
        base.resize(static_cast<size_t>(width) * 4);
        layer.resize(layered ? base.size() : 0);
        for (int32_t y = first; y < end; ++y) {
            rows(y, base.data(), layered ? layer.data() : nullptr);
            entriesOfRow(y, base.data(), false);
            if (layered) entriesOfRow(y, layer.data(), true);
        }
        planRows(first, end, m_lumaOffsets, m_chromaOffsets, m_lumaPlans, m_chromaPlans);
        if (layered) {
            planRows(first, end, m_layer.lumaOffsets, m_layer.chromaOffsets, m_layer.lumaPlans, m_layer.chromaPlans);
            classifyLayerRows(first, end);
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
    // How the vector loop reads each group of eight pixels of the row.
    const RemapGroupPlan_t* lumaPlans;
    const RemapGroupPlan_t* chromaPlans;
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
    const RemapGroupPlan_t* lumaPlans;
    const RemapGroupPlan_t* chromaPlans;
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

// Everything one row of a view of a packed picture needs.
struct PackedRowJob {
    const uint32_t* offsets;
    const RemapWeights_t* weights;
    const uint8_t* picture;
    size_t pitch;
    // How the vector loop reads each group of eight pixels: windows 1 from a window of eight
    // texels at `first` (and the row below), else by gathers.
    const RemapGroupPlan_t* plans;
    uint32_t* out;
};

// One channel (its byte) of a 2 x 2 neighbourhood weighted (256 - fx, fx) along the rows and
// (256 - fy, fy) across them, rounded to 8 bits.
inline uint32_t PackedChannel(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t fx, uint32_t fy) {
    const int32_t top = static_cast<int32_t>(256 * a + fx * (b - a));
    const int32_t bottom = static_cast<int32_t>(256 * c + fx * (d - c));
    return static_cast<uint32_t>((256 * top + static_cast<int32_t>(fy) * (bottom - top) + 32768) >> 16);
}

void PlainPackedPixels(const PackedRowJob& job, int32_t first, int32_t end) {
    for (int32_t x = first; x < end; ++x) {
        const uint32_t offset = job.offsets[x];
        if (offset == kUncovered) {
            job.out[x] = 0xFF000000u;
            continue;
        }
        const uint8_t* p = job.picture + offset;
        const uint32_t fx = job.weights[x].lumaFx, fy = job.weights[x].lumaFy;
        uint32_t pixel = 0xFF000000u;
        for (int c = 0; c < 3; ++c)
            pixel |= PackedChannel(p[c], p[4 + c], p[job.pitch + c], p[job.pitch + 4 + c], fx, fy) << (8 * c);
        job.out[x] = pixel;
    }
}

#if defined(__x86_64__)
#define ORVIKA_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Row pairs: two bytes of each gathered word (picked by `bytes`, a shuffle that makes them 16-bit
// halves) weighted by (256 - f, f) given as 16-bit halves.
ORVIKA_AVX2 __m256i RowOf(__m256i word, __m256i bytes, __m256i pair) {
    return _mm256_madd_epi16(_mm256_shuffle_epi8(word, bytes), pair);
}

// The two rows of neighbourhoods weighted (256 - fy, fy), rounded.
ORVIKA_AVX2 __m256i ColumnOf(__m256i upper, __m256i lower, __m256i fy) {
    // 256 upper + fy (lower - upper): the same number with one multiplication.
    const __m256i value =
        _mm256_add_epi32(_mm256_slli_epi32(upper, 8), _mm256_mullo_epi32(_mm256_sub_epi32(lower, upper), fy));
    return _mm256_srli_epi32(_mm256_add_epi32(value, _mm256_set1_epi32(128)), 8);
}

ORVIKA_AVX2 __m256i WeightPair(__m256i f) {
    return _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(256), f), _mm256_slli_epi32(f, 16));
}

// The byte shuffle that makes bytes a and b of each 32-bit word its two 16-bit halves (an index
// with the top bit set gives a zero byte; indices count within each 128-bit half). Built at compile
// time: a mask written byte by byte on the stack and read back whole stalls on every use.
struct ByteMask {
    alignas(32) uint8_t bytes[32];
};

constexpr ByteMask ByteSelectionMask(int a, int b) {
    ByteMask mask{};
    for (int word = 0; word < 8; ++word) {
        const int base = (word % 4) * 4;
        mask.bytes[word * 4 + 0] = static_cast<uint8_t>(base + a);
        mask.bytes[word * 4 + 1] = 0x80;
        mask.bytes[word * 4 + 2] = static_cast<uint8_t>(base + b);
        mask.bytes[word * 4 + 3] = 0x80;
    }
    return mask;
}

constexpr ByteMask kFirstTwoBytes = ByteSelectionMask(0, 1);
constexpr ByteMask kEvenBytes = ByteSelectionMask(0, 2);
constexpr ByteMask kOddBytes = ByteSelectionMask(1, 3);

ORVIKA_AVX2 __m256i ByteSelection(const ByteMask& mask) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(mask.bytes));
}

ORVIKA_AVX2 __m256i Gather(const uint8_t* plane, __m256i offsets) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(plane), offsets, 1);
}

// The words at offsets[0 .. 7] of a plane and of the row below, each loaded on its own: where a
// group's words lie apart, these loads cost well under half what the processor's gathers do on some
// processors (AMD's among them), and about as much on the others. The offsets are read as they lie
// in memory rather than taken out of a vector, which costs two instructions each; uncovered: luma
// offsets, whose uncovered pixels (kUncovered) read texel 0 instead.
ORVIKA_AVX2 __m128i FourWords(const uint8_t* plane, const uint32_t* offsets, bool uncovered) {
    auto word = [&](int i) {
        uint32_t at = offsets[i];
        if (uncovered) at = at == kUncovered ? 0 : at;
        int32_t value;
        std::memcpy(&value, plane + at, 4);
        return value;
    };
    __m128i words = _mm_cvtsi32_si128(word(0));
    words = _mm_insert_epi32(words, word(1), 1);
    words = _mm_insert_epi32(words, word(2), 2);
    return _mm_insert_epi32(words, word(3), 3);
}

ORVIKA_AVX2 void LoadedWords(const uint8_t* plane, size_t pitch, const uint32_t* offsets, bool uncovered, __m256i* top,
                             __m256i* bottom) {
    *top = _mm256_setr_m128i(FourWords(plane, offsets, uncovered), FourWords(plane, offsets + 4, uncovered));
    *bottom = _mm256_setr_m128i(FourWords(plane + pitch, offsets, uncovered),
                                FourWords(plane + pitch, offsets + 4, uncovered));
}

// 16 bytes in each half.
ORVIKA_AVX2 __m256i BothHalves(const uint8_t* p) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The words at `offsets` of a window of 16 bytes from `start` (and of the window a row below):
// one load a row and a shuffle that picks bytes d .. d + 3 for a distance d.
ORVIKA_AVX2 void WindowWords(const uint8_t* plane, size_t pitch, __m256i offsets, uint32_t start, __m256i* top,
                             __m256i* bottom) {
    const __m256i distance = _mm256_sub_epi32(offsets, _mm256_set1_epi32(static_cast<int32_t>(start)));
    const __m256i selection =
        _mm256_add_epi32(_mm256_mullo_epi32(distance, _mm256_set1_epi32(0x01010101)), _mm256_set1_epi32(0x03020100));
    const uint8_t* window = plane + start;
    *top = _mm256_shuffle_epi8(BothHalves(window), selection);
    *bottom = _mm256_shuffle_epi8(BothHalves(window + pitch), selection);
}

// The words of the 2 x 2 neighbourhoods at `offsets` (each below the other: top and bottom), the
// same as gathers give, read as the group's plan says: from up to four 16-byte windows (a load a
// row each and shuffles), or a word at a time (LoadedWords, from `at` as the offsets lie in memory,
// uncovered as it takes it).
ORVIKA_AVX2 void Neighbourhoods(const uint8_t* plane, size_t pitch, __m256i offsets, const uint32_t* at,
                                bool uncovered, const RemapGroupPlan_t& plan, __m256i* top, __m256i* bottom) {
    if (plan.windows == 1) {
        WindowWords(plane, pitch, offsets, plan.first, top, bottom);
        return;
    }
    if (plan.windows == 0) {
        LoadedWords(plane, pitch, at, uncovered, top, bottom);
        return;
    }
    // Each pixel's distance from the start of its window, then a shuffle of each window blended
    // into the pixels that read it.
    const __m256i window = _mm256_and_si256(
        _mm256_srlv_epi32(_mm256_set1_epi32(plan.windowOfPixel), _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21)),
        _mm256_set1_epi32(7));
    const __m256i after = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.after)));
    const __m256i distance = _mm256_sub_epi32(_mm256_sub_epi32(offsets, _mm256_set1_epi32(static_cast<int32_t>(plan.first))),
                                              _mm256_permutevar8x32_epi32(after, window));
    const __m256i selection =
        _mm256_add_epi32(_mm256_mullo_epi32(distance, _mm256_set1_epi32(0x01010101)), _mm256_set1_epi32(0x03020100));
    const uint8_t* first = plane + plan.first;
    *top = _mm256_shuffle_epi8(BothHalves(first), selection);
    *bottom = _mm256_shuffle_epi8(BothHalves(first + pitch), selection);
    for (uint32_t k = 1; k < plan.windows; ++k) {
        const __m256i mine = _mm256_cmpeq_epi32(window, _mm256_set1_epi32(static_cast<int32_t>(k)));
        const uint8_t* start = first + plan.after[k];
        *top = _mm256_blendv_epi8(*top, _mm256_shuffle_epi8(BothHalves(start), selection), mine);
        *bottom = _mm256_blendv_epi8(*bottom, _mm256_shuffle_epi8(BothHalves(start + pitch), selection), mine);
    }
}

// The colours of eight pixels of one table (offsets and weights from x on); missing: the lanes the
// table does not cover. The same arithmetic as ColourAt, but the channels are not yet limited to
// 0 .. 255 (Clamp does that where gains or mixing need it; packing the pixels saturates anyway).
struct Colours8 {
    __m256i r, g, b, missing;
};

ORVIKA_AVX2 void Clamp(Colours8& c) {
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(255);
    c.r = _mm256_min_epi32(_mm256_max_epi32(c.r, zero), top);
    c.g = _mm256_min_epi32(_mm256_max_epi32(c.g, zero), top);
    c.b = _mm256_min_epi32(_mm256_max_epi32(c.b, zero), top);
}

ORVIKA_AVX2 Colours8 ColoursAt(const RowJob& job, const uint32_t* lumaOffsets, const uint32_t* chromaOffsets,
                               const RemapWeights_t* weights, const RemapGroupPlan_t& lumaPlan,
                               const RemapGroupPlan_t& chromaPlan) {
    const Conversion& k = job.k;
    const __m256i low8 = _mm256_set1_epi32(0xFF);
    const __m256i offsets = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lumaOffsets));
    const __m256i chroma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chromaOffsets));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights));
    Colours8 c;
    c.missing = _mm256_cmpeq_epi32(offsets, _mm256_set1_epi32(static_cast<int32_t>(kUncovered)));
    const __m256i lo = _mm256_andnot_si256(c.missing, offsets);  // uncovered pixels read texel 0
    const __m256i lumaPair = WeightPair(_mm256_and_si256(w, low8));
    const __m256i lumaFy = _mm256_and_si256(_mm256_srli_epi32(w, 8), low8);
    // Bytes 0 and 1, 0 and 2, 1 and 3 of each word as 16-bit halves.
    const __m256i firstTwo = ByteSelection(kFirstTwoBytes);
    const __m256i evenBytes = ByteSelection(kEvenBytes);
    const __m256i oddBytes = ByteSelection(kOddBytes);
    __m256i top, bottom;
    Neighbourhoods(job.yPlane, job.yPitch, lo, lumaOffsets, true, lumaPlan, &top, &bottom);
    const __m256i y = ColumnOf(RowOf(top, firstTwo, lumaPair), RowOf(bottom, firstTwo, lumaPair), lumaFy);
    // One word a row for both chroma planes: u0 v0 u1 v1.
    const __m256i chromaPair = WeightPair(_mm256_and_si256(_mm256_srli_epi32(w, 16), low8));
    const __m256i chromaFy = _mm256_srli_epi32(w, 24);
    __m256i upper, lower;
    Neighbourhoods(job.uvPlane, job.cPitch, chroma, chromaOffsets, false, chromaPlan, &upper, &lower);
    const __m256i u = ColumnOf(RowOf(upper, evenBytes, chromaPair), RowOf(lower, evenBytes, chromaPair), chromaFy);
    const __m256i v = ColumnOf(RowOf(upper, oddBytes, chromaPair), RowOf(lower, oddBytes, chromaPair), chromaFy);
    // The black level, the chroma's midpoint and the rounding are in each channel's constant.
    const __m256i luma = _mm256_mullo_epi32(_mm256_set1_epi32(k.y), y);
    c.r = _mm256_add_epi32(_mm256_add_epi32(luma, _mm256_mullo_epi32(_mm256_set1_epi32(k.rv), v)),
                           _mm256_set1_epi32(k.offsetR));
    c.g = _mm256_sub_epi32(_mm256_sub_epi32(luma, _mm256_mullo_epi32(_mm256_set1_epi32(k.gu), u)),
                           _mm256_mullo_epi32(_mm256_set1_epi32(k.gv), v));
    c.g = _mm256_add_epi32(c.g, _mm256_set1_epi32(k.offsetG));
    c.b = _mm256_add_epi32(_mm256_add_epi32(luma, _mm256_mullo_epi32(_mm256_set1_epi32(k.bu), u)),
                           _mm256_set1_epi32(k.offsetB));
    c.r = _mm256_srai_epi32(c.r, 20);
    c.g = _mm256_srai_epi32(c.g, 20);
    c.b = _mm256_srai_epi32(c.b, 20);
    return c;
}

// Gains (1/256) as Packed lays out its channels: blue and green of four pixels in each half of
// the first vector, red and the opacity (whose gain is 1) in the second.
struct Gains16 {
    __m256i blueGreen, redAlpha;
};

ORVIKA_AVX2 __m256i Halves16(uint32_t low, uint32_t high) {
    const auto l = static_cast<int16_t>(low), h = static_cast<int16_t>(high);
    return _mm256_setr_epi16(l, l, l, l, h, h, h, h, l, l, l, l, h, h, h, h);
}

ORVIKA_AVX2 Gains16 Gains16Of(const uint32_t gains[3]) {
    return {Halves16(gains[2], gains[1]), Halves16(gains[0], 256)};
}

// Blue, green, red and 255 of each pixel, each channel saturated to 0 .. 255 and, given gains, times
// them (as Gain: rounded, at most 255): packed to 16 bits (b0-3 g0-3 | r0-3 255 in each half),
// where the gains take one multiplication for two channels (the gains, at most 16, keep the
// products in range), to bytes, then interleaved.
ORVIKA_AVX2 __m256i Packed(__m256i r, __m256i g, __m256i b, const Gains16* gains = nullptr) {
    __m256i blueGreen = _mm256_packs_epi32(b, g);
    __m256i redAlpha = _mm256_packs_epi32(r, _mm256_set1_epi32(255));
    if (gains) {
        const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(255);
        blueGreen = _mm256_min_epi16(_mm256_max_epi16(blueGreen, zero), top);
        redAlpha = _mm256_min_epi16(_mm256_max_epi16(redAlpha, zero), top);
        // (c 128 gain + 2^14) >> 15 = (c gain + 128) >> 8.
        blueGreen = _mm256_mulhrs_epi16(_mm256_slli_epi16(blueGreen, 7), gains->blueGreen);
        redAlpha = _mm256_mulhrs_epi16(_mm256_slli_epi16(redAlpha, 7), gains->redAlpha);
    }
    const __m256i bytes = _mm256_packus_epi16(blueGreen, redAlpha);
    const __m256i interleave =
        _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7,
                         11, 15);
    return _mm256_shuffle_epi8(bytes, interleave);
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

// The same arithmetic eight pixels at a time (gains as PlainPixels); returns the pixels done.
__attribute__((target("avx2"))) int32_t VectorPixels(const RowJob& job, const uint32_t* gains, int32_t width) {
    const Gains16 gained = gains ? Gains16Of(gains) : Gains16{};
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const Colours8 c = ColoursAt(job, job.lumaOffsets + x, job.chromaOffsets + x, job.weights + x,
                                     job.lumaPlans[x / 8], job.chromaPlans[x / 8]);
        // Uncovered pixels are opaque black.
        const __m256i pixels =
            _mm256_or_si256(_mm256_andnot_si256(c.missing, Packed(c.r, c.g, c.b, gains ? &gained : nullptr)),
                            _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(job.out + x), pixels);
    }
    return x;
}

// The colours times their gains, unless they are 1.
ORVIKA_AVX2 void ApplyGains(Colours8& c, const uint32_t gains[3], bool unity) {
    if (unity) return;
    Clamp(c);
    c.r = Gained(c.r, gains[0]);
    c.g = Gained(c.g, gains[1]);
    c.b = Gained(c.b, gains[2]);
}

// The layered table eight pixels at a time (as LayeredPixels); groups wholly of one picture
// look up only that one.
__attribute__((target("avx2"))) int32_t VectorLayeredPixels(const RowJob& job, const LayerRow& layer, int32_t width) {
    // Gains of 1 change nothing, and a layer of full opacity mixes to itself.
    auto unit = [](const uint32_t gains[3]) { return gains[0] == 256 && gains[1] == 256 && gains[2] == 256; };
    const bool unitBelow = unit(layer.gains[0]), unitAbove = unit(layer.gains[1]);
    const Gains16 gains16[2] = {Gains16Of(layer.gains[0]), Gains16Of(layer.gains[1])};
    const Gains16* packedGains[2] = {unitBelow ? nullptr : &gains16[0], unitAbove ? nullptr : &gains16[1]};
    int32_t x = 0;
    const __m256i black = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    for (; x + 8 <= width; x += 8) {
        uint64_t alphas;
        std::memcpy(&alphas, layer.alpha + x, 8);
        if (alphas == 0 || alphas == ~uint64_t{0}) {
            // Most groups show one picture: it alone is looked up, its gains applied as it is packed.
            const bool above = alphas != 0;
            const uint32_t* lumaOffsets = above ? layer.lumaOffsets : job.lumaOffsets;
            const uint32_t* chromaOffsets = above ? layer.chromaOffsets : job.chromaOffsets;
            const RemapWeights_t* weights = above ? layer.weights : job.weights;
            const RemapGroupPlan_t& lumaPlan = above ? layer.lumaPlans[x / 8] : job.lumaPlans[x / 8];
            const RemapGroupPlan_t& chromaPlan = above ? layer.chromaPlans[x / 8] : job.chromaPlans[x / 8];
            const Colours8 c = ColoursAt(job, lumaOffsets + x, chromaOffsets + x, weights + x, lumaPlan, chromaPlan);
            // Where the picture below is uncovered the pixel is opaque black (the layer, opaque,
            // covers all its pixels).
            const __m256i pixels =
                _mm256_or_si256(_mm256_andnot_si256(c.missing, Packed(c.r, c.g, c.b, packedGains[above])), black);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(job.out + x), pixels);
            continue;
        }
        Colours8 below = ColoursAt(job, job.lumaOffsets + x, job.chromaOffsets + x, job.weights + x,
                                   job.lumaPlans[x / 8], job.chromaPlans[x / 8]);
        // Mixing needs the channels in range (gains leave them so).
        if (unitBelow) Clamp(below);
        ApplyGains(below, layer.gains[0], unitBelow);
        below.r = _mm256_andnot_si256(below.missing, below.r);
        below.g = _mm256_andnot_si256(below.missing, below.g);
        below.b = _mm256_andnot_si256(below.missing, below.b);
        Colours8 above = ColoursAt(job, layer.lumaOffsets + x, layer.chromaOffsets + x, layer.weights + x,
                                   layer.lumaPlans[x / 8], layer.chromaPlans[x / 8]);
        ApplyGains(above, layer.gains[1], unitAbove);
        if (unitAbove) Clamp(above);
        const __m256i a = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(layer.alpha + x)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(job.out + x),
                            Packed(MixOf(above.r, below.r, a), MixOf(above.g, below.g, a), MixOf(above.b, below.b, a)));
    }
    return x;
}
ORVIKA_AVX2 __m256i ByteOf(__m256i words, int shift, __m256i low8) {
    return _mm256_and_si256(_mm256_srl_epi32(words, _mm_cvtsi32_si128(shift)), low8);
}

// A packed picture's view eight pixels at a time (as PlainPackedPixels): the four texels of each
// pixel's neighbourhood gathered; returns the pixels done.
__attribute__((target("avx2"))) int32_t VectorPackedPixels(const PackedRowJob& job, int32_t width) {
    const __m256i low8 = _mm256_set1_epi32(0xFF);
    const __m256i rounding = _mm256_set1_epi32(32768);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i offsets = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(job.offsets + x));
        const __m256i missing = _mm256_cmpeq_epi32(offsets, _mm256_set1_epi32(static_cast<int32_t>(kUncovered)));
        const __m256i at = _mm256_andnot_si256(missing, offsets);  // uncovered pixels read texel 0
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(job.weights + x));
        const __m256i fx = _mm256_and_si256(w, low8);
        const __m256i fy = _mm256_and_si256(_mm256_srli_epi32(w, 8), low8);
        __m256i a, b, c, d;
        const RemapGroupPlan_t& plan = job.plans[x / 8];
        if (plan.windows == 1) {
            // Each texel's place in the window (an uncovered pixel's any), and its right neighbour's.
            const __m256i index =
                _mm256_srli_epi32(_mm256_sub_epi32(offsets, _mm256_set1_epi32(static_cast<int32_t>(plan.first))), 2);
            const __m256i next = _mm256_add_epi32(index, _mm256_set1_epi32(1));
            const uint8_t* window = job.picture + plan.first;
            const __m256i upper = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window));
            const __m256i lower = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + job.pitch));
            a = _mm256_permutevar8x32_epi32(upper, index);
            b = _mm256_permutevar8x32_epi32(upper, next);
            c = _mm256_permutevar8x32_epi32(lower, index);
            d = _mm256_permutevar8x32_epi32(lower, next);
        } else {
            a = Gather(job.picture, at);
            b = Gather(job.picture + 4, at);
            c = Gather(job.picture + job.pitch, at);
            d = Gather(job.picture + job.pitch + 4, at);
        }
        __m256i pixels = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
        for (int channel = 0; channel < 3; ++channel) {
            const int shift = 8 * channel;
            const __m256i ta = ByteOf(a, shift, low8), tc = ByteOf(c, shift, low8);
            const __m256i top =
                _mm256_add_epi32(_mm256_slli_epi32(ta, 8), _mm256_mullo_epi32(fx, _mm256_sub_epi32(ByteOf(b, shift, low8), ta)));
            const __m256i bottom =
                _mm256_add_epi32(_mm256_slli_epi32(tc, 8), _mm256_mullo_epi32(fx, _mm256_sub_epi32(ByteOf(d, shift, low8), tc)));
            const __m256i value = _mm256_srai_epi32(
                _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(top, 8), _mm256_mullo_epi32(fy, _mm256_sub_epi32(bottom, top))),
                                 rounding),
                16);
            pixels = _mm256_or_si256(pixels, _mm256_slli_epi32(value, shift));
        }
        // Uncovered pixels are opaque black.
        pixels = _mm256_blendv_epi8(pixels, _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u)), missing);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(job.out + x), pixels);
    }
    return x;
}

#undef ORVIKA_AVX2
#endif

// A packed picture's pixels 0 .. width - 1 of a row, eight at a time where `vector` allows.
void PackedPixels(const PackedRowJob& job, int32_t width, bool vector) {
    int32_t done = 0;
#if defined(__x86_64__)
    if (vector) done = VectorPackedPixels(job, width);
#else
    (void)vector;
#endif
    PlainPackedPixels(job, done, width);
}

}  // namespace

bool CCpuRemap::HasVectorPath() {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

namespace {

// Pixels 0 .. count - 1 of a row job (a span of a row): the layer over the picture below, or one
// picture alone with its gains (null: none).
void DrawSpan(const RowJob& job, const LayerRow* layer, const uint32_t* gains, int32_t count, bool vector) {
    int32_t done = 0;
    if (layer) {
#if defined(__x86_64__)
        if (vector) done = VectorLayeredPixels(job, *layer, count);
#endif
        LayeredPixels(job, *layer, done, count);
        return;
    }
#if defined(__x86_64__)
    if (vector) done = VectorPixels(job, gains, count);
#endif
    PlainPixels(job, gains, done, count);
}

const uint32_t* GainsOf(const uint32_t* gains) {
    return gains[0] != 256 || gains[1] != 256 || gains[2] != 256 ? gains : nullptr;
}

}  // namespace

void CCpuRemap::Draw(const RemapPlanes_t& source, int32_t yuvType, uint8_t* out, size_t stride,
                     const TexelBlocks_t* only) {
    if (!IsBuilt() || m_bPacked || !out || (only && (only->width != m_width || only->height != m_height))) return;
    if (static_cast<uint32_t>(source.pitch[0]) != m_lumaPitch || static_cast<uint32_t>(source.pitch[1]) != m_chromaPitch ||
        static_cast<uint32_t>(source.pitch[2]) != m_chromaPitch)
        return;
    const RemapPlanes_t planes = m_bFilter ? filteredPlanes(source, yuvType) : source;
    const size_t uvPitch = interleaveChroma(planes, m_chroma, m_chromaPitch);
    drawRows(planes.data[0], uvPitch, yuvType, out, stride, only);
}

size_t CCpuRemap::interleaveChroma(const RemapPlanes_t& planes, Size_t chroma, uint32_t chromaPitch) {
    // U and V side by side, so that one load takes a texel pair of both; a row of zeros below and
    // a few bytes more, for the neighbourhoods of the last row and column.
    const size_t uvPitch = static_cast<size_t>(chroma.width) * 2;
    m_uv.resize(uvPitch * (static_cast<size_t>(chroma.height) + 1) + 16);
    forRows(chroma.height, [&](int32_t first, int32_t end) {
        for (int32_t row = first; row < end; ++row) {
            const uint8_t* __restrict u = planes.data[1] + static_cast<size_t>(row) * chromaPitch;
            const uint8_t* __restrict v = planes.data[2] + static_cast<size_t>(row) * chromaPitch;
            uint8_t* __restrict uv = m_uv.data() + static_cast<size_t>(row) * uvPitch;
            // Locals and unaliased pointers, so that the compiler makes this a vector loop.
            const int32_t width = chroma.width;
            for (int32_t x = 0; x < width; ++x) {
                uv[2 * x] = u[x];
                uv[2 * x + 1] = v[x];
            }
        }
    });
    return uvPitch;
}

bool CCpuRemap::DrawStreamed(const SpanSource& spans, const TexelBlocks_t& only, Size_t luma, Size_t chroma,
                             const RemapPlanes_t& planes, int32_t yuvType, uint8_t* out, size_t stride, bool layered) {
    if (!spans) return false;
    const auto entries = [&](int32_t row, int32_t first, int32_t end, const RemapEntryShape_t& shape,
                             const RemapSpanEntries_t& below, const RemapSpanEntries_t* layer) {
        thread_local std::vector<float> belowCoordinates, layerCoordinates;
        const auto count = static_cast<size_t>(end - first);
        belowCoordinates.resize(count * 4);
        layerCoordinates.resize(layer ? count * 4 : 0);
        spans(row, first, end, belowCoordinates.data(), layer ? layerCoordinates.data() : nullptr);
        // Most of a stitch is of one lens alone: a run of pixels the other does not show needs no
        // entries of it worked out.
        constexpr int32_t kRun = 32;
        for (const bool isLayer : {false, true}) {
            if (isLayer && !layer) continue;
            const RemapSpanEntries_t& e = isLayer ? *layer : below;
            const float* coordinates = isLayer ? layerCoordinates.data() : belowCoordinates.data();
            for (int32_t at = 0; at < end - first; at += kRun) {
                const int32_t n = std::min(kRun, end - first - at);
                const float* in = coordinates + static_cast<size_t>(at) * 4;
                bool shown = false;
                for (int32_t x = 0; x < n; ++x) shown |= in[4 * x + 3] > 0.0f;
                const RemapSpanEntries_t run{e.lumaOffsets + at, e.chromaOffsets + at, e.weights + at, e.alpha + at};
                if (shown) RemapEntriesOf(in, n, shape, run);
                else RemapUncoveredEntries(n, run);
            }
        }
    };
    return DrawStreamedEntries(entries, only, luma, chroma, planes, yuvType, out, stride, layered);
}

bool CCpuRemap::DrawStreamedEntries(const EntrySource& entries, const TexelBlocks_t& only, Size_t luma,
                                    Size_t chroma, const RemapPlanes_t& planes, int32_t yuvType, uint8_t* out,
                                    size_t stride, bool layered) {
    auto fits = [](Size_t size, int32_t pitch) {
        return size.width >= 2 && size.height >= 2 && pitch >= size.width &&
               static_cast<uint64_t>(pitch) * static_cast<uint64_t>(size.height) < kUncovered;
    };
    if (!entries || !out || !fits(luma, planes.pitch[0]) || !fits(chroma, planes.pitch[1]) ||
        planes.pitch[2] != planes.pitch[1] || only.height < 1)
        return false;
    const size_t uvPitch = interleaveChroma(planes, chroma, static_cast<uint32_t>(planes.pitch[1]));
    const RemapEntryShape_t shape{luma.width, luma.height, chroma.width, chroma.height,
                                  static_cast<uint32_t>(planes.pitch[0])};
    const Conversion k = ConversionFor(yuvType);
    forRows(only.height, [&](int32_t first, int32_t end) {
        // Each thread's entries of one span of both pictures, made and drawn at once. Their groups
        // of eight are gathered: planning window loads would cost more than it saves once.
        struct Entries {
            std::vector<uint32_t> lumaOffsets, chromaOffsets;
            std::vector<RemapWeights_t> weights;
            std::vector<uint8_t> alpha;
            RemapSpanEntries_t Sized(size_t count) {
                lumaOffsets.resize(count);
                chromaOffsets.resize(count);
                weights.resize(count);
                alpha.resize(count);
                return {lumaOffsets.data(), chromaOffsets.data(), reinterpret_cast<uint32_t*>(weights.data()),
                        alpha.data()};
            }
        };
        thread_local Entries below, layer;
        thread_local std::vector<RemapGroupPlan_t> gathered;
        for (int32_t row = first; row < end; ++row) {
            auto* rowOut = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(row) * stride);
            only.ForSpans(row, [&](int32_t from, int32_t to) {
                const auto count = static_cast<size_t>(to - from);
                const RemapSpanEntries_t belowEntries = below.Sized(count);
                const RemapSpanEntries_t layerEntries = layer.Sized(layered ? count : 0);
                gathered.assign(count / 8 + 1, RemapGroupPlan_t{});
                entries(row, from, to, shape, belowEntries, layered ? &layerEntries : nullptr);
                const RowJob job{below.lumaOffsets.data(), below.chromaOffsets.data(), below.weights.data(), planes.data[0],
                                 m_uv.data(), static_cast<size_t>(planes.pitch[0]), uvPitch, gathered.data(),
                                 gathered.data(), k, rowOut + from};
                const LayerRow above{layer.lumaOffsets.data(), layer.chromaOffsets.data(), layer.weights.data(),
                                     layer.alpha.data(), gathered.data(), gathered.data(), m_gains};
                DrawSpan(job, layered ? &above : nullptr, layered ? nullptr : GainsOf(m_gains[0]), to - from, m_bVector);
                if (!m_bColourEffect) return;
                uint32_t* pixels = rowOut + from;
                ApplyColourEffect(m_colourEffect, pixels, to - from, m_bVector);
                // What neither picture shows stays black, as the rasteriser leaves it.
                for (size_t x = 0; x < count; ++x)
                    if (below.lumaOffsets[x] == kUncovered && (!layered || layer.alpha[x] == 0)) pixels[x] = 0xFF000000u;
            });
        }
    });
    return true;
}

const TexelBlocks_t& CCpuRemap::SourceTexelsRead() {
    static const TexelBlocks_t none;
    if (!IsBuilt()) return none;
    findTexelsRead();
    return m_bFilter ? m_readAround : m_read[0];
}

void CCpuRemap::DrawPacked(const uint8_t* source, uint8_t* out, size_t stride, const TexelBlocks_t* only) {
    if (!IsBuilt() || !m_bPacked || !source || !out || (only && (only->width != m_width || only->height != m_height)))
        return;
    const uint8_t* picture = m_bFilter ? filteredPicture(source) : source;
    forRows(m_height, [&](int32_t first, int32_t end) {
        for (int32_t row = first; row < end; ++row) {
            const size_t base = static_cast<size_t>(row) * m_width;
            auto* rowOut = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(row) * stride);
            const auto span = [&](int32_t from, int32_t to) {
                const PackedRowJob job{m_lumaOffsets.data() + base + from, m_weights.data() + base + from, picture,
                                       m_lumaPitch,
                                       m_lumaPlans.data() + static_cast<size_t>(row) * groupsPerRow() + from / 8,
                                       rowOut + from};
                PackedPixels(job, to - from, m_bVector);
                finishSpan(row, from, to, rowOut);
            };
            if (only) only->ForSpans(row, span);
            else span(0, m_width);
        }
    });
}

bool CCpuRemap::DrawPackedStreamed(const RowSource& rows, int32_t width, int32_t height, const uint8_t* source,
                                   Size_t picture, uint32_t pitch, uint8_t* out, size_t stride,
                                   const TexelBlocks_t* only, const StreamFilter_t* filter) {
    if (!rows || !source || !out || width < 1 || height < 1 || picture.width < 2 || picture.height < 2 ||
        pitch / 4 < static_cast<uint32_t>(picture.width) ||
        static_cast<uint64_t>(pitch) * static_cast<uint64_t>(picture.height) >= kUncovered ||
        (only && (only->width != width || only->height != height)))
        return false;
    const uint8_t* texels = source;
    if (filter) {
        FilterKernel_t kernel;
        if (!filter->kernel || !filter->texels || filter->texels->width != picture.width ||
            filter->texels->height != picture.height || filter->step.width < 1 || filter->step.height < 1 ||
            !MakeFilterKernel(filter->kernel, static_cast<float>(picture.width) / static_cast<float>(filter->step.width),
                              static_cast<float>(picture.height) / static_cast<float>(filter->step.height), 0, &kernel))
            return false;
        m_filtered[0].resize(static_cast<size_t>(pitch) * (static_cast<size_t>(picture.height) + 1) + 16);
        forRows(picture.height, [&](int32_t first, int32_t end) {
            FilterTexels(kernel, source, m_filtered[0].data(), pitch, picture.width, picture.height, 4, *filter->texels,
                         first, end, m_bVector);
        });
        texels = m_filtered[0].data();
    }
    forRows(height, [&](int32_t first, int32_t end) {
        thread_local std::vector<float> coordinates;
        thread_local std::vector<uint32_t> offsets;
        thread_local std::vector<RemapWeights_t> weights;
        thread_local std::vector<RemapGroupPlan_t> gathered;
        coordinates.resize(static_cast<size_t>(width) * 4);
        offsets.resize(static_cast<size_t>(width));
        weights.resize(static_cast<size_t>(width));
        gathered.assign(static_cast<size_t>(width) / 8 + 1, RemapGroupPlan_t{});
        static_assert(sizeof(RemapWeights_t) == sizeof(uint32_t));
        for (int32_t row = first; row < end; ++row) {
            if (only && !only->RowMarked(row)) continue;
            rows(row, coordinates.data(), nullptr);
            PackedEntriesOf(coordinates.data(), width, picture, pitch, offsets.data(),
                            reinterpret_cast<uint32_t*>(weights.data()));
            auto* rowOut = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(row) * stride);
            const auto span = [&](int32_t from, int32_t to) {
                // Gathered: planning window loads would cost more than it saves once.
                const PackedRowJob job{offsets.data() + from, weights.data() + from, texels, pitch, gathered.data(),
                                       rowOut + from};
                PackedPixels(job, to - from, m_bVector);
                if (!m_bColourEffect) return;
                ApplyColourEffect(m_colourEffect, rowOut + from, to - from, m_bVector);
                for (int32_t x = from; x < to; ++x)
                    if (offsets[static_cast<size_t>(x)] == kUncovered) rowOut[x] = 0xFF000000u;
            };
            if (only) only->ForSpans(row, span);
            else span(0, width);
        }
    });
    return true;
}

void CCpuRemap::finishSpan(int32_t row, int32_t first, int32_t end, uint32_t* out) const {
    if (!m_bColourEffect) return;
    ApplyColourEffect(m_colourEffect, out + first, end - first, m_bVector);
    // What the view does not cover stays black, as the rasteriser leaves it.
    const size_t base = static_cast<size_t>(row) * m_width;
    const uint32_t* offsets = m_lumaOffsets.data() + base;
    const uint8_t* alpha = HasLayer() ? m_layer.alpha.data() + base : nullptr;
    for (int32_t x = first; x < end; ++x)
        if (offsets[x] == kUncovered && (!alpha || alpha[x] == 0)) out[x] = 0xFF000000u;
}

void CCpuRemap::findTexelsRead() {
    if (m_bReadFound) return;
    // A neighbourhood reads its texel, the one to its right and the two below them; the filter reads
    // one texel more on every side of those. What lies past the picture's last row or column is
    // read at weight 0 and needs nothing made.
    m_read[0] = TexelBlocks_t(m_luma.width, m_luma.height);
    m_read[1] = m_bPacked ? TexelBlocks_t() : TexelBlocks_t(m_chroma.width, m_chroma.height);
    m_readAround = TexelBlocks_t(m_luma.width, m_luma.height);
    const uint32_t texelBytes = m_bPacked ? 4 : 1;
    const uint32_t chromaPitch = 2 * static_cast<uint32_t>(m_chroma.width);  // of the interleaved chroma
    const int32_t blocks[2] = {m_read[0].Blocks(), m_read[1].Blocks()};
    // Many pixels read the same blocks: each mark is a byte store of 1, made from several threads.
    const auto mark = [](TexelBlocks_t& texels, int32_t blocksPerRow, int32_t row, int32_t first, int32_t last) {
        row = std::clamp(row, 0, texels.height - 1);
        first = std::clamp(first, 0, texels.width - 1) / TexelBlocks_t::kBlock;
        last = std::clamp(last, 0, texels.width - 1) / TexelBlocks_t::kBlock;
        uint8_t* marks = texels.marks.data() + static_cast<size_t>(row) * blocksPerRow;
        for (int32_t b = first; b <= last; ++b) std::atomic_ref<uint8_t>(marks[b]).store(1, std::memory_order_relaxed);
    };
    const auto markTable = [&](const std::vector<uint32_t>& luma, const std::vector<uint32_t>& chroma) {
        forRows(m_height, [&](int32_t first, int32_t end) {
            for (size_t i = static_cast<size_t>(first) * m_width; i < static_cast<size_t>(end) * m_width; ++i) {
                if (luma[i] == kUncovered) continue;
                const auto row = static_cast<int32_t>(luma[i] / m_lumaPitch);
                const auto column = static_cast<int32_t>(luma[i] % m_lumaPitch / texelBytes);
                for (int32_t r = row; r <= row + 1 && r < m_luma.height; ++r) mark(m_read[0], blocks[0], r, column, column + 1);
                for (int32_t r = row - 1; r <= row + 2; ++r) mark(m_readAround, blocks[0], r, column - 1, column + 2);
                if (m_bPacked) continue;
                const auto chromaRow = static_cast<int32_t>(chroma[i] / chromaPitch);
                const auto chromaColumn = static_cast<int32_t>(chroma[i] % chromaPitch / 2);
                for (int32_t r = chromaRow; r <= chromaRow + 1 && r < m_chroma.height; ++r)
                    mark(m_read[1], blocks[1], r, chromaColumn, chromaColumn + 1);
            }
        });
    };
    markTable(m_lumaOffsets, m_chromaOffsets);
    if (HasLayer()) markTable(m_layer.lumaOffsets, m_layer.chromaOffsets);
    m_bReadFound = true;
}

RemapPlanes_t CCpuRemap::filteredPlanes(const RemapPlanes_t& planes, int32_t yuvType) {
    findTexelsRead();
    const bool full = yuvType == 2 || yuvType == 3;
    FilterKernel_t kernels[2];
    const Size_t sizes[2] = {m_luma, m_chroma};
    for (int plane = 0; plane < 2; ++plane)
        if (!MakeFilterKernel(m_filter, static_cast<float>(sizes[plane].width) / static_cast<float>(m_filterStep.width),
                              static_cast<float>(sizes[plane].height) / static_cast<float>(m_filterStep.height),
                              plane == 0 ? (full ? 0 : 16) : 128, &kernels[plane]))
            return planes;  // SetFilter checked it
    RemapPlanes_t filtered = planes;
    for (int i = 0; i < 3; ++i) {
        const Size_t size = i == 0 ? m_luma : m_chroma;
        const size_t pitch = static_cast<size_t>(planes.pitch[i]);
        // The row below the picture and a few bytes more are read at weight 0.
        m_filtered[i].resize(pitch * (static_cast<size_t>(size.height) + 1) + 16);
        filtered.data[i] = m_filtered[i].data();
    }
    forRows(m_luma.height, [&](int32_t first, int32_t end) {
        FilterTexels(kernels[0], planes.data[0], m_filtered[0].data(), m_lumaPitch, m_luma.width, m_luma.height, 1,
                     m_read[0], first, end, m_bVector);
    });
    forRows(m_chroma.height, [&](int32_t first, int32_t end) {
        for (int i = 1; i < 3; ++i)
            FilterTexels(kernels[1], planes.data[i], m_filtered[i].data(), m_chromaPitch, m_chroma.width,
                         m_chroma.height, 1, m_read[1], first, end, m_bVector);
    });
    return filtered;
}

const uint8_t* CCpuRemap::filteredPicture(const uint8_t* picture) {
    findTexelsRead();
    FilterKernel_t kernel;
    if (!MakeFilterKernel(m_filter, static_cast<float>(m_luma.width) / static_cast<float>(m_filterStep.width),
                          static_cast<float>(m_luma.height) / static_cast<float>(m_filterStep.height), 0, &kernel))
        return picture;  // SetFilter checked it
    m_filtered[0].resize(static_cast<size_t>(m_lumaPitch) * (static_cast<size_t>(m_luma.height) + 1) + 16);
    forRows(m_luma.height, [&](int32_t first, int32_t end) {
        FilterTexels(kernel, picture, m_filtered[0].data(), m_lumaPitch, m_luma.width, m_luma.height, 4, m_read[0],
                     first, end, m_bVector);
    });
    return m_filtered[0].data();
}

void CCpuRemap::drawRows(const uint8_t* yPlane, size_t uvPitch, int32_t yuvType, uint8_t* out, size_t stride,
                         const TexelBlocks_t* only) const {
    const Conversion k = ConversionFor(yuvType);
    const bool layered = HasLayer();
    forRows(m_height, [&](int32_t first, int32_t end) {
        for (int32_t row = first; row < end; ++row) {
            const size_t base = static_cast<size_t>(row) * m_width;
            const size_t groups = static_cast<size_t>(row) * groupsPerRow();
            // A row the layer covers wholly, opaque, is the layer's picture alone; one it does not
            // show on at all, the picture below alone (the blend gives the same bytes).
            const uint8_t kind = layered ? m_layer.rowKinds[row] : kNoLayerRow;
            const bool layerOnly = kind == kLayerOnlyRow;
            auto* rowOut = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(row) * stride);
            // Spans start on whole groups of eight pixels (TexelBlocks_t::kBlock).
            const auto span = [&](int32_t from, int32_t to) {
                const size_t at = base + static_cast<size_t>(from);
                const size_t group = groups + static_cast<size_t>(from / 8);
                const RowJob job{(layerOnly ? m_layer.lumaOffsets : m_lumaOffsets).data() + at,
                                 (layerOnly ? m_layer.chromaOffsets : m_chromaOffsets).data() + at,
                                 (layerOnly ? m_layer.weights : m_weights).data() + at,
                                 yPlane, m_uv.data(), m_lumaPitch, uvPitch,
                                 (layerOnly ? m_layer.lumaPlans : m_lumaPlans).data() + group,
                                 (layerOnly ? m_layer.chromaPlans : m_chromaPlans).data() + group, k, rowOut + from};
                if (kind == kMixedRow) {
                    const LayerRow layer{m_layer.lumaOffsets.data() + at, m_layer.chromaOffsets.data() + at,
                                         m_layer.weights.data() + at, m_layer.alpha.data() + at,
                                         m_layer.lumaPlans.data() + group, m_layer.chromaPlans.data() + group, m_gains};
                    DrawSpan(job, &layer, nullptr, to - from, m_bVector);
                } else {
                    DrawSpan(job, nullptr, GainsOf(m_gains[layerOnly ? 1 : 0]), to - from, m_bVector);
                }
                finishSpan(row, from, to, rowOut);
            };
            if (only) only->ForSpans(row, span);
            else span(0, m_width);
        }
    });
}

int64_t CCpuRemap::lumaWindowLimit() const {
    // The windows of 16 bytes from offset o and from the row below end at o + pitch + 16, which
    // must not pass the row after the picture and 4 bytes: height x pitch + width + 4.
    return static_cast<int64_t>(m_luma.height - 1) * m_lumaPitch + m_luma.width - 12;
}

int64_t CCpuRemap::chromaWindowLimit() const {
    // The interleaved chroma Draw makes: a row of zeros below the picture and 16 bytes more.
    return static_cast<int64_t>(m_chroma.width) * 2 * m_chroma.height;
}

namespace {

// The plan of one group: the windows must hold the word of every pixel the picture covers (what
// the others read is not shown) and both their loads must stay inside the plane (limit). Each
// window starts at the least offset its predecessors leave out, which needs the fewest windows.
RemapGroupPlan_t PlanOf(const uint32_t* offsets, const uint32_t* lumaOffsets, int64_t limit) {
    constexpr int64_t kWindowReach = 12;  // a word at most this far from the start lies inside
    constexpr int64_t kFarthest = UINT16_MAX;  // the farthest a window starts after the first
    RemapGroupPlan_t plan{};
    uint32_t left = 0;  // bit i: pixel i still needs a window
    for (int i = 0; i < 8; ++i)
        if (lumaOffsets[i] != kUncovered) left |= 1u << i;
    if (!left) {  // nothing shown: any window will do
        plan.windows = limit >= 0 ? 1 : 0;
        return plan;
    }
    // Most groups of a smooth view read one window: all their words close to the least.
    int64_t least = INT64_MAX, most = 0;
    for (int i = 0; i < 8; ++i)
        if (left >> i & 1) {
            least = std::min<int64_t>(least, offsets[i]);
            most = std::max<int64_t>(most, offsets[i]);
        }
    if (most - least <= kWindowReach && least <= limit) {
        plan.first = static_cast<uint32_t>(least);
        plan.windows = 1;
        return plan;
    }
    uint32_t assignment = 0;
    int windows = 0;
    int64_t first = 0;
    for (; left && windows < RemapGroupPlan_t::kMaxWindows; ++windows) {
        int64_t least = INT64_MAX;
        for (int i = 0; i < 8; ++i)
            if (left >> i & 1) least = std::min<int64_t>(least, offsets[i]);
        if (windows == 0) first = least;
        if (least > limit || least - first > kFarthest) return RemapGroupPlan_t{};
        plan.after[windows] = static_cast<uint16_t>(least - first);
        for (int i = 0; i < 8; ++i)
            if ((left >> i & 1) && offsets[i] - least <= kWindowReach) {
                left &= ~(1u << i);
                assignment |= static_cast<uint32_t>(windows) << (3 * i);
            }
    }
    if (left) return RemapGroupPlan_t{};
    plan.first = static_cast<uint32_t>(first);
    plan.windows = static_cast<uint32_t>(windows);
    plan.windowOfPixel = assignment;
    return plan;
}

}  // namespace

void CCpuRemap::planRows(int32_t first, int32_t end, const std::vector<uint32_t>& lumaOffsets,
                         const std::vector<uint32_t>& chromaOffsets, std::vector<RemapGroupPlan_t>& lumaPlans,
                         std::vector<RemapGroupPlan_t>& chromaPlans) const {
    const int64_t lumaLimit = lumaWindowLimit(), chromaLimit = chromaWindowLimit();
    const size_t groups = groupsPerRow();
    for (int32_t row = first; row < end; ++row)
        for (size_t group = 0; group < groups; ++group) {
            const size_t pixel = static_cast<size_t>(row) * m_width + group * 8;
            const size_t index = static_cast<size_t>(row) * groups + group;
            lumaPlans[index] = PlanOf(&lumaOffsets[pixel], &lumaOffsets[pixel], lumaLimit);
            chromaPlans[index] = PlanOf(&chromaOffsets[pixel], &lumaOffsets[pixel], chromaLimit);
        }
}

