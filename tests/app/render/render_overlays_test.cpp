// The renderer's overlays, view control, stitching controls, sub views and tracking step, driven
// directly and through the render-thread messages, checked on the presented pictures.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "app/render/base_expander.h"
#include "app/render/dx_progress_bar.h"
#include "app/render/dx_tile.h"
#include "app/render/dx_time_label.h"
#include "app/render/qiv_expander.h"
#include "app/render/render_thread.h"
#include "app/render/target_tracking.h"
#include "common/base/qiv_exception.h"
#include "tests/app/render/render_test_stand_ins.h"

namespace {

using Bgr = std::array<int, 3>;

// A window stand-in, 64 x 48 unless told otherwise.
class FakeWindow : public render_test::PresentedWindow {
public:
    explicit FakeWindow(int32_t width = 64, int32_t height = 48) : PresentedWindow(width, height) {}
};

// A projection that draws the picture over the whole view and keeps what the renderer forwards to
// it. twoLens: it keeps lens records (as the two-lens projections do); otherwise it refuses them as
// the base does.
class ProbeExpander : public CBaseExpander {
public:
    explicit ProbeExpander(bool twoLens) : twoLens_(twoLens) {}
    bool DragView(float dx, float dy) override {
        m_fPan += dx;
        m_fTilt += dy;
        return true;
    }
    bool SetViewAngle(float pan, float tilt) override {
        m_fPan = pan;
        m_fTilt = tilt;
        return true;
    }
    bool Zoom(float step) override {
        m_fZoom += step;
        return true;
    }
    bool SetZoom(float percent) override {
        m_fZoom = percent;
        return true;
    }
    bool GetViewAngle(float* pan, float* tilt) override {
        *pan = m_fPan;
        *tilt = m_fTilt;
        return true;
    }
    bool GetZoom(float* percent) override {
        *percent = m_fZoom;
        return true;
    }
    bool ResetView() override {
        m_fPan = m_fTilt = 0.0f;
        m_fZoom = 1.0f;
        return true;
    }
    void SetDragging(bool on) override { dragging = on; }
    bool SetLensParam(int32_t lens, const LensParam_t& param) override {
        if (!twoLens_ || lens < 0 || lens > 1) return false;
        lenses[lens] = param;
        return true;
    }
    bool GetLensParam(int32_t lens, LensParam_t* out) override {
        if (!twoLens_ || lens < 0 || lens > 1) return CBaseExpander::GetLensParam(lens, out);
        *out = lenses[lens];
        return true;
    }
    void EnableCalibViews(bool on) override { calibViews.push_back(on ? 1 : 0); }
    bool InterpolateView(const InterpolateView_t& record) override {
        interpolatedWeight = record.weight;
        return true;
    }
    void ResetRotation() override { ++rotationResets; }
    void SetNarrowSeam(bool on) override { narrowSeam = on ? 1 : 0; }

    bool dragging = false;
    int narrowSeam = -1;
    float interpolatedWeight = -1.0f;
    int rotationResets = 0;
    std::vector<int> calibViews;
    LensParam_t lenses[2];

protected:
    HRESULT initialize(Device* device) override {
        m_pMainVB = createGlobalVtx(device);
        return m_pMainVB ? S_OK : E_FAIL;
    }
    HRESULT renderMain(RenderContext_t& context, int32_t pass) override {
        return drawRect(context.device, context.effect, pass, m_pMainVB);
    }
    using CBaseExpander::renderMain;

private:
    bool twoLens_;
};

// Single-lens and front sources get a one-lens probe, two-lens sources a two-lens probe.
std::unique_ptr<CBaseExpander> ProbeFactory(int32_t kind, int32_t) {
    return std::make_unique<ProbeExpander>(kind == SourceKind_DualGlobal);
}

ProbeExpander* Probe(const CQivExpander& renderer) { return dynamic_cast<ProbeExpander*>(renderer.GetExpander()); }

SourceDesc_t RgbaDesc(int32_t width, int32_t height) {
    SourceDesc_t desc;
    desc.lensType = 2;
    desc.frameKind = FrameKind_RGBA;
    desc.width = width;
    desc.height = height;
    desc.pitch[0] = width * 4;
    return desc;
}

// Packed premultiplied picture of one colour.
std::vector<uint8_t> Solid(int32_t width, int32_t height, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = b;
        pixels[i + 1] = g;
        pixels[i + 2] = r;
        pixels[i + 3] = a;
    }
    return pixels;
}

// The same as a heap buffer handed over with a render message.
uint8_t* HeapSolid(int32_t width, int32_t height, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
    const std::vector<uint8_t> pixels = Solid(width, height, b, g, r, a);
    auto* heap = new uint8_t[pixels.size()];
    std::memcpy(heap, pixels.data(), pixels.size());
    return heap;
}

HRESULT EnqueSolid(CQivExpander& renderer, uint8_t b, uint8_t g, uint8_t r) {
    const std::vector<uint8_t> picture = Solid(32, 32, b, g, r);
    return renderer.EnqueRGBAFrame(picture.data(), 32 * 4, qivexputil::FrameInfo_t{});
}

bool Near(const Bgr& got, const Bgr& want, int tolerance = 2) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > tolerance) return false;
    return true;
}

constexpr Bgr kGrey{50, 50, 50};  // the frame behind every overlay

// ---- the renderer on its own ----

class RenderOverlaysTest : public ::testing::Test {
protected:
    void SetUp() override { ResetRenderParameters(); }
    void TearDown() override { ResetRenderParameters(); }

