// Views of a movie made on the CPU where the device is Mesa's CPU rasteriser: the same frames
// through the renderer with CPU views on and off must give the same pictures, the CPU's must agree
// with FFmpeg's v360 filter on the same YUV picture, the picture effects (colour presets, contrast,
// brightness, saturation) must be the rasteriser's too, and whatever the CPU cannot make (the
// horizon correction) must be drawn by the rasteriser from the newest frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/projections/projection_factory.h"
#include "app/projections/two_lens/dg_eq_rect_expander.h"
#include "app/projections/two_lens/rotation_matrices.h"
#include "app/render/base_expander.h"
#include "app/render/dx_tile.h"
#include "app/render/picture_effect.h"
#include "app/render/qiv_expander.h"
#include "app/render/quaternion.h"
#include "app/render/render_workers.h"
#include "tests/app/projections/v360_oracle.h"
#include "tests/app/render/render_test_stand_ins.h"

namespace {

using namespace v360_oracle::fields;
using render_test::PresentedWindow;

constexpr int kCardW = 1024, kCardH = 512;
constexpr int kViewW = 384, kViewH = 256;

// The text card as planar YUV 4:2:0 (limited range), made by ffmpeg.
std::vector<uint8_t> YuvCard(const std::string& card) {
    return v360_oracle::RunBytes("ffmpeg -nostdin -v error -f rawvideo -pix_fmt bgra -s " + std::to_string(kCardW) +
                                 "x" + std::to_string(kCardH) + " -i '" + card +
                                 "' -pix_fmt yuv420p -f rawvideo -");
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double squared = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        for (int c = 0; c < 3; ++c, ++n) {
            const double d = static_cast<double>(a[i + c]) - b[i + c];
            squared += d * d;
        }
    return squared > 0 ? 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / squared) : 99.0;
}

struct View {
    const char* name;
    int32_t mode;
    float pan, tilt, zoom;  // percent of a turn; the projection's zoom field
};

const View kViews[] = {
    {"flat", VRExpMode_EqRect, 30.0f, 0.0f, 1.0f},
    {"magic_flat", VRExpMode_MagicFlat, 0.0f, 0.0f, 1.0f},
    {"magic_flat_turned", VRExpMode_MagicFlat, 12.0f, 4.0f, 1.6f},
    {"fish_eye", VRExpMode_FishEye, 20.0f, 4.0f, 2.29f},
    {"little_planet", VRExpMode_LittlePlanet, 10.0f, 3.0f, 1.6f},
};

class CpuViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRenderParameters();
        const std::string card = v360_oracle::TextCard(kCardW, kCardH);
        ASSERT_FALSE(card.empty());
        cardPath = card;
        yuv = YuvCard(card);
        ASSERT_EQ(yuv.size(), static_cast<size_t>(kCardW) * kCardH * 3 / 2);
        yuvPath = v360_oracle::MediaDir() + "/text_card_" + std::to_string(kCardW) + "x" + std::to_string(kCardH) +
                  "_" + std::to_string(::getpid()) + ".yuv";
        FILE* file = std::fopen(yuvPath.c_str(), "wb");
        ASSERT_TRUE(file);
        std::fwrite(yuv.data(), 1, yuv.size(), file);
        std::fclose(file);
    }
    void TearDown() override {
        std::remove(yuvPath.c_str());
        ResetRenderParameters();
    }

    static SourceDesc_t Desc() {
        SourceDesc_t desc;
        desc.lensType = 2;
        desc.frameKind = FrameKind_YUV420P;
        desc.width = kCardW;
        desc.height = kCardH;
        desc.pitch[0] = kCardW;
        desc.pitch[1] = desc.pitch[2] = kCardW / 2;
        return desc;
    }

    // The view on a renderer of its own; CPU views on or off.
    void Open(CQivExpander& renderer, PresentedWindow& window, const View& view, bool cpu) {
        renderer.SetCpuViews(cpu);
        ASSERT_EQ(renderer.SetWindow(&window), S_OK);
        ASSERT_GE(renderer.SetEquirectangularSource(view.mode, Desc()), 0);
        ASSERT_NE(renderer.GetExpander(), nullptr);
        renderer.GetExpander()->SetViewDir(renderer.GetDevice(), ViewDir_LCDUp);
        ASSERT_TRUE(renderer.SetViewAngle(view.pan, view.tilt));
        if (view.mode != VRExpMode_EqRect) renderer.GetExpander()->m_fZoom = view.zoom;
    }

    // One frame through the ring (the card, or its picture upside down) and presented, with the
    // frame's pose when given.
    void Show(CQivExpander& renderer, bool flipped = false, const qivexputil::CMatrix* pose = nullptr,
              const std::vector<qivexputil::Vector3_t>* samples = nullptr) {
        std::vector<uint8_t> frame = yuv;
        if (flipped) {
            // Each plane's rows in the other order: a different picture of the same kind.
            auto flip = [&](size_t offset, int width, int height) {
                std::vector<uint8_t> row(static_cast<size_t>(width));
                for (int y = 0; y < height / 2; ++y) {
                    uint8_t* a = frame.data() + offset + static_cast<size_t>(y) * width;
                    uint8_t* b = frame.data() + offset + static_cast<size_t>(height - 1 - y) * width;
                    std::memcpy(row.data(), a, row.size());
                    std::memcpy(a, b, row.size());
                    std::memcpy(b, row.data(), row.size());
                }
            };
            const size_t luma = static_cast<size_t>(kCardW) * kCardH;
            flip(0, kCardW, kCardH);
            flip(luma, kCardW / 2, kCardH / 2);
            flip(luma * 5 / 4, kCardW / 2, kCardH / 2);
        }
        const size_t luma = static_cast<size_t>(kCardW) * kCardH;
        const uint8_t* planes[3] = {frame.data(), frame.data() + luma, frame.data() + luma * 5 / 4};
        const int32_t pitches[3] = {kCardW, kCardW / 2, kCardW / 2};
        qivexputil::FrameInfo_t info;
        info.matrix = pose ? *pose : framePose;
        if (samples && !samples->empty()) {
            info.points = new qivexputil::Vector3_t[samples->size()];
            std::copy(samples->begin(), samples->end(), info.points);
            info.numPoints = static_cast<int64_t>(samples->size());
        }
        ASSERT_EQ(renderer.EnqueYUV420Frame(planes, pitches, info), S_OK);
        ASSERT_EQ(renderer.RenderNextFrame(), S_OK);
    }

    // The frames become a two-lens picture of the card (two 200-degree fisheyes side by side) made
    // by v360.
    void UseLensPair() {
        const std::string pair = v360_oracle::V360File(cardPath, kCardW, kCardH,
                                                       "e:dfisheye:yaw=180:h_fov=200:v_fov=200:w=1024:h=512",
                                                       "text_dual_fisheye_1024x512");
        ASSERT_FALSE(pair.empty());
        yuv = v360_oracle::RunBytes("ffmpeg -nostdin -v error -f rawvideo -pix_fmt bgra -s 1024x512 -i '" + pair +
                                    "' -pix_fmt yuv420p -f rawvideo -");
        ASSERT_EQ(yuv.size(), static_cast<size_t>(kCardW) * kCardH * 3 / 2);
    }

    // A two-lens view (lens type 5) on a renderer of its own, the stitching state reset; CPU views
    // on or off.
    // meshSamples: the lens meshes are built while a frame carries these samples (in the form for
    // frames with samples).
    void OpenTwoLens(CQivExpander& renderer, PresentedWindow& window, int32_t mode, int32_t viewDir, bool cpu,
                     const OpticalAxis_t& axis = OpticalAxis_t{},
                     const std::vector<qivexputil::Vector3_t>* meshSamples = nullptr) {
        CDGEqRectExpander::ResetStitchState();
        renderer.SetCpuViews(cpu);
        ASSERT_EQ(renderer.SetWindow(&window), S_OK);
        SourceDesc_t desc = Desc();
        desc.lensType = 5;
        ASSERT_GE(renderer.SetDualGlobalSource(mode, desc, axis), 0);
        if (meshSamples)
            renderer.GetExpander()->SetFramePoints(meshSamples->data(), static_cast<int64_t>(meshSamples->size()), 0);
        renderer.GetExpander()->SetViewDir(renderer.GetDevice(), viewDir);
    }

    // The picture of a view as the rasteriser draws it alone.
    std::vector<uint8_t> Drawn(const View& view, bool flipped = false) {
        PresentedWindow window(kViewW, kViewH);
        CQivExpander renderer(&CreateProjection);
        Open(renderer, window, view, false);
        Show(renderer, flipped);
        EXPECT_FALSE(renderer.LastViewMadeOnCpu());
        return window.last;
    }

    qivexputil::CMatrix framePose;  // the pose each frame carries
    std::string cardPath;
    std::string yuvPath;
    std::vector<uint8_t> yuv;
};

