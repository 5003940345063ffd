#include "app/render/view_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "app/render/fast_trig.h"
#include "app/render/vector_clones.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kInverseTwoPi = 0.5f / std::numbers::pi_v<float>;
constexpr float kInversePi = 1.0f / std::numbers::pi_v<float>;

// Texture coordinates of a direction: longitude atan2(x, z) and latitude atan2(y, hypot(x, z)),
// as turns from `shift` (one turn more than asked, so that the fraction is a truncation, which the
// vector units have, of a number in 0.5 .. 2.5) and as half turns from the top.
__attribute__((always_inline)) inline void Angles(float dx, float dy, float dz, float shift, float* u, float* v) {
    const float turns = FastAtan2(dx, dz) * kInverseTwoPi + shift;
    *u = turns - static_cast<float>(static_cast<int32_t>(turns));
    *v = 0.5f - FastAtan2(dy, std::sqrt(dx * dx + dz * dz)) * kInversePi;
}

// What the row loops need of a description, held in locals so that the compiler knows no store to
// the output changes them. Its steps are always inlined: called, they would keep the loops that
// use them from becoming vector loops.
struct Sampling {
    float t[3][3];
    float uShift, uScale, uAdd, vScale, vAdd;
    bool turned;
    float turnScale[2], turnAdd[2];
    float turn[3][3];
    explicit Sampling(const ViewMapDesc_t& m)
        : uShift(m.uShift + 1.0f), uScale(m.uScale), uAdd(m.uAdd), vScale(m.vScale), vAdd(m.vAdd),
          turned(m.turned != 0), turnScale{m.turnScale[0], m.turnScale[1]}, turnAdd{m.turnAdd[0], m.turnAdd[1]} {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                t[r][c] = m.toSphere[r][c];
                turn[r][c] = m.turn[r][c];
            }
    }
    // The direction the turn gives the pose pass's texel of direction (sin lon cos lat, sin lat,
    // cos lon cos lat).
    __attribute__((always_inline)) void turnedDirection(float cosLat, float sinLat, float sinLon, float cosLon,
                                                        float* dx, float* dy, float* dz) const {
        const float x = cosLat * sinLon, y = sinLat, z = cosLat * cosLon;
        *dx = x * turn[0][0] + y * turn[1][0] + z * turn[2][0];
        *dy = x * turn[0][1] + y * turn[1][1] + z * turn[2][1];
        *dz = x * turn[0][2] + y * turn[1][2] + z * turn[2][2];
    }
    // The texel of the turned picture that direction shows.
    __attribute__((always_inline)) void turnedTexel(float cosLat, float sinLat, float sinLon, float cosLon, float* u,
                                                    float* v) const {
        float dx, dy, dz;
        turnedDirection(cosLat, sinLat, sinLon, cosLon, &dx, &dy, &dz);
        Angles(dx, dy, dz, 1.5f, u, v);
    }
    // The texture coordinates of the ray (rx, ry, rz) before the turn.
    __attribute__((always_inline)) void unturned(float rx, float ry, float rz, float* s, float* w) const {
        Angles(rx * t[0][0] + ry * t[1][0] + rz * t[2][0], rx * t[0][1] + ry * t[1][1] + rz * t[2][1],
               rx * t[0][2] + ry * t[1][2] + rz * t[2][2], uShift, s, w);
        *s = *s * uScale + uAdd;
        *w = *w * vScale + vAdd;
    }
    // The pose pass's texel (s, w) as a direction: the sines and cosines of its longitude and latitude.
    __attribute__((always_inline)) void turnPassAngles(float s, float w, float* sinLon, float* cosLon, float* sinLat,
                                                       float* cosLat) const {
        FastSinCos(((s * turnScale[0] + turnAdd[0]) - 0.5f) * 2.0f * kPi, sinLon, cosLon);
        FastSinCos((0.5f - (w * turnScale[1] + turnAdd[1])) * kPi, sinLat, cosLat);
    }
    // The texture coordinates of the ray (rx, ry, rz), through the turn when there is one.
    __attribute__((always_inline)) void operator()(float rx, float ry, float rz, float* u, float* v) const {
        float s, w;
        unturned(rx, ry, rz, &s, &w);
        if (!turned) {
            *u = s;
            *v = w;
            return;
        }
        float sinLon, cosLon, sinLat, cosLat;
        turnPassAngles(s, w, &sinLon, &cosLon, &sinLat, &cosLat);
        turnedTexel(cosLat, sinLat, sinLon, cosLon, u, v);
    }
    // The sine of the latitude the ray samples: v = 0.5 - asin(sine) / pi of the v operator() gives.
    // Through a turn that is the y of the turned direction over its length, with no arc tangent.
    __attribute__((always_inline)) float latitudeSine(float rx, float ry, float rz) const {
        float s, w;
        unturned(rx, ry, rz, &s, &w);
        float sinLon, cosLon, sinLat, cosLat;
        if (!turned) {
            FastSinCos((0.5f - w) * kPi, &sinLat, &cosLat);
            return sinLat;
        }
        turnPassAngles(s, w, &sinLon, &cosLon, &sinLat, &cosLat);
        float dx, dy, dz;
        turnedDirection(cosLat, sinLat, sinLon, cosLon, &dx, &dy, &dz);
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        return length > 0.0f ? dy / length : 0.0f;
    }
};

}  // namespace