    // Window 64 x 48 with a grey 32 x 32 single-lens frame on it.
    void StartWithFrame() {
        ASSERT_EQ(renderer.SetWindow(&window), S_OK);
        ASSERT_EQ(renderer.SetSingleGlobalSource(SGExpMode_None, RgbaDesc(32, 32)), S_OK);
        ASSERT_NE(Probe(renderer), nullptr);
        ASSERT_EQ(EnqueSolid(renderer, 50, 50, 50), S_OK);
        ASSERT_EQ(renderer.RenderNextFrame(), S_OK);
        ASSERT_TRUE(Near(window.At(32, 24), kGrey));
    }

    uintptr_t MakeTile(const std::vector<uint8_t>& picture, int32_t size, const RECT& rect) {
        TileSource_t source;
        source.name = "probe";
        source.images[0] = const_cast<uint8_t*>(picture.data());
        source.width = source.height = size;
        const uintptr_t id = renderer.CreateTile(source);
        if (id) renderer.SetTileRect(id, rect);
        return id;
    }

    FakeWindow window;
    CQivExpander renderer{&ProbeFactory};
};

TEST_F(RenderOverlaysTest, TileIdentifiersDrawingOrderAndReleasedTiles) {
    StartWithFrame();
    const std::vector<uint8_t> red = Solid(8, 8, 0, 0, 255);
    const std::vector<uint8_t> green = Solid(8, 8, 0, 255, 0);
    const std::vector<uint8_t> blue = Solid(8, 8, 255, 0, 0);
    // Three tiles on one spot; the last created is drawn last, so it shows.
    const uintptr_t first = MakeTile(red, 8, {4, 4, 12, 12});
    const uintptr_t second = MakeTile(green, 8, {4, 4, 12, 12});
    const uintptr_t third = MakeTile(blue, 8, {20, 4, 28, 12});
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(third, 3u);
    ASSERT_EQ(renderer.Rendering(nullptr, nullptr), S_OK);
    EXPECT_TRUE(Near(window.At(8, 8), (Bgr{0, 255, 0})));
    EXPECT_TRUE(Near(window.At(24, 8), (Bgr{255, 0, 0})));

    // The second goes: 1 and 3 stay, the next tile gets 4 and the order is 1, 3, 4.
    renderer.ReleaseTile(second);
    EXPECT_EQ(renderer.findTile(second), nullptr);
    EXPECT_FALSE(renderer.SetTileState(second, 1));
    EXPECT_FALSE(renderer.ShowTile(second, true));
    EXPECT_TRUE(renderer.SetTileState(first, 0));
    const uintptr_t fourth = MakeTile(green, 8, {20, 4, 28, 12});
    EXPECT_EQ(fourth, 4u);
    ASSERT_EQ(renderer.GetTiles().size(), 3u);
    EXPECT_EQ(renderer.GetTiles()[0], renderer.findTile(first));
    EXPECT_EQ(renderer.GetTiles()[1], renderer.findTile(third));
    EXPECT_EQ(renderer.GetTiles()[2], renderer.findTile(fourth));
    ASSERT_EQ(renderer.Rendering(nullptr, nullptr), S_OK);
    EXPECT_TRUE(Near(window.At(8, 8), (Bgr{0, 0, 255})));    // the released green is gone
    EXPECT_TRUE(Near(window.At(24, 8), (Bgr{0, 255, 0})));   // 4 over 3

    // Hidden, moved, overlays off.
    renderer.ShowTile(fourth, false);
    renderer.SetTileRect(first, {40, 30, 48, 38});
    ASSERT_EQ(renderer.Rendering(nullptr, nullptr), S_OK);
    EXPECT_TRUE(Near(window.At(24, 8), (Bgr{255, 0, 0})));
    EXPECT_TRUE(Near(window.At(8, 8), kGrey));
    EXPECT_TRUE(Near(window.At(44, 34), (Bgr{0, 0, 255})));
    renderer.SetDrawOverlays(false);
    ASSERT_EQ(renderer.Rendering(nullptr, nullptr), S_OK);
    EXPECT_TRUE(Near(window.At(44, 34), kGrey));

    // A tile whose image has no size cannot be made: identifier 0, and the counter does not move.
    TileSource_t empty;
    empty.images[0] = const_cast<uint8_t*>(red.data());
    empty.width = 0;
    empty.height = 8;
    // Without a device nothing can be made either.
    CQivExpander bare{&ProbeFactory};
    const std::vector<uint8_t> one = Solid(2, 2, 1, 2, 3);
    TileSource_t source;
    source.images[0] = const_cast<uint8_t*>(one.data());
    source.width = source.height = 2;
    EXPECT_EQ(bare.CreateTile(source), 0u);
    EXPECT_EQ(renderer.CreateTile(empty), 0u);
    EXPECT_EQ(MakeTile(red, 8, {0, 0, 8, 8}), 5u);
}

TEST_F(RenderOverlaysTest, OverlaysBlendPremultiplied) {
    StartWithFrame();
    // Half-covering red, premultiplied: colour 128 with alpha 128 over grey 50 gives
    // red 128 + 50 x (1 - 0.5) = 153 and 25 in the other channels. Straight blending would give
    // red 64 + 25 = 89.
    const std::vector<uint8_t> halfRed = Solid(8, 8, 0, 0, 128, 128);
    ASSERT_NE(MakeTile(halfRed, 8, {4, 4, 12, 12}), 0u);
    ASSERT_EQ(renderer.Rendering(nullptr, nullptr), S_OK);
    EXPECT_TRUE(Near(window.At(8, 8), (Bgr{25, 25, 153}), 3)) << window.At(8, 8)[2];
}

