/*
 * Exercises the shared renderer base through a minimal subclass that draws one full-screen quad
 * and notes what it was handed. The first tests need no device: they check the lens model, the
 * view state and the stock meshes by numbers. The device tests use a fixture that attaches the
 * subclass to a white 32 x 32 source, so a white byte read back means the quad was drawn there.
 * Frames go through RenderAll, which picks the pass, calls renderMain and then presents or copies
 * to memory. Lens type, view direction, filter flag and frame points are globals, so tests put
 * them back before the next one runs.
 */
#include "app/render/base_expander.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "app/render/dx_tile.h"
#include "tests/platform/gfx/png_test_writer.h"

namespace {

using namespace platform::gfx;

// A projection that draws the global quad full-screen and records what the base handed it.
class ProbeExpander : public CBaseExpander {
public:
    using CBaseExpander::buildGlobalMaskVertices;
    using CBaseExpander::buildPanoramaVertices;
    using CBaseExpander::calcLensRadius;
    using CBaseExpander::createTexRes;
    using CBaseExpander::draw;
    using CBaseExpander::getLensHalfAngle;
    using CBaseExpander::getViewDirMatrix;
    using CBaseExpander::getZoomPercent;
    using CBaseExpander::isViewDirDown;
    using CBaseExpander::isViewDirLCD;
    using CBaseExpander::renderDimQuad;
    using CBaseExpander::renderDxTiles;
    using CBaseExpander::renderGlobalMask;
    using CBaseExpander::setZoomPercent;
    using CBaseExpander::stagingTexture;

    bool DragView(float, float) override { return true; }
    // InterpolateView reports its result through this setter and SetZoom, so the values stored
    // here are what the interpolation tests compare.
    bool SetViewAngle(float pan, float tilt) override {
        lastPan = pan;
        lastTilt = tilt;
        return true;
    }
    bool Zoom(float) override { return true; }
    bool SetZoom(float percent) override {
        lastZoom = percent;
        return true;
    }
    bool GetViewAngle(float*, float*) override { return true; }
    bool GetZoom(float*) override { return true; }
    bool ResetView() override { return true; }

