/*
 * Checks the orientation maths from the bottom up: quaternions and matrices, sample averaging, the
 * attitude filter, then the code that turns a still picture's gravity or a movie's rate and
 * acceleration tables into pose matrices, and last the parser for such tables. Quaternions are
 * stored x, y, z, w with (0, 0, 0, 1) as identity, and matrices act on row vectors. Where a
 * filter's exact output is not known in advance, the tests check properties such as orthonormal
 * rows instead.
 */
#include "common/media/pose_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/media/image_info.h"
#include "common/media/pose_track.h"

using namespace qivutil;

namespace {

constexpr float kTol = 1e-5f;

float Norm(const Quat_t& q) { return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w); }

// p x M for the rotation rows of a pose matrix.
Vec3_t Apply(const PoseMatrix_t& m, const Vec3_t& p) {
    // Row i of the matrix is therefore the image of axis i. The translation in row 3 is left out.
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0], p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2]};
}

void ExpectVec(const Vec3_t& a, const Vec3_t& b, float tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Compares component by component, so q and -q do not match although they are the same rotation.
// The sign of an expected value matters.
void ExpectQuat(const Quat_t& a, const Quat_t& b, float tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
    EXPECT_NEAR(a.w, b.w, tol);
}

// Three rows of unit length at right angles mean that the matrix does not scale or shear. The last
// column has no tolerance: it must be exactly (0, 0, 0, 1).
void ExpectOrthonormal(const PoseMatrix_t& m, float tol = 1e-4f) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            float dot = 0;
            for (int k = 0; k < 3; ++k) dot += m.m[i][k] * m.m[j][k];
            EXPECT_NEAR(dot, i == j ? 1.0f : 0.0f, tol) << "rows " << i << "," << j;
        }
        EXPECT_EQ(m.m[i][3], 0.0f);
    }
    EXPECT_EQ(m.m[3][3], 1.0f);
}

bool IsIdentityRotation(const PoseMatrix_t& m, float tol = 1e-5f) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (std::fabs(m.m[i][j] - (i == j ? 1.0f : 0.0f)) > tol) return false;
    return true;
}

}  // namespace

TEST(PoseMath, QuaternionProductsAndEulerRotations) {
    Quat_t out;
    const Quat_t i{1, 0, 0, 0}, j{0, 1, 0, 0}, k{0, 0, 1, 0};
    QuatMultiply(out, i, j);  // i j = k
    ExpectQuat(out, k);
    QuatMultiply(out, j, i);  // j i = -k
    ExpectQuat(out, {0, 0, -1, 0});
    QuatMultiply(out, Quat_t{}, k);
    ExpectQuat(out, k);

    // A rotation uses the sine and cosine of half its angle. For 90 degrees both are sqrt(0.5);
    // for -180 they are -1 and 0, hence (0, 0, -1, 0).
    const float h = std::sqrt(0.5f);
    struct {
        float a, b, c;
        Quat_t expected;
    } cases[] = {
        {90, 0, 0, {h, 0, 0, h}},
        {0, 90, 0, {0, h, 0, h}},
        {0, 0, 90, {0, 0, h, h}},
        {0, 0, -180, {0, 0, -1, 0}},
    };
    for (const auto& c : cases) {
        QuatRotateEuler(out, Quat_t{}, c.a, c.b, c.c);
        ExpectQuat(out, c.expected);
        AttitudeState_t s;
        QuatToEuler(s, out);
        // +180 and -180 degrees are the same turn, so the sign that comes back is not fixed and
        // this case skips the round trip.
        if (std::fabs(c.c) < 180) {
            EXPECT_NEAR(s.roll, c.a, 1e-3f);
            EXPECT_NEAR(s.pitch, c.b, 5e-2f);  // asin is steep at 90 degrees
            EXPECT_NEAR(s.yaw, c.c, 1e-3f);
        }
    }
    // out may be the same object as q.
    Quat_t q;
    QuatRotateEuler(q, q, 0, 0, 90);
    // Two quarter turns add up to a half turn. That fails if out is written before q has been read
    // completely.
    QuatRotateEuler(q, q, 0, 0, 90);
    ExpectQuat(q, {0, 0, 1, 0});
}