TEST_F(CpuViewsTest, ViewsMadeOnTheCpuAreTheRasterisersPictures) {
    for (const View& view : kViews) {
        SCOPED_TRACE(view.name);
        PresentedWindow window(kViewW, kViewH);
        CQivExpander renderer(&CreateProjection);
        Open(renderer, window, view, true);
        Show(renderer);
        ASSERT_TRUE(renderer.LastViewMadeOnCpu()) << "the view was not made on the CPU";
        const std::vector<uint8_t> drawn = Drawn(view);
        ASSERT_EQ(window.last.size(), drawn.size());
        // The same geometry and filter: differences of a step or two in a channel, more only where a
        // sample falls on the other side of a texel edge.
        size_t far = 0;
        for (size_t i = 0; i < drawn.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                if (std::abs(static_cast<int>(window.last[i + c]) - drawn[i + c]) > 8) ++far;
        const double psnr = Psnr(window.last, drawn);
        std::printf("%-20s CPU against rasteriser: PSNR %.1f dB, %zu channel values off by more than 8\n", view.name,
                    psnr, far);
        EXPECT_GE(psnr, 40.0);
        EXPECT_LE(far, drawn.size() / 4 / 200);
    }
}

TEST_F(CpuViewsTest, ViewsMadeOnTheCpuAgreeWithV360) {
    for (const View& view : kViews) {
        if (view.mode == VRExpMode_EqRect) continue;  // the flat view is checked against the rasteriser
        SCOPED_TRACE(view.name);
        PresentedWindow window(kViewW, kViewH);
        CQivExpander renderer(&CreateProjection);
        Open(renderer, window, view, true);
        Show(renderer);
        ASSERT_TRUE(renderer.LastViewMadeOnCpu());
        const double a = static_cast<double>(kViewW) / kViewH;
        std::string options;
        if (view.mode == VRExpMode_MagicFlat)
            options = "e:" + PerspectiveFields(a, view.zoom) + ":yaw=" + Fixed(Wrapped(3.6 * view.pan)) +
                      ":pitch=" + Fixed(Wrapped(-3.6 * view.tilt));
        else if (view.mode == VRExpMode_FishEye)
            options = "e:" + EquisolidFields(a, ErFocal(view.zoom, a)) + ":yaw=" + Fixed(Wrapped(3.6 * view.pan)) +
                      ":pitch=" + Fixed(Wrapped(-3.6 * view.tilt));
        else  // the little planet looks down at tilt 0
            options = "e:" + StereographicFields(a, ErFocal(view.zoom, a)) +
                      ":yaw=" + Fixed(Wrapped(3.6 * view.pan)) + ":pitch=" + Fixed(Wrapped(-90.0 - 3.6 * view.tilt));
        options += ":w=" + std::to_string(kViewW) + ":h=" + std::to_string(kViewH);
        const std::vector<uint8_t> reference = v360_oracle::V360(yuvPath, kCardW, kCardH, options, "yuv420p");
        ASSERT_EQ(reference.size(), window.last.size()) << "v360=" << options;
        const v360_oracle::Agreement agreement = v360_oracle::Compare(window.last, reference, kViewW, kViewH);
        std::printf("%-20s CPU against v360: PSNR %.1f dB, median shift %.2f px\n", view.name, agreement.psnr_db,
                    agreement.median_shift_px);
        EXPECT_GE(agreement.psnr_db, 28.0);
        EXPECT_LE(agreement.median_shift_px, 2.0);
        EXPECT_GT(agreement.lit_fraction, 0.3);
    }
}

TEST_F(CpuViewsTest, ChangesOfViewEffectAndOverlaysKeepThePictureRight) {
    const View& view = kViews[2];
    PresentedWindow window(kViewW, kViewH);
    CQivExpander renderer(&CreateProjection);
    Open(renderer, window, view, true);
    Show(renderer);
    Show(renderer, true);
    ASSERT_TRUE(renderer.LastViewMadeOnCpu());
    EXPECT_GE(Psnr(window.last, Drawn(view, true)), 40.0) << "the newest frame is shown";

    // Another angle: the view is captured again.
    View turned = view;
    turned.pan = 40.0f;
    ASSERT_TRUE(renderer.SetViewAngle(turned.pan, turned.tilt));
    ASSERT_EQ(renderer.Rendering(nullptr, nullptr), S_OK);
    EXPECT_TRUE(renderer.LastViewMadeOnCpu());
    EXPECT_GE(Psnr(window.last, Drawn(turned, true)), 40.0) << "the turned view";

    // A turn by the frame's pose (the horizon correction) switched on between frames: the CPU makes
    // the turned view from the frame it had.
    framePose = two_lens::RotationZ(0.3f);
    Show(renderer, true);  // the frame carries its pose; the correction is off
    EXPECT_TRUE(renderer.LastViewMadeOnCpu());
    const std::vector<uint8_t> unturned = window.last;
    g_bFramePose = 1;
    ASSERT_EQ(renderer.Rendering(nullptr, nullptr), S_OK);
    EXPECT_TRUE(renderer.LastViewMadeOnCpu());
    const std::vector<uint8_t> withPose = window.last;
    EXPECT_GE(Psnr(withPose, Drawn(turned, true)), 38.0) << "the rasteriser's turned view";
    EXPECT_LT(Psnr(withPose, unturned), 30.0) << "the pose turns the view";
    // The next frames as well, and without the turn once it is off.
    Show(renderer);
    EXPECT_TRUE(renderer.LastViewMadeOnCpu());
    EXPECT_GE(Psnr(window.last, Drawn(turned)), 38.0);
    g_bFramePose = 0;
    Show(renderer, true);
    Show(renderer);
    EXPECT_TRUE(renderer.LastViewMadeOnCpu());
    EXPECT_GE(Psnr(window.last, Drawn(turned)), 40.0);

    // An overlay is drawn over the CPU's picture.
    std::vector<uint8_t> red(16 * 16 * 4);
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i + 2] = 255;
        red[i + 3] = 255;
    }
    TileSource_t source;
    source.name = "probe";
    source.images[0] = red.data();
    source.width = source.height = 16;
    const uintptr_t tile = renderer.CreateTile(source);
    ASSERT_NE(tile, 0u);
    ASSERT_TRUE(renderer.SetTileRect(tile, {8, 8, 24, 24}));
    Show(renderer);
    EXPECT_TRUE(renderer.LastViewMadeOnCpu());
    const auto inside = window.At(16, 16);
    EXPECT_TRUE(inside[2] > 240 && inside[1] < 16 && inside[0] < 16) << "the tile shows";
    std::vector<uint8_t> outside = window.last, drawn = Drawn(turned);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            for (int c = 0; c < 4; ++c) outside[(static_cast<size_t>(y) * kViewW + x) * 4 + c] = drawn[(static_cast<size_t>(y) * kViewW + x) * 4 + c];
    EXPECT_GE(Psnr(outside, drawn), 40.0) << "the view around the tile";
}