    // Real passes start at 0, so -1 means that renderMain has not run since the last reset.
    int lastPass = -1;
    // Has to be noted during the frame: after an off-screen frame into memory RenderAll puts the
    // old render size back, and the size in use could no longer be seen from outside.
    Size_t renderSizeSeen;
    int subTargetCalls = 0;
    bool maskFirst = false;
    // The -1 start values lie outside the percentages the tests expect, which makes a setter that
    // was not called visible.
    float lastPan = -1, lastTilt = -1, lastZoom = -1;

protected:
    // Makes the quad that renderMain and the direct draw tests share; a missing buffer becomes
    // E_FAIL, so Attach has a failure to report.
    HRESULT initialize(Device* device) override {
        m_pMainVB = createGlobalVtx(device);
        return m_pMainVB ? S_OK : E_FAIL;
    }
    // Notes pass and size before drawing, so they are kept even if the draw fails. The mask has to
    // precede the quad because it limits where later drawing lands.
    HRESULT renderMain(RenderContext_t& context, int32_t pass) override {
        lastPass = pass;
        renderSizeSeen = m_szRender;
        if (maskFirst) renderGlobalMask(context.device, context.effect);
        return drawRect(context.device, context.effect, pass, m_pMainVB);
    }
    using CBaseExpander::renderMain;
    HRESULT renderSubTargets(RenderContext_t&, int32_t) override {
        ++subTargetCalls;
        return S_OK;
    }
};

// Counts presented frames and ignores their pixels. The tests declare it before the swap chain
// that holds its address, so it is destroyed after that local chain pointer.
class CountingSink : public PresentSink {
public:
    void OnPresent(const uint8_t*, int32_t, int32_t, int32_t) override { ++presents; }
    int presents = 0;
};

TEST(LensModelTest, LensRadiusTable) {
    ResetRenderParameters();
    ProbeExpander e;
    // The lens type sets the half angles, while the type argument picks the model. Keeping them
    // apart lets a row ask for a missing model, such as 9, while the angles of lens type 2 stay in
    // place.
    struct Row {
        int32_t lensType;  // set with SetLensType first
        int32_t type;
        float x;
        uint8_t lens;
        float expected;
        float tolerance;
    };
    const Row rows[] = {
        {2, 2, 1.0f, 0, 0.99957f, 1e-5f},  // half angle 117.5: t = 2.0507619
        {2, 2, 0.5f, 0, 0.48971f, 1e-5f},  // t = 1.0253810
        {2, 2, 0.0f, 0, 0.0f, 0.0f},
        {2, 2, -0.2f, 0, 0.0f, 0.0f},      // negative radius gives 0
        {2, 9, 0.5f, 0, 0.0f, 0.0f},       // no model
        {2, -1, 0.5f, 0, 0.0f, 0.0f},
        {2, 2, 0.5f, 2, 0.0f, 0.0f},       // lens 2 has no half angle
        {2, 2, 1.05f, 0, 1.0f, 0.0f},      // clamped at 1
        {6, 6, 1.1f, 1, 0.994f, 0.0f},     // type 6, second lens: at most 0.994
        {6, 6, 1.1f, 0, 1.0f, 0.0f},       // type 6, first lens: up to 1
    };
    for (const Row& row : rows) {
        // The lens is a uint8_t, which a stream would print as a character; the cast prints its
        // number.
        SCOPED_TRACE(::testing::Message() << "type " << row.type << " x " << row.x << " lens " << int(row.lens));
        e.SetLensType(row.lensType);
        // A tolerance of 0 demands the exact value, which suits the rows whose result is a clamp
        // or a plain 0.
        EXPECT_NEAR(e.calcLensRadius(row.type, row.x, row.lens), row.expected, row.tolerance);
    }
    e.SetLensType(6);
    // Runs to twice the edge of the field, so the lower cap of the second lens is checked well
    // beyond the point where it starts to act.
    for (float x = 0.0f; x <= 2.0f; x += 0.01f) EXPECT_LE(e.calcLensRadius(6, x, 1), 0.994f);
    // Every model starts at the axis and grows outward up to the edge of the field.
    for (int32_t type = 0; type <= 8; ++type) {
        // The half angles come with the lens type, so it has to be set before the radius of that
        // model is asked for.
        e.SetLensType(type);
        for (uint8_t lens = 0; lens < 2; ++lens) {
            float previous = 0.0f;
            for (float x = 0.05f; x <= 1.0f; x += 0.05f) {
                const float r = e.calcLensRadius(type, x, lens);
                // Equal neighbours are allowed because a model may reach its clamp before x = 1.
                EXPECT_GE(r, previous) << "type " << type << " lens " << int(lens) << " x " << x;
                previous = r;
            }
            // A model that returned 0 throughout would pass the growth check above; this bound
            // rules it out.
            EXPECT_GT(previous, 0.5f) << "type " << type;
        }
    }
    ResetRenderParameters();
}

TEST(LensModelTest, LensTypesSetBothAnglePresets) {
    ResetRenderParameters();
    ProbeExpander e;
    EXPECT_FLOAT_EQ(e.getLensHalfAngle(0), 117.5f);  // lens type 2 at start
    EXPECT_FLOAT_EQ(e.getLensHalfAngle(1), 90.0f);
    struct Row {
        int32_t type;
        float half0, half1;
    };
    // Type 2 is left out here because the two checks before the table cover it. Lens index 2 gives
    // 0 for each type, as there are two lenses.
    const Row rows[] = {{0, 107, 90}, {1, 107, 107}, {3, 117.5f, 117.5f}, {4, 117.5f, 90}, {5, 77.252f, 117.5f},
                        {6, 81.441f, 120}, {7, 72.5f, 113.5f}, {8, 80.5f, 122}};
    for (const Row& row : rows) {
        e.SetLensType(row.type);
        EXPECT_EQ(g_nLensType, row.type);
        EXPECT_FLOAT_EQ(e.getLensHalfAngle(0), row.half0) << row.type;
        EXPECT_FLOAT_EQ(e.getLensHalfAngle(1), row.half1) << row.type;
        EXPECT_EQ(e.getLensHalfAngle(2), 0.0f);
    }
    // Type 8 was the last one set in the loop, so its 80.5 is the first half angle that must
    // survive a number without a preset.
    e.SetLensType(12);  // stored, angles kept
    EXPECT_EQ(g_nLensType, 12);
    EXPECT_FLOAT_EQ(e.getLensHalfAngle(0), 80.5f);
    ResetRenderParameters();
}

// Pan is a circle of 100 steps, so a difference above 50 is replaced by the way round the other
// side. From 10 to 90 the direct way is +80 and the other is -20, so the view moves back. Tilt has
// no such wrap: 20 to 40 at weight 0.5 is simply 30.
TEST(ExpanderViewStateTest, InterpolateViewTakesTheShorterWayRound) {
    ProbeExpander e;
    struct Row {
        float pan0, pan1, tilt0, tilt1, weight, pan, tilt;
    };
    const Row rows[] = {
        {90, 10, 50, 50, 0.5f, 100, 50},  // through 100, which does not wrap
        {10, 30, 0, 0, 0.5f, 20, 0},
        {10, 90, 20, 40, 0.5f, 0, 30},    // backward through 0: 10 - 20 x 0.5
        {95, 5, 0, 0, 0.75f, 2.5f, 0},    // 95 + 10 x 0.75 = 102.5 wraps to 2.5
    };
    for (const Row& row : rows) {
        InterpolateView_t r;
        r.pan0 = row.pan0;
        r.pan1 = row.pan1;
        r.tilt0 = row.tilt0;
        r.tilt1 = row.tilt1;
        r.weight = row.weight;
        // Cleared for each row, so a -1 after the call shows that this very call left the zoom
        // alone.
        e.lastZoom = -1;
        EXPECT_TRUE(e.InterpolateView(r));
        EXPECT_FLOAT_EQ(e.lastPan, row.pan);
        EXPECT_FLOAT_EQ(e.lastTilt, row.tilt);
        EXPECT_EQ(e.lastZoom, -1.0f);  // zoom untouched without the flag
    }
    // A keyframe that is not a number must not keep the wrapping loop busy for ever.
    InterpolateView_t broken;
    // Taking 100 from infinity leaves infinity, so wrapping by repeated subtraction would not end.
    // The call has to return, and it hands the non-finite pan on to SetViewAngle instead of
    // replacing it.
    broken.pan0 = INFINITY;
    broken.pan1 = 10;
    broken.weight = 0.5f;
    EXPECT_TRUE(e.InterpolateView(broken));
    EXPECT_FALSE(std::isfinite(e.lastPan));

    InterpolateView_t zoom;
    zoom.zoom0 = 20;
    zoom.zoom1 = 60;
    zoom.weight = 0.25f;
    // The flag is what lets the zoom through: 20 + (60 - 20) x 0.25 = 30.
    zoom.interpolateZoom = 1;
    e.InterpolateView(zoom);
    EXPECT_FLOAT_EQ(e.lastZoom, 30.0f);
}

TEST(ExpanderViewStateTest, ZoomPercentAndBaseDefaults) {
    ProbeExpander e;
    // A percentage above 100 is ignored, not clamped: clamping would have set one of the two
    // limits, 3 or 0.5, but the zoom still reads 1.
    e.setZoomPercent(101.0f, 3.0f, 0.5f);
    EXPECT_EQ(e.m_fZoom, 1.0f);
    // Halfway between the limits: (3 + 0.5) / 2 = 1.75. getZoomPercent is the inverse and turns
    // that back into 50.
    e.setZoomPercent(50.0f, 3.0f, 0.5f);
    EXPECT_FLOAT_EQ(e.m_fZoom, 1.75f);
    float percent = 0;
    e.getZoomPercent(&percent, 3.0f, 0.5f);
    EXPECT_FLOAT_EQ(percent, 50.0f);
    // Passes by returning: a null result pointer must be tolerated.
    e.getZoomPercent(nullptr, 3.0f, 0.5f);

    // Filled with non-zero values first, so that the zeroing done by the refused call can be seen.
    LensParam_t param{1, 2, 3, 4};
    EXPECT_FALSE(e.GetLensParam(0, &param));
    EXPECT_EQ(param.radiusCoef, 0.0f);  // zeroed whole, not the default 1.0
    EXPECT_EQ(param.offsetX, 0.0f);
    EXPECT_FALSE(e.SetLensParam(0, param));
    float angle = 5;
    EXPECT_FALSE(e.GetStitchAngle(&angle));
    EXPECT_EQ(angle, 0.0f);
    EXPECT_FALSE(e.IsPoseSupported());
    EXPECT_EQ(e.GetViewDirSet(), 0);

    g_nViewDir = ViewDir_Down;
    qivexputil::CMatrix m;
    e.getViewDirMatrix(&m);
    // Looking down is a half turn in the picture plane, which negates both x and y. The tolerance
    // allows for the rounding of sine and cosine.
    EXPECT_NEAR(m.m[0][0], -1.0f, 1e-6);
    EXPECT_NEAR(m.m[1][1], -1.0f, 1e-6);
    g_nViewDir = ViewDir_LCDUp;
    // The same matrix object is passed again, so this also shows that the -1 left by the earlier
    // call is overwritten.
    e.getViewDirMatrix(&m);
    EXPECT_EQ(m.m[0][0], 1.0f);
    g_nViewDir = 0;
}

TEST(ExpanderViewStateTest, FramePointsAreCopiedAndFreed) {
    ResetRenderParameters();
    {
        // The inner scope ends the expander's life before the last check, which needs the
        // destructor to have run.
        ProbeExpander e;
        e.SetFramePoints(nullptr, 0, 7);
        EXPECT_EQ(g_pFramePoints, nullptr);
        EXPECT_EQ(g_nFramePoints, 0);
        qivexputil::Vector3_t points[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
        e.SetFramePoints(points, 3, 1);
        ASSERT_NE(g_pFramePoints, nullptr);
        EXPECT_EQ(g_nFramePoints, 3);
        points[2].z = 0;
        EXPECT_EQ(g_pFramePoints[2].z, 9.0f);  // a copy
        // The count given is 5, yet 0 is stored: count and pointer stay in step, so code looping
        // over the count does not follow a null pointer.
        e.SetFramePoints(nullptr, 5, 2);  // no points to copy: none kept
        EXPECT_EQ(g_pFramePoints, nullptr);
        EXPECT_EQ(g_nFramePoints, 0);
        // Leaves points in place on purpose; without them the null pointer after the scope would
        // say nothing about the destructor.
        e.SetFramePoints(points, 2, 3);
        qivexputil::CMatrix pose;
        pose.m[3][0] = 5;
        e.SetFrameMatrix(pose);
        EXPECT_EQ(g_frameMatrix.m[3][0], 5.0f);
    }
    EXPECT_EQ(g_pFramePoints, nullptr);  // the destructor frees them
    ResetRenderParameters();
}

TEST(ExpanderViewStateTest, ViewDirectionPredicates) {
    ResetRenderParameters();
    ProbeExpander e;
    struct Row {
        int32_t dir;
        bool down, lcd;
    };
    // The two logo directions answer false to both questions, LogoDown included, so "down" covers
    // just the plain and the LCD variant.
    const Row rows[] = {{ViewDir_Up, false, false},    {ViewDir_Down, true, false},    {ViewDir_LCDUp, false, true},
                        {ViewDir_LCDDown, true, true}, {ViewDir_LogoUp, false, false}, {ViewDir_LogoDown, false, false}};
    for (const Row& row : rows) {
        e.SetViewDir(nullptr, row.dir);
        EXPECT_EQ(e.isViewDirDown(), row.down) << row.dir;
        EXPECT_EQ(e.isViewDirLCD(), row.lcd) << row.dir;
    }
    ResetRenderParameters();
}

TEST(StockMeshTest, GlobalMaskRingBetweenCircleAndViewEdges) {
    const std::vector<Vertex_t> v = ProbeExpander::buildGlobalMaskVertices();
    // 130 vertices are 65 pairs: 64 steps of 5.625 degrees and one pair to close the ring. Even
    // indices lie on the view's edge, odd ones on the unit circle.
    ASSERT_EQ(v.size(), 130u);
    EXPECT_NEAR(v[2].position[0], 2.0f, 1e-5);
    // The outer point lies on a circle of radius 2 x sqrt(2), clamped to 2 on each axis. At 5.625
    // degrees that gives x = 2.815, cut to 2, and y = 2.828 x 0.09802 = 0.27723. At 45 degrees,
    // index 16, it meets the corner (2, 2) exactly.
    EXPECT_NEAR(v[2].position[1], 0.27723f, 1e-5);
    EXPECT_NEAR(v[3].position[0], 0.99518f, 1e-5);
    EXPECT_NEAR(v[3].position[1], 0.09802f, 1e-5);
    EXPECT_NEAR(v[16].position[0], 2.0f, 1e-5);
    EXPECT_NEAR(v[16].position[1], 2.0f, 1e-5);
    EXPECT_NEAR(v[32].position[0], 0.0f, 1e-5);
    EXPECT_NEAR(v[32].position[1], 2.0f, 1e-5);
    // Compared exactly, without a tolerance: a closing pair that differed by rounding could leave
    // a gap in the ring.
    EXPECT_EQ(v[128].position[0], v[0].position[0]);
    EXPECT_EQ(v[129].position[1], v[1].position[1]);
    EXPECT_EQ(v[5].color[3], 1.0f);
    EXPECT_EQ(v[5].color[0], 0.0f);
}

// The band mesh covers the lens-field fraction of the field of view, counted from the rim inward:
// rows from x = 1 down to x = 1 - fraction, heights +-fraction / pi.
TEST(StockMeshTest, PanoramaMeshCoversTheLensFieldFraction) {
    ResetRenderParameters();
    for (float fraction : {1.0f, 0.8f}) {
        SCOPED_TRACE(fraction);
        ProbeExpander e;
        // No device is attached; the mesh is computed from these fields and the global lens type,
        // which the reset leaves at 2.
        e.m_fRadiusRange = fraction;
        e.m_szSource = e.m_szTexture = {512, 512};
        const std::vector<Vertex_t> v = e.buildPanoramaVertices();
        // 128 rows of 514 vertices. Each row is a strip with two vertices, lower and upper edge,
        // at each of 257 column borders.
        ASSERT_EQ(v.size(), 65792u);
        const float umax = 511.0f / 512.0f;
        const float h = fraction / std::numbers::pi_v<float>;
        // First row, first column: rim of the lens (x = 1), angle 0, position (2, -H).
        EXPECT_NEAR(v[0].position[0], 2.0f, 1e-6);
        EXPECT_NEAR(v[0].position[1], -h, 1e-6);
        // A radius of -1 to 1 maps to 0 to 1 and is then scaled by 511/512, so the rim stays
        // within the last texel of the 512 wide texture.
        EXPECT_NEAR(v[0].texcoord[0], (e.calcLensRadius(2, 1.0f, 0) * 0.5f + 0.5f) * umax, 1e-6);
        EXPECT_NEAR(v[1].texcoord[0], (e.calcLensRadius(2, 1.0f - fraction / 128, 0) * 0.5f + 0.5f) * umax, 1e-6);
        // Last row: its upper edge at x = 1 - fraction and height +H; the row runs backward (from -2).
        const Vertex_t& top = v[65792 - 1];
        EXPECT_NEAR(top.position[1], h, 1e-5);
        EXPECT_NEAR(top.position[0], 2.0f, 1e-4);
        const size_t lastRowStart = 127 * 514;
        EXPECT_NEAR(v[lastRowStart].position[0], -2.0f, 1e-6);
        EXPECT_NEAR(v[lastRowStart + 1].texcoord[0],
                    (e.calcLensRadius(2, 1.0f - fraction, 0) * 0.5f + 0.5f) * umax, 1e-4);
    }
}

class ExpanderDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRenderParameters();
        HRESULT hr = E_FAIL;
        device = Device::Create(&hr);
        // A fatal failure in SetUp makes the framework skip the test body, so the tests may use
        // the device without checking it again.
        ASSERT_TRUE(device) << "no EGL surfaceless device, result " << hr;
        ASSERT_EQ(CBaseExpander::CreateEffect(device.get(), &effect), S_OK);
        // All four bytes of each texel are 255, so a test may read back whichever colour byte it
        // likes.
        const std::vector<uint8_t> white(32 * 32 * 4, 255);
        TextureDesc desc{32, 32, Format::R8G8B8A8_UNORM, Usage::Default, BIND_SHADER_RESOURCE};
        SubresourceData data{white.data(), 32 * 4};
        ASSERT_EQ(device->CreateTexture2D(desc, &data, &source), S_OK);
        ASSERT_EQ(device->CreateShaderResourceView(source, &sourceView), S_OK);
        ASSERT_EQ(probe.Attach(device.get(), {32, 32}, {800, 600}), S_OK);
    }
    void TearDown() override { ResetRenderParameters(); }

