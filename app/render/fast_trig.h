#pragma once
// Branch-free atan2, sine and cosine in float, so that the loops that use them become vector loops
// (see vector_clones.h).
#include <algorithm>
#include <cmath>
#include <numbers>

// atan2(y, x) within about 1e-7 radians: the argument brought into 0..1 by the octant, then into -tan(pi/8)..tan(pi/8) as Cephes'
// atanf does, and its polynomial.
inline float FastAtan2(float y, float x) {
    constexpr float kPi = std::numbers::pi_v<float>;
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
    constexpr float kPi = std::numbers::pi_v<float>;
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
