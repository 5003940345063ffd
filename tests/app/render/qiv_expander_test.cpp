#include "app/render/qiv_expander.h"

#include "app/render/dual_lens_stitch_hooks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "tests/app/render/render_test_stand_ins.h"
#include "tests/platform/gfx/png_test_writer.h"

namespace {

using namespace platform::gfx;

using FakeWindow = render_test::PresentedWindow;

using QuadExpander = render_test::FullViewExpander;

// A two-lens projection stand-in that records what the renderer hands to stitching projections.
class StitchExpander : public QuadExpander, public CDualLensStitchHooks {
public:
    void SetOpticalAxisCompensation(const OpticalAxis_t& a) override {
        axis = a;
        ++axisCalls;
    }
    // The array parameter is just a pointer to the caller's rows, so the values are copied and can
    // be checked after the caller's buffer is gone.
    void SetLensGains(const float g[2][3]) override {
        for (int lens = 0; lens < 2; ++lens)
            for (int c = 0; c < 3; ++c) gains[lens][c] = g[lens][c];
        ++gainCalls;
    }
    OpticalAxis_t axis;
    int axisCalls = 0;
    int gainCalls = 0;
    float gains[2][3] = {};
};

// Makes the quad projection for single-lens modes None and Mirror and front sources, the stitch stand-in for
// two-lens mode EqRect, nothing else.
std::unique_ptr<CBaseExpander> TestFactory(int32_t kind, int32_t mode) {
    if (kind == SourceKind_Front ||
        (kind == SourceKind_SingleGlobal && (mode == SGExpMode_None || mode == SGExpMode_Mirror)))
        return std::make_unique<QuadExpander>();
    if (kind == SourceKind_DualGlobal && mode == VRExpMode_EqRect) return std::make_unique<StitchExpander>();
    // Null means there is no projection for this mode. SGExpMode_Dome and VRExpMode_MagicFlat end
    // here, which the refusal test relies on.
    return nullptr;
}

SourceDesc_t RgbaDesc(int32_t width, int32_t height) {
    SourceDesc_t desc;
    desc.lensType = 2;
    desc.frameKind = FrameKind_RGBA;
    desc.width = width;
    desc.height = height;
    // Rows are tightly packed: 32 pixels give a pitch of 128 bytes. Tests with planar or two-lens
    // sources overwrite the fields that differ.
    desc.pitch[0] = width * 4;
    return desc;
}

std::vector<uint8_t> SolidPicture(int32_t width, int32_t height, uint8_t b, uint8_t g, uint8_t r) {
    // The cast comes first so that the whole product is computed in size_t; 32 x 32 gives 4096
    // bytes.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = b;
        pixels[i + 1] = g;
        pixels[i + 2] = r;
        pixels[i + 3] = 255;
    }
    return pixels;
}

class QivExpanderTest : public ::testing::Test {
protected:
    // Render parameters are shared between tests, so they are reset on both sides: a test neither
    // inherits values nor leaves its own behind.
    void SetUp() override { ResetRenderParameters(); }
    void TearDown() override { ResetRenderParameters(); }

    // Window, single-lens RGBA source of 32 x 32 in mode None.
    void StartRgba() {
        // The window has to come before the source, since it brings the device. A failed ASSERT
        // leaves just this helper, and the calling test runs on.
        ASSERT_EQ(renderer.SetWindow(&window), S_OK);
        ASSERT_NE(renderer.GetDevice(), nullptr);
        ASSERT_EQ(renderer.SetSingleGlobalSource(SGExpMode_None, RgbaDesc(32, 32)), S_OK);
        ASSERT_NE(renderer.GetExpander(), nullptr);
    }

    // The picture is freed on return but drawn by a later RenderNextFrame, so the renderer has to
    // take the pixels over during the call. The size fits the 32 x 32 source of StartRgba.
    HRESULT EnqueSolid(uint8_t b, uint8_t g, uint8_t r) {
        const std::vector<uint8_t> picture = SolidPicture(32, 32, b, g, r);
        qivexputil::FrameInfo_t info;
        info.frameIndex = 5;
        return renderer.EnqueRGBAFrame(picture.data(), 32 * 4, info);
    }

    // Declared before the renderer and therefore destroyed after it, because the renderer is given
    // this window's address.
    FakeWindow window{64, 48};
    CQivExpander renderer{&TestFactory};
};