    RenderContext_t Offscreen(const TexRes_t& res, int32_t kind = FrameKind_RGBA) {
        RenderContext_t context;
        context.device = device.get();
        context.effect = effect.get();
        context.frameKind = kind;
        context.target.offscreen = 1;
        context.target.texture = res.texture;
        context.target.rtv = res.rtv;
        context.target.dsv = res.dsv;
        // Fills each source slot, so frame kinds that read several planes find a view in each of
        // them.
        for (auto& view : context.sourceViews) view = sourceView;
        return context;
    }

    // Wraps the chain's back buffer as a frame target and hands the views to the caller as well.
    // The checks are non-fatal because the fatal ones of the framework work only in functions
    // returning void.
    RenderContext_t Window(const std::shared_ptr<SwapChain>& chain, std::shared_ptr<RenderTargetView>* rtv,
                           std::shared_ptr<DepthStencilView>* dsv) {
        std::shared_ptr<Texture2D> buffer;
        EXPECT_EQ(chain->GetBuffer(0, &buffer), S_OK);
        EXPECT_EQ(device->CreateRenderTargetView(buffer, rtv), S_OK);
        std::shared_ptr<Texture2D> depth;
        // The depth buffer takes the chain's size, not the render size, so colour and depth match
        // even in the test where those two differ.
        TextureDesc depthDesc{chain->GetWidth(), chain->GetHeight(), Format::D24_UNORM_S8_UINT, Usage::Default,
                              BIND_DEPTH_STENCIL};
        EXPECT_EQ(device->CreateTexture2D(depthDesc, nullptr, &depth), S_OK);
        EXPECT_EQ(device->CreateDepthStencilView(depth, dsv), S_OK);
        RenderContext_t context;
        context.device = device.get();
        context.effect = effect.get();
        context.frameKind = FrameKind_RGBA;
        context.target.swapChain = chain;
        context.target.rtv = *rtv;
        context.target.dsv = *dsv;
        context.sourceViews[0] = sourceView;
        return context;
    }

