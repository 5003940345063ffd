#include "app/render/view_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "app/render/vector_clones.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kInverseTwoPi = 0.5f / std::numbers::pi_v<float>;
constexpr float kInversePi = 1.0f / std::numbers::pi_v<float>;

// atan2(y, x) within about 1e-7 radians, without branches, so that the row loops below become vector
// loops: the argument brought into 0..1 by the octant, then into -tan(pi/8)..tan(pi/8) as Cephes'
// atanf does, and its polynomial.
inline float FastAtan2(float y, float x) {
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float most = std::max(ax, ay), least = std::min(ax, ay);
    const float a = most > 0.0f ? least / most : 0.0f;
    const bool reduced = a > 0.41421356f;
    const float z = reduced ? (a - 1.0f) / (a + 1.0f) : a;
    const float z2 = z * z;
    float r = (((8.05374449538e-2f * z2 - 1.38776856032e-1f) * z2 + 1.99777106478e-1f) * z2 - 3.33329491539e-1f) *
                  z2 * z +
              z;
    r += reduced ? kPi / 4.0f : 0.0f;
    r = ay > ax ? kPi / 2.0f - r : r;
    r = x < 0.0f ? kPi - r : r;
    return y < 0.0f ? -r : r;
}

// sin x and cos x for x in -3 pi / 2 .. 3 pi / 2 within about 1e-7, without branches: x folded into
// -pi / 2 .. pi / 2 (sin(pi - x) = sin x, cos(pi - x) = -cos x) and the Taylor polynomials there.
inline void FastSinCos(float x, float* sine, float* cosine) {
    const bool high = x > kPi / 2.0f, low = x < -kPi / 2.0f;
    const float y = high ? kPi - x : (low ? -kPi - x : x);
    const float y2 = y * y;
    *sine = y * (1.0f + y2 * (-1.0f / 6.0f +
                              y2 * (1.0f / 120.0f + y2 * (-1.0f / 5040.0f + y2 * (1.0f / 362880.0f - y2 / 39916800.0f)))));
    const float c =
        1.0f + y2 * (-0.5f + y2 * (1.0f / 24.0f + y2 * (-1.0f / 720.0f +
                                                         y2 * (1.0f / 40320.0f + y2 * (-1.0f / 3628800.0f +
                                                                                       y2 / 479001600.0f)))));
    *cosine = (high | low) ? -c : c;
}

// Texture coordinates of a direction: longitude atan2(x, z) and latitude atan2(y, hypot(x, z)),
// as turns from `shift` (one turn more than asked, so that the fraction is a truncation, which the
// vector units have, of a number in 0.5 .. 2.5) and as half turns from the top.
inline void Angles(float dx, float dy, float dz, float shift, float* u, float* v) {
    const float turns = FastAtan2(dx, dz) * kInverseTwoPi + shift;
    *u = turns - static_cast<float>(static_cast<int32_t>(turns));
    *v = 0.5f - FastAtan2(dy, std::sqrt(dx * dx + dz * dz)) * kInversePi;
}

// What the row loops need of a description, held in locals so that the compiler knows no store to
// the output changes them.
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
    // The texel of the turned picture a direction of the pose pass's texel (sin lon cos lat,
    // sin lat, cos lon cos lat) shows.
    void turnedTexel(float cosLat, float sinLat, float sinLon, float cosLon, float* u, float* v) const {
        const float x = cosLat * sinLon, y = sinLat, z = cosLat * cosLon;
        Angles(x * turn[0][0] + y * turn[1][0] + z * turn[2][0], x * turn[0][1] + y * turn[1][1] + z * turn[2][1],
               x * turn[0][2] + y * turn[1][2] + z * turn[2][2], 1.5f, u, v);
    }
    // The texture coordinates of the ray (rx, ry, rz), through the turn when there is one.
    void operator()(float rx, float ry, float rz, float* u, float* v) const {
        float s, w;
        Angles(rx * t[0][0] + ry * t[1][0] + rz * t[2][0], rx * t[0][1] + ry * t[1][1] + rz * t[2][1],
               rx * t[0][2] + ry * t[1][2] + rz * t[2][2], uShift, &s, &w);
        s = s * uScale + uAdd;
        w = w * vScale + vAdd;
        if (!turned) {
            *u = s;
            *v = w;
            return;
        }
        float sinLon, cosLon, sinLat, cosLat;
        FastSinCos(((s * turnScale[0] + turnAdd[0]) - 0.5f) * 2.0f * kPi, &sinLon, &cosLon);
        FastSinCos((0.5f - (w * turnScale[1] + turnAdd[1])) * kPi, &sinLat, &cosLat);
        turnedTexel(cosLat, sinLat, sinLon, cosLon, u, v);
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
}

