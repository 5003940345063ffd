#include "app/projections/two_lens/lens_pass_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/render/vector_clones.h"

namespace two_lens {

uint64_t LensPassParams_t::Key() const {
    static_assert(sizeof(LensPassParams_t) % 4 == 0 && alignof(LensPassParams_t) == 4);
    uint64_t key = 14695981039346656037ull;
    unsigned char bytes[sizeof(LensPassParams_t)];
    std::memcpy(bytes, this, sizeof bytes);
    for (const unsigned char b : bytes) key = (key ^ b) * 1099511628211ull;
    return key;
}

CLensPassMap::CLensPassMap(const std::vector<Vertex_t> (&meshes)[2], const LensPassParams_t& params)
    : m_params(params) {
    if (meshes[0].size() != kVertices || meshes[1].size() != kVertices) return;
    setPlacement(params);
    const float areaU = params.areaU, areaV = params.areaV;
    fillGrids([&](int lens, size_t index) {
        const Vertex_t& vertex = meshes[lens][index];
        const float lu = vertex.texcoord[0], lv = vertex.texcoord[1];
        const float radius = std::hypot(lu / areaU - 0.5f, lv / areaV - 0.5f) * 2.0f;
        return Corner{lu, lv, radius, vertex.angle};
    });
}

CLensPassMap::CLensPassMap(const std::vector<LensCorner_t> (&corners)[2], const LensPassParams_t& params)
    : m_params(params) {
    if (corners[0].size() != kVertices || corners[1].size() != kVertices) return;
    setPlacement(params);
    fillGrids([&](int lens, size_t index) { return corners[lens][index]; });
}

void CLensPassMap::setPlacement(const LensPassParams_t& params) {
    const float centreU = 0.5f * params.areaU, centreV = 0.5f * params.areaV;
    for (int lens = 0; lens < 2; ++lens) {
        // The vertex stage of a lens pass (see the effect's srcType 2): the lens's circle scaled by
        // radiusCoef and turned by roll about the picture's centre, moved by the offsets, and squeezed
        // into its half of the picture.
        const float k = params.radiusCoef[lens];
        const float c = std::cos(params.roll[lens]) * k, s = std::sin(params.roll[lens]) * k;
        Placement& p = m_placement[lens];
        p.ux = c;
        p.vx = -s;
        p.x0 = centreU - c * centreU + s * centreV + params.offsetX[lens];
        p.uy = s;
        p.vy = c;
        p.y0 = centreV - s * centreU - c * centreV + params.offsetY[lens];
        p.shift = lens == 1 ? 0.5f * params.areaU : 0.0f;
    }
}

template <class CornerOf>
void CLensPassMap::fillGrids(CornerOf cornerOf) {
    for (int lens = 0; lens < 2; ++lens) {
        std::vector<Corner>& grid = m_grid[lens];
        grid.resize(static_cast<size_t>(kRows) * kColumns);
        // Strip j joins grid rows j and j + 1, its vertex pairs running right to left on even strips
        // and back on odd ones.
        for (int32_t strip = 0; strip < kRows - 1; ++strip) {
            const bool forward = strip % 2 == 0;
            for (int32_t column = 0; column < kColumns; ++column) {
                const int32_t x = forward ? kColumns - 1 - column : column;
                for (int32_t e = 0; e < 2; ++e)
                    grid[static_cast<size_t>(strip + e) * kColumns + x] =
                        cornerOf(lens, (static_cast<size_t>(strip) * kColumns + column) * 2 + e);
            }
        }
    }
}

namespace {

// Four floats at once (the fields of a corner), with the compiler's vector arithmetic.
typedef float Float4 __attribute__((vector_size(16)));

inline Float4 Load(const void* corner) {
    Float4 value;
    std::memcpy(&value, corner, sizeof value);
    return value;
}

}  // namespace

namespace {

// A corner no lens shows: outside every lens's circle.
constexpr LensCorner_t kNowhere{0.0f, 0.0f, 2.0f, 0.0f};

}  // namespace

bool CLensPassMap::cornersAt(const float* position, Float4 corners[2]) const {
    // A position that is not a number (a pose or samples gone wrong) shows nothing either.
    if (!(position[2] > 0.5f) || !std::isfinite(position[0]) || !std::isfinite(position[1])) return false;
    // Grid column x = 256 s (longitude from -180 degrees), row y = 128 (1 - t) (latitude from -90),
    // the cell limited to the grid before it is made a whole number.
    const float gx = position[0] * static_cast<float>(kColumns - 1);
    const float gy = (1.0f - position[1]) * static_cast<float>(kRows - 1);
    const auto x0 = static_cast<int32_t>(std::clamp(std::floor(gx), 0.0f, static_cast<float>(kColumns - 2)));
    const auto y0 = static_cast<int32_t>(std::clamp(std::floor(gy), 0.0f, static_cast<float>(kRows - 2)));
    const float fx = gx - static_cast<float>(x0), fy = gy - static_cast<float>(y0);
    // The strip of row y0 runs left to right on even rows (its cells split from lower left to
    // upper right) and back on odd ones (split from upper left to lower right): the corners'
    // shares in the triangle that holds the position.
    float ll, lr, ul, ur;
    if (y0 % 2 == 0) {
        const bool right = fx >= fy;
        ll = right ? 1.0f - fx : 1.0f - fy;
        lr = right ? fx - fy : 0.0f;
        ul = right ? 0.0f : fy - fx;
        ur = right ? fy : fx;
    } else {
        const bool lower = fx + fy <= 1.0f;
        ll = lower ? 1.0f - fx - fy : 0.0f;
        lr = lower ? fx : 1.0f - fy;
        ul = lower ? fy : 1.0f - fx;
        ur = lower ? 0.0f : fx + fy - 1.0f;
    }
    const size_t corner = static_cast<size_t>(y0) * kColumns + static_cast<size_t>(x0);
    for (int lens = 0; lens < 2; ++lens) {
        const Corner* row = m_grid[lens].data() + corner;
        corners[lens] = Load(row) * ll + Load(row + 1) * lr + Load(row + kColumns) * ul + Load(row + kColumns + 1) * ur;
    }
    return true;
}

void CLensPassMap::place(int lens, const Float4& corner, float* out) const {
    const Placement& p = m_placement[lens];
    const float lensX = p.ux * corner[0] + p.vx * corner[1] + p.x0;
    const float lensY = p.uy * corner[0] + p.vy * corner[1] + p.y0;
    const bool outside = lensX < 0.0f || lensY < 0.0f || lensX > m_params.areaU || lensY > m_params.areaV ||
                         corner[2] > 1.0f;
    out[0] = lensX * 0.5f + p.shift;
    out[1] = lensY;
    out[2] = 1.0f;
    if (outside) {
        out[3] = 0.0f;
    } else if (lens == 1 || m_params.lens0Opaque) {
        out[3] = 1.0f;
    } else {
        // 1 - smoothstep(seam - half, seam + half, angle).
        const float half = std::max(m_params.halfTransitionDegrees, 1e-3f);
        const float t = std::clamp((corner[3] - (m_params.seamDegrees - half)) / (2.0f * half), 0.0f, 1.0f);
        out[3] = 1.0f - t * t * (3.0f - 2.0f * t);
    }
}

void CLensPassMap::Map(const float* positions, int32_t count, float* lens1, float* lens0) const {
    for (int32_t i = 0; i < count; ++i, positions += 4, lens1 += 4, lens0 += 4) {
        Float4 corners[2];
        if (!IsValid() || !cornersAt(positions, corners)) {
            std::fill(lens1, lens1 + 4, 0.0f);
            std::fill(lens0, lens0 + 4, 0.0f);
            continue;
        }
        place(1, corners[1], lens1);
        place(0, corners[0], lens0);
    }
}

namespace {

// Where the meshes' grid puts `count` positions, as cornersAt works it out (the same arithmetic,
// without branches, so that it becomes a vector loop): each position's lower left grid corner
// (its index; -1 where the position shows nothing) and the shares of its cell's corners in the
// triangle that holds it.
ORVIKA_VECTOR_CLONES void CellSharesOf(const float* __restrict positions, int32_t count, int32_t columns, int32_t rows,
                                       int32_t* __restrict corner, float* __restrict lowerLeft,
                                       float* __restrict lowerRight, float* __restrict upperLeft,
                                       float* __restrict upperRight) {
    const float lastColumn = static_cast<float>(columns - 2), lastRow = static_cast<float>(rows - 2);
    for (int32_t i = 0; i < count; ++i) {
        const float s = positions[4 * i], t = positions[4 * i + 1];
        // Comparisons that fail for a number that is not one or is infinite.
        const bool shown =
            (positions[4 * i + 2] > 0.5f) & (std::fabs(s) <= std::numeric_limits<float>::max()) &
            (std::fabs(t) <= std::numeric_limits<float>::max());
        const float gx = (shown ? s : 0.0f) * static_cast<float>(columns - 1);
        const float gy = (1.0f - (shown ? t : 0.0f)) * static_cast<float>(rows - 1);
        const auto x0 = static_cast<int32_t>(std::min(std::max(std::floor(gx), 0.0f), lastColumn));
        const auto y0 = static_cast<int32_t>(std::min(std::max(std::floor(gy), 0.0f), lastRow));
        const float fx = gx - static_cast<float>(x0), fy = gy - static_cast<float>(y0);
        const bool even = (y0 & 1) == 0, right = fx >= fy, lower = fx + fy <= 1.0f;
        lowerLeft[i] = even ? (right ? 1.0f - fx : 1.0f - fy) : (lower ? 1.0f - fx - fy : 0.0f);
        lowerRight[i] = even ? (right ? fx - fy : 0.0f) : (lower ? fx : 1.0f - fy);
        upperLeft[i] = even ? (right ? 0.0f : fy - fx) : (lower ? fy : 1.0f - fx);
        upperRight[i] = even ? (right ? fy : fx) : (lower ? 0.0f : fx + fy - 1.0f);
        corner[i] = shown ? y0 * columns + x0 : -1;
    }
}

}  // namespace

void CLensPassMap::Corners(const float* positions, int32_t count, LensCorner_t* lens1, LensCorner_t* lens0) const {
    if (!IsValid()) {
        std::fill(lens1, lens1 + std::max(count, 0), kNowhere);
        std::fill(lens0, lens0 + std::max(count, 0), kNowhere);
        return;
    }
    // The cells of a run of positions at once, then their corners.
    constexpr int32_t kRun = 256;
    int32_t corner[kRun];
    float ll[kRun], lr[kRun], ul[kRun], ur[kRun];
    for (int32_t first = 0; first < count; first += kRun) {
        const int32_t n = std::min(kRun, count - first);
        CellSharesOf(positions + static_cast<size_t>(first) * 4, n, kColumns, kRows, corner, ll, lr, ul, ur);
        for (int32_t i = 0; i < n; ++i) {
            LensCorner_t* out[2] = {&lens0[first + i], &lens1[first + i]};
            if (corner[i] < 0) {
                *out[0] = *out[1] = kNowhere;
                continue;
            }
            for (int lens = 0; lens < 2; ++lens) {
                const Corner* row = m_grid[lens].data() + corner[i];
                const Float4 value =
                    Load(row) * ll[i] + Load(row + 1) * lr[i] + Load(row + kColumns) * ul[i] + Load(row + kColumns + 1) * ur[i];
                std::memcpy(out[lens], &value, sizeof(LensCorner_t));
            }
        }
    }
}

namespace {

// A lens's stage over corners given field by field, as CLensPassMap::place does it for one corner;
// without branches, so that it becomes a vector loop (vector_clones.h).
using Stage = CLensPassMap::Stage_t;

// A lens's coordinates (x, y) and weight w for one corner, as CLensPassMap::place gives them.
inline void StagePoint(const Stage& s, float u, float v, float radius, float angle, float* x, float* y, float* w) {
    const float lensX = s.ux * u + s.vx * v + s.x0;
    const float lensY = s.uy * u + s.vy * v + s.y0;
    const float fall = (angle - s.fallFrom) / s.fallWidth;
    const float t = fall < 0.0f ? 0.0f : (fall > 1.0f ? 1.0f : fall);
    const float weight = 1.0f - s.fall * (t * t * (3.0f - 2.0f * t));
    // (Coordinates that are not numbers lie in no lens.)
    const bool inside =
        (lensX >= 0.0f) & (lensY >= 0.0f) & (lensX <= s.areaU) & (lensY <= s.areaV) & (radius <= 1.0f);
    *x = lensX * 0.5f + s.shift;
    *y = lensY;
    *w = inside ? weight : 0.0f;
}

ORVIKA_VECTOR_CLONES void StageOf(const float* __restrict u, const float* __restrict v, const float* __restrict radius,
                                  const float* __restrict angle, int32_t count, const Stage s, float* __restrict out) {
    for (int32_t i = 0; i < count; ++i) {
        StagePoint(s, u[i], v[i], radius[i], angle[i], &out[4 * i], &out[4 * i + 1], &out[4 * i + 3]);
        out[4 * i + 2] = 1.0f;
    }
}

// StageOf's coordinates and weights made straight into entries for planes of `shape`.
ORVIKA_VECTOR_CLONES void StageEntries(const float* __restrict u, const float* __restrict v,
                                       const float* __restrict radius, const float* __restrict angle, int32_t count,
                                       const Stage s, const RemapEntryShape_t shape, uint32_t* __restrict luma,
                                       uint32_t* __restrict chroma, uint32_t* __restrict weights,
                                       uint8_t* __restrict alpha) {
    for (int32_t i = 0; i < count; ++i) {
        float x, y, w;
        StagePoint(s, u[i], v[i], radius[i], angle[i], &x, &y, &w);
        RemapEntry(x, y, 1.0f, w, shape, i, luma, chroma, weights, alpha);
    }
}

}  // namespace

CLensPassMap::Stage_t CLensPassMap::stageOf(int32_t lens) const {
    const Placement& p = m_placement[lens];
    const float half = std::max(m_params.halfTransitionDegrees, 1e-3f);
    return Stage_t{p.ux, p.vx, p.x0, p.uy, p.vy, p.y0, p.shift, m_params.areaU, m_params.areaV,
                   m_params.seamDegrees - half, 2.0f * half, lens == 0 && !m_params.lens0Opaque ? 1.0f : 0.0f};
}

void CLensPassMap::Place(int32_t lens, const CornerFields& corners, int32_t count, float* out) const {
    if (!IsValid() || lens < 0 || lens > 1) {
        std::fill(out, out + static_cast<size_t>(std::max(count, 0)) * 4, 0.0f);
        return;
    }
    StageOf(corners.u, corners.v, corners.radius, corners.angle, count, stageOf(lens), out);
}

void CLensPassMap::PlaceEntries(int32_t lens, const CornerFields& corners, int32_t count, const RemapEntryShape_t& shape,
                                const RemapSpanEntries_t& out) const {
    if (!IsValid() || lens < 0 || lens > 1) {
        RemapUncoveredEntries(count, out);
        return;
    }
    StageEntries(corners.u, corners.v, corners.radius, corners.angle, count, stageOf(lens), shape, out.lumaOffsets,
                 out.chromaOffsets, out.weights, out.alpha);
}

}  // namespace two_lens
