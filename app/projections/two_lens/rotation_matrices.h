#pragma once
// Rotations and fixed matrices of the two-lens and equirectangular views, for row vectors
// (p' = p x M; in A x B the rotation A applies first). Angles in radians.
#include <cmath>
#include <numbers>

#include "app/render/matrix.h"

namespace two_lens {

inline constexpr float kPi = std::numbers::pi_v<float>;

inline float Radians(float degrees) { return degrees / 360.0f * 2.0f * kPi; }

// A turn this close to the identity moves the picture by far less than a texel of any source: the
// pass that would apply it is left out.
inline bool IsDiagonal(const qivexputil::CMatrix& matrix, const float (&diagonal)[4]) {
    constexpr float kTolerance = 1e-6f;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(matrix.m[r][c] - (r == c ? diagonal[r] : 0.0f)) > kTolerance) return false;
    return true;
}
inline bool IsIdentityPose(const qivexputil::CMatrix& matrix) { return IsDiagonal(matrix, {1, 1, 1, 1}); }

// A half turn about the forward axis (x and y negated): as the equirectangular turn pass applies it
// (a pixel of direction d shows the source at d x matrix), it turns the picture by 180 degrees,
// (u, v) -> (1 - u, 1 - v), a plain copy with the texture coordinates turned.
inline bool IsHalfTurnAboutZ(const qivexputil::CMatrix& matrix) { return IsDiagonal(matrix, {-1, -1, 1, 1}); }

// Rows (1,0,0,0), (0,c,s,0), (0,-s,c,0), (0,0,0,1).
inline qivexputil::CMatrix RotationX(float a) {
    qivexputil::CMatrix m;
    m.SetRotationX(a);
    return m;
}

// Rows (c,0,-s,0), (0,1,0,0), (s,0,c,0), (0,0,0,1).
inline qivexputil::CMatrix RotationY(float a) {
    qivexputil::CMatrix m;
    m.m[0][0] = std::cos(a);
    m.m[0][2] = -std::sin(a);
    m.m[2][0] = std::sin(a);
    m.m[2][2] = std::cos(a);
    return m;
}

// Rows (c,s,0,0), (-s,c,0,0), (0,0,1,0), (0,0,0,1).
inline qivexputil::CMatrix RotationZ(float a) {
    qivexputil::CMatrix m;
    m.m[0][0] = std::cos(a);
    m.m[0][1] = std::sin(a);
    m.m[1][0] = -std::sin(a);
    m.m[1][1] = std::cos(a);
    return m;
}

inline qivexputil::CMatrix Translation(float x, float y, float z) {
    qivexputil::CMatrix m;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

inline qivexputil::CMatrix Diagonal(float a, float b, float c, float d) {
    qivexputil::CMatrix m;
    m.m[0][0] = a;
    m.m[1][1] = b;
    m.m[2][2] = c;
    m.m[3][3] = d;
    return m;
}

// The quad matrix Q: rows (1,0,0,0), (0,1,0,0), (0,0,-0.05,0), (0,0,0.5,1).
inline qivexputil::CMatrix QuadMatrix() {
    qivexputil::CMatrix m;
    m.m[2][2] = -0.05f;
    m.m[3][2] = 0.5f;
    return m;
}

inline qivexputil::CMatrix operator*(const qivexputil::CMatrix& a, const qivexputil::CMatrix& b) {
    return a.Multiply(b);
}

inline qivexputil::CMatrix Transposed(const qivexputil::CMatrix& a) {
    qivexputil::CMatrix m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = a.m[c][r];
    return m;
}

// All sixteen elements zero.
inline qivexputil::CMatrix ZeroMatrix() {
    qivexputil::CMatrix m;
    for (auto& row : m.m)
        for (float& v : row) v = 0.0f;
    return m;
}

}  // namespace two_lens