TEST_F(RenderOverlaysTest, ADeviceChangeOrReleaseAllTakesTilesAlongButKeepsTheBarAndLabelState) {
    // The bar's images: a green knob, everything else dark blue.
    const int32_t sizes[7][2] = {{4, 4}, {2, 2}, {2, 2}, {22, 4}, {2, 2}, {2, 2}, {2, 2}};
    std::vector<std::vector<uint8_t>> pictures;
    ProgressBarImages_t images;
    for (int i = 0; i < 7; ++i) {
        pictures.push_back(i == 0 ? Solid(4, 4, 0, 255, 0) : Solid(sizes[i][0], sizes[i][1], 90, 0, 0));
        images.images[i] = {pictures.back().data(), sizes[i][0], sizes[i][1]};
    }
    std::vector<uint8_t> digits = Solid(22, 4, 255, 255, 255);
    const TimeLabelImage_t digitImage{digits.data(), 22, 4};

    // A window hand-over, then a lost device: each takes the device and what lives on it. The
    // owner's ReleaseAllTiles takes the same along and keeps the device.
    enum class Change { HandOver, Loss, ReleaseAll };
    for (const Change change : {Change::HandOver, Change::Loss, Change::ReleaseAll}) {
        SCOPED_TRACE(change == Change::HandOver ? "hand-over" : change == Change::Loss ? "lost device" : "release all");
        CQivExpander renderer{&ProbeFactory};
        FakeWindow first, second;
        ASSERT_EQ(renderer.SetWindow(&first), S_OK);
        ASSERT_EQ(renderer.SetSingleGlobalSource(SGExpMode_None, RgbaDesc(32, 32)), S_OK);
        const std::vector<uint8_t> red = Solid(8, 8, 0, 0, 255);
        TileSource_t source;
        source.name = "probe";
        source.images[0] = const_cast<uint8_t*>(red.data());
        source.width = source.height = 8;
        const uintptr_t tile = renderer.CreateTile(source);
        ASSERT_NE(tile, 0u);
        ASSERT_EQ(renderer.CreateProgressBar(images), S_OK);
        renderer.SetProgressBarRect({8, 40, 56, 44});
        renderer.SetProgressTotalTime(90);
        renderer.SetProgressPos({1, 4}, 12);
        renderer.SetProgressMark(1, {1, 2});
        const int32_t bookmark = renderer.AddBookmark((int64_t{10} << 32) | 5);
        ASSERT_EQ(renderer.CreateTimeLabel(digitImage), S_OK);
        renderer.SetTimeLabelRect({0, 0, 44, 8});
        renderer.SetTimeLabelTime(3725);
        renderer.ShowTimeLabel(true);

        FakeWindow* shown = &first;
        if (change == Change::HandOver) {
            ASSERT_EQ(renderer.SetWindow(&second), S_OK);
            shown = &second;
        } else if (change == Change::Loss) {
            renderer.GetDevice()->InjectDeviceLossForTesting();
            ASSERT_EQ(renderer.checkDevice(), S_OK);
        } else {
            renderer.ReleaseAllTiles();
        }
        // Tiles went with the device, their identifiers answer nothing.
        EXPECT_EQ(renderer.findTile(tile), nullptr);
        EXPECT_TRUE(renderer.GetTiles().empty());
        // The bar and the label keep what they show; only their images went.
        CDxProgressBar* bar = renderer.GetProgressBar();
        CDxTimeLabel* label = renderer.GetTimeLabel();
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(bar->GetImage(CDxProgressBar::Knob).texture, nullptr);
        EXPECT_EQ(bar->GetTotalTime(), 90);
        EXPECT_EQ(bar->GetCurTime(), 12);
        EXPECT_FLOAT_EQ(bar->GetPos(), 0.25f);
        EXPECT_FLOAT_EQ(bar->GetStartMark(), 0.5f);
        EXPECT_EQ(bar->GetBookmarks().count(bookmark), 1u);
        EXPECT_EQ(bar->GetRect().left, 8);
        EXPECT_TRUE(bar->IsVisible());
        EXPECT_EQ(label->GetTime(), 3725);
        EXPECT_EQ(label->GetRect().right, 44);
        EXPECT_TRUE(label->IsVisible());

        // The owner sends the images again: the bar is drawn where it was, at the kept position.
        if (change == Change::HandOver)
            ASSERT_EQ(renderer.SetSingleGlobalSource(SGExpMode_None, RgbaDesc(32, 32)), S_OK);
        ASSERT_EQ(renderer.CreateProgressBar(images), S_OK);
        ASSERT_EQ(renderer.CreateTimeLabel(digitImage), S_OK);
        ASSERT_EQ(EnqueSolid(renderer, 50, 50, 50), S_OK);
        ASSERT_EQ(renderer.RenderNextFrame(), S_OK);
        EXPECT_TRUE(Near(shown->At(20, 42), (Bgr{0, 255, 0})));  // the knob at a quarter of the bar
        EXPECT_TRUE(Near(shown->At(12, 42), (Bgr{255, 0x9B, 0})));  // the played part
        // Identifiers are never reused.
        EXPECT_EQ(renderer.CreateTile(source), tile + 1);
    }
}