    // Declared first so that it is destroyed last, after the probe, views, texture and effect made
    // from it.
    std::unique_ptr<Device> device;
    std::shared_ptr<Effect> effect;
    std::shared_ptr<Texture2D> source;
    std::shared_ptr<ShaderResourceView> sourceView;
    ProbeExpander probe;
};

// The effect has passes 0 to 6 (5 and 6 turn equirectangular pictures), no more.
TEST_F(ExpanderDeviceTest, DrawAcceptsEveryPassOfTheEffect) {
    TexRes_t res;
    ASSERT_EQ(probe.createTexRes({16, 16}, device.get(), res), S_OK);
    // draw works on whatever target is bound; RenderAll, which normally sees to that, is not used
    // here.
    device->OMSetRenderTargets(res.rtv, res.dsv);
    for (int32_t pass = 0; pass <= 6; ++pass) EXPECT_EQ(probe.draw(device.get(), effect.get(), probe.m_pMainVB, pass, 4), S_OK) << pass;
    // A pass outside 0 to 6 and a missing object give different codes, so a caller can tell them
    // apart.
    EXPECT_EQ(probe.draw(device.get(), effect.get(), probe.m_pMainVB, 7, 4), D3DERR_INVALIDCALL);
    EXPECT_EQ(probe.draw(device.get(), effect.get(), probe.m_pMainVB, -1, 4), D3DERR_INVALIDCALL);
    EXPECT_EQ(probe.draw(device.get(), effect.get(), nullptr, 2, 4), E_INVALIDARG);
    EXPECT_EQ(probe.draw(device.get(), nullptr, probe.m_pMainVB, 2, 4), E_INVALIDARG);
    EXPECT_EQ(probe.draw(nullptr, effect.get(), probe.m_pMainVB, 2, 4), E_INVALIDARG);
}

