#pragma once
// Where a pixel of a sphere view looks on the sphere, written out from the view formulas, and where
// the sphere mesh samples the picture in that direction.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace two_lens_test {

using Mat3 = std::array<std::array<double, 3>, 3>;  // rows, for row vectors
using Vec3 = std::array<double, 3>;

constexpr double kPiD = std::numbers::pi;

inline double Rad(double degrees) { return degrees * kPiD / 180.0; }

inline Mat3 Identity3() { return Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }
inline Mat3 Rx(double a) { return Mat3{{{1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}}}; }
inline Mat3 Ry(double a) { return Mat3{{{std::cos(a), 0, -std::sin(a)}, {0, 1, 0}, {std::sin(a), 0, std::cos(a)}}}; }
inline Mat3 Rz(double a) { return Mat3{{{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}}}; }

inline Mat3 operator*(const Mat3& a, const Mat3& b) {
    Mat3 m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) m[r][c] += a[r][k] * b[k][c];
    return m;
}

// v x M^T, which undoes v x M for a rotation M.
inline Vec3 TimesTransposed(const Vec3& v, const Mat3& m) {
    Vec3 out{};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) out[c] += v[k] * m[c][k];
    return out;
}

enum class Projection { Dome, FishEye, LittlePlanet };

struct SphereCamera {
    Projection projection = Projection::Dome;
    Mat3 view = Identity3();  // V (the rotation R is the identity)
    double zoom = 1.0;
    double focal = 1.0;  // ptFocalLen2x of the fish-eye and little planet
    int width = 0, height = 0;
};

// The sphere direction seen at pixel (px, py); false where the pixel shows no direction.
inline bool PixelDirection(const SphereCamera& cam, int px, int py, Vec3* direction) {
    const double x = (px + 0.5) / cam.width * 2.0 - 1.0;
    const double y = 1.0 - (py + 0.5) / cam.height * 2.0;
    const double a = static_cast<double>(cam.width) / cam.height;
    Vec3 w{};
    if (cam.projection == Projection::Dome) {
        const double c = 1.0 / std::tan(0.567232);
        w = {x * a / (c * cam.zoom), y / (c * cam.zoom), -1.0};
    } else {
        const double r = std::hypot(x, y / a);
        const double phi = std::atan2(y / a, x);
        double theta = 0;
        if (cam.projection == Projection::FishEye) {
            if (r / cam.focal >= 1.0) return false;
            theta = 2.0 * std::asin(r / cam.focal);
        } else {
            theta = 2.0 * std::atan(r / cam.focal);
        }
        // Looking along +z with +y up, screen-right is -x: the sphere is seen from inside, as by the
        // perspective view (and by v360, which the oracle tests compare with).
        w = {-std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
    }
    *direction = TimesTransposed(w, cam.view);
    return true;
}

// The picture position (u, v in 0..1 before the (W-1)/W scaling) of the sphere mesh in a
// direction: longitude o = atan2(z, x) over a turn, latitude from the top.
inline void SphereTexcoord(const Vec3& p, double* u, double* v) {
    const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    double o = std::atan2(p[2], p[0]);
    if (o < 0) o += 2.0 * kPiD;
    *u = o / (2.0 * kPiD);
    *v = (kPiD / 2.0 - std::asin(std::clamp(p[1] / length, -1.0, 1.0))) / kPiD;
}

}  // namespace two_lens_test
