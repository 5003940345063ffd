/*
 * Draws small scenes through a device modelled on Direct3D and compares the pixels read back with
 * values worked out by hand. A fixture supplies the device, the effect and its technique; a
 * drawing test makes a target, binds and clears it, draws quads with a numbered pass and reads
 * rows from the top. Clip space has y pointing up while rows count down, so a quad from y 0 to 1
 * fills the upper half. Further tests cover refused requests, presenting, device loss, recorded
 * draws and captured texture coordinates.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tests/platform/gfx/gfx_test_fixture.h"

namespace gfxtest {
namespace {

// Red, green, blue, alpha from 0 to 1. IsColour takes its expected values in the same order but
// from 0 to 255, while the pixel bytes in memory start with blue.
const float kBlack[4] = {0, 0, 0, 1};
const float kRed[4] = {1, 0, 0, 1};
const float kGreen[4] = {0, 1, 0, 1};
const float kBlue[4] = {0, 0, 1, 1};

using DeviceTest = GfxFixture;

TEST_F(DeviceTest, QuadInTopLeftQuadrantLandsTopLeftExactly) {
    OffscreenTarget t = MakeTarget(64, 32);
    BeginTarget(t, kBlack);
    // The corners are left, bottom, right, top in clip space: x -1 to 0 covers columns 0 to 31 of
    // 64, and y 0 to 1 covers rows 0 to 15 of 32. The 4 is the number of the pass to apply.
    DrawStrip(Quad(-1, 0, 0, 1, kRed), 4);
    const auto pixels = Read(t);
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            // Each pixel is checked, so an edge that is off by one column or row fails the test.
            const bool inside = x < 32 && y < 16;
            ASSERT_TRUE(IsColour(At(pixels, t.width, x, y), inside ? 255 : 0, 0, 0));
        }
    Save("quad_top_left", pixels, t.width, t.height);
}

// The renderer's mask states: the mask writes the reference into the stencil and nothing else, the
// drawing state then draws only where the stencil is still 0.
TEST_F(DeviceTest, StencilMaskKeepsLaterDrawingOutOfTheMaskedArea) {
    OffscreenTarget t = MakeTarget(32, 32);
    DepthStencilDesc mask;
    mask.depth_enable = true;
    mask.depth_write = false;
    // With Never the depth test fails for every pixel, so no colour is written. The stencil still
    // changes, because Replace is also set for the case where the stencil test passes and the
    // depth test fails.
    mask.depth_func = Comparison::Never;
    mask.stencil_enable = true;
    mask.front_face = mask.back_face = {StencilOp::Keep, StencilOp::Replace, StencilOp::Replace, Comparison::Always};
    DepthStencilDesc draw;
    draw.depth_func = Comparison::LessEqual;
    draw.stencil_enable = true;
    // Greater compares the reference with the stored value: 1 > 0 passes and draws, 1 > 1 fails
    // and leaves the masked pixel alone. Replace on failure writes the 1 that is already there.
    draw.front_face = draw.back_face = {StencilOp::Replace, StencilOp::Keep, StencilOp::Keep, Comparison::Greater};
    std::shared_ptr<DepthStencilState> mask_state, draw_state;
    ASSERT_EQ(device->CreateDepthStencilState(mask, &mask_state), S_OK);
    ASSERT_EQ(device->CreateDepthStencilState(draw, &draw_state), S_OK);

    BeginTarget(t, kBlack);
    // The reference must be 1 for both states. The mask writes it, and the later comparison rests
    // on it being greater than the 0 outside the mask.
    device->OMSetDepthStencilState(mask_state, 1);
    DrawStrip(Quad(-1, -1, 1, 0, kBlue), 4);  // bottom half masked, draws no colour
    device->OMSetDepthStencilState(draw_state, 1);
    // This quad covers the whole target, so the black lower half in the result comes from the
    // stencil and not from the quad's shape.
    DrawStrip(Quad(-1, -1, 1, 1, kGreen), 4);
    const auto pixels = Read(t);
    for (int y = 0; y < t.height; ++y) {
        SCOPED_TRACE(testing::Message() << "row " << y);
        // Rows 0 to 15 are green and rows 16 to 31 stay black. One column near each side is
        // enough, since the mask spans the full width.
        ASSERT_TRUE(IsColour(At(pixels, t.width, 5, y), 0, y < 16 ? 255 : 0, 0));
        ASSERT_TRUE(IsColour(At(pixels, t.width, 30, y), 0, y < 16 ? 255 : 0, 0));
    }
    Save("stencil_mask", pixels, t.width, t.height);
}

TEST_F(DeviceTest, ViewportsAreTopLeftAndMayExceedTheTarget) {
    struct Case {
        Viewport viewport;
        // The last pixel is start + size - 1, cut to the target's 0 to 31. For the third case that
        // is -16 + 32 - 1 = 15 across and -8 + 32 - 1 = 23 down.
        int first_x, first_y, last_x, last_y;  // covered pixels of a full-viewport quad
    };
    const Case cases[] = {
        {{8, 4, 16, 8, 0, 1}, 8, 4, 23, 11},     // inside, counted from the top-left corner
        {{0, 0, 64, 64, 0, 1}, 0, 0, 31, 31},    // twice the target: clipped at the target
        {{-16, -8, 32, 32, 0, 1}, 0, 0, 15, 23}, // starting before the corner
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "viewport " << c.viewport.top_left_x << "," << c.viewport.top_left_y << " "
                                        << c.viewport.width << "x" << c.viewport.height);
        OffscreenTarget t = MakeTarget(32, 32);
        BeginTarget(t, kBlack);
        // This has to follow BeginTarget, so that the case's viewport is the one in force for the
        // draw.
        device->RSSetViewports(c.viewport);
        DrawStrip(Quad(-1, -1, 1, 1, kRed), 4);
        const auto pixels = Read(t);
        for (int y = 0; y < t.height; ++y)
            for (int x = 0; x < t.width; ++x) {
                const bool inside = x >= c.first_x && x <= c.last_x && y >= c.first_y && y <= c.last_y;
                ASSERT_TRUE(IsColour(At(pixels, t.width, x, y), inside ? 255 : 0, 0, 0)) << "x " << x << " y " << y;
            }
    }
    // A viewport twice the target shows its top-left quarter.
    OffscreenTarget t = MakeTarget(32, 32);
    BeginTarget(t, kBlack);
    device->RSSetViewports(Viewport{0, 0, 64, 64, 0, 1});
    // In a 64x64 viewport the upper left quadrant is 32x32 pixels, just the part the target shows,
    // so the target turns green from corner to corner. A viewport anchored at the bottom would
    // show the empty lower half instead.
    DrawStrip(Quad(-1, 0, 0, 1, kGreen), 4);
    const auto pixels = Read(t);
    EXPECT_TRUE(IsColour(At(pixels, 32, 0, 0), 0, 255, 0));
    EXPECT_TRUE(IsColour(At(pixels, 32, 31, 31), 0, 255, 0));
}

TEST_F(DeviceTest, DepthFollowsDirect3DClipRange) {
    // z in 0..1 is Direct3D's range: a quad at z 0.5 hides one at z 0.8 drawn after it, and a quad at
    // z 1.5 lies beyond the far plane.
    OffscreenTarget t = MakeTarget(16, 16);
    DepthStencilDesc less_equal;
    // The result needs depth testing and depth writing both on, which this description leaves to
    // its defaults. Without the write, the red quad would leave no depth behind and the green one
    // would cover it.
    less_equal.depth_func = Comparison::LessEqual;
    std::shared_ptr<DepthStencilState> state;
    ASSERT_EQ(device->CreateDepthStencilState(less_equal, &state), S_OK);
    BeginTarget(t, kBlack);
    device->OMSetDepthStencilState(state, 0);
    // Builds a strip over the whole target with one depth for its four corners, in the order
    // bottom left, top left, bottom right, top right. The lambda returns a value, so it checks
    // with EXPECT_EQ; ASSERT_EQ needs a function returning void.
    auto at_depth = [&](float z, const float colour[4]) {
        Vertex_t v[4] = {};
        const float pos[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        for (int i = 0; i < 4; ++i) {
            v[i].position[0] = pos[i][0];
            v[i].position[1] = pos[i][1];
            v[i].position[2] = z;
            for (int c = 0; c < 4; ++c) v[i].color[c] = colour[c];
        }
        std::shared_ptr<VertexBuffer> buffer;
        EXPECT_EQ(device->CreateVertexBuffer(v, 4, &buffer), S_OK);
        return buffer;
    };
    DrawStrip(at_depth(0.5f, kRed), 4);
    // Green comes second, so it would win if the order of drawing decided. Its 0.8 is not less
    // than or equal to the stored 0.5, and red stays.
    DrawStrip(at_depth(0.8f, kGreen), 4);
    EXPECT_TRUE(IsColour(At(Read(t), 16, 8, 8), 255, 0, 0));
    BeginTarget(t, kBlack);
    DrawStrip(at_depth(1.5f, kRed), 4);
    EXPECT_TRUE(IsColour(At(Read(t), 16, 8, 8), 0, 0, 0));
}

TEST_F(DeviceTest, DynamicTextureWrittenOnAnotherThreadIsDrawnTopRowFirst) {
    TextureDesc desc{5, 3, Format::R8G8B8A8_UNORM, Usage::Dynamic, BIND_SHADER_RESOURCE};
    std::shared_ptr<Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(desc, nullptr, &texture), S_OK);
    std::thread producer([&] {
        MappedTexture mapped;
        // A failed assertion here leaves this lambda alone and not the test, which goes on after
        // the join.
        ASSERT_EQ(texture->Map(0, MapType::WriteDiscard, &mapped), S_OK);
        // Rows start at multiples of 256 bytes although a row holds 5 * 4 = 20 bytes of pixels.
        // Writers must therefore step by row_pitch and not by the width.
        EXPECT_EQ(mapped.row_pitch % 256, 0u);
        EXPECT_GE(mapped.row_pitch, 20u);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                uint8_t* p = static_cast<uint8_t*>(mapped.data) + y * mapped.row_pitch + x * 4;
                // The bytes lie in the order blue, green, red, alpha, in spite of the format's
                // name. The values tell column and row apart and stay within a byte: at most 4 *
                // 50 = 200 and 2 * 100 = 200.
                p[0] = 0;                           // blue
                p[1] = static_cast<uint8_t>(x * 50); // green
                p[2] = static_cast<uint8_t>(y * 100); // red
                p[3] = 255;
            }
        texture->Unmap(0);
    });
    // The texture must be written and unmapped before it is drawn; the join guarantees that order.
    producer.join();
    std::shared_ptr<ShaderResourceView> view;
    ASSERT_EQ(device->CreateShaderResourceView(texture, &view), S_OK);
    ASSERT_EQ(effect->GetVariableByName("tex0")->SetResource(view), S_OK);
    // The target has the texture's size, so each pixel falls on one texel and its colour names the
    // column and row it came from. A swapped or flipped axis shows up at once.
    OffscreenTarget t = MakeTarget(5, 3);
    BeginTarget(t, kBlack);
    DrawStrip(Quad(-1, -1, 1, 1, kRed), 2);
    const auto pixels = Read(t);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_TRUE(IsColour(At(pixels, 5, x, y), y * 100, x * 50, 0, 1)) << "x " << x << " y " << y;

    // A staging copy of the target reads back the same rows.
    std::shared_ptr<Texture2D> staging;
    ASSERT_EQ(device->CreateTexture2D({5, 3, Format::R8G8B8A8_UNORM, Usage::Staging, BIND_NONE}, nullptr, &staging), S_OK);
    ASSERT_EQ(device->CopyResource(staging, t.texture), S_OK);
    MappedTexture mapped;
    ASSERT_EQ(staging->Map(0, MapType::Read, &mapped), S_OK);
    const uint8_t* row2 = static_cast<const uint8_t*>(mapped.data) + 2 * mapped.row_pitch;
    // Pixel 4 of row 2 starts at byte 16; 2 further is red, 2 * 100 = 200, and 1 further is green,
    // 4 * 50 = 200.
    EXPECT_NEAR(row2[4 * 4 + 2], 200, 1);
    EXPECT_NEAR(row2[4 * 4 + 1], 200, 1);
    staging->Unmap(0);
}

TEST_F(DeviceTest, CopyResourceBetweenPlaneTextures) {
    const uint8_t plane[4 * 2] = {10, 20, 30, 40, 50, 60, 70, 80};
    std::shared_ptr<Texture2D> source, destination, staging;
    ASSERT_EQ(device->CreateTexture2D({4, 2, Format::R8_UNORM, Usage::Default, BIND_SHADER_RESOURCE | BIND_RENDER_TARGET},
                                      nullptr, &destination), S_OK);
    // The pitch is 4 bytes: four pixels of one byte each, without a gap. The destination gets no
    // initial data, so the values read at the end can have come only through the two copies.
    SubresourceData data{plane, 4};
    ASSERT_EQ(device->CreateTexture2D({4, 2, Format::R8_UNORM, Usage::Default, BIND_SHADER_RESOURCE | BIND_RENDER_TARGET},
                                      &data, &source), S_OK);
    ASSERT_EQ(device->CopyResource(destination, source), S_OK);
    ASSERT_EQ(device->CreateTexture2D({4, 2, Format::R8_UNORM, Usage::Staging, BIND_NONE}, nullptr, &staging), S_OK);
    ASSERT_EQ(device->CopyResource(staging, destination), S_OK);
    MappedTexture mapped;
    ASSERT_EQ(staging->Map(0, MapType::Read, &mapped), S_OK);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(static_cast<const uint8_t*>(mapped.data)[y * mapped.row_pitch + x], plane[y * 4 + x]);
    staging->Unmap(0);
    // Different sizes are refused.
    std::shared_ptr<Texture2D> other;
    ASSERT_EQ(device->CreateTexture2D({2, 2, Format::R8_UNORM, Usage::Default, BIND_SHADER_RESOURCE}, nullptr, &other), S_OK);
    EXPECT_EQ(device->CopyResource(other, source), E_INVALIDARG);
}

// Clears of the bound target join the drawing that follows, clears of another target do not touch
// the bound one, in whichever order they come.
TEST_F(DeviceTest, ClearsOfTheBoundAndOfAnotherTargetKeepTheirOrder) {
    OffscreenTarget bound = MakeTarget(16, 16), other = MakeTarget(16, 16);
    const float kGreen[4] = {0, 1, 0, 1};
    BeginTarget(bound, kBlack);
    DrawStrip(Quad(-1, 0, 0, 1, kRed), 4);          // top-left quarter red
    // The bound target is not set again after this clear. The next draw must still land in it, and
    // neither quad may appear in the other target.
    ASSERT_EQ(device->ClearRenderTargetView(other.rtv, kGreen), S_OK);
    DrawStrip(Quad(0, -1, 1, 0, kRed), 4);          // bottom-right quarter red, after the other clear
    auto pixels = Read(bound);
    EXPECT_TRUE(IsColour(At(pixels, 16, 2, 2), 255, 0, 0));
    EXPECT_TRUE(IsColour(At(pixels, 16, 13, 13), 255, 0, 0));
    // The upper right quarter was covered by neither quad and must keep the black of the first
    // clear.
    EXPECT_TRUE(IsColour(At(pixels, 16, 13, 2), 0, 0, 0));
    EXPECT_TRUE(IsColour(At(Read(other), 16, 8, 8), 0, 255, 0));
    // A clear after drawing wipes what was drawn; a drawing after it lands on the clear colour.
    ASSERT_EQ(device->ClearRenderTargetView(bound.rtv, kGreen), S_OK);
    ASSERT_EQ(device->ClearDepthStencilView(bound.dsv, CLEAR_DEPTH | CLEAR_STENCIL, 1.0f, 0), S_OK);
    DrawStrip(Quad(-1, -1, 0, 0, kRed), 4);         // bottom-left quarter
    pixels = Read(bound);
    EXPECT_TRUE(IsColour(At(pixels, 16, 2, 2), 0, 255, 0));
    // Row 13 lies in the lower half, rows 8 to 15, where the quad was drawn after the clear; row 2
    // above it shows the bare clear colour.
    EXPECT_TRUE(IsColour(At(pixels, 16, 2, 13), 255, 0, 0));
}

// Part of a target comes back, and goes in, by rows counted from the top, as the whole read-back
// counts them; the other rows stay as they were.
TEST_F(DeviceTest, RowsAreReadAndWrittenFromTheTopWithoutTouchingTheOthers) {
    OffscreenTarget t = MakeTarget(64, 32);
    BeginTarget(t, kBlack);
    DrawStrip(Quad(-1, 0, 0, 1, kRed), 4);  // rows 0 .. 15, columns 0 .. 31
    // Filled with 0xEE so that a byte written outside the pixels can be noticed.
    std::vector<uint8_t> rows(static_cast<size_t>(t.width) * 4 * 4 + 16, 0xEE);
    const uint32_t pitch = t.width * 4 + 4;  // wider than a row: the gaps stay as they are
    // Rows 14, 15 and 16 straddle the lower edge of the red quad: the first two are red at column
    // 0, the third is black. Reading from the bottom would give other rows.
    ASSERT_EQ(device->ReadBackRows(t.texture, 14, 3, rows.data(), pitch), S_OK);
    for (int y = 0; y < 3; ++y) {
        const auto at = [&](int x) {
            const uint8_t* p = rows.data() + y * pitch + x * 4;
            return Bgra{p[0], p[1], p[2], p[3]};
        };
        EXPECT_TRUE(IsColour(at(0), y < 2 ? 255 : 0, 0, 0)) << "row " << 14 + y;
        EXPECT_TRUE(IsColour(at(40), 0, 0, 0)) << "row " << 14 + y;
        // The first gap byte after a row's 256 pixel bytes; with a pitch of 260 each row leaves
        // four of them.
        EXPECT_EQ(rows[y * pitch + t.width * 4], 0xEE);
    }

    std::vector<uint8_t> green(static_cast<size_t>(t.width) * 4 * 2);
    for (size_t i = 0; i < green.size(); i += 4) {
        green[i] = 0;
        green[i + 1] = 200;
        green[i + 2] = 0;
        green[i + 3] = 255;
    }
    // Replaces the last two rows, 30 and 31, over their full width. The value 200 sets them apart
    // from full green.
    ASSERT_EQ(device->UpdateRows(t.texture, 30, 2, green.data(), t.width * 4), S_OK);
    const auto pixels = Read(t);
    for (int y = 0; y < t.height; ++y) {
        SCOPED_TRACE(testing::Message() << "y " << y);
        EXPECT_TRUE(IsColour(At(pixels, t.width, 10, y), y < 16 ? 255 : 0, y >= 30 ? 200 : 0, 0));
    }

    // Past the bottom, other formats and usages, short pitches: refused.
    EXPECT_EQ(device->ReadBackRows(t.texture, 31, 2, rows.data(), pitch), E_INVALIDARG);
    // A negative first row is refused although the count is valid. The read above it asks for rows
    // 31 and 32, one past the last.
    EXPECT_EQ(device->UpdateRows(t.texture, -1, 1, green.data(), t.width * 4), E_INVALIDARG);
    // 252 bytes cannot hold a row of 64 * 4 = 256.
    EXPECT_EQ(device->ReadBackRows(t.texture, 0, 1, rows.data(), t.width * 4 - 4), E_INVALIDARG);
    // Reading no rows is a success and not an error.
    EXPECT_EQ(device->ReadBackRows(t.texture, 0, 0, rows.data(), pitch), S_OK);
    std::shared_ptr<Texture2D> plane, staging;
    ASSERT_EQ(device->CreateTexture2D({64, 4, Format::R8_UNORM, Usage::Default, BIND_SHADER_RESOURCE}, nullptr, &plane),
              S_OK);
    // Row, count and pitch would all fit this plane; what remains to refuse is its format of one
    // byte per pixel.
    EXPECT_EQ(device->UpdateRows(plane, 0, 1, green.data(), t.width * 4), E_INVALIDARG);
    ASSERT_EQ(device->CreateTexture2D({64, 4, Format::R8G8B8A8_UNORM, Usage::Staging, BIND_NONE}, nullptr, &staging),
              S_OK);
    // Here the format, the row and the pitch are fine, so the refusal is about the staging usage.
    EXPECT_EQ(device->ReadBackRows(staging, 0, 1, rows.data(), pitch), E_INVALIDARG);
}

TEST_F(DeviceTest, BadRequestsAreRefused) {
    std::shared_ptr<Texture2D> texture;
    EXPECT_EQ(device->CreateTexture2D({0, 4, Format::R8_UNORM, Usage::Default, BIND_SHADER_RESOURCE}, nullptr, &texture),
              E_INVALIDARG);
    // A refused creation leaves the caller's pointer empty.
    EXPECT_EQ(texture, nullptr);
    // A depth format cannot be asked for as a shader resource.
    EXPECT_EQ(device->CreateTexture2D({4, 4, Format::D24_UNORM_S8_UINT, Usage::Default, BIND_SHADER_RESOURCE}, nullptr,
                                      &texture), E_INVALIDARG);
    ASSERT_EQ(device->CreateTexture2D({4, 4, Format::R8_UNORM, Usage::Default, BIND_SHADER_RESOURCE}, nullptr, &texture), S_OK);
    MappedTexture mapped;
    EXPECT_EQ(texture->Map(0, MapType::WriteDiscard, &mapped), E_INVALIDARG);  // not dynamic
    std::shared_ptr<RenderTargetView> rtv;
    EXPECT_EQ(device->CreateRenderTargetView(texture, &rtv), E_INVALIDARG);  // not bound as target
    // This must come before anything is bound in the test; once a target, vertices and a pass are
    // set, the same call would be valid.
    EXPECT_EQ(device->Draw(4, 0), E_FAIL);  // nothing bound
    OffscreenTarget t = MakeTarget(4, 4);
    BeginTarget(t, kBlack);
    device->IASetVertexBuffer(Quad(-1, -1, 1, 1, kRed));
    ASSERT_EQ(technique->ApplyPass(4), S_OK);
    // The buffer holds 4 vertices. Target, vertices and pass are in place by now, so the count of
    // 5 is the reason for the refusal.
    EXPECT_EQ(device->Draw(5, 0), E_INVALIDARG);
    EXPECT_EQ(technique->ApplyPass(7), D3DERR_INVALIDCALL);
}

// Counts the presented frames and keeps a copy of the latest one, so the test can look at it after
// Present has returned. The copy spans stride * height bytes, while the checks address it by
// width, so they rely on rows without gaps.
struct CapturingSink : PresentSink {
    void OnPresent(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride) override {
        frames++;
        this->width = width;
        this->height = height;
        this->pixels.assign(pixels, pixels + static_cast<size_t>(stride) * height);
    }
    int frames = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

TEST_F(DeviceTest, SwapChainPresentsOpaqueBgraTopRowFirst) {
    CapturingSink sink;
    std::shared_ptr<SwapChain> chain;
    ASSERT_EQ(device->CreateSwapChain(8, 6, &sink, &chain), S_OK);
    std::shared_ptr<Texture2D> buffer;
    ASSERT_EQ(chain->GetBuffer(0, &buffer), S_OK);
    std::shared_ptr<RenderTargetView> rtv;
    ASSERT_EQ(device->CreateRenderTargetView(buffer, &rtv), S_OK);
    device->OMSetRenderTargets(rtv, nullptr);
    device->RSSetViewports(Viewport{0, 0, 8, 6, 0, 1});
    const float clear[4] = {0, 0, 0, 0};  // transparent: a window still shows it opaque
    ASSERT_EQ(device->ClearRenderTargetView(rtv, clear), S_OK);
    // Covers the upper half, rows 0 to 2 of 6. Pixel 0,0 is then red and pixel 7,5 shows the clear
    // colour.
    DrawStrip(Quad(-1, 0, 1, 1, kRed), 4);
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    ASSERT_EQ(sink.frames, 1);
    ASSERT_EQ(sink.width, 8);
    ASSERT_EQ(sink.height, 6);
    EXPECT_TRUE(IsColour(At(sink.pixels, 8, 0, 0), 255, 0, 0));
    EXPECT_EQ(At(sink.pixels, 8, 0, 0).a, 255);
    EXPECT_TRUE(IsColour(At(sink.pixels, 8, 7, 5), 0, 0, 0));
    // The clear left alpha at 0, so the 255 here has to come from presenting.
    EXPECT_EQ(At(sink.pixels, 8, 7, 5).a, 255);

    // The test still holds the old buffer and its view. The resize is expected to succeed all the
    // same, and the next frame arrives in the new size.
    ASSERT_EQ(chain->ResizeBuffers(4, 2), S_OK);
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    EXPECT_EQ(sink.width, 4);
    EXPECT_EQ(sink.height, 2);
}

TEST_F(DeviceTest, InjectedLossFailsEveryOperationUntilANewDevice) {
    // Whatever the later calls need is made before the loss, since creating fails afterwards too.
    // The swap chain is given no sink.
    OffscreenTarget t = MakeTarget(8, 8);
    std::shared_ptr<SwapChain> chain;
    ASSERT_EQ(device->CreateSwapChain(8, 8, nullptr, &chain), S_OK);
    std::shared_ptr<Texture2D> dynamic;
    ASSERT_EQ(device->CreateTexture2D({8, 8, Format::R8_UNORM, Usage::Dynamic, BIND_SHADER_RESOURCE}, nullptr, &dynamic), S_OK);
    auto quad = Quad(-1, -1, 1, 1, kRed);
    EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);

    device->InjectDeviceLossForTesting();
    EXPECT_EQ(device->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(device->ClearRenderTargetView(t.rtv, kBlack), DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(device->ClearDepthStencilView(t.dsv, CLEAR_DEPTH, 1.0f, 0), DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(technique->ApplyPass(4), DXGI_ERROR_DEVICE_REMOVED);
    // These two setters return nothing, so the loss can be seen only at the Draw that follows
    // them.
    device->OMSetRenderTargets(t.rtv, t.dsv);
    device->IASetVertexBuffer(quad);
    EXPECT_EQ(device->Draw(4, 0), DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(chain->Present(0, 0), DXGI_ERROR_DEVICE_REMOVED);
    MappedTexture mapped;
    EXPECT_EQ(dynamic->Map(0, MapType::WriteDiscard, &mapped), DXGI_ERROR_DEVICE_REMOVED);
    std::shared_ptr<Texture2D> texture;
    EXPECT_EQ(device->CreateTexture2D({4, 4, Format::R8_UNORM, Usage::Default, BIND_SHADER_RESOURCE}, nullptr, &texture),
              DXGI_ERROR_DEVICE_REMOVED);
    std::shared_ptr<Effect> another;
    EXPECT_EQ(device->CreateEffect(&another), DXGI_ERROR_DEVICE_REMOVED);
    std::vector<uint8_t> pixels(8 * 8 * 4);
    EXPECT_EQ(device->ReadBack(t.texture, pixels.data(), 32), DXGI_ERROR_DEVICE_REMOVED);

    // The owner releases everything and makes a new device, which draws again.
    t = {};
    chain.reset();
    dynamic.reset();
    quad.reset();
    effect.reset();
    no_cull.reset();
    // The device goes last, after the test's resources and the fixture's effect and state that
    // were made from it. SetUp is then called by hand to fill the fixture again.
    device.reset();
    SetUp();
    OffscreenTarget fresh = MakeTarget(8, 8);
    BeginTarget(fresh, kBlack);
    DrawStrip(Quad(-1, -1, 1, 1, kRed), 4);
    EXPECT_TRUE(IsColour(At(Read(fresh), 8, 4, 4), 255, 0, 0));
}

// A recording describes draws without making them; its state changes with what decides the
// pixels and only with that; anything else that reaches the GPU makes it unfaithful.
TEST_F(DeviceTest, RecordingsDescribeDrawsWithoutMakingThem) {
    OffscreenTarget t = MakeTarget(32, 32);
    BeginTarget(t, kBlack);
    const auto quad = Quad(-1, -1, 1, 1, kRed);
    // Draws with the same buffer each time. A new buffer would change the recorded state even with
    // equal vertices, and the comparisons with the first record would mean nothing.
    auto record = [&](bool* faithful) {
        device->BeginRecording();
        DrawStrip(quad, 4);
        return device->EndRecording(faithful);
    };
    bool faithful = false;
    const std::vector<DrawRecord> first = record(&faithful);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(faithful);
    EXPECT_EQ(first[0].pass, 4u);
    EXPECT_EQ(first[0].target, t.texture.get());
    EXPECT_TRUE(IsColour(At(Read(t), t.width, 16, 16), 0, 0, 0)) << "nothing was drawn";
    EXPECT_EQ(record(&faithful)[0].state, first[0].state) << "the same draw, the same state";

    effect->GetVariableByName("alpha")->SetFloat(0.5f);
    const std::vector<DrawRecord> translucent = record(&faithful);
    EXPECT_NE(translucent[0].state, first[0].state) << "an effect value";
    EXPECT_EQ(translucent[0].alpha, 0.5f);
    // Back to the starting value, so that the next comparison with the first record differs in one
    // respect only.
    effect->GetVariableByName("alpha")->SetFloat(1.0f);
    // What a picture pass makes of the colour it samples is recorded beside the state: the same
    // texels, another colour.
    effect->GetVariableByName("contrast")->SetFloat(1.5f);
    effect->GetVariableByName("colorPreset")->SetInt(2);
    // A 3x3 sharpening kernel whose weights add up to 5 - 4 = 1. Its centre, index 4, is the 5
    // checked in the record.
    const float sharpen[9] = {0, -1, 0, -1, 5, -1, 0, -1, 0};
    effect->GetVariableByName("filter")->SetFloatArray(sharpen, 0, 9);
    const std::vector<DrawRecord> coloured = record(&faithful);
    EXPECT_EQ(coloured[0].state, first[0].state) << "a colour effect";
    EXPECT_EQ(coloured[0].contrast, 1.5f);
    EXPECT_EQ(coloured[0].colorPreset, 2);
    EXPECT_FALSE(coloured[0].neutralAdjust);
    EXPECT_EQ(coloured[0].filter[4], 5.0f);
    // The filter stays set. It does not enter the state, as the comparison above has shown, so the
    // checks below are not disturbed by it.
    effect->GetVariableByName("contrast")->SetFloat(1.0f);
    effect->GetVariableByName("colorPreset")->SetInt(0);
    device->RSSetViewports(Viewport{0, 0, 16, 16, 0, 1});
    EXPECT_NE(record(&faithful)[0].state, first[0].state) << "the viewport";
    device->RSSetViewports(Viewport{0, 0, 32, 32, 0, 1});
    device->BeginRecording();
    // The first quad is still held, so this is a second buffer beside it and not the same one
    // reused.
    DrawStrip(Quad(-1, -1, 1, 1, kRed), 4);
    // Three vertices from vertex 1 on, the last that fit a buffer of four. Buffer and pass are
    // those DrawStrip has just set, so the range is all that differs between the two records.
    ASSERT_EQ(device->Draw(3, 1), S_OK);
    const std::vector<DrawRecord> others = device->EndRecording(&faithful);
    ASSERT_EQ(others.size(), 2u);
    EXPECT_NE(others[0].state, first[0].state) << "another buffer with the same vertices";
    EXPECT_NE(others[1].state, others[0].state) << "another range of vertices";

    device->BeginRecording();
    ASSERT_EQ(device->ClearRenderTargetView(t.rtv, kGreen), S_OK);
    DrawStrip(quad, 4);
    // The clear adds no record of its own; it shows only in the flag.
    EXPECT_EQ(device->EndRecording(&faithful).size(), 1u);
    EXPECT_FALSE(faithful) << "a clear reached the GPU while recording";
}

// A capture writes, for each pixel a picture pass draws, the texture coordinates it samples.
TEST_F(DeviceTest, CoordinateCapturesWriteTheSampledCoordinates) {
    if (!device->SupportsFloatTargets()) GTEST_SKIP() << "the driver cannot draw into floats";
    OffscreenTarget t = MakeTarget(32, 16);
    BeginTarget(t, kBlack);
    std::shared_ptr<Texture2D> floats, depth;
    std::shared_ptr<RenderTargetView> target;
    std::shared_ptr<DepthStencilView> depthView;
    ASSERT_EQ(device->CreateTexture2D({32, 16, Format::R32G32B32A32_FLOAT, Usage::Default, BIND_RENDER_TARGET},
                                      nullptr, &floats), S_OK);
    ASSERT_EQ(device->CreateRenderTargetView(floats, &target), S_OK);
    ASSERT_EQ(device->CreateTexture2D({32, 16, Format::D24_UNORM_S8_UINT, Usage::Default, BIND_DEPTH_STENCIL}, nullptr,
                                      &depth), S_OK);
    ASSERT_EQ(device->CreateDepthStencilView(depth, &depthView), S_OK);
    const float nothing[4] = {0, 0, 0, 0};
    // Clears to zero so that the third component can tell drawn pixels, which hold 1, from
    // untouched ones.
    ASSERT_EQ(device->ClearRenderTargetView(target, nothing), S_OK);
    ASSERT_EQ(device->ClearDepthStencilView(depthView, CLEAR_DEPTH | CLEAR_STENCIL, 1.0f, 0), S_OK);
    device->BeginCoordinateCapture(target, depthView);
    // The texture runs from 0.25 to 0.75 across and from 0 to 1 down, uneven ranges that would
    // show swapped or flipped axes.
    DrawStrip(Quad(-1, -1, 0, 1, kRed, 0.25f, 0.0f, 0.75f, 1.0f), 2);  // the left half, a packed picture pass
    device->EndCoordinateCapture();
    std::vector<float> c(32 * 16 * 4);
    ASSERT_EQ(device->ReadBackFloats(floats, c.data()), S_OK);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            const float* p = &c[(static_cast<size_t>(y) * 32 + x) * 4];
            if (x >= 16) {
                ASSERT_EQ(p[2], 0.0f) << "not drawn";
                continue;
            }
            ASSERT_EQ(p[2], 1.0f);
            // Sampling happens at pixel centres, over the 16 columns of the quad: column 0 gives
            // 0.25 + 0.5 * 0.5 / 16 = 0.265625 and column 15 gives 0.734375.
            ASSERT_NEAR(p[0], 0.25f + 0.5f * (x + 0.5f) / 16.0f, 1e-4f);
            ASSERT_NEAR(p[1], (y + 0.5f) / 16.0f, 1e-4f);
        }
    EXPECT_TRUE(IsColour(At(Read(t), t.width, 8, 8), 0, 0, 0)) << "the bound target kept its picture";
}

// Uses no fixture, as it needs two devices side by side. Their textures hold different bytes, so a
// read that went to the wrong device would return the other pixel.
TEST(DeviceSharingTest, TwoDevicesKeepTheirOwnContexts) {
    auto first = Device::Create();
    auto second = Device::Create();
    ASSERT_TRUE(first && second);
    std::shared_ptr<Texture2D> a, b;
    const uint8_t pixel_a[4] = {1, 2, 3, 4}, pixel_b[4] = {9, 8, 7, 6};
    SubresourceData da{pixel_a, 4}, db{pixel_b, 4};
    const TextureDesc desc{1, 1, Format::R8G8B8A8_UNORM, Usage::Default, BIND_SHADER_RESOURCE | BIND_RENDER_TARGET};
    ASSERT_EQ(first->CreateTexture2D(desc, &da, &a), S_OK);
    ASSERT_EQ(second->CreateTexture2D(desc, &db, &b), S_OK);
    uint8_t out[4] = {};
    // The second device was used last, so this read has to work on the first one's context again.
    ASSERT_EQ(first->ReadBack(a, out, 4), S_OK);
    EXPECT_EQ(out[0], 1);
    ASSERT_EQ(second->ReadBack(b, out, 4), S_OK);
    EXPECT_EQ(out[0], 9);
    second.reset();  // the first device outlives the second
    ASSERT_EQ(first->ReadBack(a, out, 4), S_OK);
    // Before this read the array still held the second device's pixel with 6 at this place, so the
    // 4 proves that the read took place.
    EXPECT_EQ(out[3], 4);
}

}  // namespace
}  // namespace gfxtest