TEST_F(ExpanderDeviceTest, CreateTexResRefusesAnEmptySize) {
    TexRes_t res;
    EXPECT_EQ(probe.createTexRes({0, 10}, device.get(), res), E_INVALIDARG);
    EXPECT_FALSE(res.texture);
    // The size is stored before it is refused, so a filled-in height does not mean that a texture
    // exists; check the texture itself.
    EXPECT_EQ(res.height, 10);
    ASSERT_EQ(probe.createTexRes({40, 30}, device.get(), res), S_OK);
    EXPECT_TRUE(res.texture && res.rtv && res.srv && res.dsv);
    EXPECT_EQ(res.width, 40);
}

TEST_F(ExpanderDeviceTest, PassFollowsFrameKindAndFilter) {
    TexRes_t res;
    ASSERT_EQ(probe.createTexRes({16, 16}, device.get(), res), S_OK);
    struct Row {
        int32_t kind;
        int32_t filter;
        int pass;
    };
    // Kind 0 starts at pass 2 and the other kinds at pass 0; the filter adds one. Kind 3 with the
    // filter is therefore 0 + 1 = 1.
    const Row rows[] = {{0, 0, 2}, {0, 1, 3}, {1, 0, 0}, {1, 1, 1}, {2, 0, 0}, {3, 1, 1}};
    for (const Row& row : rows) {
        g_bFilter = row.filter;
        RenderContext_t context = Offscreen(res, row.kind);
        EXPECT_EQ(probe.RenderAll(context, nullptr), S_OK);
        EXPECT_EQ(probe.lastPass, row.pass) << "kind " << row.kind << " filter " << row.filter;
        EXPECT_EQ(effect->GetVariableByName("yuvType")->values()[0], row.kind == 0 ? 0.0f : float(row.kind));
    }
    g_bFilter = 0;
}