TEST(PoseMath, QuatFromToRotatesUOntoV) {
    const std::vector<std::pair<Vec3_t, Vec3_t>> cases = {
        {{0, -1, 0}, {1, 0, 0}},   {{0, -1, 0}, {0, -1, 0}}, {{0, -1, 0}, {0, 1, 0}},
        {{1, 0, 0}, {-1, 0, 0}},   {{0, -2, 0}, {0, 0, 3}},  {{0.3f, -0.9f, 0.1f}, {-0.2f, 0.5f, 0.8f}},
    };
    // The list holds equal directions, exact opposites and vectors that are not of unit length.
    // From (1, 0, 0) to (-1, 0, 0) the cross product of (1, 0, 0) with u is zero, so the half turn
    // needs another axis.
    for (const auto& [u, v] : cases) {
        Quat_t q;
        QuatFromTo(q, u, v);
        EXPECT_NEAR(Norm(q), 1.0f, kTol);
        PoseMatrix_t m;
        PoseMatrix(m, q, {});
        ExpectOrthonormal(m);
        const float lu = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
        const float lv = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        ExpectVec(Apply(m, {u.x / lu, u.y / lu, u.z / lu}), {v.x / lv, v.y / lv, v.z / lv}, 2e-3f);
    }
    // Opposite directions: a half turn about (1,0,0) x u.
    Quat_t q;
    QuatFromTo(q, {0, -1, 0}, {0, 1, 0});
    ExpectQuat(q, {0, 0, -1, 0});
    // Nearly opposite directions are treated as opposite: a half turn, within 4 degrees of v.
    {
        PoseMatrix_t m;
        // The target is about 0.6 degrees off the exact opposite, yet the result lands on (0, 1,
        // 0) and not on the target.
        QuatFromTo(q, {0, -1, 0}, {0.01f, 0.9999f, 0});
        PoseMatrix(m, q, {});
        ExpectVec(Apply(m, {0, -1, 0}), {0, 1, 0}, 1e-5f);
    }
    // A vector with no direction gives the identity, never NaN.
    QuatFromTo(q, {0, 0, 0}, {0, 1, 0});
    ExpectQuat(q, Quat_t{});
}

TEST(PoseMath, SlerpEndsMidpointAndShorterArc) {
    Quat_t a, b, out;
    QuatRotateEuler(b, Quat_t{}, 0, 0, 90);
    QuatSlerp(out, a, b, 0);
    ExpectQuat(out, a);
    QuatSlerp(out, a, b, 1);
    ExpectQuat(out, b);
    QuatSlerp(out, a, b, 0.5f);
    Quat_t half;
    QuatRotateEuler(half, Quat_t{}, 0, 0, 45);
    ExpectQuat(out, half);
    EXPECT_NEAR(Norm(out), 1.0f, kTol);
    // -b is the same rotation; the result takes the shorter way to it.
    const Quat_t negB{-b.x, -b.y, -b.z, -b.w};
    // The dot product of a and -b is negative, so one of them has to change sign first. Otherwise
    // the blend would go the long way round, with its midpoint 135 degrees away from a.
    QuatSlerp(out, a, negB, 0.5f);
    ExpectQuat(out, half);
    // Nearly equal quaternions: linear blend.
    QuatSlerp(out, a, a, 0.3f);
    ExpectQuat(out, a);
}

TEST(PoseMath, PoseMatrixLayout) {
    Quat_t q;
    QuatRotateEuler(q, Quat_t{}, 10, -35, 120);
    PoseMatrix_t m;
    PoseMatrix(m, q, {1.5f, -2, 3});
    ExpectOrthonormal(m);
    EXPECT_EQ(m.m[3][0], 1.5f);
    EXPECT_EQ(m.m[3][1], -2.0f);
    EXPECT_EQ(m.m[3][2], 3.0f);
    // A quarter turn about z takes x to y in the row-vector convention.
    QuatRotateEuler(q, Quat_t{}, 0, 0, 90);
    PoseMatrix(m, q, {});
    ExpectVec(Apply(m, {1, 0, 0}), {0, 1, 0});
}