TEST_F(RenderOverlaysTest, LensEditsChangeOnlyTheirFields) {
    ASSERT_EQ(renderer.SetWindow(&window), S_OK);
    // Without a projection every edit is refused.
    EXPECT_FALSE(renderer.SetLensRadius(0, 0.9f));
    EXPECT_FALSE(renderer.GetOpticalFlowStitch());
    EXPECT_EQ(renderer.GetViewDirSet(), -1);

    // A single-lens projection refuses lens records: the edit answers false and nothing changes.
    ASSERT_EQ(renderer.SetSingleGlobalSource(SGExpMode_None, RgbaDesc(32, 32)), S_OK);
    EXPECT_FALSE(renderer.SetLensRadius(0, 0.9f));
    LensParam_t read;
    EXPECT_FALSE(renderer.GetLensParam(0, &read));

    ASSERT_EQ(renderer.SetDualGlobalSource(VRExpMode_EqRect, RgbaDesc(64, 32), OpticalAxis_t{}), S_OK);
    ProbeExpander* probe = Probe(renderer);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->narrowSeam, 1);  // the renderer's flag reaches a new two-lens projection
    EXPECT_TRUE(renderer.SetLensCenter(1, 0.02f, -0.03f));
    EXPECT_TRUE(renderer.SetLensRadius(1, 0.95f));
    EXPECT_TRUE(renderer.SetLensRotation(1, 90.0f));
    EXPECT_FLOAT_EQ(probe->lenses[1].offsetX, 0.02f);
    EXPECT_FLOAT_EQ(probe->lenses[1].offsetY, -0.03f);
    EXPECT_FLOAT_EQ(probe->lenses[1].radiusCoef, 0.95f);
    EXPECT_FLOAT_EQ(probe->lenses[1].roll, 1.5707964f);
    // Lens 0 untouched; only the low byte of the lens counts.
    EXPECT_FLOAT_EQ(probe->lenses[0].radiusCoef, 1.0f);
    EXPECT_TRUE(renderer.SetLensRadius(static_cast<uint8_t>(0x100), 0.8f));
    EXPECT_FLOAT_EQ(probe->lenses[0].radiusCoef, 0.8f);
    EXPECT_FLOAT_EQ(probe->lenses[1].roll, 1.5707964f);

    renderer.SetNarrowSeam(false);
    EXPECT_EQ(probe->narrowSeam, 0);
}

TEST_F(RenderOverlaysTest, SubViewsAndCalibrationViewsLiveOnTheirOwnWindows) {
    SubViewDesc_t desc;
    FakeWindow left(24, 16), right(20, 12), calibA(10, 10), calibB(12, 8);
    desc.entries[0] = {&left, 24, 16};
    desc.entries[1] = {&right, 20, 12};
    // Without device nothing can be made.
    EXPECT_EQ(renderer.InitSubViews(desc), D3DERR_INVALIDCALL);

    ASSERT_EQ(renderer.SetWindow(&window), S_OK);
    // Sub view 1 of height 0: only sub view 0 is made, and that is no failure.
    desc.entries[1].height = 0;
    EXPECT_EQ(renderer.InitSubViews(desc), S_OK);
    EXPECT_EQ(renderer.GetSubView(0).hwnd, &left);
    EXPECT_EQ(renderer.GetSubView(1).swapChain, nullptr);

    desc.entries[1].height = 12;
    ASSERT_EQ(renderer.InitSubViews(desc), S_OK);
    ASSERT_NE(renderer.GetSubView(1).swapChain, nullptr);
    // Before a frame the background goes to the view and both sub views, each at its own size.
    EXPECT_EQ(renderer.Rendering(nullptr, nullptr), S_FALSE);
    ASSERT_GE(left.presents, 1);
    ASSERT_GE(right.presents, 1);
    EXPECT_EQ(left.lastWidth, 24);
    EXPECT_EQ(right.lastWidth, 20);
    EXPECT_EQ(right.At(10, 6), (Bgr{40, 40, 40}));

    ASSERT_EQ(renderer.SetDualGlobalSource(VRExpMode_EqRect, RgbaDesc(64, 32), OpticalAxis_t{}), S_OK);
    ProbeExpander* probe = Probe(renderer);
    ASSERT_NE(probe, nullptr);
    SubViewDesc_t calib;
    calib.entries[0] = {&calibA, 10, 10};
    calib.entries[1] = {&calibB, 12, 8};
    EXPECT_EQ(renderer.InitStchCalibViews(&calib), S_OK);
    EXPECT_EQ(renderer.GetSubView(2).hwnd, &calibA);
    EXPECT_EQ(renderer.GetSubView(3).hwnd, &calibB);
    // Closing the calibration dialog: its views go and their drawing is switched off; the sub views stay.
    EXPECT_EQ(renderer.InitStchCalibViews(nullptr), S_OK);
    EXPECT_EQ(probe->calibViews, (std::vector<int>{1, 0}));
    EXPECT_EQ(renderer.GetSubView(2).swapChain, nullptr);
    EXPECT_EQ(renderer.GetSubView(3).rtv, nullptr);
    EXPECT_NE(renderer.GetSubView(0).swapChain, nullptr);
    EXPECT_NE(renderer.GetSubView(1).swapChain, nullptr);

    renderer.ReleaseSubViews();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(renderer.GetSubView(i).hwnd, nullptr) << i;
        EXPECT_EQ(renderer.GetSubView(i).swapChain, nullptr) << i;
    }
}