TEST_F(ExpanderDeviceTest, UnknownFrameKindDrawsAndPresentsNothing) {
    CountingSink sink;
    std::shared_ptr<SwapChain> chain;
    ASSERT_EQ(device->CreateSwapChain(800, 600, &sink, &chain), S_OK);
    std::shared_ptr<RenderTargetView> rtv;
    std::shared_ptr<DepthStencilView> dsv;
    // The nearest values on either side of the known kinds 0 to 3.
    for (int32_t kind : {4, -1}) {
        RenderContext_t context = Window(chain, &rtv, &dsv);
        context.frameKind = kind;
        probe.lastPass = -1;
        EXPECT_EQ(probe.RenderAll(context, nullptr), E_NOTIMPL);
        EXPECT_EQ(probe.lastPass, -1);
    }
    EXPECT_EQ(sink.presents, 0);
    // A known kind presents once and draws the sub views.
    RenderContext_t context = Window(chain, &rtv, &dsv);
    EXPECT_EQ(probe.RenderAll(context, nullptr), S_OK);
    EXPECT_EQ(sink.presents, 1);
    EXPECT_EQ(probe.subTargetCalls, 1);
}

// A frame into memory from a window target: read from the back buffer, never presented, no sub views.
TEST_F(ExpanderDeviceTest, WindowFrameIntoMemoryIsNotPresented) {
    CountingSink sink;
    std::shared_ptr<SwapChain> chain;
    ASSERT_EQ(device->CreateSwapChain(800, 600, &sink, &chain), S_OK);
    std::shared_ptr<RenderTargetView> rtv;
    std::shared_ptr<DepthStencilView> dsv;
    RenderContext_t context = Window(chain, &rtv, &dsv);
    // Starts at zero, so the 255 found at the centre pixel can only have come from the read-back.
    std::vector<uint8_t> buffer(800 * 600 * 4, 0);
    ASSERT_EQ(probe.RenderAll(context, buffer.data()), S_OK);
    EXPECT_EQ(sink.presents, 0);
    EXPECT_EQ(probe.subTargetCalls, 0);
    EXPECT_EQ(buffer[(300 * 800 + 400) * 4 + 2], 255);  // the white source, read back
    EXPECT_EQ(effect->GetVariableByName("inversed")->values()[0], 0.0f);  // cleared after the frame
}