TEST(PoseMath, SampleWindows) {
    std::vector<Vec3_t> t;
    // x is the index, y twice the index and z is 1, so x shows which samples were used and a sum
    // of z shows how many.
    for (int i = 0; i < 10; ++i) t.push_back({float(i), float(2 * i), 1});
    const std::span<const Vec3_t> s(t);
    // Centred windows run from 3 before to 3 after, with indexes held to 0 to 9: around 9 they
    // read 6, 7, 8, 9, 9, 9, 9. The trailing window takes the index and the 3 before it, but near
    // the start it looks ahead, 2 to 5 for index 2. In the sums the last two arguments form a
    // fraction that is rounded down: 7 / 2 gives the 3 samples 8, 9 and 9.
    struct {
        const char* name;
        Vec3_t got;
        float expectedX;
    } cases[] = {
        {"centred middle", AverageCentred(s, 5), 5},
        {"centred start clamps", AverageCentred(s, 0), (0 + 0 + 0 + 0 + 1 + 2 + 3) / 7.0f},
        {"centred end clamps", AverageCentred(s, 9), (6 + 7 + 8 + 9 + 9 + 9 + 9) / 7.0f},
        {"centred negative start", AverageCentred(s, -4), (0 * 4 + 0 + 0 + 0) / 7.0f},
        {"centred past end", AverageCentred(s, 10), 0},
        {"trailing", AverageTrailing(s, 6), (3 + 4 + 5 + 6) / 4.0f},
        {"trailing near start", AverageTrailing(s, 2), (2 + 3 + 4 + 5) / 4.0f},
        {"trailing past end", AverageTrailing(s, 12), 0},
        {"sum k=2", SumFrameSamples(s, 4, 2, 1), 4 + 5},
        {"sum k=3 clamps", SumFrameSamples(s, 8, 7, 2), 8 + 9 + 9},
        {"sum zero denominator", SumFrameSamples(s, 4, 2, 0), 0},
        {"frame window k=1", AverageFrameWindow(s, 5, 1, 1), (2 + 3 + 4 + 5 + 6 + 7 + 8) / 7.0f},
        {"frame window k=0", AverageFrameWindow(s, 5, 1, 2), 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.got.x, c.expectedX, 1e-5f) << c.name;
    EXPECT_NEAR(AverageCentred(s, 5).y, 10, 1e-5f);
    EXPECT_NEAR(SumFrameSamples(s, 0, 4, 1).z, 4, 1e-5f);
    ExpectVec(AverageCentred(std::span<const Vec3_t>(), 0), {});
    // A window far wider than the table ends at once and counts the edge samples.
    EXPECT_NEAR(SumFrameSamples(s, 0, INT32_MAX, 1).z, float(INT32_MAX), float(INT32_MAX) * 1e-6f);
    // The expected value counts three of seven parts as sample 0, which is 0, and four as the edge
    // sample 9: 36 / 7, about 5.14.
    EXPECT_NEAR(AverageFrameWindow(s, 0, INT32_MAX, 1).x, 9.0f * 4 / 7, 1e-3f);
}

TEST(PoseMath, FilterStaysLevelWithoutMotion) {
    AttitudeState_t s;
    s.sensorRate = 30;
    s.samplePeriod = 1.0f / 30;
    ResetAttitude(s);
    InitAttitude(s, 0, -1, 0);
    for (int i = 0; i < 100; ++i) {
        UpdateGravityTarget(s, 0, -1, 0);
        UpdateAttitude(s, false, 0, 0, 0, 0, -1, 0);
    }
    ExpectQuat(s.attitude, Quat_t{});
    EXPECT_NEAR(s.confidence, 1.0f, kTol);
}

TEST(PoseMath, FilterGuardsAndTrust) {
    AttitudeState_t s;
    ResetAttitude(s);
    // A zero acceleration has no direction: the attitude stays the identity, not NaN.
    InitAttitude(s, 0, 0, 0);
    ExpectQuat(s.attitude, Quat_t{});
    // 1.2 g is not trusted: the target becomes the attitude and the direction is kept.
    QuatRotateEuler(s.attitude, Quat_t{}, 20, 0, 0);
    UpdateGravityTarget(s, 0, -1.2f, 0);
    ExpectQuat(s.gravityTarget, s.attitude);
    ExpectVec(s.gravityDir, {0, -1, 0});
    // 1 g pulls the direction towards the measurement; it stays a unit vector.
    UpdateGravityTarget(s, 1, 0, 0);
    EXPECT_GT(s.gravityDir.x, 0.5f);
    EXPECT_NEAR(std::sqrt(s.gravityDir.x * s.gravityDir.x + s.gravityDir.y * s.gravityDir.y +
                          s.gravityDir.z * s.gravityDir.z), 1.0f, kTol);

    // Rotation steps keep the attitude a unit quaternion.
    s.samplePeriod = 1.0f / 30;
    for (int i = 0; i < 200; ++i) {
        UpdateGravityTarget(s, 0.1f, -0.99f, 0.05f);
        UpdateAttitude(s, i % 2 == 0, 40, -25, 90, 0.1f, -0.99f, 0.05f);
        ASSERT_NEAR(Norm(s.attitude), 1.0f, 1e-3f) << "step " << i;
    }
}

TEST(PoseMath, StillPictureLevelling) {
    struct {
        Gravity_t gravity;
        Vec3_t direction;
    } cases[] = {
        {{{1, 1}, {0, 1}, {0, 1}}, {1, 0, 0}},       // a quarter turn about z
        {{{0, 1}, {1, 1}, {0, 1}}, {0, 1, 0}},       // upside down: a half turn
        {{{0, 1}, {-1, 1}, {1, 1}}, {0, -0.70710677f, 0.70710677f}},
        {{{3, 4}, {-5, 4}, {0, 0}}, {0.6f, -1.0f, 0}},  // a zero denominator counts as 0
    };
    for (const auto& c : cases) {
        ImageInfo_t info;
        info.gravity = c.gravity;
        BuildStillPose(info);
        ASSERT_EQ(info.pose.count, 1u);
        ASSERT_EQ(info.pose.matrices.size(), 1u);
        EXPECT_EQ(info.pose.axes[0].perFrameNum, 1);
        EXPECT_EQ(info.pose.axes[1].perFrameDen, 1);
        const PoseMatrix_t& m = info.pose.matrices[0];
        ExpectOrthonormal(m);
        Vec3_t d = c.direction;
        // Only the direction of gravity counts: (3/4, -5/4, 0) points the same way as (0.6, -1,
        // 0), which is scaled to length 1 here before the comparison.
        const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        ExpectVec(Apply(m, {0, -1, 0}), {d.x / l, d.y / l, d.z / l}, 1e-4f);
        ExpectVec({m.m[3][0], m.m[3][1], m.m[3][2]}, {});
    }
    // The half turn is about (0, 0, -1): x goes to -x, z stays.
    ImageInfo_t info;
    info.gravity = {{0, 1}, {1, 1}, {0, 1}};
    BuildStillPose(info);
    ExpectVec(Apply(info.pose.matrices[0], {1, 0, 0}), {-1, 0, 0}, 1e-4f);
    ExpectVec(Apply(info.pose.matrices[0], {0, 0, 1}), {0, 0, 1}, 1e-4f);
}

namespace {

// Builds tables as the parser would deliver them: table 0 holds rates and table 1 accelerations,
// with one value repeated count times. num / den is the number of samples per frame.
PoseTables_t Tables(uint32_t count, uint32_t num, uint32_t den, Vec3_t rate, Vec3_t accel) {
    PoseTables_t t;
    t.seen = true;
    t.table[0] = {0, num, den, std::vector<Vec3_t>(count, rate)};
    t.table[1] = {1, num, den, std::vector<Vec3_t>(count, accel)};
    return t;
}

ImageInfo_t MovieInfo(int32_t product, float frameRate) {
    ImageInfo_t info;
    info.product = product;
    info.modelKnown = 1;
    info.frameRate = frameRate;
    info.viewKind = kViewFisheye;
    return info;
}

}  // namespace

TEST(PoseTrack, OneMatrixPerFrameWithVerticalDriftOnly) {
    ImageInfo_t info = MovieInfo(kProductQV110, 30);
    PoseTables_t t = Tables(300, 1, 1, {0, 0, 0}, {0, -1, 0});
    for (uint32_t i = 0; i < 300; ++i) {
        t.table[0].samples[i] = {5.0f * std::sin(i * 0.1f), 20.0f, -3.0f};
        t.table[1].samples[i] = {0.05f * std::cos(i * 0.2f), -1.0f + 0.02f * std::sin(i * 0.3f), 0.01f};
    }
    BuildMoviePoseTrack(info, t);
    ASSERT_EQ(info.pose.count, 300u);
    ASSERT_EQ(info.pose.matrices.size(), 300u);
    EXPECT_EQ(info.pose.highRate, 0);
    EXPECT_EQ(info.pose.highRateDual, 0);
    EXPECT_EQ(info.pose.axes[0].count, 300u);
    EXPECT_EQ(info.pose.axes[1].count, 300u);
    // Without these two flags a track of plain identity matrices would pass the loop.
    bool anyDrift = false, anyTurn = false;
    for (const PoseMatrix_t& m : info.pose.matrices) {
        ExpectOrthonormal(m, 1e-3f);
        EXPECT_EQ(m.m[3][0], 0.0f);
        EXPECT_EQ(m.m[3][2], 0.0f);
        ASSERT_TRUE(std::isfinite(m.m[3][1]));
        anyDrift = anyDrift || m.m[3][1] != 0.0f;
        anyTurn = anyTurn || !IsIdentityRotation(m, 1e-3f);
    }
    EXPECT_TRUE(anyDrift);
    EXPECT_TRUE(anyTurn);
}

TEST(PoseTrack, IdentityWithoutMotion) {
    for (int32_t product : {kProductQV110, kProductQV110_4K}) {
        for (uint32_t num : {1u, 4u}) {
            ImageInfo_t info = MovieInfo(product, 30);
            BuildMoviePoseTrack(info, Tables(120, num, 1, {0, 0, 0}, {0, -1, 0}));
            ASSERT_EQ(info.pose.count, 120u / num);
            for (const PoseMatrix_t& m : info.pose.matrices) {
                EXPECT_TRUE(IsIdentityRotation(m)) << "product " << product << " rate " << num;
                EXPECT_NEAR(m.m[3][1], 0.0f, 1e-6f);
            }
        }
    }
    // The third product's axes are turned ((x,y,z) -> (y,-x,-z)): level is an acceleration of (1,0,0).
    ImageInfo_t info = MovieInfo(kProductQV330, 30);
    // By that mapping (1, 0, 0) becomes (0, -1, 0), the level acceleration of the other two
    // products.
    BuildMoviePoseTrack(info, Tables(60, 1, 1, {0, 0, 0}, {1, 0, 0}));
    ASSERT_EQ(info.pose.count, 60u);
    for (const PoseMatrix_t& m : info.pose.matrices) EXPECT_TRUE(IsIdentityRotation(m, 1e-4f));
}

TEST(PoseTrack, HighRateSensorTrack) {
    ImageInfo_t info = MovieInfo(kProductQV330, 30);
    info.viewKind = kViewDualLens;
    // At 4 samples per frame, 400 samples make 100 frames. The axis turn makes (0, -1, 0) into
    // (-1, 0, 0), so this track is far from level.
    PoseTables_t t = Tables(400, 4, 1, {10, 0, 0}, {0, -1, 0});
    BuildMoviePoseTrack(info, t);
    ASSERT_EQ(info.pose.count, 100u);
    EXPECT_EQ(info.pose.highRate, 1);
    EXPECT_EQ(info.pose.highRateDual, 1);
    for (const PoseMatrix_t& m : info.pose.matrices) {
        ExpectOrthonormal(m, 1e-3f);
        EXPECT_EQ(m.m[3][1], 0.0f);  // no drift in high-rate tracks
    }
}

TEST(PoseTrack, NoTrackCases) {
    // Each entry spoils the samples per frame, the number of frames or the frame rate. 1 / 2
    // sample per frame comes to 0 in integers, and so do 3 samples at 4 per frame. The pose must
    // then stay empty.
    struct {
        const char* name;
        PoseTables_t tables;
        float frameRate;
    } cases[] = {
        {"fewer rate samples than frames", Tables(300, 1, 2, {}, {0, -1, 0}), 30},
        {"zero denominator", Tables(300, 1, 0, {}, {0, -1, 0}), 30},
        {"no samples", Tables(0, 1, 1, {}, {0, -1, 0}), 30},
        {"no frame rate", Tables(300, 1, 1, {}, {0, -1, 0}), 0},
        {"fewer samples than one frame", Tables(3, 4, 1, {}, {0, -1, 0}), 30},
    };
    for (auto& c : cases) {
        ImageInfo_t info = MovieInfo(kProductQV110, c.frameRate);
        BuildMoviePoseTrack(info, c.tables);
        EXPECT_EQ(info.pose.count, 0u) << c.name;
        EXPECT_TRUE(info.pose.matrices.empty()) << c.name;
    }
}

TEST(PoseTrack, RateTableShiftedByPoseOffset) {
    for (int rs : {2, -2, 0}) {
        ImageInfo_t info = MovieInfo(kProductQV110, 30);
        info.pose.axes[0].rs = static_cast<int16_t>(rs);
        PoseTables_t t = Tables(10, 1, 1, {}, {0, -1, 0});
        for (int i = 0; i < 10; ++i) t.table[0].samples[i] = {float(i + 1), 0, 0};
        BuildMoviePoseTrack(info, t);
        const auto& s = info.pose.axes[0].samples;
        ASSERT_EQ(s.size(), 10u);
        for (int i = 0; i < 10; ++i) {
            // Output i takes input i + rs. With rs = 2 the first output is 3 and the last two are
            // 0; with rs = -2 the first two are 0 and the third is 1. The inputs count from 1, so
            // a real sample is never mistaken for the 0 that fills a gap.
            const int from = i + rs;
            const float expected = (from >= 0 && from < 10) ? float(from + 1) : 0.0f;
            EXPECT_EQ(s[i].x, expected) << "rs " << rs << " sample " << i;
        }
        // The acceleration table is copied unshifted.
        EXPECT_EQ(info.pose.axes[1].samples.size(), 10u);
    }
}

TEST(PoseItem, ParsesTablesAndStopsAtBadOnes) {
    // Built by hand: header skip, then table 0 with two samples, then table 1 with one.
    std::vector<uint8_t> d(4, 0);
    auto be = [&d](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) d.push_back(uint8_t(v >> s));
    };
    // A table starts with four big-endian words: its type, two for the samples-per-frame fraction,
    // and the number of samples.
    be(0); be(1); be(1); be(2);
    // Each sample is three fractions of 8 bytes, 24 bytes in all: -90 / 2 = -45, 45 / 0 read as 0,
    // and 7 / 7 = 1.
    for (int i = 0; i < 2; ++i) { be(uint32_t(-90)); be(2); be(45); be(0); be(7); be(7); }
    const size_t firstTableEnd = d.size();
    be(1); be(1); be(1); be(1);
    be(0); be(1); be(uint32_t(-1)); be(1); be(0); be(1);
    PoseTables_t t;
    ParsePoseItem(d.data(), d.size(), t);
    ASSERT_EQ(t.table[0].samples.size(), 2u);
    EXPECT_FLOAT_EQ(t.table[0].samples[1].x, -45.0f);
    EXPECT_FLOAT_EQ(t.table[0].samples[1].y, 0.0f);  // denominator 0
    EXPECT_FLOAT_EQ(t.table[0].samples[1].z, 1.0f);
    ASSERT_EQ(t.table[1].samples.size(), 1u);
    EXPECT_FLOAT_EQ(t.table[1].samples[0].y, -1.0f);

    // A table claiming more samples than the data holds is dropped; the earlier one stays.
    std::vector<uint8_t> cut(d.begin(), d.end() - 4);
    // The second table needs 24 bytes for its one sample and only 20 are left. t is reused, so the
    // sample it held in table 1 has to be cleared as well.
    ParsePoseItem(cut.data(), cut.size(), t);
    EXPECT_EQ(t.table[0].samples.size(), 2u);
    EXPECT_TRUE(t.table[1].samples.empty());
    // A huge count cannot overflow the size check.
    std::vector<uint8_t> huge(d.begin(), d.begin() + firstTableEnd);
    // These four bytes are the sample count. 0xFFFFFFFF samples of 24 bytes come to about 103 GB,
    // more than 32 bits can hold, while only 48 bytes follow.
    huge[4 + 12] = huge[4 + 13] = huge[4 + 14] = huge[4 + 15] = 0xFF;
    ParsePoseItem(huge.data(), huge.size(), t);
    EXPECT_TRUE(t.table[0].samples.empty());
    // A table type above 3 ends the parse; data shorter than the skipped bytes is empty.
    std::vector<uint8_t> badType = d;
    badType[7] = 4;
    ParsePoseItem(badType.data(), badType.size(), t);
    EXPECT_TRUE(t.table[0].samples.empty());
    ParsePoseItem(d.data(), 3, t);
    // An item that is too short still counts as seen; it only has no samples.
    EXPECT_TRUE(t.seen);
    EXPECT_TRUE(t.table[0].samples.empty());
}