// A tracker that records the calls and moves the view by a fixed step when asked to follow.
class StepTracker : public CTargetTracking {
public:
    void SetFrame(int current, int width, int height, int, const void* pixels, int) override {
        frames.push_back(current);
        lastWidth = width;
        lastHeight = height;
        // The middle of the off-screen picture, bytes blue, green, red.
        const auto* p = static_cast<const uint8_t*>(pixels) + (static_cast<size_t>(height / 2) * width + width / 2) * 4;
        middle = {p[0], p[1], p[2]};
    }
    bool Init() override {
        ++inits;
        return true;
    }
    bool Update(float* pan, float* tilt) override {
        startPan = *pan;
        startTilt = *tilt;
        *pan += 5.0f;
        *tilt -= 2.0f;
        return found;
    }
    std::vector<int> frames;
    int inits = 0;
    int lastWidth = 0, lastHeight = 0;
    Bgr middle{};
    float startPan = 0, startTilt = 0;
    bool found = true;
};

TEST_F(RenderOverlaysTest, TrackingStepStartsOnTheViewAndTurnsItTowardTheTarget) {
    ASSERT_EQ(renderer.SetWindow(&window), S_OK);
    ASSERT_EQ(renderer.SetSingleGlobalSource(SGExpMode_None, RgbaDesc(32, 32)), S_OK);
    auto* tracker = new StepTracker;
    renderer.SetTargetTracker(tracker);

    // No frame on screen: nothing is tracked.
    TrackRequest_t request;
    request.start = 1;
    request.result = 7;
    EXPECT_EQ(renderer.TrackAndRender(&request), 1);
    EXPECT_EQ(request.result, 0);
    EXPECT_TRUE(tracker->frames.empty());
    EXPECT_EQ(tracker->inits, 0);
    EXPECT_THROW(renderer.TrackAndRender(nullptr), CQivException);

    ASSERT_EQ(EnqueSolid(renderer, 10, 200, 30), S_OK);
    ASSERT_EQ(renderer.RenderNextFrame(), S_OK);
    ASSERT_TRUE(renderer.SetViewAngle(40.0f, 60.0f));
    EXPECT_EQ(renderer.TrackAndRender(&request), S_OK);
    EXPECT_EQ(request.result, 1);
    EXPECT_EQ(tracker->inits, 1);
    EXPECT_EQ(tracker->frames, (std::vector<int>{0}));
    EXPECT_EQ(renderer.GetTrackingSize(), (Size_t{1280, 720}));
    EXPECT_EQ(tracker->lastWidth, 1280);
    EXPECT_EQ(tracker->middle, (Bgr{10, 200, 30}));  // the start picture is the view as drawn
    EXPECT_FLOAT_EQ(request.pan, 40.0f);
    EXPECT_FLOAT_EQ(request.tilt, 60.0f);

    // One step: the tracker starts from the view angle and the view follows it.
    TrackRequest_t step;
    const int before = window.presents;
    EXPECT_EQ(renderer.TrackAndRender(&step), S_OK);
    EXPECT_EQ(step.result, 1);
    EXPECT_EQ(tracker->frames, (std::vector<int>{0, 1}));
    EXPECT_FLOAT_EQ(tracker->startPan, 40.0f);
    EXPECT_FLOAT_EQ(tracker->startTilt, 60.0f);
    float pan = 0, tilt = 0;
    ASSERT_TRUE(renderer.GetViewAngle(&pan, &tilt));
    EXPECT_FLOAT_EQ(pan, 45.0f);
    EXPECT_FLOAT_EQ(tilt, 58.0f);
    EXPECT_EQ(window.presents, before + 1);  // drawn on screen once, the off-screen pass is not presented

    // A lost target leaves the view where it is.
    tracker->found = false;
    TrackRequest_t lost;
    EXPECT_EQ(renderer.TrackAndRender(&lost), S_OK);
    EXPECT_EQ(lost.result, 0);
    ASSERT_TRUE(renderer.GetViewAngle(&pan, &tilt));
    EXPECT_FLOAT_EQ(pan, 45.0f);

    renderer.ResetTargetTracking();
    EXPECT_EQ(renderer.GetTrackingSize(), (Size_t{0, 0}));
}

// ---- through the render thread ----

class RenderOverlayMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRenderParameters();
        savedFactory_ = GetDefaultExpanderFactory();
        SetDefaultExpanderFactory(&ProbeFactory);
        SetDecodeQueueFactory({});
        ResetRenderThreadShutdownForTesting();
        thread = GetRenderThread();
        ASSERT_NE(thread, nullptr);
        ASSERT_TRUE(thread->Start(nullptr));
        CRenderThread::SetWindow(&window, nullptr, nullptr);
        SourceDesc_t desc = RgbaDesc(32, 32);
        CRenderThread::SetSingleGlobalSource(SGExpMode_None, &desc);
        Sync();
    }
    void TearDown() override {
        DeleteRenderThread();
        SetDefaultExpanderFactory(savedFactory_);
        ResetRenderThreadShutdownForTesting();
        ResetRenderParameters();
    }
    // A sent message that does nothing: every message posted before it has been handled.
    static void Sync() {
        int32_t unused = 0;
        CRenderThread::Send(RTM_GET_VIEW_DIR, &unused);
    }
    void ShowGreyFrame() {
        ASSERT_EQ(EnqueSolid(*thread->GetExpander(), 50, 50, 50), S_OK);
        ASSERT_TRUE(CRenderThread::Send(RTM_RENDER_NEXT_FRAME, nullptr));
    }
    // Posts a redraw and waits until it was presented.
    void Redraw() {
        CRenderThread::Render(nullptr);
        Sync();
    }

    CRenderThread* thread = nullptr;
    FakeWindow window;

private:
    ExpanderFactory savedFactory_;
};

