/*
 * Draws full-target quads through the numbered passes of the effect and compares the pixels read
 * back with colours worked out by hand. A drawing test sets textures and variables first, then
 * binds and clears a target, draws with a pass and reads the target last. Passes 0 and 1 take
 * planar YUV and 2 and 3 packed pixels, the odd one of each pair running the filter kernel; pass 6
 * rotates. The fixture gives each test its own device and effect, so variables do not leak between
 * tests, but they do persist between draws inside one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/platform/gfx/gfx_test_fixture.h"

namespace gfxtest {
namespace {

const float kBlack[4] = {0, 0, 0, 1};
const float kWhite[4] = {1, 1, 1, 1};
constexpr int kWidth = 32;
constexpr int kHeight = 16;
constexpr int kMarkerWidth = 8;  // the red marker in the top-left corner
// Both marker sides are even, so its edges fall between chroma samples: at 4:2:0 the 8 x 4 marker
// is exactly 4 x 2 samples and no sample mixes red with blue.
constexpr int kMarkerHeight = 4;

struct SourceCase {
    const char* name;
    // Kinds 1 to 3 are also written to yuvType as they stand, so they must keep matching the
    // values the effect expects.
    int frame_kind;  // 0 packed, 1 YUV420P (limited), 2 YUVJ420P (full), 3 YUVJ422P (full)
};

class SourceMarkerTest : public GfxFixture, public ::testing::WithParamInterface<SourceCase> {
protected:
    std::shared_ptr<ShaderResourceView> Plane(Format format, int width, int height, const std::vector<uint8_t>& bytes) {
        std::shared_ptr<Texture2D> texture;
        // The row pitch is in bytes: a 16-wide R8 plane has rows of 16 bytes, the 32-wide packed
        // picture rows of 128.
        SubresourceData data{bytes.data(), static_cast<uint32_t>(width * (format == Format::R8_UNORM ? 1 : 4))};
        EXPECT_EQ(device->CreateTexture2D({width, height, format, Usage::Default, BIND_SHADER_RESOURCE}, &data, &texture), S_OK);
        std::shared_ptr<ShaderResourceView> view;
        EXPECT_EQ(device->CreateShaderResourceView(texture, &view), S_OK);
        return view;
    }

    // Binds a picture that is blue with a red marker in its top-left corner; returns the pass.
    uint32_t BindSource(int kind) {
        // sx and sy scale a plane's own coordinates back to picture pixels. With sx = 2, chroma
        // column 3 maps to pixel 6, inside the marker, and column 4 to pixel 8, outside it.
        auto in_marker = [](int x, int y, int sx, int sy) { return x * sx < kMarkerWidth && y * sy < kMarkerHeight; };
        if (kind == 0) {
            std::vector<uint8_t> bgra(kWidth * kHeight * 4);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    uint8_t* p = &bgra[(y * kWidth + x) * 4];
                    const bool red = in_marker(x, y, 1, 1);
                    // Bytes go blue, green, red, alpha, whatever the order in the format's name
                    // suggests. The marker is 0, 0, 255, 255 and the rest 255, 0, 0, 255.
                    p[0] = red ? 0 : 255;
                    p[1] = 0;
                    p[2] = red ? 255 : 0;
                    p[3] = 255;
                }
            effect->GetVariableByName("tex0")->SetResource(Plane(Format::R8G8B8A8_UNORM, kWidth, kHeight, bgra));
            effect->GetVariableByName("yuvType")->SetInt(0);
            // The plain packed pass; the caller adds 1 to reach its filtered twin, so the two must
            // stay next to each other.
            return 2;
        }
        // Packed input has already returned, so kind 1 is the one limited-range case left here.
        const bool full = kind != 1;
        // BT.601 codes of pure red and pure blue.
        const int red[3] = {full ? 76 : 81, full ? 85 : 90, full ? 255 : 240};
        // Entries are Y, U, V. Picking the wrong range is caught by the tolerance of 4: limited
        // blue 41, 240 decoded as full range gives 41 + 1.772 * (240 - 128), about 239 instead of
        // 255.
        const int blue[3] = {full ? 29 : 41, full ? 255 : 240, full ? 107 : 110};
        // Chroma is half as wide in the three planar kinds but loses rows only at 4:2:0: 16 x 8
        // samples there, 16 x 16 at 4:2:2. sy must follow the same choice, or the marker gets the
        // wrong height in the chroma planes.
        const int chroma_height = kind == 3 ? kHeight : kHeight / 2;
        const int sy = kind == 3 ? 1 : 2;
        std::vector<uint8_t> y(kWidth * kHeight), u(kWidth / 2 * chroma_height), v(kWidth / 2 * chroma_height);
        for (int row = 0; row < kHeight; ++row)
            for (int x = 0; x < kWidth; ++x) y[row * kWidth + x] = (in_marker(x, row, 1, 1) ? red : blue)[0];
        for (int row = 0; row < chroma_height; ++row)
            for (int x = 0; x < kWidth / 2; ++x) {
                const int* c = in_marker(x, row, 2, sy) ? red : blue;
                // row * kWidth / 2 is the start of a chroma row, since kWidth is even: row 3
                // starts at 48.
                u[row * kWidth / 2 + x] = static_cast<uint8_t>(c[1]);
                v[row * kWidth / 2 + x] = static_cast<uint8_t>(c[2]);
            }
        effect->GetVariableByName("tex0")->SetResource(Plane(Format::R8_UNORM, kWidth, kHeight, y));
        effect->GetVariableByName("tex1")->SetResource(Plane(Format::R8_UNORM, kWidth / 2, chroma_height, u));
        effect->GetVariableByName("tex2")->SetResource(Plane(Format::R8_UNORM, kWidth / 2, chroma_height, v));
        effect->GetVariableByName("yuvType")->SetInt(kind);
        // The plain planar pass; its filtered twin is pass 1.
        return 0;
    }
};

TEST_P(SourceMarkerTest, RedMarkerComesOutRedAndTopLeft) {
    const SourceCase& c = GetParam();
    const uint32_t pass = BindSource(c.frame_kind);
    effect->GetVariableByName("texWidth")->SetInt(kWidth);
    effect->GetVariableByName("texHeight")->SetInt(kHeight);
    // Runs the pair of passes for the source: 0 and 1 for planar input, 2 and 3 for packed. No
    // kernel is set in this test, so the filtered pass works with the one the effect starts with.
    for (uint32_t filtered = 0; filtered < 2; ++filtered) {
        SCOPED_TRACE(filtered ? "filtered pass" : "plain pass");
        OffscreenTarget t = MakeTarget(kWidth, kHeight);
        BeginTarget(t, kBlack);
        DrawStrip(Quad(-1, -1, 1, 1, kWhite), pass + filtered);  // identity kernel: same picture
        const auto pixels = Read(t);
        EXPECT_TRUE(IsColour(At(pixels, kWidth, 1, 1), 255, 0, 0, 4));
        // Pixel (5, 2) stays clear of the marker's edge. Even with linear chroma sampling it
        // blends only samples inside the marker, while a pixel such as (7, 3) could pick up some
        // blue.
        EXPECT_TRUE(IsColour(At(pixels, kWidth, kMarkerWidth - 3, kMarkerHeight - 2), 255, 0, 0, 4));
        // The three blue corners tell the possible mistakes apart: a vertical flip would put red
        // bottom-left, a horizontal flip top-right, and a half turn bottom-right.
        EXPECT_TRUE(IsColour(At(pixels, kWidth, kWidth - 2, kHeight - 2), 0, 0, 255, 4));
        EXPECT_TRUE(IsColour(At(pixels, kWidth, 1, kHeight - 2), 0, 0, 255, 4));  // bottom-left is not red
        EXPECT_TRUE(IsColour(At(pixels, kWidth, kWidth - 2, 1), 0, 0, 255, 4));   // top-right is not red
        if (!filtered) Save(std::string("marker_") + c.name, pixels, kWidth, kHeight);
    }

    // The same on a window target: the presented picture has the marker top-left too.
    struct Sink : PresentSink {
        void OnPresent(const uint8_t* p, int32_t w, int32_t h, int32_t stride) override {
            // Copies the picture because the checks run after Present has returned. Rows are kept
            // with the stride they arrive with.
            pixels.assign(p, p + static_cast<size_t>(stride) * h);
        }
        std::vector<uint8_t> pixels;
    } sink;
    // Declared after the sink and therefore destroyed before it, so the sink outlives this
    // reference to the chain that was given its address.
    std::shared_ptr<SwapChain> chain;
    ASSERT_EQ(device->CreateSwapChain(kWidth, kHeight, &sink, &chain), S_OK);
    std::shared_ptr<Texture2D> buffer;
    ASSERT_EQ(chain->GetBuffer(0, &buffer), S_OK);
    std::shared_ptr<RenderTargetView> rtv;
    ASSERT_EQ(device->CreateRenderTargetView(buffer, &rtv), S_OK);
    // No depth view and no clear are needed here, as a single quad covers the whole buffer.
    device->OMSetRenderTargets(rtv, nullptr);
    device->RSSetViewports(Viewport{0, 0, kWidth, kHeight, 0, 1});
    DrawStrip(Quad(-1, -1, 1, 1, kWhite), pass);
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    // Proves the callback has run and that rows are tightly packed, 32 * 16 * 4 = 2048 bytes. At()
    // computes offsets from the width alone, so padded rows would be read at the wrong place and
    // an empty vector out of bounds.
    ASSERT_EQ(sink.pixels.size(), static_cast<size_t>(kWidth * kHeight * 4));
    EXPECT_TRUE(IsColour(At(sink.pixels, kWidth, 1, 1), 255, 0, 0, 4));
    EXPECT_TRUE(IsColour(At(sink.pixels, kWidth, kWidth - 2, kHeight - 2), 0, 0, 255, 4));
}

// The case names become part of the test names and of the saved picture names, so they must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sources, SourceMarkerTest,
                         ::testing::Values(SourceCase{"rgba", 0}, SourceCase{"yuv420_limited", 1},
                                           SourceCase{"yuv420_full", 2}, SourceCase{"yuv422_full", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

using EffectTest = GfxFixture;

// A 4 x 1 packed picture with distinct red levels, one per column.
std::shared_ptr<ShaderResourceView> Ramp(Device& device) {
    // Red is the third byte of a texel, giving 0, 80, 160 and 240. Steps of 80 are far wider than
    // the tolerances used, so a neighbouring column cannot pass for the right one.
    const uint8_t bgra[16] = {0, 0, 0, 255, 0, 0, 80, 255, 0, 0, 160, 255, 0, 0, 240, 255};
    SubresourceData data{bgra, 16};
    std::shared_ptr<Texture2D> texture;
    EXPECT_EQ(device.CreateTexture2D({4, 1, Format::R8G8B8A8_UNORM, Usage::Default, BIND_SHADER_RESOURCE}, &data, &texture), S_OK);
    std::shared_ptr<ShaderResourceView> view;
    EXPECT_EQ(device.CreateShaderResourceView(texture, &view), S_OK);
    return view;
}

TEST_F(EffectTest, FilterKernelIsInRowOrderOverNeighbouringTexels) {
    effect->GetVariableByName("tex0")->SetResource(Ramp(*device));
    effect->GetVariableByName("texWidth")->SetInt(4);
    effect->GetVariableByName("texHeight")->SetInt(1);
    // Middle row, right column: each pixel takes its right neighbour.
    const float right[9] = {0, 0, 0, 0, 0, 1, 0, 0, 0};
    // Index 5 is row 1, column 2. Read in column order it would mean the texel below, which in a
    // picture one row high clamps to the pixel itself, and pixel 0 would stay 0 instead of turning
    // 80. A mirrored kernel would take the left neighbour and also leave 0.
    ASSERT_EQ(effect->GetVariableByName("filter")->SetFloatArray(right, 0, 9), S_OK);
    OffscreenTarget t = MakeTarget(4, 1);
    BeginTarget(t, kBlack);
    DrawStrip(Quad(-1, -1, 1, 1, kWhite), 3);
    const auto pixels = Read(t);
    EXPECT_TRUE(IsColour(At(pixels, 4, 0, 0), 80, 0, 0, 1));
    EXPECT_TRUE(IsColour(At(pixels, 4, 1, 0), 160, 0, 0, 1));
    EXPECT_TRUE(IsColour(At(pixels, 4, 2, 0), 240, 0, 0, 1));
    EXPECT_TRUE(IsColour(At(pixels, 4, 3, 0), 240, 0, 0, 1));  // clamped at the edge
    // The unfiltered pass ignores the kernel.
    BeginTarget(t, kBlack);
    // The shifting kernel is still set, so pixel 1 would come out 160 if pass 2 used it; its own
    // level is 80.
    DrawStrip(Quad(-1, -1, 1, 1, kWhite), 2);
    EXPECT_TRUE(IsColour(At(Read(t), 4, 1, 0), 80, 0, 0, 1));
}

TEST_F(EffectTest, ColourVariablesChangeThePicture) {
    effect->GetVariableByName("tex0")->SetResource(Ramp(*device));
    struct Case {
        const char* name;
        float value;
        int expected_red_of_160;
    };
    // The checked texel has red 160. Brightness 0.5 halves it to 80, contrast 0 flattens it to mid
    // grey, 127.5 rounded to 128, and alpha at 1 is the neutral case that must leave 160.
    const Case cases[] = {
        {"brightness", 0.5f, 80},
        {"contrast", 0.0f, 128},
        {"alpha", 1.0f, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(effect->GetVariableByName(c.name)->SetFloat(c.value), S_OK);
        OffscreenTarget t = MakeTarget(4, 1);
        BeginTarget(t, kBlack);
        DrawStrip(Quad(-1, -1, 1, 1, kWhite), 2);
        EXPECT_NEAR(At(Read(t), 4, 2, 0).r, c.expected_red_of_160, 2);
        // Back to the neutral 1, or the settings would pile up: with contrast left at 0 the alpha
        // case would no longer see 160, nor the preset check below its 120.
        effect->GetVariableByName(c.name)->SetFloat(1.0f);
    }
    // Preset 4 applies the custom gains per channel; red is the first.
    ASSERT_EQ(effect->GetVariableByName("colorPreset")->SetInt(4), S_OK);
    // Only red is halved, so column 3 falls from 240 to 120. If the gains were taken blue first,
    // red would stay at 240.
    const float gains[3] = {0.5f, 1.0f, 1.0f};
    ASSERT_EQ(effect->GetVariableByName("colorCoeff")->SetFloatArray(gains, 0, 3), S_OK);
    OffscreenTarget t = MakeTarget(4, 1);
    BeginTarget(t, kBlack);
    DrawStrip(Quad(-1, -1, 1, 1, kWhite), 2);
    EXPECT_NEAR(At(Read(t), 4, 3, 0).r, 120, 2);
}

TEST_F(EffectTest, RotationPassTurnsAnEquirectangularPicture) {
    // A 64 x 32 equirectangular picture, red only in the column block at longitude 0 (the middle).
    constexpr int w = 64, h = 32;
    std::vector<uint8_t> bgra(w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &bgra[(y * w + x) * 4];
            // Eight of 64 columns, 28 to 35, centred on the middle: a band 45 degrees wide. Green
            // is left at the zero the vector starts with.
            const bool red = x >= 28 && x < 36;
            p[0] = red ? 0 : 255;
            p[2] = red ? 255 : 0;
            p[3] = 255;
        }
    SubresourceData data{bgra.data(), w * 4};
    std::shared_ptr<Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D({w, h, Format::R8G8B8A8_UNORM, Usage::Default, BIND_SHADER_RESOURCE}, &data, &texture), S_OK);
    std::shared_ptr<ShaderResourceView> view;
    ASSERT_EQ(device->CreateShaderResourceView(texture, &view), S_OK);
    effect->GetVariableByName("tex0")->SetResource(view);

    OffscreenTarget t = MakeTarget(w, h);
    BeginTarget(t, kBlack);
    // The matrix has not been set yet, so this draw also checks the value the effect starts with.
    DrawStrip(Quad(-1, -1, 1, 1, kWhite), 6);  // identity turn: unchanged
    auto pixels = Read(t);
    EXPECT_TRUE(IsColour(At(pixels, w, 32, 16), 255, 0, 0, 8));
    EXPECT_TRUE(IsColour(At(pixels, w, 2, 16), 0, 0, 255, 8));

    // Half a turn about the vertical axis (rows: cos, 0, -sin / 0, 1, 0 / sin, 0, cos) brings
    // longitude 0 to the picture's edges.
    const float turn[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    // This matrix equals its own transpose and its own inverse, so the check holds whichever way
    // rows and columns are stored and whichever way the picture turns.
    ASSERT_EQ(effect->GetVariableByName("matEqRectRotate")->SetMatrix(turn), S_OK);
    BeginTarget(t, kBlack);
    DrawStrip(Quad(-1, -1, 1, 1, kWhite), 6);
    pixels = Read(t);
    // Half a turn moves the picture by 32 of its 64 columns. Column 1 shows source column 33 and
    // column 62 shows 94 - 64 = 30, both in the red band; column 32 shows column 0, which is blue.
    EXPECT_TRUE(IsColour(At(pixels, w, 1, 16), 255, 0, 0, 8));
    EXPECT_TRUE(IsColour(At(pixels, w, w - 2, 16), 255, 0, 0, 8));
    EXPECT_TRUE(IsColour(At(pixels, w, 32, 16), 0, 0, 255, 8));
    Save("eqrect_half_turn", pixels, w, h);
}

TEST_F(EffectTest, VariablesAreFoundByNameWithTheirKinds) {
    struct Case {
        const char* name;
        bool scalar, vector, matrix, resource;
        uint32_t elements;
    };
    // Exactly one kind is set in each row. An array counts its elements and keeps the kind of one
    // element, so filter is a scalar with 9 elements rather than a vector; a single variable
    // counts as 1.
    const Case cases[] = {
        {"texWidth", true, false, false, false, 1},       {"inversed", true, false, false, false, 1},
        {"filter", true, false, false, false, 9},         {"colorCoeff", true, false, false, false, 3},
        {"wbCoef", false, true, false, false, 1},         {"matWVP", false, false, true, false, 1},
        {"RSCompLUT", false, false, true, false, 128},    {"tex2", false, false, false, true, 1},
        {"calcLatLngToUVInShader", true, false, false, false, 1}, {"eaStitchAngleOffset", true, false, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EffectVariable* v = effect->GetVariableByName(c.name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->IsScalar(), c.scalar);
        EXPECT_EQ(v->IsVector(), c.vector);
        EXPECT_EQ(v->IsMatrix(), c.matrix);
        EXPECT_EQ(v->IsShaderResource(), c.resource);
        EXPECT_EQ(v->GetElementCount(), c.elements);
    }
    // Unknown names give a null pointer, so a misspelt name crashes wherever a test chains a
    // setter straight onto the lookup.
    EXPECT_EQ(effect->GetVariableByName("noSuchVariable"), nullptr);
    EXPECT_EQ(effect->GetTechniqueByName("Other"), nullptr);
    EXPECT_EQ(technique->GetPassCount(), 7u);

    const float nine[9] = {};
    // Starting at element 1, nine values would need ten elements and filter has nine; the call is
    // refused rather than cut short.
    EXPECT_EQ(effect->GetVariableByName("filter")->SetFloatArray(nine, 1, 9), E_INVALIDARG);
    EXPECT_EQ(effect->GetVariableByName("matWVP")->SetFloat(1.0f), E_INVALIDARG);
    EXPECT_EQ(effect->GetVariableByName("texWidth")->SetFloat(7.9f), S_OK);
    // 7.9 is truncated, not rounded, which would give 8.
    EXPECT_EQ(effect->GetVariableByName("texWidth")->values()[0], 7.0f);  // an int variable keeps ints
    // 128 matrices of 16 floats, 2048 values in all.
    std::vector<float> lut(128 * 16, 0.0f);
    EXPECT_EQ(effect->GetVariableByName("RSCompLUT")->SetMatrixArray(lut.data(), 0, 128), S_OK);
    // Every pass still applies with the whole table set.
    for (uint32_t pass = 0; pass < 7; ++pass) EXPECT_EQ(technique->ApplyPass(pass), S_OK) << "pass " << pass;
}

}  // namespace
}  // namespace gfxtest
