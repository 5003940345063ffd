/*
 * Converts rotations between matrix, rotation vector and quaternion, chains them and interpolates
 * between two. FromMatrix and ToMatrix share one sign convention, so a rotation survives the round
 * trip, though the quaternion may come back negated. Multiply and ToMatrix take their operands as
 * they are, while Slerp normalises its inputs first.
 */
#include "app/render/quaternion.h"

#include <cmath>

namespace qivexputil {

CQuaternion CQuaternion::FromMatrix(const CMatrix& r) {
    const auto& m = r.m;
    // For a rotation these are 4x², 4y², 4z² and 4w². They add up to 4, so the largest is about 1
    // or more and the division by s stays away from zero. The identity gives {0, 0, 0, 4}, so k =
    // 3, s = 1 and f = 0.25.
    const float c[4] = {1 + m[0][0] - m[1][1] - m[2][2], 1 + m[1][1] - m[0][0] - m[2][2],
                        1 + m[2][2] - m[0][0] - m[1][1], 1 + m[0][0] + m[1][1] + m[2][2]};
    int k = 0;
    for (int i = 1; i < 4; ++i)
        if (c[i] > c[k]) k = i;
    // NaN compares false everywhere and would slip past the sign test.
    if (!(c[k] >= 0.0f) || !std::isfinite(c[k])) throw "Input matrix is wrong.";
    const float s = std::sqrt(c[k]) * 0.5f;
    const float f = 0.25f / s;
    CQuaternion q;
    switch (k) {
    case 0:
        q = {(m[1][2] - m[2][1]) * f, s, (m[1][0] + m[0][1]) * f, (m[2][0] + m[0][2]) * f};
        break;
    case 1:
        q = {(m[2][0] - m[0][2]) * f, (m[1][0] + m[0][1]) * f, s, (m[2][1] + m[1][2]) * f};
        break;
    case 2:
        q = {(m[0][1] - m[1][0]) * f, (m[2][0] + m[0][2]) * f, (m[2][1] + m[1][2]) * f, s};
        break;
    default:
        q = {s, (m[1][2] - m[2][1]) * f, (m[2][0] - m[0][2]) * f, (m[0][1] - m[1][0]) * f};
        break;
    }
    return q;
}

CQuaternion CQuaternion::FromRotationVector(float x, float y, float z) {
    // Summed in double, where the square of a large float cannot overflow.
    const double exact = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z);
    // The threshold is the float 1e-8, so that a vector of exactly that length still turns.
    if (exact < static_cast<double>(1e-8f)) return {1, 0, 0, 0};
    const float len = static_cast<float>(exact);
    const float h = len * 0.5f;
    const float s = std::sin(h);
    return {std::cos(h), x / len * s, y / len * s, z / len * s};
}

// For unit quaternions the product turns by o first, then by this.
CQuaternion CQuaternion::Multiply(CQuaternion o) const {
    return {w * o.w - x * o.x - y * o.y - z * o.z, w * o.x + x * o.w + y * o.z - z * o.y,
            w * o.y - x * o.z + y * o.w + z * o.x, w * o.z + x * o.y - y * o.x + z * o.w};
}

// Holds for unit length; the length is not divided out.
CMatrix CQuaternion::ToMatrix() const {
    CMatrix r;
    auto& m = r.m;
    m[0][0] = 1 - 2 * y * y - 2 * z * z;
    m[0][1] = 2 * x * y + 2 * w * z;
    m[0][2] = 2 * x * z - 2 * w * y;
    m[1][0] = 2 * x * y - 2 * w * z;
    m[1][1] = 1 - 2 * x * x - 2 * z * z;
    m[1][2] = 2 * y * z + 2 * w * x;
    m[2][0] = 2 * x * z + 2 * w * y;
    m[2][1] = 2 * y * z - 2 * w * x;
    m[2][2] = 1 - 2 * x * x - 2 * y * y;
    return r;  // the rest of the identity stays
}

namespace {

CQuaternion Normalised(const CQuaternion& q) {
    const float len = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    // A zero quaternion has no direction and would divide by zero.
    if (len == 0.0f) return q;
    return {q.w / len, q.x / len, q.y / len, q.z / len};
}

}  // namespace

bool Slerp(CQuaternion* out, const CQuaternion* from, const CQuaternion* to, float t) {
    if (!out || !from || !to) return true;
    // Copies, so out may point at from or to.
    const CQuaternion a = Normalised(*from);
    CQuaternion b = Normalised(*to);
    float d = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    // q and -q are the same rotation; flipping b picks the shorter arc.
    if (d < 0.0f) {
        b = {-b.w, -b.x, -b.y, -b.z};
        d = -d;
    }
    // Close inputs are blended linearly: sin_angle would be near 0, and a d rounded above 1 would
    // make acos return NaN.
    if (static_cast<double>(d) > 0.9995) {
        *out = {a.w + t * (b.w - a.w), a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
        return true;
    }
    const float angle = std::acos(d);
    const float sin_angle = std::sin(angle);
    // Equals sin((1 - t) * angle) / sin_angle; with d = 0 and t = 0.5 both factors are about
    // 0.707.
    const float ka = std::cos(t * angle) - d * std::sin(t * angle) / sin_angle;
    const float kb = std::sin(t * angle) / sin_angle;
    *out = {a.w * ka + b.w * kb, a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb};
    return true;
}

}  // namespace qivexputil