TEST_F(QivExpanderTest, FrameThroughTheRingIsDrawnAndPresented) {
    StartRgba();
    // The start value -2 is neither a mode nor the -1 reported without a projection, so an output
    // left unwritten is noticed.
    int32_t mode = -2;
    renderer.GetSGExpMode(&mode);
    EXPECT_EQ(mode, SGExpMode_None);
    EXPECT_EQ(renderer.GetRenderSize(), (Size_t{64, 48}));
    // Before any frame the view shows the background.
    EXPECT_EQ(renderer.Rendering(nullptr, nullptr), S_FALSE);
    ASSERT_GE(window.presents, 1);
    EXPECT_EQ(window.At(10, 10), (std::array<int, 3>{40, 40, 40}));

    ASSERT_EQ(EnqueSolid(10, 200, 30), S_OK);
    // One frame is waiting and the answer is 5, so this is not the number of waiting frames.
    EXPECT_EQ(renderer.GetQueSize(), 5);
    const int before = window.presents;
    ASSERT_EQ(renderer.RenderNextFrame(), S_OK);
    EXPECT_TRUE(renderer.HasFrame());
    EXPECT_EQ(window.presents, before + 1);
    EXPECT_EQ(window.lastWidth, 64);
    EXPECT_EQ(window.At(32, 24), (std::array<int, 3>{10, 200, 30}));
    EXPECT_EQ(window.At(0, 0), (std::array<int, 3>{10, 200, 30}));
    EXPECT_EQ(g_nFramePoints, 0);
    WriteBgraPng(TestOutputFolder("render") + "/renderer_frame.png", window.last.data(), 64, 48, 64 * 4);

    // The same frame into memory: read back, not presented.
    std::vector<uint8_t> buffer(64 * 48 * 4, 0);
    ASSERT_EQ(renderer.Rendering(buffer.data(), nullptr), S_OK);
    EXPECT_EQ(window.presents, before + 1);
    // Green byte of the centre pixel, column 32 in row 24: (24 x 64 + 32) x 4 + 1 = 6273.
    EXPECT_EQ(buffer[(24 * 64 + 32) * 4 + 1], 200);

    // A new projection shows the frame already there.
    CBaseExpander* beforeChange = renderer.GetExpander();
    ASSERT_TRUE(renderer.SetExpMode(SGExpMode_Mirror));
    EXPECT_NE(renderer.GetExpander(), beforeChange);
    EXPECT_TRUE(renderer.HasFrame());
    ASSERT_EQ(renderer.Rendering(nullptr, nullptr), S_OK);
    EXPECT_EQ(window.At(32, 24), (std::array<int, 3>{10, 200, 30}));

    // An empty ring: nothing new, the last frame is drawn again.
    EXPECT_EQ(renderer.RenderNextFrame(), S_OK);
    // RenderNextFrame answered S_OK on the empty ring too, so its result does not tell whether a
    // frame was new. SkipQueuedFrame does: true means one was waiting and has been dropped.
    EXPECT_FALSE(renderer.SkipQueuedFrame());
    ASSERT_EQ(EnqueSolid(1, 2, 3), S_OK);
    EXPECT_TRUE(renderer.SkipQueuedFrame());
    EXPECT_FALSE(renderer.SkipQueuedFrame());
}

TEST_F(QivExpanderTest, PlanarFrameIsConvertedAndDrawn) {
    ASSERT_EQ(renderer.SetWindow(&window), S_OK);
    SourceDesc_t desc = RgbaDesc(32, 32);
    desc.frameKind = FrameKind_YUVJ420P;
    desc.pitch[0] = 32;
    // The chroma planes have half the width and half the height of the luma plane, hence 16 x 16
    // samples.
    desc.pitch[1] = desc.pitch[2] = 16;
    ASSERT_EQ(renderer.SetSingleGlobalSource(SGExpMode_None, desc), S_OK);
    // Full-range white and a full-range pure grey 128.
    std::vector<uint8_t> y(32 * 32, 255), u(16 * 16, 128), v(16 * 16, 128);
    const uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    const int32_t pitches[3] = {32, 16, 16};
    qivexputil::FrameInfo_t info;
    // The pitch of 128 would suit 32 RGBA pixels, so the frame kind alone is wrong. The refusal
    // must come before any copying: 128 x 32 = 4096 bytes would be read, and y holds 1024.
    EXPECT_EQ(renderer.EnqueRGBAFrame(y.data(), 128, info), D3DERR_INVALIDCALL);  // wrong kind
    EXPECT_EQ(renderer.EnqueYUV422Frame(planes, pitches, info), D3DERR_INVALIDCALL);
    ASSERT_EQ(renderer.EnqueYUV420Frame(planes, pitches, info), S_OK);
    ASSERT_EQ(renderer.RenderNextFrame(), S_OK);
    const auto white = window.At(20, 20);
    // Luma 255 with neutral chroma 128 is white; the margin of 5 allows for rounding in the
    // conversion.
    EXPECT_GE(white[0], 250);
    EXPECT_GE(white[1], 250);
    EXPECT_GE(white[2], 250);
    int32_t kind = -1;
    Size_t size;
    renderer.GetTextureFormat(&kind, &size);
    EXPECT_EQ(kind, FrameKind_YUVJ420P);
    EXPECT_EQ(size, (Size_t{32, 32}));
}

