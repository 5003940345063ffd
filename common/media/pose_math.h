#pragma once
#include <cstdint>
#include <span>

// Quaternion routines and the attitude filter that turns a camera's angular rates and
// accelerations into poses: the rate is integrated, pulled towards the gravity direction measured
// by the accelerometer (trusted less the further the acceleration is from 1 g), plus a small
// vertical drift term. Single-precision throughout; angles in degrees.
namespace qivutil {

struct Vec3_t {
    float x = 0, y = 0, z = 0;
};
static_assert(sizeof(Vec3_t) == 12);

// x, y, z, w. A default one is the identity.
struct Quat_t {
    float x = 0, y = 0, z = 0, w = 1;
};
static_assert(sizeof(Quat_t) == 16);

// Row-major 4 x 4: rows 0..2 the rotation for row vectors (p' = p x M), row 3 the translation and 1.
struct PoseMatrix_t {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};
static_assert(sizeof(PoseMatrix_t) == 64);

// The filter state. Each computation (a movie's pose track, a photo's pose) owns one, so
// computations on different threads never share it.
struct AttitudeState_t {
    Quat_t attitude;          // current camera orientation
    Quat_t gravityTarget;     // orientation the last trusted acceleration implies
    Vec3_t gravityDir{0, -1, 0};  // filtered gravity direction, unit length
    Vec3_t prevAccel{0, -1, 0};   // acceleration of the previous step
    Vec3_t drift;             // translation written into movie pose matrices
    float sensorRate = 1;     // samples per second
    float samplePeriod = 1;   // seconds
    float roll = 0, pitch = 0, yaw = 0;  // last QuatToEuler result, degrees
    float accelMagnitude = 0;  // last |a| in g
    float confidence = 0;      // weight of the last acceleration
};

void ResetAttitude(AttitudeState_t& state);
// Orientation taking (0, -1, 0) to the direction of a; a zero vector gives the identity.
void InitAttitude(AttitudeState_t& state, float ax, float ay, float az);
void UpdateGravityTarget(AttitudeState_t& state, float ax, float ay, float az);
// One filter step: rates in degrees per second, accelerations in g.
void UpdateAttitude(AttitudeState_t& state, bool highRate, float gx, float gy, float gz, float ax, float ay,
                    float az);

// Shortest rotation taking direction u to direction v; the identity when either is zero.
void QuatFromTo(Quat_t& out, const Vec3_t& u, const Vec3_t& v);
// out := q (x) e(a about x, b about y, c about z), degrees.
void QuatRotateEuler(Quat_t& out, const Quat_t& q, float a, float b, float c);
// Hamilton product q1 (x) q2.
void QuatMultiply(Quat_t& out, const Quat_t& q1, const Quat_t& q2);
// Stores roll (x), pitch (y), yaw (z) of q in degrees into the state.
void QuatToEuler(AttitudeState_t& state, const Quat_t& q);
// From q1 (t = 0) to q2 (t = 1) along the shorter arc; not renormalised.
void QuatSlerp(Quat_t& out, const Quat_t& q1, const Quat_t& q2, float t);
void PoseMatrix(PoseMatrix_t& out, const Quat_t& q, const Vec3_t& translation);

// Sample windows over a table. Indices are clamped to 0 .. size - 1; the zero vector when the
// start (a negative start counting as 0) is not below the table's size.
Vec3_t AverageCentred(std::span<const Vec3_t> samples, int64_t start);   // mean of start-3 .. start+3
Vec3_t AverageTrailing(std::span<const Vec3_t> samples, int64_t start);  // mean of 4 ending at start
// k = num / den (integer; 0 when den is 0): sum of start .. start+k-1, and mean of
// start-3k .. start+4k-1 (zero vector when k is 0).
Vec3_t SumFrameSamples(std::span<const Vec3_t> samples, int64_t start, int32_t num, int32_t den);
Vec3_t AverageFrameWindow(std::span<const Vec3_t> samples, int64_t start, int32_t num, int32_t den);

}  // namespace qivutil
