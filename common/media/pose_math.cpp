/*
 * Turns gyroscope and accelerometer samples into an attitude quaternion, and quaternions into pose
 * matrices. AttitudeState_t carries the filter from sample to sample: InitAttitude sets a starting
 * attitude from one acceleration, UpdateGravityTarget derives the attitude gravity suggests, and
 * UpdateAttitude blends it with the gyroscope's prediction, so the target must be set before it
 * runs. The caller provides samplePeriod. The averaging functions at the end work on plain sample
 * tables and share SumClamped, which repeats the edge samples for indices outside the table.
 */
#include "common/media/pose_math.h"

#include <algorithm>
#include <cmath>

namespace qivutil {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegToRad = kPi / 180.0f;
constexpr float kRadToDeg = 180.0f / kPi;

float Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const Vec3_t& a) { return std::sqrt(Dot(a, a)); }
Vec3_t Cross(const Vec3_t& a, const Vec3_t& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// False (and `v` untouched) for a zero or non-finite vector, which has no direction.
bool Normalise(Vec3_t& v) {
    const float len = Length(v);
    // Written as a negated test so that a NaN length is rejected too.
    if (!(len > 0.0f) || !std::isfinite(len)) return false;
    v = {v.x / len, v.y / len, v.z / len};
    return true;
}

// Confidence in an acceleration of magnitude m as a gravity measurement.
float GravityConfidence(float m) {
    // A bell curve around 1, the magnitude at rest in units of g: m = 1 gives 1, m = 0.98 gives d
    // = 0.9 and about 0.67, and m = 1.1 gives almost 0.
    const float d = (1.0f - m) * 45.0f;
    return std::exp(-0.5f * d * d);
}

// A negative start counts as 0, so this fails only for an empty table or a start past its end.
bool WindowStarts(std::span<const Vec3_t> samples, int64_t start) {
    return std::max<int64_t>(start, 0) < static_cast<int64_t>(samples.size());
}

void AddScaled(Vec3_t& sum, const Vec3_t& s, float times) {
    sum.x += s.x * times;
    sum.y += s.y * times;
    sum.z += s.z * times;
}

// Sum over the indices first .. first + count - 1, each clamped into the table. Indices outside
// are counted, not visited, so a window wider than the table (a hostile samples-per-frame
// fraction) costs no more than the table itself.
Vec3_t SumClamped(std::span<const Vec3_t> samples, int64_t first, int64_t count) {
    Vec3_t sum;
    const int64_t size = static_cast<int64_t>(samples.size());
    if (count <= 0 || size == 0) return sum;
    const int64_t last = first + count - 1;
    // With 10 samples, first = -2 and count = 7, last is 4: sample 0 is added twice here and the
    // loop adds 0 to 4, seven terms in all. Clamping to count covers a window wholly outside the
    // table, where the loop adds nothing.
    const int64_t below = std::clamp<int64_t>(-first, 0, count);
    const int64_t above = std::clamp<int64_t>(last - (size - 1), 0, count);
    if (below > 0) AddScaled(sum, samples[0], static_cast<float>(below));
    if (above > 0) AddScaled(sum, samples[size - 1], static_cast<float>(above));
    for (int64_t i = std::max<int64_t>(first, 0); i <= std::min(last, size - 1); ++i) AddScaled(sum, samples[i], 1.0f);
    return sum;
}

Vec3_t Scaled(const Vec3_t& v, float f) { return {v.x * f, v.y * f, v.z * f}; }

// Whole samples only: 100 / 30 gives 3. A zero denominator or a negative quotient gives 0.
int64_t SamplesPerFrame(int32_t num, int32_t den) { return den != 0 ? std::max(num / den, 0) : 0; }

}  // namespace

// Leaves gravityTarget, drift and samplePeriod as they are.
void ResetAttitude(AttitudeState_t& state) {
    state.attitude = Quat_t{};
    state.gravityDir = {0, -1, 0};
    state.prevAccel = {0, -1, 0};
    state.roll = state.pitch = state.yaw = 0;
}

// Only the direction of the acceleration matters, as QuatFromTo normalises it.
void InitAttitude(AttitudeState_t& state, float ax, float ay, float az) {
    QuatFromTo(state.gravityTarget, {0, -1, 0}, {ax, ay, az});
    state.attitude = state.gravityTarget;
    state.drift = {};
}

void UpdateGravityTarget(AttitudeState_t& state, float ax, float ay, float az) {
    const Vec3_t a{ax, ay, az};
    const float m = Length(a);
    // Away from 1 g the sensor measures movement as well as gravity, so the sample is ignored: the
    // target becomes the current attitude and gravityDir keeps its last value. NaN also ends up
    // here.
    if (!(m > 0.9f && m < 1.1f)) {
        state.gravityTarget = state.attitude;
        return;
    }
    // At exactly 1 g the new sample weighs 0.8 and the old direction 0.2; lower confidence shifts
    // the weight to the old one.
    const float w = 0.8f * GravityConfidence(m);
    Vec3_t f{ax / m * w + state.gravityDir.x * (1 - w), ay / m * w + state.gravityDir.y * (1 - w),
             az / m * w + state.gravityDir.z * (1 - w)};
    if (Normalise(f)) state.gravityDir = f;
    QuatFromTo(state.gravityTarget, {0, -1, 0}, state.gravityDir);
}