TEST_F(RenderOverlayMessagesTest, TileIsCreatedSynchronouslyThenMovedHiddenAndReleased) {
    ShowGreyFrame();
    TileSource_t source;
    source.name = "button";
    source.images[0] = HeapSolid(6, 6, 0, 0, 255);
    source.images[3] = HeapSolid(6, 6, 255, 0, 255);
    source.width = source.height = 6;
    const uintptr_t id = CRenderThread::CreateTile(&source);
    ASSERT_EQ(id, 1u);
    CDxTile* tile = thread->GetExpander()->findTile(id);
    ASSERT_NE(tile, nullptr);
    EXPECT_STREQ(tile->GetName(), "button");

    const RECT where{10, 10, 16, 16};
    CRenderThread::MoveTile(id, &where);
    Redraw();
    EXPECT_TRUE(Near(window.At(13, 13), (Bgr{0, 0, 255})));

    CRenderThread::SetTileState(id, 3);
    const RECT moved{30, 20, 36, 26};
    CRenderThread::MoveTile(id, &moved);
    Redraw();
    EXPECT_TRUE(Near(window.At(13, 13), kGrey));
    EXPECT_TRUE(Near(window.At(33, 23), (Bgr{255, 0, 255})));

    thread->PostMsg(RTM_SHOW_TILE, reinterpret_cast<uintptr_t>(new TileShowMsg_t{id, 0}));
    Redraw();
    EXPECT_TRUE(Near(window.At(33, 23), kGrey));
    thread->PostMsg(RTM_SHOW_TILE, reinterpret_cast<uintptr_t>(new TileShowMsg_t{id, 1}));
    Redraw();
    EXPECT_TRUE(Near(window.At(33, 23), (Bgr{255, 0, 255})));

    thread->PostMsg(RTM_RELEASE_TILE, id);
    Redraw();
    EXPECT_EQ(thread->GetExpander()->findTile(id), nullptr);
    EXPECT_TRUE(Near(window.At(33, 23), kGrey));

    // A source the renderer cannot make a tile of answers 0 (its buffers are still freed).
    TileSource_t bad;
    bad.images[0] = new uint8_t[16];
    bad.width = 0;
    bad.height = 2;
    EXPECT_EQ(CRenderThread::CreateTile(&bad), 0u);
    EXPECT_EQ(CRenderThread::CreateTile(nullptr), 0u);
}

TEST_F(RenderOverlayMessagesTest, ProgressBarLandsWherePostedPositionsPutIt) {
    ShowGreyFrame();
    auto* images = new ProgressBarImages_t;
    images->layout = 1;
    const int32_t sizes[7][2] = {{4, 4}, {2, 2}, {2, 2}, {22, 4}, {2, 2}, {2, 2}, {2, 2}};
    for (int i = 0; i < 7; ++i) {
        // The knob is green; everything else dark blue so it cannot be mistaken for the bar.
        images->images[i].pixels =
            i == 0 ? HeapSolid(4, 4, 0, 255, 0) : HeapSolid(sizes[i][0], sizes[i][1], 90, 0, 0);
        images->images[i].width = sizes[i][0];
        images->images[i].height = sizes[i][1];
    }
    thread->PostMsg(RTM_PB_CREATE, reinterpret_cast<uintptr_t>(images));
    thread->PostMsg(RTM_PB_MOVE, reinterpret_cast<uintptr_t>(new RECT{8, 40, 56, 44}));
    const ProgressPos_t quarter{1, 4};
    CRenderThread::SetProgressPos(&quarter, 12);
    Redraw();
    CDxProgressBar* bar = thread->GetExpander()->GetProgressBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FLOAT_EQ(bar->GetPos(), 0.25f);
    EXPECT_EQ(bar->GetCurTime(), 12);
    const Bgr played{255, 0x9B, 0};
    const Bgr rest{255, 255, 255};
    // Bar 48 wide from x 8: played to x 20, the knob centred there.
    EXPECT_TRUE(Near(window.At(12, 42), played));
    EXPECT_TRUE(Near(window.At(20, 42), (Bgr{0, 255, 0})));
    EXPECT_TRUE(Near(window.At(40, 42), rest));

    const ProgressPos_t threeQuarters{3, 4};
    CRenderThread::SetProgressPos(&threeQuarters, 36);
    Redraw();
    EXPECT_TRUE(Near(window.At(40, 42), played));
    EXPECT_TRUE(Near(window.At(44, 42), (Bgr{0, 255, 0})));
    EXPECT_TRUE(Near(window.At(50, 42), rest));

    // Beyond the end is clamped to the end; a zero total means position 0.
    const ProgressPos_t beyond{9, 4};
    CRenderThread::SetProgressPos(&beyond, 99);
    Sync();
    EXPECT_FLOAT_EQ(bar->GetPos(), 1.0f);
    const ProgressPos_t none{3, 0};
    CRenderThread::SetProgressPos(&none, 0);
    Sync();
    EXPECT_FLOAT_EQ(bar->GetPos(), 0.0f);

    // Marks, bookmarks, hit rectangle and hiding through their messages.
    thread->PostMsg(RTM_PB_SET_MARK, reinterpret_cast<uintptr_t>(new ProgressMarkMsg_t{1, {1, 2}}));
    thread->PostMsg(RTM_PB_SET_MARK, reinterpret_cast<uintptr_t>(new ProgressMarkMsg_t{0, {3, 4}}));
    BookmarkAddMsg_t add{(int64_t{10} << 32) | 5, -1};
    ASSERT_TRUE(CRenderThread::Send(RTM_PB_ADD_BOOKMARK, &add));
    EXPECT_FLOAT_EQ(bar->GetStartMark(), 0.5f);
    EXPECT_FLOAT_EQ(bar->GetEndMark(), 0.75f);
    ASSERT_GE(add.id, 0);
    BookmarkUpdateMsg_t update;
    update.secondStyle = 1;
    update.first = (int64_t{10} << 32) | 1;
    update.second = (int64_t{10} << 32) | 3;
    update.id = add.id;
    ASSERT_TRUE(CRenderThread::Send(RTM_PB_UPDATE_BOOKMARK, &update));
    ASSERT_EQ(bar->GetBookmarks().count(add.id), 1u);
    EXPECT_EQ(bar->GetBookmarks().at(add.id).kind, 2);
    RECT hit;
    ASSERT_TRUE(CRenderThread::Send(RTM_PB_GET_HIT_RECT, &hit));
    EXPECT_EQ(hit.left, 6);
    EXPECT_EQ(hit.right, 58);
    thread->PostMsg(RTM_PB_CLEAR_BOOKMARKS, 0);
    thread->PostMsg(RTM_PB_SHOW, 0);
    Redraw();
    EXPECT_TRUE(bar->GetBookmarks().empty());
    EXPECT_TRUE(Near(window.At(40, 42), kGrey));
}