// A picture drawn into the caller's buffer (an export's frame) is made on the CPU as the window's
// is, and is the rasteriser's picture of the same frame.
TEST_F(CpuViewsTest, PicturesForTheCallersBufferAreMadeOnTheCpuToo) {
    const View& view = kViews[2];  // Magic Flat, turned
    PresentedWindow window(kViewW, kViewH);
    CQivExpander renderer(&CreateProjection);
    Open(renderer, window, view, true);
    Show(renderer);
    Show(renderer, true);  // the first frame the renderer keeps in memory
    std::vector<uint8_t> buffer(static_cast<size_t>(kViewW) * kViewH * 4, 0);
    const int presents = window.presents;
    ASSERT_EQ(renderer.Rendering(buffer.data(), nullptr), S_OK);
    EXPECT_TRUE(renderer.LastViewMadeOnCpu());
    EXPECT_EQ(window.presents, presents) << "a picture for the caller is not presented";
    const double psnr = Psnr(buffer, Drawn(view, true));
    std::printf("caller's buffer, CPU against rasteriser: PSNR %.1f dB\n", psnr);
    EXPECT_GE(psnr, 40.0);
}

// The views of a two-lens movie: where each window pixel lies on the stitched picture and where each
// lens pass samples the lens pictures there are computed, and each frame is sampled once per window
// pixel, where the rasteriser stitches at the source's size first and then draws the view of that
// picture. Both sample the same lens positions; the rasteriser's two filters soften the picture a
// little more. The comparison leaves out the rim of a sphere seen whole (the fish-eye), where the
// rasteriser's sphere is a polygon of its mesh and the CPU's a circle.
TEST_F(CpuViewsTest, TwoLensViewsMadeOnTheCpuAreTheRasterisersPictures) {
    ASSERT_NO_FATAL_FAILURE(UseLensPair());
    struct Window {
        int32_t mode;
        int width, height;
        float pan, tilt;
    };
    const Window windows[] = {{VRExpMode_EqRect, 512, 256, 100.0f, 0.0f},
                              {VRExpMode_EqRect, 600, 340, 30.0f, 0.0f},
                              {VRExpMode_MagicFlat, 384, 256, 12.0f, 4.0f},
                              {VRExpMode_FishEye, 384, 256, 20.0f, 4.0f},
                              {VRExpMode_LittlePlanet, 384, 256, 10.0f, 3.0f}};
    for (const Window& w : windows) {
        SCOPED_TRACE(testing::Message() << "mode " << w.mode << ", " << w.width << " x " << w.height);
        std::vector<uint8_t> pictures[2];
        for (const bool cpu : {false, true}) {
            PresentedWindow window(w.width, w.height);
            CQivExpander renderer(&CreateProjection);
            ASSERT_NO_FATAL_FAILURE(OpenTwoLens(renderer, window, w.mode, ViewDir_LCDUp, cpu));
            ASSERT_TRUE(renderer.SetViewAngle(w.pan, w.tilt));
            // The lens meshes' footprints are made while the first frame is drawn, and the second
            // is the first the renderer keeps in memory.
            for (int frame = 0; frame < 3; ++frame) Show(renderer);
            EXPECT_EQ(renderer.LastViewMadeOnCpu(), cpu);
            pictures[cpu] = window.last;
        }
        const v360_oracle::Agreement agreement = v360_oracle::Compare(pictures[1], pictures[0], w.width, w.height);
        std::printf("two-lens view %d, %dx%d, CPU against rasteriser: PSNR %.1f dB (%.1f dB where both are lit)\n",
                    w.mode, w.width, w.height, Psnr(pictures[1], pictures[0]), agreement.psnr_db);
        EXPECT_GE(agreement.psnr_db, 35.0);
        EXPECT_LE(agreement.median_shift_px, 0.5);
        EXPECT_GT(agreement.lit_fraction, 0.3);
    }
}

// A view that moves with every frame (a drag and a wheel step before each) of frames that each carry
// another pose with the horizon correction on: each frame is made on the CPU, and is the picture the
// rasteriser draws of that frame in that view (which turns the picture by the pose in a pass of its
// own first).
TEST_F(CpuViewsTest, MovingViewsOfTurnedFramesAreMadeOnTheCpu) {
    struct Case {
        const char* name;
        bool twoLens;
        int32_t mode;
        double minimumDb;  // where both are lit
    };
    const Case cases[] = {
        // The rasteriser turns the flat view's picture at the size the window shows it at and then
        // samples that: its picture is a little softer than one sampled from the frame at once.
        {"flat", false, VRExpMode_EqRect, 29.0},
        {"magic flat", false, VRExpMode_MagicFlat, 34.0},
        {"fish-eye", false, VRExpMode_FishEye, 34.0},
        {"two-lens flat", true, VRExpMode_EqRect, 32.0},
        {"two-lens magic flat", true, VRExpMode_MagicFlat, 32.0},
        {"two-lens little planet", true, VRExpMode_LittlePlanet, 32.0},
    };
    const std::vector<uint8_t> card = yuv;
    ASSERT_NO_FATAL_FAILURE(UseLensPair());
    const std::vector<uint8_t> lensPair = yuv;
    constexpr int kFrames = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        yuv = c.twoLens ? lensPair : card;
        std::vector<uint8_t> pictures[2][kFrames];  // [cpu][frame]
        bool madeOnCpu[kFrames] = {};
        for (const bool cpu : {false, true}) {
            PresentedWindow window(kViewW, kViewH);
            CQivExpander renderer(&CreateProjection);
            if (c.twoLens) {
                ASSERT_NO_FATAL_FAILURE(OpenTwoLens(renderer, window, c.mode, ViewDir_LCDUp, cpu));
            } else {
                const View view{c.name, c.mode, 10.0f, 3.0f, c.mode == VRExpMode_FishEye ? 1.8f : 1.2f};
                ASSERT_NO_FATAL_FAILURE(Open(renderer, window, view, cpu));
            }
            ASSERT_TRUE(renderer.EnableFramePose(true));
            for (int frame = 0; frame < kFrames; ++frame) {
                renderer.DragView(-9.0f, 4.0f);
                renderer.Zoom(0.05f);
                const qivexputil::CMatrix pose =
                    qivexputil::CQuaternion::FromRotationVector(0.05f * frame, -0.08f, 0.03f * frame).ToMatrix();
                ASSERT_NO_FATAL_FAILURE(Show(renderer, frame % 2 == 1, &pose));
                pictures[cpu][frame] = window.last;
                if (cpu) madeOnCpu[frame] = renderer.LastViewMadeOnCpu();
            }
        }
        // The first frame is drawn from the textures; the renderer keeps the later ones in memory.
        for (int frame = 1; frame < kFrames; ++frame) {
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            EXPECT_TRUE(madeOnCpu[frame]);
            const v360_oracle::Agreement agreement =
                v360_oracle::Compare(pictures[1][frame], pictures[0][frame], kViewW, kViewH);
            std::printf("%-24s frame %d, CPU against rasteriser: %.1f dB where both are lit, median shift %.2f px\n",
                        c.name, frame, agreement.psnr_db, agreement.median_shift_px);
            EXPECT_GE(agreement.psnr_db, c.minimumDb);
            EXPECT_LE(agreement.median_shift_px, 0.5);
            EXPECT_GT(agreement.lit_fraction, 0.3);
            EXPECT_LT(Psnr(pictures[1][frame], pictures[1][frame - 1]), 25.0) << "the view moved";
        }
    }
}