uint64_t ViewMapDesc_t::Key() const {
    uint64_t key = 14695981039346656037ull;
    unsigned char bytes[sizeof(ViewMapDesc_t)];
    std::memcpy(bytes, this, sizeof bytes);
    for (const unsigned char b : bytes) key = (key ^ b) * 1099511628211ull;
    return key;
}

namespace {

// Whether m turns the sphere without stretching it (its rows orthonormal; not for numbers that are
// not numbers).
bool IsTurn(const float (&m)[3][3]) {
    for (int a = 0; a < 3; ++a)
        for (int b = a; b < 3; ++b) {
            const float dot = m[a][0] * m[b][0] + m[a][1] * m[b][1] + m[a][2] * m[b][2];
            if (!(std::fabs(dot - (a == b ? 1.0f : 0.0f)) <= 1e-4f)) return false;
        }
    return true;
}

void SetIdentity(float (&m)[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
}

}  // namespace

uint64_t ViewMapDesc_t::SpacingKey() const {
    ViewMapDesc_t spacing = *this;
    // The turn acts on directions alone, whatever picked them.
    if (turned && IsTurn(turn)) SetIdentity(spacing.turn);
    // A sphere's ray turned by toSphere is a direction as long as nothing stretches its texture
    // coordinates before the turn reads them back as one (uShift turns it about the poles).
    const bool plainTexel = uScale == 1.0f && vScale == 1.0f && uAdd == 0.0f && vAdd == 0.0f;
    const bool plainTurnTexel =
        !turned || (turnScale[0] == 1.0f && turnScale[1] == 1.0f && turnAdd[0] == 0.0f && turnAdd[1] == 0.0f);
    if (kind != Flat && plainTexel && plainTurnTexel && IsTurn(toSphere)) {
        SetIdentity(spacing.toSphere);
        spacing.uShift = 0.0f;
    }
    return spacing.Key();
}

// Every field is 4 bytes wide: the description has no padding whose bytes could differ.
static_assert(sizeof(ViewMapDesc_t) % 4 == 0 && alignof(ViewMapDesc_t) == 4);

CViewMap::CViewMap(const ViewMapDesc_t& desc) : m_desc(desc) {
    if (desc.kind != ViewMapDesc_t::Flat || desc.width < 1) return;
    m_columns.resize(static_cast<size_t>(desc.width));
    for (int32_t x = 0; x < desc.width; ++x) {
        const float X = (2.0f * static_cast<float>(x) + 1.0f) / static_cast<float>(desc.width) - 1.0f;
        Column& c = m_columns[static_cast<size_t>(x)];
        c = Column{-1, 0.0f, 0.0f, 1.0f};
        for (int32_t copy = 0; copy < 2; ++copy) {
            const float q = (desc.sign * X - desc.offset[copy]) / desc.halfWidth;
            if (q < -1.0f || q > 1.0f) continue;
            c.copy = copy;
            c.u = desc.uMid + q * desc.uHalf;
        }
        if (desc.turned && c.copy >= 0) {
            const double longitude = (c.u * desc.turnScale[0] + desc.turnAdd[0] - 0.5) * 2.0 * std::numbers::pi;
            c.sinLongitude = static_cast<float>(std::sin(longitude));
            c.cosLongitude = static_cast<float>(std::cos(longitude));
        }
    }
    if (!desc.turned) return;
    for (std::vector<float>* part : {&m_turnedColumns.sinLongitude, &m_turnedColumns.cosLongitude, &m_turnedColumns.shown})
        part->resize(m_columns.size());
    for (size_t x = 0; x < m_columns.size(); ++x) {
        m_turnedColumns.sinLongitude[x] = m_columns[x].sinLongitude;
        m_turnedColumns.cosLongitude[x] = m_columns[x].cosLongitude;
        m_turnedColumns.shown[x] = m_columns[x].copy >= 0 ? 1.0f : 0.0f;
    }
}

namespace {

// The pixels of a row of a flat view through a turn: the row's latitude, each pixel's longitude
// (its sine and cosine) and whether it shows (1 or 0: a product, not a choice).
ORVIKA_VECTOR_CLONES void TurnedFlatPixels(const ViewMapDesc_t& m, float cosLatitude, float sinLatitude,
                                           const float* __restrict sinLongitudes, const float* __restrict cosLongitudes,
                                           const float* __restrict shownColumns, int32_t count, float* __restrict out) {
    const Sampling sample(m);
    for (int32_t x = 0; x < count; ++x) {
        float u, v;
        sample.turnedTexel(cosLatitude, sinLatitude, sinLongitudes[x], cosLongitudes[x], &u, &v);
        const float shown = shownColumns[x];
        out[4 * x] = shown * u;
        out[4 * x + 1] = shown * v;
        out[4 * x + 2] = shown;
        out[4 * x + 3] = shown;
    }
}

// The sine of the latitude each pixel of a row of a flat view through a turn samples (the y of its
// turned direction over the direction's length, which a turn that is not a rotation changes), 0
// where it does not show.
ORVIKA_VECTOR_CLONES void TurnedFlatLatitudeSines(const ViewMapDesc_t& m, float cosLatitude, float sinLatitude,
                                                  const float* __restrict sinLongitudes,
                                                  const float* __restrict cosLongitudes,
                                                  const float* __restrict shownColumns, int32_t count,
                                                  float* __restrict sines, float* __restrict shown) {
    float across[3], along[3], up[3];
    for (int c = 0; c < 3; ++c) {
        across[c] = cosLatitude * m.turn[0][c];
        up[c] = sinLatitude * m.turn[1][c];
        along[c] = cosLatitude * m.turn[2][c];
    }
    for (int32_t x = 0; x < count; ++x) {
        const float dx = sinLongitudes[x] * across[0] + cosLongitudes[x] * along[0] + up[0];
        const float dy = sinLongitudes[x] * across[1] + cosLongitudes[x] * along[1] + up[1];
        const float dz = sinLongitudes[x] * across[2] + cosLongitudes[x] * along[2] + up[2];
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        sines[x] = length > 0.0f ? shownColumns[x] * dy / length : 0.0f;
        shown[x] = shownColumns[x];
    }
}

}  // namespace

void CViewMap::LatitudeSines(int32_t row, float* sines, float* shown) const {
    const ViewMapDesc_t& m = m_desc;
    if (m.kind != ViewMapDesc_t::Flat) {
        sphereSines(row, sines, shown);
        return;
    }
    const size_t width = static_cast<size_t>(m.width);
    const float Y = 1.0f - (2.0f * static_cast<float>(row) + 1.0f) / static_cast<float>(m.height);
    const float q = m.sign * Y / m.halfHeight;
    if (q < -1.0f || q > 1.0f) {
        std::fill(sines, sines + width, 0.0f);
        std::fill(shown, shown + width, 0.0f);
        return;
    }
    // The same latitude as flatPixels gives the row.
    const float v = m.vMid - q * m.vHalf;
    if (!m.turned) {
        // sin((0.5 - v) pi), the same for every pixel of the row.
        const auto sine = static_cast<float>(std::cos(static_cast<double>(v) * std::numbers::pi));
        for (size_t x = 0; x < width; ++x) {
            shown[x] = m_columns[x].copy >= 0 ? 1.0f : 0.0f;
            sines[x] = shown[x] * sine;
        }
        return;
    }
    const double latitude = (0.5 - (v * m.turnScale[1] + m.turnAdd[1])) * std::numbers::pi;
    TurnedFlatLatitudeSines(m, static_cast<float>(std::cos(latitude)), static_cast<float>(std::sin(latitude)),
                            m_turnedColumns.sinLongitude.data(), m_turnedColumns.cosLongitude.data(),
                            m_turnedColumns.shown.data(), m.width, sines, shown);
}

void CViewMap::Row(int32_t row, float* out) const {
    if (m_desc.kind == ViewMapDesc_t::Flat) flatRow(row, nullptr, m_desc.width, out);
    else sphereRow(row, nullptr, m_desc.width, out);
}

void CViewMap::Pixels(int32_t row, const int32_t* columns, int32_t count, float* out) const {
    if (count < 1) return;
    if (m_desc.kind == ViewMapDesc_t::Flat) flatRow(row, columns, count, out);
    else sphereRow(row, columns, count, out);
}

void CViewMap::flatRow(int32_t row, const int32_t* picked, int32_t count, float* out) const {
    if (picked) flatPixels(row, [picked](int32_t i) { return picked[i]; }, false, count, out);
    else flatPixels(row, [](int32_t x) { return x; }, true, count, out);
}

template <class Columns>
void CViewMap::flatPixels(int32_t row, Columns column, bool everyColumn, int32_t count, float* out) const {
    const ViewMapDesc_t& m = m_desc;
    const float Y = 1.0f - (2.0f * static_cast<float>(row) + 1.0f) / static_cast<float>(m.height);
    const float q = m.sign * Y / m.halfHeight;
    if (q < -1.0f || q > 1.0f) {
        std::fill(out, out + static_cast<size_t>(count) * 4, 0.0f);
        return;
    }
    const float v = m.vMid - q * m.vHalf;
    const Column* columns = m_columns.data();
    if (!m.turned) {
        for (int32_t x = 0; x < count; ++x) {
            const Column& c = columns[column(x)];
            const bool shown = c.copy >= 0;
            out[4 * x] = shown ? c.u : 0.0f;
            out[4 * x + 1] = shown ? v : 0.0f;
            out[4 * x + 2] = shown ? 1.0f : 0.0f;
            out[4 * x + 3] = shown ? 1.0f : 0.0f;
        }
        return;
    }
    // The row's latitude is the same for every column, each column's longitude the same on every row.
    const double latitude = (0.5 - (v * m.turnScale[1] + m.turnAdd[1])) * std::numbers::pi;
    const float sinLatitude = static_cast<float>(std::sin(latitude));
    const float cosLatitude = static_cast<float>(std::cos(latitude));
    if (everyColumn) {
        TurnedFlatPixels(m, cosLatitude, sinLatitude, m_turnedColumns.sinLongitude.data(),
                         m_turnedColumns.cosLongitude.data(), m_turnedColumns.shown.data(), count, out);
        return;
    }
    // Some pixels: their columns' parts side by side first.
    thread_local std::vector<float> picked[3];
    for (std::vector<float>& part : picked) part.resize(static_cast<size_t>(count));
    for (int32_t x = 0; x < count; ++x) {
        const Column& c = columns[column(x)];
        picked[0][x] = c.sinLongitude;
        picked[1][x] = c.cosLongitude;
        picked[2][x] = c.copy >= 0 ? 1.0f : 0.0f;
    }
    TurnedFlatPixels(m, cosLatitude, sinLatitude, picked[0].data(), picked[1].data(), picked[2].data(), count, out);
}

namespace {

// The row loops, each without a branch inside (see vector_clones.h); a turn is a loop of its own.
// Each maps `count` pixels: the whole row, or the pixels at given columns.

struct EveryColumn {
    float operator()(int32_t x) const { return static_cast<float>(x); }
};
struct PickedColumns {
    const int32_t* __restrict columns;
    float operator()(int32_t i) const { return static_cast<float>(columns[i]); }
};

// A pixel's ray in view space, and whether the view shows it (1 or 0: a product, not a choice).
struct Ray {
    float x, y, z, shown;
};

// The rays of the pixels of a row (at clip height Y) of each sphere kind, by column.
struct PerspectiveRays {
    float step, offset, scale, ry;
    PerspectiveRays(const ViewMapDesc_t& m, float Y)
        : step(2.0f / static_cast<float>(m.width)), offset(step * 0.5f - 1.0f), scale(m.rayScale[0]),
          ry(Y * m.rayScale[1]) {}
    Ray operator()(float column) const { return {(column * step + offset) * scale, ry, -1.0f, 1.0f}; }
};

// r = f sin(theta / 2) = f s: sin theta = 2 s c and cos theta = 1 - 2 s^2 with c = sqrt(1 - s^2);
// the ray's part across the axis, sin theta (-X, Y / aspect) / r, is 2 c (-X, Y / aspect) / f.
struct EquisolidRays {
    float step, offset, inverseFocal, yy, limit;
    EquisolidRays(const ViewMapDesc_t& m, float Y)
        : step(2.0f / static_cast<float>(m.width)), offset(step * 0.5f - 1.0f), inverseFocal(1.0f / m.focal),
          yy(Y / m.aspect) {
        const float half = std::min(m.maxTheta, kPi) * 0.5f;
        limit = std::sin(half) * std::sin(half);
    }
    Ray operator()(float column) const {
        const float X = column * step + offset;
        const float s2 = (X * X + yy * yy) * inverseFocal * inverseFocal;
        const float c2 = 2.0f * std::sqrt(std::max(1.0f - s2, 0.0f)) * inverseFocal;
        return {-X * c2, yy * c2, 1.0f - 2.0f * s2, static_cast<float>(s2 <= limit)};
    }
};

// r = f tan(theta / 2) = f k: the ray (2 k (-X, Y / aspect) / r, 1 - k^2), over 1 + k^2, which a
// direction may leave out.
struct StereographicRays {
    float step, offset, inverseFocal, yy, limit;
    StereographicRays(const ViewMapDesc_t& m, float Y)
        : step(2.0f / static_cast<float>(m.width)), offset(step * 0.5f - 1.0f), inverseFocal(1.0f / m.focal),
          yy(Y / m.aspect) {
        const float half = std::min(m.maxTheta, kPi * 0.999f) * 0.5f;
        limit = std::tan(half) * std::tan(half);
    }
    Ray operator()(float column) const {
        const float X = column * step + offset;
        const float k2 = (X * X + yy * yy) * inverseFocal * inverseFocal;
        return {-2.0f * X * inverseFocal, 2.0f * yy * inverseFocal, 1.0f - k2, static_cast<float>(k2 <= limit)};
    }
};

template <bool kTurned, class Rays, class Columns>
__attribute__((always_inline)) inline void SpherePixels(const ViewMapDesc_t& m, const Rays& rays, Columns column,
                                                        int32_t count, float* __restrict out) {
    Sampling sample(m);
    sample.turned = kTurned;
    for (int32_t x = 0; x < count; ++x) {
        const Ray ray = rays(column(x));
        float u, v;
        sample(ray.x, ray.y, ray.z, &u, &v);
        out[4 * x] = ray.shown * u;
        out[4 * x + 1] = ray.shown * v;
        out[4 * x + 2] = ray.shown;
        out[4 * x + 3] = ray.shown;
    }
}

template <bool kTurned, class Rays>
__attribute__((always_inline)) inline void SphereSines(const ViewMapDesc_t& m, const Rays& rays, int32_t count,
                                                       float* __restrict sines, float* __restrict shown) {
    Sampling sample(m);
    sample.turned = kTurned;
    for (int32_t x = 0; x < count; ++x) {
        const Ray ray = rays(static_cast<float>(x));
        sines[x] = ray.shown * sample.latitudeSine(ray.x, ray.y, ray.z);
        shown[x] = ray.shown;
    }
}

// A row's pixels (or its latitudes' sines) of one sphere kind: the loop of its turn and columns.
template <class Rays>
__attribute__((always_inline)) inline void SphereRow(const ViewMapDesc_t& m, float Y, const int32_t* columns,
                                                     int32_t count, float* out) {
    const Rays rays(m, Y);
    if (m.turned) {
        if (columns) SpherePixels<true>(m, rays, PickedColumns{columns}, count, out);
        else SpherePixels<true>(m, rays, EveryColumn{}, count, out);
    } else if (columns) {
        SpherePixels<false>(m, rays, PickedColumns{columns}, count, out);
    } else {
        SpherePixels<false>(m, rays, EveryColumn{}, count, out);
    }
}

template <class Rays>
__attribute__((always_inline)) inline void SphereRowSines(const ViewMapDesc_t& m, float Y, float* sines,
                                                          float* shown) {
    const Rays rays(m, Y);
    if (m.turned) SphereSines<true>(m, rays, m.width, sines, shown);
    else SphereSines<false>(m, rays, m.width, sines, shown);
}

ORVIKA_VECTOR_CLONES void PerspectiveRow(const ViewMapDesc_t& m, float Y, const int32_t* columns, int32_t count,
                                         float* out) {
    SphereRow<PerspectiveRays>(m, Y, columns, count, out);
}
ORVIKA_VECTOR_CLONES void EquisolidRow(const ViewMapDesc_t& m, float Y, const int32_t* columns, int32_t count,
                                       float* out) {
    SphereRow<EquisolidRays>(m, Y, columns, count, out);
}
ORVIKA_VECTOR_CLONES void StereographicRow(const ViewMapDesc_t& m, float Y, const int32_t* columns, int32_t count,
                                           float* out) {
    SphereRow<StereographicRays>(m, Y, columns, count, out);
}
ORVIKA_VECTOR_CLONES void PerspectiveSines(const ViewMapDesc_t& m, float Y, float* sines, float* shown) {
    SphereRowSines<PerspectiveRays>(m, Y, sines, shown);
}
ORVIKA_VECTOR_CLONES void EquisolidSines(const ViewMapDesc_t& m, float Y, float* sines, float* shown) {
    SphereRowSines<EquisolidRays>(m, Y, sines, shown);
}
ORVIKA_VECTOR_CLONES void StereographicSines(const ViewMapDesc_t& m, float Y, float* sines, float* shown) {
    SphereRowSines<StereographicRays>(m, Y, sines, shown);
}

}  // namespace

void CViewMap::sphereRow(int32_t row, const int32_t* columns, int32_t count, float* out) const {
    const float Y = 1.0f - (2.0f * static_cast<float>(row) + 1.0f) / static_cast<float>(m_desc.height);
    if (m_desc.kind == ViewMapDesc_t::Perspective) PerspectiveRow(m_desc, Y, columns, count, out);
    else if (m_desc.kind == ViewMapDesc_t::Equisolid) EquisolidRow(m_desc, Y, columns, count, out);
    else StereographicRow(m_desc, Y, columns, count, out);
}

void CViewMap::sphereSines(int32_t row, float* sines, float* shown) const {
    const float Y = 1.0f - (2.0f * static_cast<float>(row) + 1.0f) / static_cast<float>(m_desc.height);
    if (m_desc.kind == ViewMapDesc_t::Perspective) PerspectiveSines(m_desc, Y, sines, shown);
    else if (m_desc.kind == ViewMapDesc_t::Equisolid) EquisolidSines(m_desc, Y, sines, shown);
    else StereographicSines(m_desc, Y, sines, shown);
}