TEST_F(QivExpanderTest, ModesWithoutProjectionAreRefused) {
    StartRgba();
    CBaseExpander* current = renderer.GetExpander();
    EXPECT_FALSE(renderer.SetExpMode(SGExpMode_Dome));  // no such projection here
    EXPECT_EQ(renderer.GetExpander(), current);
    int32_t mode = -2;
    renderer.GetSGExpMode(&mode);
    EXPECT_EQ(mode, SGExpMode_None);
    // False here means that nothing changed, not that the mode is unavailable.
    EXPECT_FALSE(renderer.SetExpMode(SGExpMode_None));  // same mode
    EXPECT_EQ(renderer.GetExpander(), current);
    EXPECT_FALSE(renderer.SetExpMode(VRExpMode_FishEye));  // source isn't VR
    EXPECT_EQ(renderer.GetViewDirSet(), 0);

    // A two-lens mode without its projection: no projection, and the view stays empty.
    SourceDesc_t dual = RgbaDesc(64, 32);
    dual.lensType = 5;
    // Unlike SetExpMode, which keeps the old projection when it refuses, a new source drops it and
    // still answers S_OK. Callers have to look at GetExpander to learn whether anything can be
    // drawn.
    EXPECT_EQ(renderer.SetDualGlobalSource(VRExpMode_MagicFlat, dual, OpticalAxis_t{}), S_OK);
    EXPECT_EQ(renderer.GetExpander(), nullptr);
    EXPECT_EQ(renderer.GetViewDirSet(), -1);
    EXPECT_FALSE(renderer.DragView(1, 1));
    EXPECT_EQ(renderer.Rendering(nullptr, nullptr), S_FALSE);

    // A front source always gets its projection.
    EXPECT_EQ(renderer.SetFrontSource(RgbaDesc(40, 20)), S_OK);
    EXPECT_NE(renderer.GetExpander(), nullptr);
    EXPECT_EQ(renderer.GetSourceKind(), SourceKind_Front);
    renderer.GetSGExpMode(&mode);
    EXPECT_EQ(mode, 0);

    // No factory at all: every mode is refused.
    CQivExpander bare{ExpanderFactory{}};
    ASSERT_EQ(bare.SetWindow(&window), S_OK);
    EXPECT_EQ(bare.SetSingleGlobalSource(SGExpMode_None, RgbaDesc(32, 32)), S_OK);
    EXPECT_EQ(bare.GetExpander(), nullptr);
}