TEST_F(RenderOverlayMessagesTest, ViewMessagesReachTheProjection) {
    ProbeExpander* probe = Probe(*thread->GetExpander());
    ASSERT_NE(probe, nullptr);
    CRenderThread::SetViewAngle(10.0f, 20.0f);
    CRenderThread::DragView(2.5f, -1.0f);
    float pan = 0, tilt = 0;
    CRenderThread::GetViewAngle(&pan, &tilt);
    EXPECT_FLOAT_EQ(pan, 12.5f);
    EXPECT_FLOAT_EQ(tilt, 19.0f);
    CRenderThread::SetZoom(30.0f);
    CRenderThread::Zoom(5.0f);
    float zoom = 0;
    ASSERT_TRUE(CRenderThread::Send(RTM_GET_ZOOM, &zoom));
    EXPECT_FLOAT_EQ(zoom, 35.0f);
    ASSERT_TRUE(CRenderThread::Send(RTM_SET_DRAGGING, reinterpret_cast<void*>(1)));
    EXPECT_TRUE(probe->dragging);
    thread->PostMsg(RTM_RESET_VIEW, 0);
    CRenderThread::GetViewAngle(&pan, &tilt);
    ASSERT_TRUE(CRenderThread::Send(RTM_GET_ZOOM, &zoom));
    EXPECT_FLOAT_EQ(pan, 0.0f);
    EXPECT_FLOAT_EQ(tilt, 0.0f);
    EXPECT_FLOAT_EQ(zoom, 1.0f);

    auto* keyframes = new InterpolateView_t;
    keyframes->weight = 0.25f;
    thread->PostMsg(RTM_INTERPOLATE_VIEW, reinterpret_cast<uintptr_t>(keyframes));
    thread->PostMsg(RTM_RESET_ROTATION, reinterpret_cast<uintptr_t>(new ViewAngleMsg_t{7.0f, 8.0f}));
    CRenderThread::GetViewAngle(&pan, &tilt);
    EXPECT_FLOAT_EQ(probe->interpolatedWeight, 0.25f);
    EXPECT_EQ(probe->rotationResets, 1);
    EXPECT_FLOAT_EQ(pan, 7.0f);
    EXPECT_FLOAT_EQ(tilt, 8.0f);
}

TEST_F(RenderOverlayMessagesTest, TimeLabelAndOverlaySwitch) {
    ShowGreyFrame();
    auto* image = new TimeLabelImage_t;
    image->pixels = HeapSolid(44, 8, 0, 128, 255);
    image->width = 44;
    image->height = 8;
    thread->PostMsg(RTM_TL_CREATE, reinterpret_cast<uintptr_t>(image));
    // 8 glyphs of 44 / 11 = 4 pixels, centred: x 6 to 38.
    thread->PostMsg(RTM_TL_MOVE, reinterpret_cast<uintptr_t>(new RECT{0, 4, 44, 12}));
    thread->PostMsg(RTM_TL_SET_TIME_SOURCE, reinterpret_cast<uintptr_t>(new int64_t{3725}));
    Redraw();
    ASSERT_NE(thread->GetExpander()->GetTimeLabel(), nullptr);
    EXPECT_EQ(thread->GetExpander()->GetTimeLabel()->GetTime(), 3725);
    EXPECT_TRUE(Near(window.At(22, 8), kGrey));  // hidden until shown
    thread->PostMsg(RTM_TL_SHOW, 1);
    Redraw();
    EXPECT_TRUE(Near(window.At(22, 8), (Bgr{0, 128, 255})));
    EXPECT_TRUE(Near(window.At(2, 8), kGrey));

    // Switching the overlays off draws the view again without them.
    const int before = window.presents;
    ASSERT_TRUE(CRenderThread::Send(RTM_SET_DRAW_OVERLAYS, nullptr));
    EXPECT_EQ(window.presents, before + 1);
    EXPECT_TRUE(Near(window.At(22, 8), kGrey));
    ASSERT_TRUE(CRenderThread::Send(RTM_SET_DRAW_OVERLAYS, reinterpret_cast<void*>(1)));
    EXPECT_TRUE(Near(window.At(22, 8), (Bgr{0, 128, 255})));
}