void CViewMap::Row(int32_t row, float* out) const {
    if (m_desc.kind == ViewMapDesc_t::Flat) flatRow(row, out);
    else sphereRow(row, out);
}

void CViewMap::flatRow(int32_t row, float* out) const {
    const ViewMapDesc_t& m = m_desc;
    const int32_t width = m.width;
    const float Y = 1.0f - (2.0f * static_cast<float>(row) + 1.0f) / static_cast<float>(m.height);
    const float q = m.sign * Y / m.halfHeight;
    if (q < -1.0f || q > 1.0f) {
        std::fill(out, out + static_cast<size_t>(width) * 4, 0.0f);
        return;
    }
    const float v = m.vMid - q * m.vHalf;
    const Column* columns = m_columns.data();
    if (!m.turned) {
        for (int32_t x = 0; x < width; ++x) {
            const bool shown = columns[x].copy >= 0;
            out[4 * x] = shown ? columns[x].u : 0.0f;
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
    const Sampling sample(m);
    for (int32_t x = 0; x < width; ++x) {
        const Column& c = columns[x];
        float u = 0.0f, sampledV = 0.0f;
        sample.turnedTexel(cosLatitude, sinLatitude, c.sinLongitude, c.cosLongitude, &u, &sampledV);
        const bool shown = c.copy >= 0;
        out[4 * x] = shown ? u : 0.0f;
        out[4 * x + 1] = shown ? sampledV : 0.0f;
        out[4 * x + 2] = shown ? 1.0f : 0.0f;
        out[4 * x + 3] = shown ? 1.0f : 0.0f;
    }
}

namespace {

// The row loops, each without a branch inside (see vector_clones.h); a turn is a loop of its own.

template <bool kTurned>
inline void PerspectivePixels(const ViewMapDesc_t& m, float Y, float* __restrict out) {
    const int32_t width = m.width;
    const float step = 2.0f / static_cast<float>(width);
    Sampling sample(m);
    sample.turned = kTurned;
    const float ry = Y * m.rayScale[1];
    const float scale = m.rayScale[0];
    for (int32_t x = 0; x < width; ++x) {
        const float rx = (static_cast<float>(x) * step + (step * 0.5f - 1.0f)) * scale;
        float u, v;
        sample(rx, ry, -1.0f, &u, &v);
        out[4 * x] = u;
        out[4 * x + 1] = v;
        out[4 * x + 2] = 1.0f;
        out[4 * x + 3] = 1.0f;
    }
}

// r = f sin(theta / 2) = f s: sin theta = 2 s c and cos theta = 1 - 2 s^2 with c = sqrt(1 - s^2);
// the ray's part across the axis, sin theta (-X, Y / aspect) / r, is 2 c (-X, Y / aspect) / f.
template <bool kTurned>
inline void EquisolidPixels(const ViewMapDesc_t& m, float Y, float* __restrict out) {
    const int32_t width = m.width;
    const float step = 2.0f / static_cast<float>(width);
    Sampling sample(m);
    sample.turned = kTurned;
    const float inverseFocal = 1.0f / m.focal;
    const float yy = Y / m.aspect;
    const float half = std::min(m.maxTheta, kPi) * 0.5f;
    const float limit = std::sin(half) * std::sin(half);
    for (int32_t x = 0; x < width; ++x) {
        const float X = static_cast<float>(x) * step + (step * 0.5f - 1.0f);
        const float s2 = (X * X + yy * yy) * inverseFocal * inverseFocal;
        const float shown = static_cast<float>(s2 <= limit);  // 1 or 0: a product, not a choice
        const float c2 = 2.0f * std::sqrt(std::max(1.0f - s2, 0.0f)) * inverseFocal;
        float u, v;
        sample(-X * c2, yy * c2, 1.0f - 2.0f * s2, &u, &v);
        out[4 * x] = shown * u;
        out[4 * x + 1] = shown * v;
        out[4 * x + 2] = shown;
        out[4 * x + 3] = shown;
    }
}

// r = f tan(theta / 2) = f k: the ray (2 k (-X, Y / aspect) / r, 1 - k^2), over 1 + k^2, which a
// direction may leave out.
template <bool kTurned>
inline void StereographicPixels(const ViewMapDesc_t& m, float Y, float* __restrict out) {
    const int32_t width = m.width;
    const float step = 2.0f / static_cast<float>(width);
    Sampling sample(m);
    sample.turned = kTurned;
    const float inverseFocal = 1.0f / m.focal;
    const float yy = Y / m.aspect;
    const float half = std::min(m.maxTheta, kPi * 0.999f) * 0.5f;
    const float limit = std::tan(half) * std::tan(half);
    for (int32_t x = 0; x < width; ++x) {
        const float X = static_cast<float>(x) * step + (step * 0.5f - 1.0f);
        const float k2 = (X * X + yy * yy) * inverseFocal * inverseFocal;
        const float shown = static_cast<float>(k2 <= limit);  // 1 or 0: a product, not a choice
        float u, v;
        sample(-2.0f * X * inverseFocal, 2.0f * yy * inverseFocal, 1.0f - k2, &u, &v);
        out[4 * x] = shown * u;
        out[4 * x + 1] = shown * v;
        out[4 * x + 2] = shown;
        out[4 * x + 3] = shown;
    }
}

ORVIKA_VECTOR_CLONES void PerspectiveRow(const ViewMapDesc_t& m, float Y, float* __restrict out) {
    PerspectivePixels<false>(m, Y, out);
}
ORVIKA_VECTOR_CLONES void TurnedPerspectiveRow(const ViewMapDesc_t& m, float Y, float* __restrict out) {
    PerspectivePixels<true>(m, Y, out);
}
ORVIKA_VECTOR_CLONES void EquisolidRow(const ViewMapDesc_t& m, float Y, float* __restrict out) {
    EquisolidPixels<false>(m, Y, out);
}
ORVIKA_VECTOR_CLONES void TurnedEquisolidRow(const ViewMapDesc_t& m, float Y, float* __restrict out) {
    EquisolidPixels<true>(m, Y, out);
}
ORVIKA_VECTOR_CLONES void StereographicRow(const ViewMapDesc_t& m, float Y, float* __restrict out) {
    StereographicPixels<false>(m, Y, out);
}
ORVIKA_VECTOR_CLONES void TurnedStereographicRow(const ViewMapDesc_t& m, float Y, float* __restrict out) {
    StereographicPixels<true>(m, Y, out);
}

}  // namespace

void CViewMap::sphereRow(int32_t row, float* out) const {
    const float Y = 1.0f - (2.0f * static_cast<float>(row) + 1.0f) / static_cast<float>(m_desc.height);
    const bool turned = m_desc.turned != 0;
    if (m_desc.kind == ViewMapDesc_t::Perspective) {
        if (turned) TurnedPerspectiveRow(m_desc, Y, out);
        else PerspectiveRow(m_desc, Y, out);
    } else if (m_desc.kind == ViewMapDesc_t::Equisolid) {
        if (turned) TurnedEquisolidRow(m_desc, Y, out);
        else EquisolidRow(m_desc, Y, out);
    } else if (turned) {
        TurnedStereographicRow(m_desc, Y, out);
    } else {
        StereographicRow(m_desc, Y, out);
    }
}