// The optical-flow seam with its lenses made on the CPU from the frame in memory and its view looked
// up there through the camera direction's turn: the rasteriser's picture, for each new frame, with
// the view's effects; the stitched texture follows when the rasteriser takes over between frames.
TEST_F(CpuViewsTest, OpticalFlowSeamMadeOnTheCpuIsTheRasterisersPicture) {
    ASSERT_NO_FATAL_FAILURE(UseLensPair());
    struct Case {
        int32_t mode, viewDir;  // stitched for Down: unturned, turned round (Up), turned otherwise (LCDUp)
        float blur;
        int32_t preset;  // a colour preset (2: sepia)
        bool viewOnCpu;
    };
    const Case cases[] = {{VRExpMode_EqRect, ViewDir_Down, 0, 0, true},     {VRExpMode_EqRect, ViewDir_Up, 0, 0, true},
                          {VRExpMode_EqRect, ViewDir_LCDUp, 0, 0, true},    {VRExpMode_MagicFlat, ViewDir_LCDUp, 0, 0, true},
                          {VRExpMode_MagicFlat, ViewDir_Up, 0, 2, true},    {VRExpMode_EqRect, ViewDir_Down, 1.0f, 2, true},
                          {VRExpMode_EqRect, ViewDir_Up, 1.0f, 0, true},    {VRExpMode_EqRect, ViewDir_LCDUp, 1.0f, 0, true},
                          {VRExpMode_MagicFlat, ViewDir_LCDUp, 1.0f, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", view direction " << c.viewDir << ", blur " << c.blur
                                        << ", preset " << c.preset);
        std::vector<uint8_t> pictures[2][3];  // [cpu][frame, newer frame, newer frame by the rasteriser]
        for (const bool cpu : {false, true}) {
            ResetRenderParameters();
            PresentedWindow window(512, 256);
            CQivExpander renderer(&CreateProjection);
            ASSERT_NO_FATAL_FAILURE(OpenTwoLens(renderer, window, c.mode, c.viewDir, cpu));
            renderer.SetOpticalFlowStitch(true);
            ASSERT_TRUE(renderer.SetViewAngle(12.0f, 4.0f));
            if (c.blur > 0) SetBlurKernel(c.blur);
            g_nColorPreset = c.preset;
            auto* stitch = dynamic_cast<CDGEqRectExpander*>(renderer.GetExpander());
            ASSERT_NE(stitch, nullptr);
            // The first frame goes through the textures; the later ones stay in memory.
            Show(renderer);
            Show(renderer);
            EXPECT_EQ(stitch->LastFlowLensesMadeOnCpu(), cpu);
            EXPECT_EQ(renderer.LastViewMadeOnCpu(), cpu && c.viewOnCpu);
            pictures[cpu][0] = window.last;
            Show(renderer, true);
            EXPECT_EQ(stitch->LastFlowLensesMadeOnCpu(), cpu);
            EXPECT_EQ(renderer.LastViewMadeOnCpu(), cpu && c.viewOnCpu);
            pictures[cpu][1] = window.last;
            // The lens views (sub views) switched on between frames are the rasteriser's: it shows
            // the newest stitch.
            stitch->EnableSubViews(true);
            ASSERT_EQ(renderer.Rendering(nullptr, nullptr), S_OK);
            EXPECT_FALSE(renderer.LastViewMadeOnCpu());
            pictures[cpu][2] = window.last;
        }
        for (int frame = 0; frame < 3; ++frame) {
            const double psnr = Psnr(pictures[1][frame], pictures[0][frame]);
            std::printf("flow seam, mode %d, view direction %d, blur %.1f, preset %d, picture %d, CPU against "
                        "rasteriser: PSNR %.1f dB\n",
                        c.mode, c.viewDir, c.blur, c.preset, frame, psnr);
            // Turned other than round, the CPU samples the picture once through the turn where the
            // rasteriser turns it into a texture first and then samples that.
            EXPECT_GE(psnr, c.viewDir == ViewDir_LCDUp && frame < 2 && c.viewOnCpu ? 38.0 : 42.0) << "picture " << frame;
            if (frame == 2) {
                EXPECT_LT(Psnr(pictures[1][2], pictures[1][0]), 20.0) << "the newest stitch";
            }
        }
        EXPECT_LT(Psnr(pictures[1][1], pictures[1][0]), 20.0) << "the newest frame is stitched";
    }
}

// The gyro samples of one frame of a camera swung fast at changing rates (degrees per second, 20 a
// frame, as the movie's pose table hands them): each row band of the picture is turned otherwise.
std::vector<qivexputil::Vector3_t> TurningSamples(int frame) {
    std::vector<qivexputil::Vector3_t> samples(20);
    for (int k = 0; k < 20; ++k) {
        samples[k].x = 1200.0f + 270.0f * frame - 36.0f * k;
        samples[k].y = -750.0f + 75.0f * k - 180.0f * frame;
        samples[k].z = 960.0f - 330.0f * frame + 24.0f * k;
    }
    return samples;
}