// Rotates the attitude by this sample's angular rates to get the prediction h, pulls h slightly
// towards gravityTarget, and moves the stored attitude most of the way to the result. The rates
// must be in degrees per unit of samplePeriod, because QuatRotateEuler takes degrees.
void UpdateAttitude(AttitudeState_t& state, bool highRate, float gx, float gy, float gz, float ax, float ay,
                    float az) {
    const float p = state.samplePeriod;
    const float m = Length({ax, ay, az});
    state.accelMagnitude = m;
    state.confidence = GravityConfidence(m);
    // Full confidence gives 0.9 and none gives 1, the weight used in the low-rate branch.
    const float u = 1.0f - 0.1f * state.confidence;

    Quat_t e;
    QuatRotateEuler(e, Quat_t{}, p * gx, p * gy, p * gz);
    Quat_t h;
    QuatMultiply(h, e, state.attitude);
    QuatToEuler(state, h);

    Quat_t q;
    float weight;
    if (highRate) {
        // QuatToEuler writes to the state's angles, which the next line reads back; rebuilding the
        // target from roll and yaw alone drops its pitch.
        QuatToEuler(state, state.gravityTarget);
        QuatRotateEuler(state.gravityTarget, Quat_t{}, state.roll, 0, state.yaw);
        // 0.95 leaves 5 percent of the way to the gravity target as the correction.
        QuatSlerp(q, state.gravityTarget, h, 0.95f);
        weight = 0.95f;
    } else {
        QuatSlerp(q, state.gravityTarget, h, 0.95f);
        QuatToEuler(state, q);
        Quat_t levelled;
        // Turns q back by its measured pitch, then applies the gyroscope's p * gy about the same
        // axis.
        QuatRotateEuler(levelled, q, 0, -state.pitch, 0);
        QuatRotateEuler(q, levelled, 0, p * gy, 0);
        weight = u;
    }
    const Quat_t old = state.attitude;
    QuatSlerp(state.attitude, old, q, weight);
}

// Gives the shortest rotation from u0 to v0, whose lengths do not matter. A vector without
// direction yields Quat_t{}.
void QuatFromTo(Quat_t& out, const Vec3_t& u0, const Vec3_t& v0) {
    Vec3_t u = u0, v = v0;
    if (!Normalise(u) || !Normalise(v)) {
        out = Quat_t{};
        return;
    }
    const float d = Dot(u, v);
    // Near opposite directions the cross product and the divisor s both approach zero, so a half
    // turn about an axis perpendicular to u is used instead.
    if (d < -0.998f) {
        Vec3_t axis = Cross({1, 0, 0}, u);
        // Crossing with x fails when u itself lies along x; z then serves.
        if (Length(axis) < 0.01f) axis = Cross({0, 0, 1}, u);
        Normalise(axis);
        const float s = std::sin(kPi / 2), c = std::cos(kPi / 2);
        out = {axis.x * s, axis.y * s, axis.z * s, c};
        return;
    }
    const Vec3_t c = Cross(u, v);
    // s is twice the cosine of half the angle, so c / s has the half angle's sine as its length.
    // Equal vectors give d = 1, s = 2 and w = 1.
    const float s = std::sqrt(2.0f * (1.0f + d));
    out = {c.x / s, c.y / s, c.z / s, s / 2.0f};
}

// Angles are in degrees, a about x, b about y and c about z; the combined rotation multiplies q
// from the right. With a = 90 and the others 0, e.x and e.w are both about 0.707.
void QuatRotateEuler(Quat_t& out, const Quat_t& q, float a, float b, float c) {
    const float ha = a * kDegToRad / 2, hb = b * kDegToRad / 2, hc = c * kDegToRad / 2;
    const float ca = std::cos(ha), sa = std::sin(ha);
    const float cb = std::cos(hb), sb = std::sin(hb);
    const float cc = std::cos(hc), sc = std::sin(hc);
    Quat_t e;
    e.w = cc * cb * ca + sc * sb * sa;
    e.x = cc * cb * sa + sc * sb * ca;
    e.y = cc * sb * ca - sc * cb * sa;
    e.z = sc * cb * ca - cc * sb * sa;
    const Quat_t q1 = q;  // out may alias q
    QuatMultiply(out, q1, e);
}

