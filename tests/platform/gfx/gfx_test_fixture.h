/*
 * Gives each test a new device, effect and technique, and the steps to draw a quad and look at the
 * result. The usual path is MakeTarget, BeginTarget, DrawStrip with a Quad, then Read, with At and
 * IsColour checking single pixels. Pixels travel as tightly packed rows, top row first, in blue,
 * green, red, alpha order, and the helpers rely on that layout throughout. Effect variables must
 * be set before DrawStrip, which applies the pass and draws in one go.
 */
#pragma once
// A device with the effect and helpers to draw quads into off-screen targets and read them back.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/device.h"
#include "tests/platform/gfx/png_test_writer.h"

namespace gfxtest {

using namespace platform::gfx;

// Members follow the byte order in memory. They are int so that failure messages print numbers;
// uint8_t would be streamed as characters.
struct Bgra {
    int b, g, r, a;
};

struct OffscreenTarget {
    // Kept next to its view because Read copies from the texture, not from the view.
    std::shared_ptr<Texture2D> texture;
    std::shared_ptr<RenderTargetView> rtv;
    std::shared_ptr<DepthStencilView> dsv;
    int width = 0;
    int height = 0;
};

class GfxFixture : public ::testing::Test {
protected:
    void SetUp() override {
        HRESULT hr = E_FAIL;
        device = Device::Create(&hr);
        // A fatal failure in SetUp makes the framework skip the test body, so tests may use
        // device, effect and technique without checking them.
        ASSERT_TRUE(device) << "no EGL surfaceless device, result " << hr;
        ASSERT_EQ(device->CreateEffect(&effect), S_OK);
        technique = effect->GetTechniqueByName("MyShader");
        ASSERT_NE(technique, nullptr);
        RasterizerDesc rasterizer;
        // Without culling, the winding of a quad cannot make it vanish, so a missing picture
        // points to something else.
        rasterizer.cull_mode = CullMode::None;
        ASSERT_EQ(device->CreateRasterizerState(rasterizer, &no_cull), S_OK);
        device->RSSetState(no_cull);
    }

    OffscreenTarget MakeTarget(int width, int height) {
        OffscreenTarget t;
        t.width = width;
        t.height = height;
        TextureDesc desc{width, height, Format::R8G8B8A8_UNORM, Usage::Default, BIND_RENDER_TARGET | BIND_SHADER_RESOURCE};
        // Helpers that return a value use EXPECT, since ASSERT compiles only in functions
        // returning void.
        EXPECT_EQ(device->CreateTexture2D(desc, nullptr, &t.texture), S_OK);
        EXPECT_EQ(device->CreateRenderTargetView(t.texture, &t.rtv), S_OK);
        std::shared_ptr<Texture2D> depth;
        TextureDesc depth_desc{width, height, Format::D24_UNORM_S8_UINT, Usage::Default, BIND_DEPTH_STENCIL};
        EXPECT_EQ(device->CreateTexture2D(depth_desc, nullptr, &depth), S_OK);
        EXPECT_EQ(device->CreateDepthStencilView(depth, &t.dsv), S_OK);
        return t;
    }

    // Binds the target with a viewport of its size, cleared to colour (red, green, blue, alpha).
    void BeginTarget(const OffscreenTarget& t, const float color[4]) {
        device->OMSetRenderTargets(t.rtv, t.dsv);
        device->RSSetViewports(Viewport{0, 0, static_cast<uint32_t>(t.width), static_cast<uint32_t>(t.height), 0, 1});
        ASSERT_EQ(device->ClearRenderTargetView(t.rtv, color), S_OK);
        // Clears depth to the far end and stencil to 0 so that a second draw into the same target,
        // as some tests do, starts from the same state as the first.
        ASSERT_EQ(device->ClearDepthStencilView(t.dsv, CLEAR_DEPTH | CLEAR_STENCIL, 1.0f, 0), S_OK);
    }

    // A quad in the renderer's strip order: (x0, y0) bottom-left ... (x1, y1) top-right in clip space,
    // texture (u0, v0) at the top-left corner and (u1, v1) at the bottom-right one.
    std::shared_ptr<VertexBuffer> Quad(float x0, float y0, float x1, float y1, const float rgba[4],
                                       float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
        Vertex_t v[4] = {};
        // Strip order is bottom-left, top-left, bottom-right, top-right, so the two triangles
        // share the diagonal and fill the rectangle.
        const float pos[4][2] = {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}};
        // Clip space y points up while texture v points down, so the bottom corners get v1. With
        // the defaults, (-1, -1) maps to (0, 1).
        const float tex[4][2] = {{u0, v1}, {u0, v0}, {u1, v1}, {u1, v0}};
        for (int i = 0; i < 4; ++i) {
            v[i].position[0] = pos[i][0];
            v[i].position[1] = pos[i][1];
            for (int c = 0; c < 4; ++c) v[i].color[c] = rgba[c];
            v[i].texcoord[0] = tex[i][0];
            v[i].texcoord[1] = tex[i][1];
        }
        std::shared_ptr<VertexBuffer> buffer;
        EXPECT_EQ(device->CreateVertexBuffer(v, 4, &buffer), S_OK);
        return buffer;
    }

    void DrawStrip(const std::shared_ptr<VertexBuffer>& buffer, uint32_t pass) {
        device->IASetVertexBuffer(buffer);
        device->IASetPrimitiveTopology(Topology::TriangleStrip);
        // A failed ASSERT leaves only this helper; the calling test carries on and usually fails
        // again at its pixel checks.
        ASSERT_EQ(technique->ApplyPass(pass), S_OK);
        ASSERT_EQ(device->Draw(buffer->GetVertexCount(), 0), S_OK);
    }

    std::vector<uint8_t> Read(const OffscreenTarget& t) {
        // Rows have no padding, which lets At find a pixel from the width alone.
        std::vector<uint8_t> pixels(static_cast<size_t>(t.width) * t.height * 4);
        EXPECT_EQ(device->ReadBack(t.texture, pixels.data(), t.width * 4), S_OK);
        return pixels;
    }

    static Bgra At(const std::vector<uint8_t>& pixels, int width, int x, int y) {
        // No bounds check: x and y must lie inside the picture. With width 4, pixel (2, 0) starts
        // at byte 8.
        const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    static void Save(const std::string& name, const std::vector<uint8_t>& pixels, int width, int height) {
        WriteBgraPng(TestOutputFolder("gfx") + "/" + name + ".png", pixels.data(), width, height, width * 4);
    }

    // Declared first and so destroyed last, after this class has released its effect and
    // rasterizer state.
    std::unique_ptr<Device> device;
    std::shared_ptr<Effect> effect;
    // Plain pointer obtained from effect in SetUp and never deleted here.
    EffectTechnique* technique = nullptr;
    std::shared_ptr<RasterizerState> no_cull;
};

// The tolerance is inclusive and alpha is not compared.
inline bool Near(const Bgra& p, int b, int g, int r, int tolerance) {
    return std::abs(p.b - b) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.r - r) <= tolerance;
}

inline ::testing::AssertionResult IsColour(const Bgra& p, int r, int g, int b, int tolerance = 0) {
    // Near takes blue first while this function takes red first, hence the swapped arguments.
    if (Near(p, b, g, r, tolerance)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel r" << p.r << " g" << p.g << " b" << p.b << " a" << p.a
                                         << ", expected r" << r << " g" << g << " b" << b << " +-" << tolerance;
}

}  // namespace gfxtest