// The optical-flow seam of frames that change with every frame, whose view on the CPU makes only the
// rows of the stitch about the band (the lenses' rows of frames with samples through a grid, of
// other frames from their tables): the rasteriser taking over after such a frame (the lens views
// switched on) shows that frame's whole stitch, not the rows the view made.
TEST_F(CpuViewsTest, TheRasteriserAfterAFlowSeamViewOfAFrameThatChangesShowsItsWholeStitch) {
    ASSERT_NO_FATAL_FAILURE(UseLensPair());
    struct Case {
        const char* name;
        int32_t mode;
        bool samples;
    };
    const Case cases[] = {{"panorama, gyro samples and pose", VRExpMode_EqRect, true},
                          {"magic flat, pose", VRExpMode_MagicFlat, false}};
    constexpr int kFrames = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pictures[2][2];  // [cpu][the last frame's view, its lens views]
        for (const bool cpu : {false, true}) {
            ResetRenderParameters();
            PresentedWindow window(512, 256);
            CQivExpander renderer(&CreateProjection);
            const std::vector<qivexputil::Vector3_t> first = TurningSamples(0);
            ASSERT_NO_FATAL_FAILURE(OpenTwoLens(renderer, window, c.mode, ViewDir_LCDUp, cpu, OpticalAxis_t{},
                                                c.samples ? &first : nullptr));
            renderer.SetOpticalFlowStitch(true);
            ASSERT_TRUE(renderer.EnableFramePose(true));
            auto* stitch = dynamic_cast<CDGEqRectExpander*>(renderer.GetExpander());
            ASSERT_NE(stitch, nullptr);
            uint64_t fromLenses = 0;
            for (int frame = 0; frame < kFrames; ++frame) {
                const std::vector<qivexputil::Vector3_t> samples = TurningSamples(frame);
                const qivexputil::CMatrix pose =
                    qivexputil::CQuaternion::FromRotationVector(0.05f * frame, -0.08f, 0.03f * frame).ToMatrix();
                fromLenses = stitch->FlowViewsFromLenses();
                ASSERT_NO_FATAL_FAILURE(Show(renderer, frame % 2 == 1, &pose, c.samples ? &samples : nullptr));
            }
            EXPECT_EQ(renderer.LastViewMadeOnCpu(), cpu);
            EXPECT_EQ(stitch->FlowViewsFromLenses(), fromLenses + (cpu ? 1 : 0)) << "the last frame from the lenses";
            pictures[cpu][0] = window.last;
            stitch->EnableSubViews(true);
            ASSERT_EQ(renderer.Rendering(nullptr, nullptr), S_OK);
            EXPECT_FALSE(renderer.LastViewMadeOnCpu());
            pictures[cpu][1] = window.last;
        }
        for (int picture = 0; picture < 2; ++picture) {
            const double psnr = Psnr(pictures[1][picture], pictures[0][picture]);
            std::printf("flow seam, %s, picture %d, CPU against rasteriser: PSNR %.1f dB\n", c.name, picture, psnr);
            EXPECT_GE(psnr, picture == 0 ? 32.0 : 42.0) << "picture " << picture;
        }
    }
}

// Frames with gyro samples: the lens passes map the lenses in the vertex stage, through each row's
// rolling-shutter turn. Made on the CPU from the corners computed as the stage computes them, each
// frame (whose samples differ from the last) must be the rasteriser's picture of it: for lens
// meshes of either form, with a lens axis turned, a camera direction other than the default, a
// colour preset, the filter and the optical-flow seam. A frame with the samples of the one before
// is drawn from the same table.
TEST_F(CpuViewsTest, TwoLensFramesWithGyroSamplesAreMadeOnTheCpu) {
    ASSERT_NO_FATAL_FAILURE(UseLensPair());
    struct Case {
        const char* name;
        int32_t mode, viewDir;
        bool meshesForSamples;  // the meshes built while the frames carried samples
        int32_t preset;
        float blur;
        bool flow;
        double minimumDb;
        bool pose = false;  // the frames also carry a pose, with the horizon correction on
    };
    const Case cases[] = {
        {"flat", VRExpMode_EqRect, ViewDir_LCDUp, true, 0, 0, false, 38.0},
        {"magic flat, sepia", VRExpMode_MagicFlat, ViewDir_LCDUp, true, 2, 0, false, 38.0},
        // Seen near the stitched picture's pole, which the rasteriser samples at its own size.
        {"magic flat, camera up, meshes without samples", VRExpMode_MagicFlat, ViewDir_Up, false, 0, 0, false, 36.0},
        {"flat, filter", VRExpMode_EqRect, ViewDir_LCDUp, true, 0, 1.0f, false, 38.0},
        {"magic flat, filter, horizon correction", VRExpMode_MagicFlat, ViewDir_LCDUp, true, 0, 1.0f, false, 38.0, true},
        {"flow seam", VRExpMode_EqRect, ViewDir_Down, true, 0, 0, true, 40.0},
        // Drawn straight from the lenses but about the seam, as the views without the seam are, and
        // seen near the stitched picture's pole, which the rasteriser samples at its own size.
        {"flow seam, magic flat, camera up", VRExpMode_MagicFlat, ViewDir_Up, true, 2, 0, true, 38.0},
    };
    OpticalAxis_t axis;  // lens 1 turned on its axis a little, as a calibration gives it
    axis.Roll = 1.5f;
    axis.Yaw = -1.0f;
    axis.Pitch = 0.8f;
    constexpr int kFrames = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pictures[2][kFrames];  // [cpu][frame]
        bool madeOnCpu[kFrames] = {}, lensesOnCpu[kFrames] = {};
        uint64_t mapsMade[kFrames] = {};
        for (const bool cpu : {false, true}) {
            ResetRenderParameters();
            PresentedWindow window(512, 256);
            CQivExpander renderer(&CreateProjection);
            const std::vector<qivexputil::Vector3_t> first = TurningSamples(0);
            ASSERT_NO_FATAL_FAILURE(
                OpenTwoLens(renderer, window, c.mode, c.viewDir, cpu, axis, c.meshesForSamples ? &first : nullptr));
            if (c.flow) renderer.SetOpticalFlowStitch(true);
            ASSERT_TRUE(renderer.SetViewAngle(12.0f, 4.0f));
            g_nColorPreset = c.preset;
            if (c.blur > 0) SetBlurKernel(c.blur);
            if (c.pose) {
                ASSERT_TRUE(renderer.EnableFramePose(true));
            }
            auto* stitch = dynamic_cast<CDGEqRectExpander*>(renderer.GetExpander());
            ASSERT_NE(stitch, nullptr);
            for (int frame = 0; frame < kFrames; ++frame) {
                // The last frame repeats the samples of the one before.
                const std::vector<qivexputil::Vector3_t> samples = TurningSamples(std::min(frame, kFrames - 2));
                const qivexputil::CMatrix pose =
                    qivexputil::CQuaternion::FromRotationVector(0.35f, -0.05f * frame, 0.4f).ToMatrix();
                ASSERT_NO_FATAL_FAILURE(Show(renderer, frame % 2 == 1, c.pose ? &pose : nullptr, &samples));
                pictures[cpu][frame] = window.last;
                if (cpu) {
                    madeOnCpu[frame] = renderer.LastViewMadeOnCpu();
                    lensesOnCpu[frame] = stitch->LastFlowLensesMadeOnCpu();
                    mapsMade[frame] = stitch->LensPassMapsMade();
                }
            }
        }
        // The first frame is drawn from the textures; the renderer keeps the later ones in memory.
        for (int frame = 1; frame < kFrames; ++frame) {
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            EXPECT_TRUE(madeOnCpu[frame]) << "the samples sent the frame to the rasteriser";
            if (c.flow) {
                EXPECT_TRUE(lensesOnCpu[frame]);
            }
            const double psnr = Psnr(pictures[1][frame], pictures[0][frame]);
            std::printf("gyro samples, %-44s frame %d, CPU against rasteriser: PSNR %.1f dB\n", c.name, frame, psnr);
            EXPECT_GE(psnr, c.minimumDb);
        }
        EXPECT_GT(mapsMade[2], mapsMade[1]) << "new samples, new lens passes";
        EXPECT_EQ(mapsMade[3], mapsMade[2]) << "the same samples again";
        // The samples turn the picture: a frame's samples drawn on a frame of the samples before
        // would not be the rasteriser's picture.
        EXPECT_LT(Psnr(pictures[0][2], pictures[0][0]), 30.0);
    }
}

