#pragma once
// A device with the effect, an off-screen view target and the states the renderer has bound when it
// draws its overlays (no culling, straight-alpha blending, depth LESS_EQUAL with the stencil test
// passing where the stencil is 0), plus solid test pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/render/dx_tile_base.h"
#include "tests/platform/gfx/gfx_test_fixture.h"

namespace overlaytest {

using namespace platform::gfx;
using gfxtest::Bgra;

// Packed premultiplied picture of one colour (bytes blue, green, red, alpha).
inline std::vector<uint8_t> SolidPicture(int width, int height, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = b;
        pixels[i + 1] = g;
        pixels[i + 2] = r;
        pixels[i + 3] = a;
    }
    return pixels;
}

// Digit strip of 11 cells of cellWidth x height: cell g is blue 0, green 20 g + 30, red 200.
inline std::vector<uint8_t> DigitPicture(int cellWidth, int height) {
    const int width = cellWidth * 11;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
            p[0] = 0;
            p[1] = static_cast<uint8_t>(20 * (x / cellWidth) + 30);
            p[2] = 200;
            p[3] = 255;
        }
    return pixels;
}

inline int GlyphGreen(int glyph) { return 20 * glyph + 30; }

class OverlayFixture : public gfxtest::GfxFixture {
protected:
    void BeginView(int width, int height, const float background[4]) {
        view = MakeTarget(width, height);
        renderSize = Size_t{width, height};
        BeginTarget(view, background);
        dxoverlay::BindStraightBlend(device.get());
        DepthStencilDesc draw;
        draw.depth_func = Comparison::LessEqual;
        draw.stencil_enable = true;
        draw.front_face = draw.back_face = {StencilOp::Replace, StencilOp::Keep, StencilOp::Keep, Comparison::Greater};
        std::shared_ptr<DepthStencilState> state;
        ASSERT_EQ(device->CreateDepthStencilState(draw, &state), S_OK);
        device->OMSetDepthStencilState(state, 1);
    }

    std::vector<uint8_t> ReadView() { return Read(view); }

    static void SaveView(const std::string& name, const std::vector<uint8_t>& pixels, int width, int height) {
        WriteBgraPng(TestOutputFolder("render") + "/" + name + ".png", pixels.data(), width, height, width * 4);
    }

    gfxtest::OffscreenTarget view;
    Size_t renderSize;
};

}  // namespace overlaytest
