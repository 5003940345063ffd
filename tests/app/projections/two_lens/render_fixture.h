#pragma once
// Headless rendering of the two-lens and equirectangular views: an EGL surfaceless device, the
// effect, a source texture made from packed pixels, and RenderAll into an off-screen target.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/projections/two_lens/dg_eq_rect_expander.h"
#include "app/render/base_expander.h"
#include "tests/platform/gfx/png_test_writer.h"

namespace two_lens_test {

using namespace platform::gfx;

struct Bgr {
    int b = 0, g = 0, r = 0;
};

inline Bgr At(const std::vector<uint8_t>& pixels, int width, int x, int y) {
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
}

// Gives createTexRes to the fixture (any concrete expander would do).
class TexResMaker : public CDGEqRectExpander {
public:
    using CBaseExpander::createTexRes;
};

class RenderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRenderParameters();
        CDGEqRectExpander::ResetStitchState();
        HRESULT hr = E_FAIL;
        device = Device::Create(&hr);
        ASSERT_TRUE(device) << "no EGL surfaceless device, result " << hr;
        ASSERT_EQ(CBaseExpander::CreateEffect(device.get(), &effect), S_OK);
    }
    void TearDown() override {
        ResetRenderParameters();
        CDGEqRectExpander::ResetStitchState();
    }

    // pixels: packed, bytes blue, green, red, alpha.
    void MakeSource(const std::vector<uint8_t>& pixels, int width, int height) {
        TextureDesc desc{width, height, Format::R8G8B8A8_UNORM, Usage::Default, BIND_SHADER_RESOURCE};
        SubresourceData data{pixels.data(), static_cast<uint32_t>(width) * 4};
        ASSERT_EQ(device->CreateTexture2D(desc, &data, &source), S_OK);
        ASSERT_EQ(device->CreateShaderResourceView(source, &sourceView), S_OK);
        sourceSize = {width, height};
    }

    // Planar YUV (full range, 4:2:0) of width x height: Y = column, U = 100, V = 170 (a pink tint,
    // so that a plane read as the wrong one shows).
    void MakeYuvSource(int width, int height) {
        std::vector<uint8_t> y(static_cast<size_t>(width) * height);
        for (int row = 0; row < height; ++row)
            for (int x = 0; x < width; ++x) y[static_cast<size_t>(row) * width + x] = static_cast<uint8_t>(x);
        const std::vector<uint8_t> u(static_cast<size_t>(width / 2) * (height / 2), 100);
        const std::vector<uint8_t> v(static_cast<size_t>(width / 2) * (height / 2), 170);
        const uint8_t* planes[3] = {y.data(), u.data(), v.data()};
        for (int i = 0; i < 3; ++i) {
            const int w = i == 0 ? width : width / 2, h = i == 0 ? height : height / 2;
            TextureDesc desc{w, h, Format::R8_UNORM, Usage::Default, BIND_SHADER_RESOURCE};
            SubresourceData data{planes[i], static_cast<uint32_t>(w)};
            std::shared_ptr<Texture2D> plane;
            ASSERT_EQ(device->CreateTexture2D(desc, &data, &plane), S_OK);
            ASSERT_EQ(device->CreateShaderResourceView(plane, &planeViews[i]), S_OK);
        }
        frameKind = FrameKind_YUVJ420P;
        sourceSize = {width, height};
    }

    std::vector<uint8_t> Render(CBaseExpander& expander, int width, int height, HRESULT* result = nullptr) {
        TexRes_t res;
        TexResMaker maker;
        EXPECT_EQ(maker.createTexRes({width, height}, device.get(), res), S_OK);
        RenderContext_t context;
        context.device = device.get();
        context.effect = effect.get();
        context.frameKind = frameKind;
        context.target.offscreen = 1;
        context.target.texture = res.texture;
        context.target.rtv = res.rtv;
        context.target.dsv = res.dsv;
        context.sourceViews[0] = sourceView;
        if (frameKind != FrameKind_RGBA)
            for (int i = 0; i < 3; ++i) context.sourceViews[i] = planeViews[i];
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        const HRESULT hr = expander.RenderAll(context, pixels.data());
        if (result) *result = hr;
        else EXPECT_EQ(hr, S_OK);
        return pixels;
    }

    // One picture per view for a person to look at (alpha forced opaque: the stitched picture keeps
    // the seam's alpha).
    static void Save(const std::string& name, std::vector<uint8_t> pixels, int width, int height) {
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
        WriteBgraPng(TestOutputFolder("projections_two_lens") + "/" + name + ".png", pixels.data(), width, height,
                     width * 4);
    }

    std::unique_ptr<Device> device;
    std::shared_ptr<Effect> effect;
    std::shared_ptr<Texture2D> source;
    std::shared_ptr<ShaderResourceView> sourceView;
    Size_t sourceSize;
    int32_t frameKind = FrameKind_RGBA;
    std::shared_ptr<ShaderResourceView> planeViews[3];
};

}  // namespace two_lens_test