// Every view a two-lens movie is made in on the CPU spreads its rows over the render thread's one
// pool of helpers: drawing with the filter through the frames' pose and gyro samples, and with the
// optical-flow seam, starts no pool of helper threads besides it.
TEST_F(CpuViewsTest, TwoLensViewsOnTheCpuStartNoThreadsOfTheirOwn) {
    ASSERT_NO_FATAL_FAILURE(UseLensPair());
    PresentedWindow window(384, 256);
    CQivExpander renderer(&CreateProjection);
    ASSERT_NO_FATAL_FAILURE(OpenTwoLens(renderer, window, VRExpMode_MagicFlat, ViewDir_LCDUp, true));
    ASSERT_NO_FATAL_FAILURE(Show(renderer));  // from the textures: the device and its rasteriser's threads
    ASSERT_GE(RenderWorkers().Helpers() + 1, SoftwareRenderThreads());
    const unsigned before = WorkerPool::HelpersAlive();
    SetSharpnessKernel(2.0f);
    ASSERT_TRUE(renderer.EnableFramePose(true));
    const qivexputil::CMatrix pose = qivexputil::CQuaternion::FromRotationVector(0.35f, -0.05f, 0.4f).ToMatrix();
    for (int frame = 0; frame < 3; ++frame) {
        const std::vector<qivexputil::Vector3_t> samples = TurningSamples(frame);
        ASSERT_NO_FATAL_FAILURE(Show(renderer, frame % 2 == 1, &pose, &samples));
    }
    EXPECT_TRUE(renderer.LastViewMadeOnCpu());
    renderer.SetOpticalFlowStitch(true);
    for (int frame = 0; frame < 3; ++frame) ASSERT_NO_FATAL_FAILURE(Show(renderer, frame % 2 == 1));
    EXPECT_TRUE(renderer.LastViewMadeOnCpu());
    auto* stitch = dynamic_cast<CDGEqRectExpander*>(renderer.GetExpander());
    ASSERT_NE(stitch, nullptr);
    EXPECT_TRUE(stitch->LastFlowLensesMadeOnCpu());
    EXPECT_EQ(WorkerPool::HelpersAlive(), before) << "helper threads started by the views";
}

// The picture effects of the views: the CPU applies each to the picture it makes as the shader
// does to what it samples (the filter to the source it reads), for a movie's views and for a
// two-lens movie's stitched views.
struct PictureEffect {
    const char* name;
    int32_t preset;
    float contrast, brightness, saturation;
    int32_t enabled;  // the effect switch: off leaves the preset alone working
    float sharpness, blur;  // the filter: sharpening or a blur (sigma), none when both are 0
};

const PictureEffect kEffects[] = {
    {"sepia", 2, 1.0f, 1.0f, 1.0f, 1, 0, 0},
    {"underwater", 1, 1.0f, 1.0f, 1.0f, 1, 0, 0},
    {"monochrome", 3, 1.0f, 1.0f, 1.0f, 1, 0, 0},
    {"custom colour", 4, 1.0f, 1.0f, 1.0f, 1, 0, 0},
    {"contrast", 0, 1.66f, 1.0f, 1.0f, 1, 0, 0},
    {"brightness and saturation", 0, 1.0f, 0.75f, 2.0f, 1, 0, 0},
    {"everything", 2, 1.33f, 1.33f, 0.5f, 1, 0, 0},
    {"switched off but the preset", 3, 2.0f, 0.25f, 0.25f, 0, 0, 0},
    {"sharpened", 0, 1.0f, 1.0f, 1.0f, 1, 2.0f, 0},
    {"sharpened most", 0, 1.0f, 1.0f, 1.0f, 1, 6.0f, 0},
    {"blurred", 0, 1.0f, 1.0f, 1.0f, 1, 0, 1.0f},
    {"blurred in sepia", 2, 1.33f, 1.0f, 1.0f, 1, 0, 0.4f},
};

void ApplyEffect(const PictureEffect& effect) {
    g_nColorPreset = effect.preset;
    g_fContrast = effect.contrast;
    g_fBrightness = effect.brightness;
    g_fSaturation = effect.saturation;
    g_bColorAdjust = effect.enabled;
    const float custom[3] = {1.3f, 0.8f, 0.5f};
    std::copy(custom, custom + 3, g_fColorCoeff);
    if (effect.blur > 0) SetBlurKernel(effect.blur);
    else SetSharpnessKernel(effect.sharpness);
}

TEST_F(CpuViewsTest, PictureEffectsMadeOnTheCpuAreTheRasterisersPictures) {
    const View& view = kViews[2];  // Magic Flat, turned
    std::vector<uint8_t> plain;
    {
        PresentedWindow window(kViewW, kViewH);
        CQivExpander renderer(&CreateProjection);
        Open(renderer, window, view, true);
        Show(renderer);
        Show(renderer);
        plain = window.last;
    }
    // One renderer through every effect: the view's table stays, the effect changes.
    PresentedWindow window(kViewW, kViewH);
    CQivExpander renderer(&CreateProjection);
    Open(renderer, window, view, true);
    Show(renderer);
    for (const PictureEffect& effect : kEffects) {
        SCOPED_TRACE(effect.name);
        ApplyEffect(effect);
        Show(renderer, true);
        Show(renderer);
        ASSERT_TRUE(renderer.LastViewMadeOnCpu()) << "the effect sent the view to the rasteriser";
        const std::vector<uint8_t> drawn = Drawn(view);
        const double psnr = Psnr(window.last, drawn);
        std::printf("%-28s CPU against rasteriser: PSNR %.1f dB\n", effect.name, psnr);
        // The strongest sharpening multiplies the small differences of the two interpolations.
        EXPECT_GE(psnr, effect.sharpness > 3.0f ? 32.0 : 38.0);
        EXPECT_GT(psnr, Psnr(window.last, plain) + 5.0) << "the effect shows";
    }
}

TEST_F(CpuViewsTest, PictureEffectsOnTwoLensViewsMadeOnTheCpuAreTheRasterisersPictures) {
    ASSERT_NO_FATAL_FAILURE(UseLensPair());
    for (const int32_t mode : {VRExpMode_EqRect, VRExpMode_MagicFlat}) {
        std::vector<uint8_t> pictures[2][std::size(kEffects)];  // [cpu][effect]
        for (const bool cpu : {false, true}) {
            ResetRenderParameters();
            PresentedWindow window(384, 256);
            CQivExpander renderer(&CreateProjection);
            ASSERT_NO_FATAL_FAILURE(OpenTwoLens(renderer, window, mode, ViewDir_LCDUp, cpu));
            ASSERT_TRUE(renderer.SetViewAngle(12.0f, 4.0f));
            Show(renderer);
            for (size_t i = 0; i < std::size(kEffects); ++i) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << kEffects[i].name);
                ApplyEffect(kEffects[i]);
                Show(renderer);
                Show(renderer);
                EXPECT_EQ(renderer.LastViewMadeOnCpu(), cpu);
                pictures[cpu][i] = window.last;
            }
        }
        for (size_t i = 0; i < std::size(kEffects); ++i) {
            const double psnr = Psnr(pictures[1][i], pictures[0][i]);
            std::printf("two-lens view %d, %-28s CPU against rasteriser: PSNR %.1f dB\n", mode, kEffects[i].name, psnr);
            EXPECT_GE(psnr, 30.0) << "mode " << mode << ", " << kEffects[i].name;
        }
    }
}

