#pragma once
// Matrices of the single-lens views, row vectors (p x M) as qivexputil::CMatrix takes them.
#include <cmath>
#include <numbers>

#include "app/render/base_expander.h"

inline float DegreesToRadians(float degrees) { return degrees / 180.0f * std::numbers::pi_v<float>; }

// Rotation about X: rows (1, 0, 0, 0), (0, c, s, 0), (0, -s, c, 0), (0, 0, 0, 1); radians.
inline qivexputil::CMatrix MakeRotationX(float angle) {
    qivexputil::CMatrix m;
    m.SetRotationX(angle);
    return m;
}

// Rotation about Y: rows (c, 0, -s, 0), (0, 1, 0, 0), (s, 0, c, 0), (0, 0, 0, 1); radians.
inline qivexputil::CMatrix MakeRotationY(float angle) {
    qivexputil::CMatrix m;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    m.m[0][0] = c;
    m.m[0][2] = -s;
    m.m[2][0] = s;
    m.m[2][2] = c;
    return m;
}

// Perspective of the given elements; every other element is 0. [0][0] and [1][1] scale x and y,
// [2][2] and [3][2] give the depth, [2][3] is the w of a point (-1 right-handed, 1 left-handed).
inline qivexputil::CMatrix MakePerspective(float xScale, float yScale, float zScale, float zOffset, float wFromZ) {
    qivexputil::CMatrix m;
    m.m[0][0] = xScale;
    m.m[1][1] = yScale;
    m.m[2][2] = zScale;
    m.m[2][3] = wFromZ;
    m.m[3][2] = zOffset;
    m.m[3][3] = 0.0f;
    return m;
}

// One wrap of an angle in degrees towards 0..360: at or above 360 it loses a turn, at or below 0 it
// gains one (once; the views move by less than a turn per step).
inline float WrapDegreesOnce(float angle) {
    if (angle >= 360.0f) return angle - 360.0f;
    if (angle <= 0.0f) return angle + 360.0f;
    return angle;
}

// The preset angle of lens 0 in degrees, brought into -180..180.
inline float NormalisedPresetAngle() {
    const float p = DegreesToRadians(g_fLensAngle[0]);
    return std::atan2(std::sin(p), std::cos(p)) * 180.0f / std::numbers::pi_v<float>;
}

// A viewport in pixels of the render target, depth 0..1.
inline platform::gfx::Viewport MakeViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    return platform::gfx::Viewport{x, y, static_cast<uint32_t>(width < 0 ? 0 : width),
                                   static_cast<uint32_t>(height < 0 ? 0 : height), 0.0f, 1.0f};
}