// The Hamilton product, in which the order of the factors matters. The local result lets out be
// the same object as q1 or q2.
void QuatMultiply(Quat_t& out, const Quat_t& q1, const Quat_t& q2) {
    Quat_t r;
    r.w = q1.w * q2.w - q1.x * q2.x - q1.y * q2.y - q1.z * q2.z;
    r.x = q1.w * q2.x + q1.x * q2.w + q1.y * q2.z - q1.z * q2.y;
    r.y = q1.w * q2.y + q1.y * q2.w + q1.z * q2.x - q1.x * q2.z;
    r.z = q1.w * q2.z + q1.z * q2.w + q1.x * q2.y - q1.y * q2.x;
    out = r;
}

void QuatToEuler(AttitudeState_t& state, const Quat_t& q) {
    const float roll = std::atan2(2 * (q.x * q.w + q.y * q.z), 1 - 2 * (q.x * q.x + q.y * q.y));
    // Rounding can push the value just past 1, where asin would return NaN.
    const float sinPitch = std::clamp(2 * (q.y * q.w - q.x * q.z), -1.0f, 1.0f);
    const float yaw = std::atan2(2 * (q.x * q.y + q.z * q.w), 1 - 2 * (q.y * q.y + q.z * q.z));
    state.roll = roll * kRadToDeg;
    state.pitch = std::asin(sinPitch) * kRadToDeg;
    state.yaw = yaw * kRadToDeg;
}

// Goes from q1 at t = 0 to q2 at t = 1. Since q and -q are the same rotation, the angle comes from
// |d| and a negative d flips q2's share, which takes the shorter way round.
void QuatSlerp(Quat_t& out, const Quat_t& q1, const Quat_t& q2, float t) {
    const float d = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;
    const float ad = std::fabs(d);
    float s1, s2;
    if (ad < 0.9999999f) {
        const float theta = std::acos(ad);
        const float st = std::sin(theta);
        s1 = std::sin((1 - t) * theta) / st;
        s2 = std::sin(t * theta) / st;
    } else {
        // For nearly equal rotations sin(theta) approaches zero, so linear weights replace the
        // division.
        s1 = 1 - t;
        s2 = t;
    }
    if (d < 0) s2 = -s2;
    out = {s1 * q1.x + s2 * q2.x, s1 * q1.y + s2 * q2.y, s1 * q1.z + s2 * q2.z, s1 * q1.w + s2 * q2.w};
}

// Laid out for row vectors: the translation fills the last row. The formulas hold for unit
// quaternions only.
void PoseMatrix(PoseMatrix_t& out, const Quat_t& q, const Vec3_t& t) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    out.m[0][0] = 1 - 2 * y * y - 2 * z * z;
    out.m[0][1] = 2 * (x * y + z * w);
    out.m[0][2] = 2 * (x * z - y * w);
    out.m[0][3] = 0;
    out.m[1][0] = 2 * (x * y - z * w);
    out.m[1][1] = 1 - 2 * x * x - 2 * z * z;
    out.m[1][2] = 2 * (y * z + x * w);
    out.m[1][3] = 0;
    out.m[2][0] = 2 * (x * z + y * w);
    out.m[2][1] = 2 * (y * z - x * w);
    out.m[2][2] = 1 - 2 * x * x - 2 * y * y;
    out.m[2][3] = 0;
    out.m[3][0] = t.x;
    out.m[3][1] = t.y;
    out.m[3][2] = t.z;
    out.m[3][3] = 1;
}

// Averages samples start - 3 to start + 3. At start = 0 the three missing ones are replaced by
// sample 0, which then counts four times.
Vec3_t AverageCentred(std::span<const Vec3_t> samples, int64_t start) {
    if (!WindowStarts(samples, start)) return {};
    return Scaled(SumClamped(samples, start - 3, 7), 1.0f / 7);
}

Vec3_t AverageTrailing(std::span<const Vec3_t> samples, int64_t start) {
    if (!WindowStarts(samples, start)) return {};
    // With fewer than three earlier samples the window runs forward instead: start = 2 averages
    // samples 2 to 5, start = 3 averages 0 to 3.
    const int64_t lo = start - 3 < 0 ? start : start - 3;
    return Scaled(SumClamped(samples, lo, 4), 1.0f / 4);
}

// A sum, not an average, of the one frame's samples beginning at start.
Vec3_t SumFrameSamples(std::span<const Vec3_t> samples, int64_t start, int32_t num, int32_t den) {
    if (!WindowStarts(samples, start)) return {};
    return SumClamped(samples, start, SamplesPerFrame(num, den));
}

// Covers the frame's k samples and three frames on either side. With num = 100 and den = 25, k is
// 4 and the window holds 28 samples, from start - 12 to start + 15. A k of 0 returns early, as it
// would divide by zero.
Vec3_t AverageFrameWindow(std::span<const Vec3_t> samples, int64_t start, int32_t num, int32_t den) {
    const int64_t k = SamplesPerFrame(num, den);
    if (!WindowStarts(samples, start) || k == 0) return {};
    return Scaled(SumClamped(samples, start - 3 * k, 7 * k), 1.0f / static_cast<float>(7 * k));
}

}  // namespace qivutil