// The filter on two-lens frames that the horizon correction turns: the rasteriser stitches, turns
// the stitched picture in a pass of its own and filters the texels of the turned picture as the view
// samples it. The CPU makes that turned picture in memory (each texel where the turn samples the
// lenses) and filters it with the same step, for every frame's pose, with and without a colour
// effect, in the flat and the Magic Flat view.
TEST_F(CpuViewsTest, FilteredTwoLensViewsOfTurnedFramesAreMadeOnTheCpu) {
    ASSERT_NO_FATAL_FAILURE(UseLensPair());
    using two_lens::Radians;
    using two_lens::operator*;
    // Roll and pitch of tens of degrees, a little different in each frame.
    const qivexputil::CMatrix poses[2] = {
        two_lens::RotationZ(Radians(30.0f)) * two_lens::RotationX(Radians(-20.0f)),
        two_lens::RotationZ(Radians(24.0f)) * two_lens::RotationX(Radians(-26.0f)) * two_lens::RotationY(Radians(8.0f))};
    const PictureEffect none{"none", 0, 1.0f, 1.0f, 1.0f, 1, 0, 0};
    const PictureEffect effects[] = {none, kEffects[8], kEffects[9], kEffects[10], kEffects[11]};
    for (const int32_t mode : {VRExpMode_EqRect, VRExpMode_MagicFlat}) {
        std::vector<uint8_t> pictures[2][std::size(effects)][2];  // [cpu][effect][frame]
        std::vector<uint8_t> unturned;  // the CPU's filtered picture of a frame without a pose
        for (const bool cpu : {false, true}) {
            ResetRenderParameters();
            PresentedWindow window(384, 256);
            CQivExpander renderer(&CreateProjection);
            ASSERT_NO_FATAL_FAILURE(OpenTwoLens(renderer, window, mode, ViewDir_LCDUp, cpu));
            ASSERT_TRUE(renderer.SetViewAngle(12.0f, 4.0f));
            ASSERT_TRUE(renderer.EnableFramePose(true));
            Show(renderer, false, &poses[0]);
            for (size_t i = 0; i < std::size(effects); ++i) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << effects[i].name << ", CPU " << cpu);
                ApplyEffect(effects[i]);
                for (int frame = 0; frame < 2; ++frame) {
                    ASSERT_NO_FATAL_FAILURE(Show(renderer, frame == 1, &poses[frame]));
                    EXPECT_EQ(renderer.LastViewMadeOnCpu(), cpu) << "frame " << frame;
                    pictures[cpu][i][frame] = window.last;
                }
            }
            if (cpu) {
                const qivexputil::CMatrix identity;
                ASSERT_NO_FATAL_FAILURE(Show(renderer, true, &identity));
                EXPECT_TRUE(renderer.LastViewMadeOnCpu());
                unturned = window.last;
            }
        }
        EXPECT_LT(Psnr(unturned, pictures[1][std::size(effects) - 1][1]), 20.0) << "the pose turns the view";
        for (size_t i = 0; i < std::size(effects); ++i) {
            for (int frame = 0; frame < 2; ++frame) {
                const v360_oracle::Agreement agreement =
                    v360_oracle::Compare(pictures[1][i][frame], pictures[0][i][frame], 384, 256);
                const double psnr = Psnr(pictures[1][i][frame], pictures[0][i][frame]);
                std::printf("two-lens view %d, turned frame %d, %-16s CPU against rasteriser: PSNR %.1f dB (%.1f dB "
                            "where both are lit)\n",
                            mode, frame, effects[i].name, psnr, agreement.psnr_db);
                SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << effects[i].name << ", frame " << frame);
                EXPECT_GE(psnr, effects[i].sharpness > 3.0f ? 31.0 : 36.0);
                EXPECT_LE(agreement.median_shift_px, 0.5);
                if (i == 0) continue;
                // The filter shows: the CPU's filtered picture is nearer the rasteriser's filtered one
                // than the rasteriser's unfiltered one, and nearer than the CPU's unfiltered one is.
                EXPECT_GT(psnr, Psnr(pictures[1][i][frame], pictures[0][0][frame]) + 4.0);
                EXPECT_GT(psnr, Psnr(pictures[1][0][frame], pictures[0][i][frame]) + 2.0);
            }
        }
    }
}

}  // namespace

