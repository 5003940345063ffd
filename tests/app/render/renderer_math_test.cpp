/*
 * Checks matrix and quaternion arithmetic, and the copying of frame records, against results
 * worked out by hand. Matrices act on row vectors, so the left factor of a product applies first
 * and an offset sits in row 3; quaternions are written w, x, y, z. Two helpers compare element by
 * element, and a tolerance of 0 makes them demand exact equality. The quaternion tests lean on the
 * matrix ones, checking conversions against SetRotationX.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/render/frame_info.h"
#include "app/render/matrix.h"
#include "app/render/quaternion.h"

namespace qivexputil {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void ExpectMatrixNear(const CMatrix& a, const CMatrix& b, float tolerance = 1e-5f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "element " << r << "," << c;
}

// Signs count here: q and -q are the same turn yet do not match, so an expected value also fixes
// which of the two must be returned.
void ExpectQuaternionNear(const CQuaternion& q, float w, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(q.w, w, tolerance);
    EXPECT_NEAR(q.x, x, tolerance);
    EXPECT_NEAR(q.y, y, tolerance);
    EXPECT_NEAR(q.z, z, tolerance);
}

// p x M for a row vector.
void Transform(const float p[4], const CMatrix& m, float out[4]) {
    // Row 3 is weighted by p[3], so points need a 1 there to be moved. out must not be p itself,
    // since out[0] is written before the later columns read p[0].
    for (int c = 0; c < 4; ++c) out[c] = p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + p[3] * m.m[3][c];
}

CMatrix Translation(float x, float y, float z) {
    CMatrix t;
    t.m[3][0] = x;
    t.m[3][1] = y;
    t.m[3][2] = z;
    return t;
}

TEST(MatrixTest, ProductAppliesTheLeftTransformFirst) {
    const CMatrix t = Translation(1, 0, 0);
    CMatrix r;
    r.SetRotationX(kPi / 2);
    const float p[4] = {0, 1, 0, 1};
    float out[4];
    // Move to (1, 1, 0), then turn about X: y goes to z.
    Transform(p, t.Multiply(r), out);
    EXPECT_NEAR(out[0], 1, 1e-6);
    EXPECT_NEAR(out[1], 0, 1e-6);
    EXPECT_NEAR(out[2], 1, 1e-6);
    EXPECT_NEAR(out[3], 1, 1e-6);
    // The other order turns first: (0, 0, 1), then moves to (1, 0, 1) as well but from another point.
    const float q[4] = {0, 0, 1, 1};
    // Row 2 of r is (0, -1, 0), so (0, 0, 1) turns to (0, -1, 0) and the offset then takes it to
    // (1, -1, 0).
    Transform(q, r.Multiply(t), out);
    EXPECT_NEAR(out[0], 1, 1e-6);
    EXPECT_NEAR(out[1], -1, 1e-6);
    EXPECT_NEAR(out[2], 0, 1e-6);

    CMatrix in_place = t;
    in_place.MultiplyBy(r);
    ExpectMatrixNear(in_place, t.Multiply(r), 0);
}

TEST(MatrixTest, RotationXOverwritesEveryElement) {
    ExpectMatrixNear(CMatrix(), CMatrix().SetRotationX(0.0f), 0);
    // The offset is there to be overwritten: setting only the four turning elements would leave 5
    // and 7 behind in row 3.
    CMatrix m = Translation(5, 6, 7);
    m.SetRotationX(0.3f);
    EXPECT_EQ(m.m[3][0], 0.0f);
    EXPECT_EQ(m.m[3][2], 0.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
    EXPECT_FLOAT_EQ(m.m[1][1], std::cos(0.3f));
    EXPECT_FLOAT_EQ(m.m[1][2], std::sin(0.3f));
    EXPECT_FLOAT_EQ(m.m[2][1], -std::sin(0.3f));
    EXPECT_FLOAT_EQ(m.m[2][2], std::cos(0.3f));
}

TEST(QuaternionTest, DefaultIsZeroAndIdentityComesFromZeroTurns) {
    ExpectQuaternionNear(CQuaternion(), 0, 0, 0, 0, 0);
    ExpectQuaternionNear(CQuaternion::FromRotationVector(0, 0, 0), 1, 0, 0, 0, 0);
    ExpectQuaternionNear(CQuaternion::FromMatrix(CMatrix()), 1, 0, 0, 0, 0);
}

TEST(QuaternionTest, RotationVectorThreshold) {
    // Exactly 1e-8 turns; anything shorter is the identity.
    const CQuaternion at = CQuaternion::FromRotationVector(1e-8f, 0, 0);
    // x is about sin(0.5e-8) = 5e-9, far below the helper's default tolerance, so it is compared
    // with zero directly.
    EXPECT_GT(at.x, 0.0f);
    ExpectQuaternionNear(CQuaternion::FromRotationVector(0.9e-8f, 0, 0), 1, 0, 0, 0, 0);
    EXPECT_EQ(CQuaternion::FromRotationVector(0.9e-8f, 0, 0).x, 0.0f);
}

TEST(QuaternionTest, MatrixConversionTable) {
    struct Case {
        const char* name;
        float w, x, y, z;
    };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {"identity", 1, 0, 0, 0},         {"half turn about X", 0, 1, 0, 0}, {"half turn about Y", 0, 0, 1, 0},
        {"half turn about Z", 0, 0, 0, 1}, {"quarter turn about Z", h, 0, 0, h},
        {"mixed", 0.5f, 0.5f, -0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CQuaternion q(c.w, c.x, c.y, c.z);
        // The trace of a turn's matrix is 4 * w * w - 1, so the half turns have trace -1 and w =
        // 0. There w cannot serve as a divisor, and the axis has to come from the diagonal.
        ExpectQuaternionNear(CQuaternion::FromMatrix(q.ToMatrix()), c.w, c.x, c.y, c.z);
    }
    // A half turn about X has m[1][1] = m[2][2] = -1 and gives (0, 1, 0, 0).
    CMatrix half;
    half.SetRotationX(kPi);
    ExpectQuaternionNear(CQuaternion::FromMatrix(half), 0, 1, 0, 0);
    // The quaternion of a turn about X has the matrix SetRotationX makes.
    ExpectMatrixNear(CQuaternion::FromRotationVector(0.7f, 0, 0).ToMatrix(), CMatrix().SetRotationX(0.7f));
}

TEST(QuaternionTest, BadMatrixThrowsItsText) {
    CMatrix bad;
    bad.m[0][0] = std::nanf("");
    try {
        // The thrown value is a plain const char pointer, not a std::exception, so a caller needs
        // a handler of that type to catch it.
        CQuaternion::FromMatrix(bad);
        FAIL() << "no throw";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Input matrix is wrong.");
    }
}

TEST(QuaternionTest, ProductIsHamiltons) {
    const CQuaternion i(0, 1, 0, 0), j(0, 0, 1, 0);
    ExpectQuaternionNear(i.Multiply(j), 0, 0, 0, 1, 0);   // i j = k
    ExpectQuaternionNear(j.Multiply(i), 0, 0, 0, -1, 0);  // j i = -k
    // Turns compose: a quarter turn about Z twice is a half turn.
    const CQuaternion q = CQuaternion::FromRotationVector(0, 0, kPi / 2);
    ExpectMatrixNear(q.Multiply(q).ToMatrix(), CQuaternion::FromRotationVector(0, 0, kPi).ToMatrix());
}

TEST(SlerpTest, EndsMiddleAndShorterArc) {
    const CQuaternion from(2, 0, 0, 0);  // not normalised on purpose
    const CQuaternion to = CQuaternion::FromRotationVector(0, 0, kPi / 2);
    CQuaternion out;
    EXPECT_TRUE(Slerp(&out, &from, &to, 0.0f));
    // from has length 2, so a result of length 1 at t = 0 shows that the ends are normalised.
    ExpectQuaternionNear(out, 1, 0, 0, 0);
    EXPECT_TRUE(Slerp(&out, &from, &to, 1.0f));
    ExpectQuaternionNear(out, to.w, to.x, to.y, to.z);
    EXPECT_TRUE(Slerp(&out, &from, &to, 0.5f));
    const CQuaternion eighth = CQuaternion::FromRotationVector(0, 0, kPi / 4);
    ExpectQuaternionNear(out, eighth.w, eighth.x, eighth.y, eighth.z);

    // A negated end point is the same turn: the shorter arc is taken throughout.
    const CQuaternion negated(-to.w, -to.x, -to.y, -to.z);
    CQuaternion other;
    for (float t : {0.25f, 0.5f, 0.75f}) {
        Slerp(&out, &from, &to, t);
        Slerp(&other, &from, &negated, t);
        ExpectQuaternionNear(other, out.w, out.x, out.y, out.z);
    }
    // Nearly equal ends are interpolated linearly.
    const CQuaternion near = CQuaternion::FromRotationVector(0, 0, 0.01f);
    Slerp(&out, &from, &near, 0.5f);
    // from counts as (1, 0, 0, 0) here, and near.z is sin(0.005), so z is about 0.0025 half way.
    ExpectQuaternionNear(out, (1 + near.w) / 2, 0, 0, near.z / 2);
    EXPECT_TRUE(Slerp(nullptr, &from, &to, 0.5f));
}

TEST(FrameInfoTest, CopiesNeverShareThePoints) {
    FrameInfo_t empty;
    EXPECT_EQ(empty.frameIndex, -1);
    EXPECT_EQ(empty.points, nullptr);
    ExpectMatrixNear(empty.matrix, CMatrix(), 0);

    FrameInfo_t source;
    source.frameIndex = 42;
    source.isFirstFrame = 1;
    source.matrix.SetRotationX(0.5f);
    source.numPoints = 3;
    // source takes the array over and frees it, so the test has no delete and the array has to
    // come from new[].
    source.points = new Vector3_t[3]{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};

    FrameInfo_t copy = source;
    ASSERT_NE(copy.points, nullptr);
    EXPECT_NE(copy.points, source.points);
    EXPECT_EQ(copy.numPoints, 3);
    EXPECT_EQ(copy.points[2].z, 9.0f);
    EXPECT_EQ(copy.frameIndex, 42);
    ExpectMatrixNear(copy.matrix, source.matrix, 0);

    copy = empty;  // frees its own points and takes none
    EXPECT_EQ(copy.points, nullptr);
    EXPECT_EQ(copy.numPoints, 0);
    source = source;  // self-assignment keeps the points
    EXPECT_EQ(source.points[0].x, 1.0f);
}

}  // namespace
}  // namespace qivexputil