TEST_F(QivExpanderTest, WindowClaimsAndRelease) {
    // No device yet: drawing is refused.
    EXPECT_EQ(renderer.Rendering(nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(renderer.SetRenderSize({10, 10}), D3DERR_INVALIDCALL);
    StartRgba();
    Device* device = renderer.GetDevice();
    // The same window again drops only the projection.
    EXPECT_EQ(renderer.SetWindow(&window), S_OK);
    // An unchanged device pointer shows that nothing was rebuilt, yet the source must be set again
    // before a frame can be drawn.
    EXPECT_EQ(renderer.GetDevice(), device);
    EXPECT_EQ(renderer.GetExpander(), nullptr);
    int32_t mode = -2;
    renderer.GetSGExpMode(&mode);
    EXPECT_EQ(mode, -1);
    // Null releases everything.
    EXPECT_EQ(renderer.SetWindow(nullptr), S_OK);
    EXPECT_EQ(renderer.GetDevice(), nullptr);
    EXPECT_EQ(renderer.GetRenderSize(), (Size_t{0, 0}));
    EXPECT_EQ(renderer.Rendering(nullptr, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(QivExpanderTest, RenderSizeResizesTheSwapChain) {
    StartRgba();
    ASSERT_EQ(EnqueSolid(0, 0, 255), S_OK);
    ASSERT_EQ(renderer.RenderNextFrame(), S_OK);
    EXPECT_EQ(renderer.SetRenderSize({0, 5}), E_INVALIDARG);
    // No drawing call follows, so the checks below hold only if SetRenderSize itself presents the
    // last frame at the new size.
    ASSERT_EQ(renderer.SetRenderSize({100, 50}), S_OK);
    EXPECT_EQ(window.lastWidth, 100);
    EXPECT_EQ(window.lastHeight, 50);
    EXPECT_EQ(renderer.GetExpander()->m_szRender, (Size_t{100, 50}));
    // The last pixel of the 100 x 50 view lies outside the former 64 x 48, so the picture must
    // fill the enlarged area.
    EXPECT_EQ(window.At(99, 49), (std::array<int, 3>{0, 0, 255}));
}

// A pitch wider than the item texture's row is refused; the ring goes on working.
TEST_F(QivExpanderTest, OversizedPitchIsRefused) {
    StartRgba();
    // The buffer really holds 32 rows of 4096 bytes, so the one thing wrong is the pitch against a
    // texture row of 32 pixels.
    std::vector<uint8_t> wide(4096 * 32, 0);
    qivexputil::FrameInfo_t info;
    EXPECT_EQ(renderer.EnqueRGBAFrame(wide.data(), 4096, info), E_INVALIDARG);
    // Empties the ring, so the colour checked below can come only from the next enqueued frame.
    renderer.SkipQueuedFrames();
    EXPECT_EQ(EnqueSolid(9, 9, 9), S_OK);
    EXPECT_EQ(renderer.RenderNextFrame(), S_OK);
    EXPECT_EQ(window.At(5, 5), (std::array<int, 3>{9, 9, 9}));
}

TEST_F(QivExpanderTest, TwoLensProjectionGetsTheAxisAndPerFrameGains) {
    ASSERT_EQ(renderer.SetWindow(&window), S_OK);
    SourceDesc_t dual = RgbaDesc(64, 32);
    dual.lensType = 5;
    const OpticalAxis_t axis{1.5f, -2.0f, 0.25f, 0.01f, -0.02f, 0.98f};
    ASSERT_EQ(renderer.SetDualGlobalSource(VRExpMode_EqRect, dual, axis), S_OK);
    auto* stitch = dynamic_cast<StitchExpander*>(renderer.GetExpander());
    ASSERT_NE(stitch, nullptr);
    EXPECT_EQ(stitch->axisCalls, 1);
    EXPECT_EQ(stitch->axis.Roll, 1.5f);
    // Pitch is the third value of the initialiser, 0.25, not the second; the six values all differ
    // so that a mix-up shows.
    EXPECT_EQ(stitch->axis.Pitch, 0.25f);
    EXPECT_EQ(stitch->axis.radius, 0.98f);
    int32_t vr = -2;
    renderer.GetVRExpMode(&vr);
    EXPECT_EQ(vr, VRExpMode_EqRect);
    const std::vector<uint8_t> picture = SolidPicture(64, 32, 80, 80, 80);
    qivexputil::FrameInfo_t info;
    info.isFirstFrame = 1;
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(renderer.EnqueRGBAFrame(picture.data(), 64 * 4, info), S_OK);
        ASSERT_EQ(renderer.RenderNextFrame(), S_OK);
        info.isFirstFrame = 0;
    }
    // Two frames give two gain calls, whereas the axis had already arrived once when the source
    // was set, before any frame.
    EXPECT_EQ(stitch->gainCalls, 2);
    for (int lens = 0; lens < 2; ++lens)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(stitch->gains[lens][c], 1.0f, 1e-3);  // equal lenses
}

// The context is the address of the test's counter, handed back unchanged by the renderer.
HRESULT CountReset(void* context) {
    ++*static_cast<int*>(context);
    return S_OK;
}

TEST_F(QivExpanderTest, LostDeviceIsReportedAndRebuilt) {
    StartRgba();
    ASSERT_EQ(EnqueSolid(10, 200, 30), S_OK);
    ASSERT_EQ(renderer.RenderNextFrame(), S_OK);
    int resets = 0;
    renderer.SetDeviceResetCallback(&CountReset, &resets);
    EXPECT_EQ(renderer.checkDevice(), S_OK);  // nothing lost: nothing happens
    EXPECT_EQ(resets, 0);

    renderer.GetDevice()->InjectDeviceLossForTesting();
    // Drawing merely reports the loss; the rebuild waits for checkDevice, which calls the reset
    // callback once.
    EXPECT_EQ(renderer.Rendering(nullptr, nullptr), DXGI_ERROR_DEVICE_REMOVED);
    ASSERT_EQ(renderer.checkDevice(), S_OK);
    EXPECT_EQ(resets, 1);
    ASSERT_NE(renderer.GetDevice(), nullptr);
    EXPECT_EQ(renderer.GetDevice()->GetDeviceRemovedReason(), S_OK);
    ASSERT_NE(renderer.GetExpander(), nullptr);
    int32_t mode = -2;
    renderer.GetSGExpMode(&mode);
    EXPECT_EQ(mode, SGExpMode_None);
    // The source description and mode survive the rebuild, so frames can be enqueued again without
    // setting the source.
    EXPECT_EQ(renderer.GetSource().width, 32);
    EXPECT_EQ(renderer.GetSource().lensType, 2);

    // The picture returns with the next frame.
    ASSERT_EQ(EnqueSolid(200, 100, 50), S_OK);
    ASSERT_EQ(renderer.RenderNextFrame(), S_OK);
    // This colour differs from the one shown before the loss, so a leftover picture cannot pass.
    EXPECT_EQ(window.At(32, 24), (std::array<int, 3>{200, 100, 50}));
}

}  // namespace