// Every two-lens view that changes with every frame, as a movie is watched: dragged or zoomed by the
// wheel before each frame, of frames that each carry their own gyro samples or pose, with a colour
// preset, the contrast or the filter, in each view, and the optical-flow seam of such frames. Each
// frame made on the CPU must be the rasteriser's picture of it, drawn without building a table (a
// table of a view that changes with every frame would be used once): only a view that stays gets
// its table, once it has stayed a few frames. The optical-flow seam's view of such a frame (without
// the filter) is drawn mostly straight from the lenses, in every view and camera direction (the
// stitched picture turned round, turned otherwise, or not at all), where the rasteriser turns the
// whole stitch by the frame's pose once, in a pass of its own: a pose the lenses' pixels missed, or
// took twice, moves them off the rasteriser's.
TEST_F(CpuViewsTest, TwoLensViewsThatChangeWithEveryFrameAreTheRasterisersPicturesWithoutTables) {
    ASSERT_NO_FATAL_FAILURE(UseLensPair());
    enum Motion { kStill, kDrag, kWheel };
    struct Case {
        const char* name;
        int32_t mode;
        Motion motion;
        bool samples, pose, flow;
        const PictureEffect* effect;  // none when null
        double minimumDb;      // where both are lit
        uint64_t stillTables;  // tables a view that stays may build once (a filtered view's)
        int32_t viewDir = ViewDir_LCDUp;
    };
    const PictureEffect* sepia = &kEffects[0];
    const PictureEffect* contrast = &kEffects[4];
    const PictureEffect* sharpened = &kEffects[8];
    const PictureEffect* blurred = &kEffects[10];
    const Case cases[] = {
        // Bounds where both are lit, as the views of turned frames and of gyro samples have them.
        {"magic flat, drag", VRExpMode_MagicFlat, kDrag, false, false, false, nullptr, 38.0, 0},
        {"magic flat, wheel", VRExpMode_MagicFlat, kWheel, false, false, false, nullptr, 38.0, 0},
        {"magic flat, gyro samples", VRExpMode_MagicFlat, kStill, true, false, false, nullptr, 38.0, 0},
        {"magic flat, pose", VRExpMode_MagicFlat, kStill, false, true, false, nullptr, 32.0, 0},
        {"magic flat, gyro samples and pose", VRExpMode_MagicFlat, kStill, true, true, false, nullptr, 32.0, 0},
        {"magic flat, gyro samples and pose, sepia", VRExpMode_MagicFlat, kStill, true, true, false, sepia, 32.0, 0},
        {"magic flat, gyro samples and pose, contrast", VRExpMode_MagicFlat, kStill, true, true, false, contrast, 32.0, 0},
        {"magic flat, drag, sharpened", VRExpMode_MagicFlat, kDrag, false, false, false, sharpened, 36.0, 0},
        {"magic flat, wheel, blurred", VRExpMode_MagicFlat, kWheel, false, false, false, blurred, 38.0, 0},
        {"magic flat, pose, sharpened", VRExpMode_MagicFlat, kStill, false, true, false, sharpened, 32.0, 1},
        {"magic flat, drag, gyro samples and pose, sepia", VRExpMode_MagicFlat, kDrag, true, true, false, sepia, 32.0, 0},
        {"panorama, drag", VRExpMode_EqRect, kDrag, false, false, false, nullptr, 38.0, 0},
        {"panorama, gyro samples and pose", VRExpMode_EqRect, kStill, true, true, false, nullptr, 32.0, 0},
        {"panorama, drag, sharpened", VRExpMode_EqRect, kDrag, false, false, false, sharpened, 36.0, 0},
        {"panorama, gyro samples and pose, sharpened", VRExpMode_EqRect, kStill, true, true, false, sharpened, 32.0, 1},
        {"fish-eye, drag, gyro samples", VRExpMode_FishEye, kDrag, true, false, false, nullptr, 38.0, 0},
        {"little planet, wheel, pose", VRExpMode_LittlePlanet, kWheel, false, true, false, nullptr, 32.0, 0},
        {"flow seam, gyro samples and pose", VRExpMode_EqRect, kStill, true, true, true, nullptr, 32.0, 0},
        {"flow seam, magic flat, drag, pose", VRExpMode_MagicFlat, kDrag, false, true, true, nullptr, 32.0, 0},
        {"flow seam, drag, pose, sharpened", VRExpMode_EqRect, kDrag, false, true, true, sharpened, 32.0, 0},
        {"flow seam, magic flat, camera up, pose", VRExpMode_MagicFlat, kStill, false, true, true, nullptr, 32.0, 0,
         ViewDir_Up},
        {"flow seam, magic flat, camera up, gyro samples", VRExpMode_MagicFlat, kStill, true, false, true, nullptr, 38.0,
         0, ViewDir_Up},
        {"flow seam, magic flat, camera up, gyro samples and pose", VRExpMode_MagicFlat, kStill, true, true, true,
         nullptr, 32.0, 0, ViewDir_Up},
        {"flow seam, magic flat, camera down, drag", VRExpMode_MagicFlat, kDrag, false, false, true, nullptr, 38.0, 0,
         ViewDir_Down},
        {"flow seam, panorama, camera up, pose", VRExpMode_EqRect, kStill, false, true, true, nullptr, 32.0, 0,
         ViewDir_Up},
        {"flow seam, fish-eye, camera up, gyro samples and pose", VRExpMode_FishEye, kStill, true, true, true, nullptr,
         32.0, 0, ViewDir_Up},
        {"flow seam, little planet, pose", VRExpMode_LittlePlanet, kStill, false, true, true, nullptr, 32.0, 0},
    };
    constexpr int kFrames = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pictures[2][kFrames];  // [cpu][frame]
        bool madeOnCpu[kFrames] = {};
        uint64_t tables[kFrames] = {}, fromLenses[kFrames] = {};
        for (const bool cpu : {false, true}) {
            ResetRenderParameters();
            PresentedWindow window(384, 256);
            CQivExpander renderer(&CreateProjection);
            const std::vector<qivexputil::Vector3_t> first = TurningSamples(0);
            ASSERT_NO_FATAL_FAILURE(
                OpenTwoLens(renderer, window, c.mode, c.viewDir, cpu, OpticalAxis_t{}, c.samples ? &first : nullptr));
            if (c.flow) renderer.SetOpticalFlowStitch(true);
            ASSERT_TRUE(renderer.SetViewAngle(12.0f, 4.0f));
            if (c.effect) ApplyEffect(*c.effect);
            if (c.pose) {
                ASSERT_TRUE(renderer.EnableFramePose(true));
            }
            auto* stitch = dynamic_cast<CDGEqRectExpander*>(renderer.GetExpander());
            ASSERT_NE(stitch, nullptr);
            for (int frame = 0; frame < kFrames; ++frame) {
                if (c.motion == kDrag) renderer.DragView(-9.0f, 4.0f);
                if (c.motion == kWheel) renderer.Zoom(frame % 4 < 2 ? 0.06f : -0.04f);
                const std::vector<qivexputil::Vector3_t> samples = TurningSamples(frame);
                const qivexputil::CMatrix pose =
                    qivexputil::CQuaternion::FromRotationVector(0.05f * frame, -0.08f, 0.03f * frame).ToMatrix();
                ASSERT_NO_FATAL_FAILURE(
                    Show(renderer, frame % 2 == 1, c.pose ? &pose : nullptr, c.samples ? &samples : nullptr));
                pictures[cpu][frame] = window.last;
                if (cpu) {
                    madeOnCpu[frame] = renderer.LastViewMadeOnCpu();
                    tables[frame] = stitch->TablesMade();
                    fromLenses[frame] = stitch->FlowViewsFromLenses();
                }
            }
        }
        // The first frame is drawn from the textures; the renderer keeps the later ones in memory,
        // and the second builds what stays (the stitch's table of a view the pose does not turn).
        const bool filtered = c.effect && (c.effect->sharpness > 0 || c.effect->blur > 0);
        for (int frame = 1; frame < kFrames; ++frame) {
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            EXPECT_TRUE(madeOnCpu[frame]);
            if (c.flow && !filtered) {
                EXPECT_EQ(fromLenses[frame], fromLenses[frame - 1] + 1) << "drawn straight from the lenses";
            }
            const v360_oracle::Agreement agreement =
                v360_oracle::Compare(pictures[1][frame], pictures[0][frame], 384, 256);
            std::printf("changing every frame, %-48s frame %d, CPU against rasteriser: PSNR %.1f dB (%.1f dB where "
                        "both are lit), median shift %.2f px\n",
                        c.name, frame, Psnr(pictures[1][frame], pictures[0][frame]), agreement.psnr_db,
                        agreement.median_shift_px);
            EXPECT_GE(agreement.psnr_db, c.minimumDb);
            EXPECT_LE(agreement.median_shift_px, 0.5);
            EXPECT_LT(Psnr(pictures[1][frame], pictures[1][frame - 1]), 30.0) << "the picture changed";
        }
        EXPECT_LE(tables[kFrames - 1] - tables[1], c.stillTables) << "tables built for what changes every frame";
    }
}

// A view that stays gets its table once it has stayed a few frames, and keeps drawing from it: a
// two-lens movie without gyro samples or pose, watched in a view that is no longer dragged.
TEST_F(CpuViewsTest, ATwoLensViewThatStaysIsDrawnFromItsTable) {
    ASSERT_NO_FATAL_FAILURE(UseLensPair());
    for (const bool filter : {false, true}) {
        SCOPED_TRACE(filter ? "sharpened" : "plain");
        ResetRenderParameters();
        if (filter) ApplyEffect(kEffects[8]);
        PresentedWindow window(384, 256);
        CQivExpander renderer(&CreateProjection);
        ASSERT_NO_FATAL_FAILURE(OpenTwoLens(renderer, window, VRExpMode_MagicFlat, ViewDir_LCDUp, true));
        auto* stitch = dynamic_cast<CDGEqRectExpander*>(renderer.GetExpander());
        ASSERT_NE(stitch, nullptr);
        for (int frame = 0; frame < 4; ++frame) {
            renderer.DragView(-9.0f, 4.0f);
            ASSERT_NO_FATAL_FAILURE(Show(renderer, frame % 2 == 1));
        }
        const uint64_t whileDragged = stitch->TablesMade();
        std::vector<uint8_t> streamed;
        for (int frame = 0; frame < 8; ++frame) {
            ASSERT_NO_FATAL_FAILURE(Show(renderer, frame % 2 == 1));
            EXPECT_TRUE(renderer.LastViewMadeOnCpu());
            if (frame == 1) streamed = window.last;
            // The same picture from the table as without it.
            if (frame == 7) {
                EXPECT_GE(Psnr(window.last, streamed), 45.0);
            }
        }
        EXPECT_EQ(stitch->TablesMade(), whileDragged + 1) << "the view's table, once";
    }
}