TEST_F(RenderOverlayMessagesTest, LensFractionsAndStitchMessages) {
    SourceDesc_t desc = RgbaDesc(64, 32);
    CRenderThread::SetDualGlobalSource(VRExpMode_EqRect, &desc, nullptr);
    Sync();
    ProbeExpander* probe = Probe(*thread->GetExpander());
    ASSERT_NE(probe, nullptr);
    const int64_t angle[2] = {180, 2};  // 90 degrees
    const int64_t radius[2] = {19, 20};
    const int64_t x[2] = {1, 50}, y[2] = {-3, 100};
    CRenderThread::SetLensRotation(0x101, angle);  // low byte: lens 1
    CRenderThread::SetLensRadius(1, radius);
    CRenderThread::SetLensCenter(1, x, y);
    thread->PostMsg(RTM_SET_NARROW_SEAM, 0);
    Sync();
    EXPECT_FLOAT_EQ(probe->lenses[1].roll, 1.5707964f);
    EXPECT_FLOAT_EQ(probe->lenses[1].radiusCoef, 0.95f);
    EXPECT_FLOAT_EQ(probe->lenses[1].offsetX, 0.02f);
    EXPECT_FLOAT_EQ(probe->lenses[1].offsetY, -0.03f);
    EXPECT_FLOAT_EQ(probe->lenses[0].radiusCoef, 1.0f);
    EXPECT_EQ(probe->narrowSeam, 0);

    // Calibration views through their message; null switches them off.
    FakeWindow a(10, 10), b(10, 10);
    auto* calib = new SubViewDesc_t;
    calib->entries[0] = {&a, 10, 10};
    calib->entries[1] = {&b, 10, 10};
    thread->PostMsg(RTM_INIT_CALIB_VIEWS, reinterpret_cast<uintptr_t>(calib));
    thread->PostMsg(RTM_INIT_CALIB_VIEWS, 0);
    Sync();
    EXPECT_EQ(probe->calibViews, (std::vector<int>{1, 0}));
    EXPECT_EQ(thread->GetExpander()->GetSubView(2).swapChain, nullptr);
}

TEST_F(RenderOverlayMessagesTest, MessagesWithoutTheirRecordDoNothing) {
    ShowGreyFrame();
    const uint32_t needRecord[] = {RTM_TRACK_AND_RENDER, RTM_CREATE_TILE, RTM_SHOW_TILE, RTM_MOVE_TILE,
                                   RTM_SET_TILE_STATE, RTM_PB_CREATE, RTM_PB_MOVE, RTM_PB_SET_POS,
                                   RTM_PB_SET_MARK, RTM_PB_GET_HIT_RECT, RTM_PB_SET_TOTAL_TIME,
                                   RTM_PB_ADD_BOOKMARK, RTM_PB_ADD_MARKER, RTM_PB_UPDATE_BOOKMARK,
                                   RTM_TL_MOVE, RTM_TL_CREATE, RTM_TL_SET_TIME_SOURCE, RTM_GET_STITCH_ANGLE,
                                   RTM_GET_OPTICAL_FLOW_STITCH, RTM_SET_STITCH_ANGLE, RTM_INIT_SUB_VIEWS,
                                   RTM_SET_LENS_ROTATION, RTM_SET_LENS_RADIUS, RTM_SET_LENS_CENTER,
                                   RTM_GET_VIEW_ROTATION, RTM_SLERP_VIEW, RTM_INTERPOLATE_VIEW,
                                   RTM_RESET_ROTATION};
    for (uint32_t message : needRecord) EXPECT_TRUE(CRenderThread::Send(message, nullptr)) << std::hex << message;
    // Nothing was made on the way, and the thread still draws.
    EXPECT_TRUE(thread->GetExpander()->GetTiles().empty());
    EXPECT_EQ(thread->GetExpander()->GetSubView(0).swapChain, nullptr);
    const int before = window.presents;
    Redraw();
    EXPECT_EQ(window.presents, before + 1);
    EXPECT_TRUE(Near(window.At(5, 5), kGrey));
}

TEST_F(RenderOverlayMessagesTest, TrackingMessageFollowsTheNextFrame) {
    ShowGreyFrame();
    auto* tracker = new StepTracker;
    // Handed in on the render thread's behalf: the thread is idle while nothing is sent.
    thread->GetExpander()->SetTargetTracker(tracker);
    CRenderThread::SetViewAngle(20.0f, 50.0f);
    TrackRequest_t start;
    start.start = 1;
    ASSERT_TRUE(CRenderThread::Send(RTM_TRACK_AND_RENDER, &start));
    EXPECT_EQ(start.result, 1);
    ASSERT_EQ(EnqueSolid(*thread->GetExpander(), 60, 60, 60), S_OK);
    TrackRequest_t step;
    const int before = window.presents;
    ASSERT_TRUE(CRenderThread::Send(RTM_TRACK_AND_RENDER, &step));
    EXPECT_EQ(step.result, 1);
    EXPECT_EQ(tracker->middle, (Bgr{60, 60, 60}));  // the step ran on the new frame
    EXPECT_EQ(window.presents, before + 1);          // which was presented once, turned to the target
    EXPECT_TRUE(Near(window.At(32, 24), (Bgr{60, 60, 60})));
    float pan = 0, tilt = 0;
    CRenderThread::GetViewAngle(&pan, &tilt);
    EXPECT_FLOAT_EQ(pan, 25.0f);
    EXPECT_FLOAT_EQ(tilt, 48.0f);
}

}  // namespace
