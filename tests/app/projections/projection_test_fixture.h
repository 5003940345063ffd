#pragma once
// Renders a projection headless from a picture whose texels carry their own coordinates (blue =
// column, green = row, red 200) and compares chosen output pixels with the source coordinates that
// the view's formulas predict.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "app/projections/front_expander.h"
#include "tests/platform/gfx/png_test_writer.h"

namespace projection_test {

using namespace platform::gfx;

constexpr float kPi = std::numbers::pi_v<float>;
inline float Radians(float degrees) { return degrees / 180.0f * kPi; }
inline float Degrees(float radians) { return radians * 180.0f / kPi; }

// Exposes the base's protected helpers that the tests need.
class Helper : public CFrontExpander {
public:
    Helper() : CFrontExpander(1.0f, 1.0f) {}
    using CBaseExpander::calcLensRadius;
    using CBaseExpander::createTexRes;
};

// Lens radius r (0..1) of the current lens type at angular radius x, lens 0.
inline float LensRadius(float x) {
    Helper helper;
    return helper.calcLensRadius(g_nLensType, x, 0);
}

// What an output pixel must show.
struct Expected {
    enum Kind { Skip, Black, Texel } kind = Skip;
    float u = 0.0f;  // texture coordinates (Texel)
    float v = 0.0f;
    static Expected At(float u, float v) { return {Texel, u, v}; }
    static Expected Dark() { return {Black, 0, 0}; }
    static Expected None() { return {}; }
};

// The lens circle's texture coordinate of angular radius x and azimuth phi (degrees) for the initial
// lens circle or the given one; uMax = vMax = (size - 1) / size.
struct Circle {
    float rho = 0.5f, du = 0.0f, dv = 0.0f;
    float uMax = 255.0f / 256.0f, vMax = 255.0f / 256.0f;
    Expected At(float x, float phiDegrees) const {
        const float r = LensRadius(x);
        return Expected::At((r * rho * std::cos(Radians(phiDegrees)) + 0.5f) * uMax + du,
                            (r * rho * std::sin(Radians(phiDegrees)) + 0.5f) * vMax + dv);
    }
};

// The shader's quarter turn of the texture coordinates about (0.5, 0.5) ("uvRotateRadius" pi/2).
inline Expected QuarterTurn(Expected e) {
    if (e.kind != Expected::Texel) return e;
    const float du = e.u - 0.5f, dv = e.v - 0.5f;
    return Expected::At(0.5f - dv, 0.5f + du);
}

// Normalised device coordinates (y up) of the centre of pixel (px, py) in a viewport.
inline void Ndc(int px, int py, float vx, float vy, float vw, float vh, float* x, float* y) {
    *x = (static_cast<float>(px) + 0.5f - vx) / vw * 2.0f - 1.0f;
    *y = 1.0f - (static_cast<float>(py) + 0.5f - vy) / vh * 2.0f;
}

// 3 x 3 rotations for row vectors (p x M), written out on their own.
struct Mat3 {
    float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    static Mat3 Rx(float a) { return {{{1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}}}; }
    static Mat3 Ry(float a) { return {{{std::cos(a), 0, -std::sin(a)}, {0, 1, 0}, {std::sin(a), 0, std::cos(a)}}}; }
    static Mat3 Rz(float a) { return {{{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}}}; }
    Mat3 operator*(const Mat3& o) const {
        Mat3 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                r.m[i][j] = 0;
                for (int k = 0; k < 3; ++k) r.m[i][j] += m[i][k] * o.m[k][j];
            }
        return r;
    }
    // p with p x this = q (the inverse of a rotation is its transpose).
    void Undo(const float q[3], float p[3]) const {
        for (int j = 0; j < 3; ++j) p[j] = q[0] * m[j][0] + q[1] * m[j][1] + q[2] * m[j][2];
    }
};

struct Pixel {
    int b, g, r;
};

inline Pixel At(const std::vector<uint8_t>& pixels, int width, int x, int y) {
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
}

struct CheckCounts {
    int texels = 0;
    int blacks = 0;
};