// A back buffer whose size differs from the render size cannot fill the caller's buffer: the frame
// fails (logged) instead of writing past or short of it.
TEST_F(ExpanderDeviceTest, SizeMismatchFailsTheReadBack) {
    CountingSink sink;
    std::shared_ptr<SwapChain> chain;
    ASSERT_EQ(device->CreateSwapChain(640, 480, &sink, &chain), S_OK);
    std::shared_ptr<RenderTargetView> rtv;
    std::shared_ptr<DepthStencilView> dsv;
    RenderContext_t context = Window(chain, &rtv, &dsv);
    // The 64 extra bytes follow the 800 x 600 picture; the last of them must keep its marker
    // value.
    std::vector<uint8_t> buffer(800 * 600 * 4 + 64, 0xAB);
    EXPECT_EQ(probe.RenderAll(context, buffer.data()), E_INVALIDARG);
    EXPECT_EQ(buffer.back(), 0xAB);
    EXPECT_EQ(sink.presents, 0);
}

// Off screen into memory: the projection renders at the target's size, the buffer receives that
// size, the render size comes back, and the read-back copy is kept for the next frame.
TEST_F(ExpanderDeviceTest, OffscreenIntoMemoryRendersAtTheTargetSize) {
    TexRes_t res;
    ASSERT_EQ(probe.createTexRes({1280, 720}, device.get(), res), S_OK);
    RenderContext_t context = Offscreen(res);
    std::vector<uint8_t> buffer(1280 * 720 * 4, 0);
    ASSERT_EQ(probe.RenderAll(context, buffer.data()), S_OK);
    EXPECT_EQ(probe.renderSizeSeen, (Size_t{1280, 720}));
    EXPECT_EQ(probe.m_szRender, (Size_t{800, 600}));
    // Index (719 x 1280 + 1279) x 4 + 1 is 3686397 in a buffer of 3686400 bytes, so the copy
    // reached the final pixel.
    EXPECT_EQ(buffer[(719 * 1280 + 1279) * 4 + 1], 255);  // last pixel filled
    const auto staging = probe.stagingTexture();
    ASSERT_TRUE(staging);
    ASSERT_EQ(probe.RenderAll(context, buffer.data()), S_OK);
    EXPECT_EQ(probe.stagingTexture(), staging);  // reused, not made per frame
}

// An off-screen target drawn without a buffer still gets a viewport of its own size: the quad covers
// the whole texture even though no window (render size) says so.
TEST_F(ExpanderDeviceTest, OffscreenViewportComesFromTheTarget) {
    ProbeExpander fresh;
    // With a render size of 0 x 0, a viewport taken from it would be empty and both corner pixels
    // would stay black.
    ASSERT_EQ(fresh.Attach(device.get(), {32, 32}, {0, 0}), S_OK);
    TexRes_t res;
    ASSERT_EQ(fresh.createTexRes({64, 48}, device.get(), res), S_OK);
    RenderContext_t context = Offscreen(res);
    ASSERT_EQ(fresh.RenderAll(context, nullptr), S_OK);
    std::vector<uint8_t> pixels(64 * 48 * 4);
    ASSERT_EQ(device->ReadBack(res.texture, pixels.data(), 64 * 4), S_OK);
    EXPECT_EQ(pixels[1], 255);
    EXPECT_EQ(pixels[(47 * 64 + 63) * 4 + 1], 255);
}

// After the mask, drawing lands only inside the ellipse inscribed in the viewport.
TEST_F(ExpanderDeviceTest, GlobalMaskKeepsDrawingInsideTheEllipse) {
    TexRes_t res;
    // Wider than high, so the unit circle of the mask becomes a real ellipse on the target.
    ASSERT_EQ(probe.createTexRes({96, 64}, device.get(), res), S_OK);
    probe.maskFirst = true;
    RenderContext_t context = Offscreen(res);
    ASSERT_EQ(probe.RenderAll(context, nullptr), S_OK);
    std::vector<uint8_t> pixels(96 * 64 * 4);
    ASSERT_EQ(device->ReadBack(res.texture, pixels.data(), 96 * 4), S_OK);
    // Written before the pixel checks, so the picture is there to look at when one of them fails.
    WriteBgraPng(TestOutputFolder("render") + "/global_mask.png", pixels.data(), 96, 64, 96 * 4);
    int checked = 0;
    for (int y = 0; y < 64; y += 3)
        for (int x = 0; x < 96; x += 3) {
            // Maps the pixel's centre to -1..1 across the target: column 0 gives 0.5 / 48 - 1 =
            // -0.9896. Both axes are scaled on their own, so r = 1 is the ellipse.
            const float ex = (x + 0.5f) / 48.0f - 1.0f;
            const float ey = (y + 0.5f) / 32.0f - 1.0f;
            const float r = std::sqrt(ex * ex + ey * ey);
            const uint8_t green = pixels[(y * 96 + x) * 4 + 1];
            // Pixels between 0.95 and 1.05 are left out, since the mask's edge is made of straight
            // pieces and cuts through pixels there.
            if (r < 0.95f) {
                EXPECT_EQ(green, 255) << x << "," << y;
                ++checked;
            } else if (r > 1.05f) {
                EXPECT_EQ(green, 0) << x << "," << y;
                ++checked;
            }
        }
    // The grid has 22 x 32 = 704 samples; the bound makes sure the skipped rim did not swallow
    // most of them.
    EXPECT_GT(checked, 500);
}

// The dim quad covers the whole view in black at alpha 0.7: with the common blender, white keeps
// three tenths of itself.
TEST_F(ExpanderDeviceTest, DimQuadDarkensTheWholeView) {
    TexRes_t res;
    ASSERT_EQ(probe.createTexRes({64, 48}, device.get(), res), S_OK);
    RenderContext_t context = Offscreen(res);
    ASSERT_EQ(probe.RenderAll(context, nullptr), S_OK);  // white everywhere
    // The dim quad is drawn outside RenderAll, so target, blending and matrix are set by hand. The
    // matrix is the identity, which leaves the quad's corners where they are.
    device->OMSetRenderTargets(res.rtv, res.dsv);
    const float noFactor[4] = {0, 0, 0, 0};
    device->OMSetBlendState(probe.m_pBlender, noFactor, 0xFFFFFFFFu);
    effect->GetVariableByName("matWVP")->SetMatrix(qivexputil::CMatrix().m[0]);
    ASSERT_EQ(probe.renderDimQuad(device.get(), effect.get()), S_OK);
    std::vector<uint8_t> pixels(64 * 48 * 4);
    ASSERT_EQ(device->ReadBack(res.texture, pixels.data(), 64 * 4), S_OK);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{63, 0}, std::pair{32, 24}, std::pair{0, 47}, std::pair{63, 47}}) {
        for (int channel = 0; channel < 3; ++channel) {
            // 255 x 0.3 = 76.5, with 2 steps allowed for rounding. The points are the four corners
            // and the centre; alpha is not compared.
            EXPECT_NEAR(pixels[(y * 64 + x) * 4 + channel], 77, 2) << x << "," << y << " channel " << channel;
        }
    }
}

TEST_F(ExpanderDeviceTest, TilesArePlacedByTheirRectangle) {
    probe.SetRenderSize(device.get(), {640, 480});
    CDxTile tile("probe");
    RECT rect;
    rect.left = 10;
    rect.top = 20;
    rect.right = 74;
    rect.bottom = 84;
    tile.SetRect(rect);
    // The null entry comes first, so the tile after it is reached only if the null is skipped.
    std::vector<CDxTile*> tiles{nullptr, &tile};
    EXPECT_EQ(probe.renderDxTiles(device.get(), effect.get(), tiles), S_OK);
    const std::vector<float>& m = effect->GetVariableByName("matWVP")->values();
    // The 64 x 64 rectangle scales by 64 / 640 = 0.1 and 64 / 480 = 0.1333. Its centre (42, 52)
    // becomes 2 x 42 / 640 - 1 = -0.86875 and 1 - 2 x 52 / 480 = 0.78333, as y points up in the
    // view and down in the rectangle.
    EXPECT_NEAR(m[0], 0.1f, 1e-6);
    EXPECT_NEAR(m[5], 0.133333f, 1e-6);
    EXPECT_NEAR(m[12], -0.86875f, 1e-6);
    EXPECT_NEAR(m[13], 0.783333f, 1e-6);
    EXPECT_NEAR(m[10], -0.05f, 1e-6);
    EXPECT_NEAR(m[14], 0.5f, 1e-6);
    // A 1 x 1 view skips every tile without error; an empty one is refused.
    effect->GetVariableByName("matWVP")->SetMatrix(qivexputil::CMatrix().m[0]);
    probe.SetRenderSize(device.get(), {1, 1});
    EXPECT_EQ(probe.renderDxTiles(device.get(), effect.get(), tiles), S_OK);
    // Still the identity set before the call, which shows that no tile wrote its matrix.
    EXPECT_EQ(effect->GetVariableByName("matWVP")->values()[0], 1.0f);
    probe.SetRenderSize(device.get(), {0, 0});
    EXPECT_EQ(probe.renderDxTiles(device.get(), effect.get(), tiles), E_INVALIDARG);
}

TEST(RenderTypesTest, OpticalAxisFieldOrder) {
    // Roll, Yaw, Pitch, then the circle's centre and radius: the order the set-source record carries.
    const float raw[6] = {1, 2, 3, 4, 5, 6};
    OpticalAxis_t axis;
    // Six floats without padding; an added field would shift the raw copy and stops the build
    // here. The values are all different, so two swapped fields would show.
    static_assert(sizeof(axis) == sizeof(raw));
    std::memcpy(&axis, raw, sizeof(raw));
    EXPECT_EQ(axis.Roll, 1.0f);
    EXPECT_EQ(axis.Yaw, 2.0f);
    EXPECT_EQ(axis.Pitch, 3.0f);
    EXPECT_EQ(axis.x, 4.0f);
    EXPECT_EQ(axis.y, 5.0f);
    EXPECT_EQ(axis.radius, 6.0f);
    EXPECT_EQ(OpticalAxis_t{}.radius, 1.0f);
}

}  // namespace