// Compares every step-th pixel with the prediction: a texel within tolerance (in texels of the
// 256 x 256 source), or black. Reports the first few mismatches.
inline CheckCounts CheckPixels(const std::vector<uint8_t>& pixels, int width, int height,
                               const std::function<Expected(int, int)>& predict, int step = 5,
                               float tolerance = 2.0f) {
    CheckCounts counts;
    int mismatches = 0;
    std::ostringstream report;
    for (int py = step / 2; py < height; py += step) {
        for (int px = step / 2; px < width; px += step) {
            const Expected e = predict(px, py);
            if (e.kind == Expected::Skip) continue;
            const Pixel p = At(pixels, width, px, py);
            bool ok;
            if (e.kind == Expected::Black) {
                ok = p.b + p.g + p.r == 0;
                ++counts.blacks;
            } else {
                const float tx = e.u * 256.0f - 0.5f;
                const float ty = e.v * 256.0f - 0.5f;
                ok = std::fabs(static_cast<float>(p.b) - tx) <= tolerance &&
                     std::fabs(static_cast<float>(p.g) - ty) <= tolerance && std::abs(p.r - 200) <= 1;
                ++counts.texels;
                if (!ok && mismatches < 5)
                    report << "pixel " << px << "," << py << ": got (" << p.b << "," << p.g << "," << p.r
                           << ") expected (" << tx << "," << ty << ",200)\n";
            }
            if (!ok && e.kind == Expected::Black && mismatches < 5)
                report << "pixel " << px << "," << py << ": got (" << p.b << "," << p.g << "," << p.r
                       << ") expected black\n";
            if (!ok) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0) << report.str();
    return counts;
}

class ProjectionRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRenderParameters();
        HRESULT hr = E_FAIL;
        device = Device::Create(&hr);
        ASSERT_TRUE(device) << "no EGL surfaceless device, result " << hr;
        ASSERT_EQ(CBaseExpander::CreateEffect(device.get(), &effect), S_OK);
        MakeSource(256, 256);
    }
    void TearDown() override { ResetRenderParameters(); }

    void MakeSource(int width, int height) {
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(y);
                p[2] = 200;
                p[3] = 255;
            }
        TextureDesc desc{width, height, Format::R8G8B8A8_UNORM, Usage::Default, BIND_SHADER_RESOURCE};
        SubresourceData data{pixels.data(), static_cast<uint32_t>(width) * 4};
        ASSERT_EQ(device->CreateTexture2D(desc, &data, &source), S_OK);
        ASSERT_EQ(device->CreateShaderResourceView(source, &sourceView), S_OK);
        sourceSize = {width, height};
    }

    // The expander's frame in an off-screen target of the size, read back (bytes blue, green, red,
    // alpha, rows top first).
    std::vector<uint8_t> Render(CBaseExpander& expander, int width, int height) {
        TexRes_t res;
        Helper helper;
        EXPECT_EQ(helper.createTexRes({width, height}, device.get(), res), S_OK);
        RenderContext_t context;
        context.device = device.get();
        context.effect = effect.get();
        context.frameKind = FrameKind_RGBA;
        context.target.offscreen = 1;
        context.target.texture = res.texture;
        context.target.rtv = res.rtv;
        context.target.dsv = res.dsv;
        context.sourceViews[0] = sourceView;
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        EXPECT_EQ(expander.RenderAll(context, pixels.data()), S_OK);
        return pixels;
    }

    // Renders and keeps a PNG of the picture for a person to look at.
    std::vector<uint8_t> RenderAndSave(CBaseExpander& expander, int width, int height, const std::string& name) {
        std::vector<uint8_t> pixels = Render(expander, width, height);
        WriteBgraPng(TestOutputFolder("projections") + "/" + name + ".png", pixels.data(), width, height, width * 4);
        return pixels;
    }

    std::unique_ptr<Device> device;
    std::shared_ptr<Effect> effect;
    std::shared_ptr<Texture2D> source;
    std::shared_ptr<ShaderResourceView> sourceView;
    Size_t sourceSize;
};

}  // namespace projection_test
