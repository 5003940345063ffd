#include "app/projections/two_lens/dg_eq_rect_expander.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/projections/two_lens/two_lens_projections.h"
#include "tests/app/projections/two_lens/render_fixture.h"

namespace {

using namespace two_lens_test;
using qivexputil::CMatrix;

constexpr double kPi = std::numbers::pi;
constexpr int kLensSide = 256;  // each lens picture is 256 x 256; the pair 512 x 256
constexpr int kLens0Red = 60;
constexpr int kLens1Red = 180;

// Two lens pictures side by side whose texels carry their coordinates: blue = column inside the
// lens picture, green = row, red tells the lens.
std::vector<uint8_t> LensPairPicture() {
    const int width = 2 * kLensSide;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * kLensSide * 4);
    for (int y = 0; y < kLensSide; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(x % kLensSide);
            p[1] = static_cast<uint8_t>(y);
            p[2] = x < kLensSide ? kLens0Red : kLens1Red;
            p[3] = 255;
        }
    return pixels;
}

// The lens model of lens type 4 (both lenses), written out here: radius of a ray theta radians
// off the axis.
double LensRadiusType4(double theta) {
    const double c[6] = {0.5725551818, 0.0538505781, -0.1351055998, 0.1241105261, -0.056353852, 0.0082406815};
    double r = 0, power = theta;
    for (double k : c) {
        r += k * power;
        power *= theta;
    }
    return std::clamp(r, 0.0, 1.0);
}

struct LensPrediction {
    double angle0 = 0;  // degrees off lens 0's axis
    double column = 0, row = 0;  // texel inside the lens picture that the pixel shows
    int lens = 0;
};

// Which lens and which texel the stitched picture shows at pixel (c, r) of W x W/2, for view
// direction Up and no compensation: lens 0 looks down (-Y), lens 1 up.
LensPrediction Predict(int c, int r, int width, int height) {
    const double a = (c + 0.5) / width * 2.0 - 1.0;
    const double g = 1.0 - (r + 0.5) / height * 2.0;
    const double lon = -a * kPi, lat = g * kPi / 2;
    const double X = std::sin(lon) * std::cos(lat), Y = std::sin(lat), Z = std::cos(lon) * std::cos(lat);
    // Up: (X, Z, -Y).
    const double lx = X, ly = Z, lz = -Y;
    LensPrediction p;
    p.angle0 = std::atan2(std::hypot(lx, ly), lz) * 180.0 / kPi;
    double x = lx, y = ly, z = lz;
    if (p.angle0 > 90.0) {
        p.lens = 1;
        x = -lx;
        z = -lz;
    }
    const double t = std::atan2(std::hypot(x, y), z);
    const double az = std::atan2(y, -x);
    const double radius = LensRadiusType4(t);  // half field of view 117.5 or 90: x * field = t
    const double lensX = std::cos(az) * radius, lensY = -std::sin(az) * radius;
    const double su = (2.0 * kLensSide - 1) / (2.0 * kLensSide), sv = (kLensSide - 1.0) / kLensSide;
    p.column = (0.5 * lensX + 0.5) * su * kLensSide - 0.5;
    p.row = (0.5 * lensY + 0.5) * sv * kLensSide - 0.5;
    return p;
}

class TestDGEqRect : public CDGEqRectExpander {
public:
    using CDGEqRectExpander::buildFrontEqRectVertices;
    using CDGEqRectExpander::calcLensCoord;
    using CDGEqRectExpander::flowRows;
    using CDGEqRectExpander::getViewDirMatrix;
    using CDGEqRectExpander::renderSubTargets;
};

class DGEqRectRenderTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        MakeSource(LensPairPicture(), 2 * kLensSide, kLensSide);
    }
};

TEST_F(DGEqRectRenderTest, StitchedPictureShowsThePredictedLensTexels) {
    CDGEqRectExpander expander;
    expander.SetLensType(4);  // no lens shading: the texels arrive unchanged
    ASSERT_EQ(expander.Attach(device.get(), sourceSize, {512, 256}), S_OK);
    EXPECT_EQ(expander.IsDirty(), 1);
    const std::vector<uint8_t> pixels = Render(expander, 512, 256);
    EXPECT_EQ(expander.IsDirty(), 0);
    Save("dg_eqrect", pixels, 512, 256);
    int checked[2] = {0, 0};
    for (int r = 2; r < 256; r += 5) {
        for (int c = 1; c < 512; c += 5) {
            const LensPrediction p = Predict(c, r, 512, 256);
            if (std::fabs(p.angle0 - 90.0) < 3.0) continue;  // the seam blends both
            const Bgr px = At(pixels, 512, c, r);
            ASSERT_EQ(px.r, p.lens == 0 ? kLens0Red : kLens1Red) << c << "," << r;
            ASSERT_NEAR(px.b, p.column, 1.5) << c << "," << r;
            ASSERT_NEAR(px.g, p.row, 1.5) << c << "," << r;
            ++checked[p.lens];
        }
    }
    EXPECT_GT(checked[0], 1000);
    EXPECT_GT(checked[1], 1000);
}

TEST_F(DGEqRectRenderTest, PanScrollsThePanoramaWithWrapAround) {
    CDGEqRectExpander expander;
    expander.SetLensType(4);
    ASSERT_EQ(expander.Attach(device.get(), sourceSize, {512, 256}), S_OK);
    const std::vector<uint8_t> still = Render(expander, 512, 256);
    // P = 0.5: the picture moves right by a quarter of the width; what leaves on the right comes
    // back on the left from the second drawing.
    ASSERT_TRUE(expander.SetViewAngle(75.0f, 0.0f));
    EXPECT_FLOAT_EQ(expander.m_fPan, 0.5f);
    const std::vector<uint8_t> moved = Render(expander, 512, 256);
    Save("dg_eqrect_pan", moved, 512, 256);
    int differing = 0;
    for (int r = 0; r < 256; r += 3)
        for (int c = 0; c < 512; c += 3) {
            const Bgr a = At(moved, 512, c, r);
            const Bgr b = At(still, 512, (c - 128 + 512) % 512, r);
            differing += std::abs(a.b - b.b) > 1 || std::abs(a.g - b.g) > 1 || std::abs(a.r - b.r) > 1;
        }
    EXPECT_LT(differing, 20);
}

TEST_F(DGEqRectRenderTest, OpticalFlowStitchingTurnsToTheViewDirectionAndKeepsBothLensesOutsideTheBand) {
    for (const int32_t dir : {ViewDir_Down, ViewDir_Up}) {
        SCOPED_TRACE(dir);
        CDGEqRectExpander::ResetStitchState();
        CDGEqRectExpander expander;
        expander.SetLensType(4);
        ASSERT_EQ(expander.Attach(device.get(), sourceSize, {512, 256}), S_OK);
        expander.SetViewDir(device.get(), dir);
        const std::vector<uint8_t> plain = Render(expander, 512, 256);
        expander.SetOpticalFlowStitch(device.get(), true);
        EXPECT_TRUE(expander.GetOpticalFlowStitch());
        EXPECT_EQ(expander.IsDirty(), 1);
        const std::vector<uint8_t> aligned = Render(expander, 512, 256);
        EXPECT_EQ(expander.IsDirty(), 0);
        Save(dir == ViewDir_Down ? "dg_eqrect_optical_flow_down" : "dg_eqrect_optical_flow_up", aligned, 512, 256);
        // Lens type 4 has no seam-table row: the flow band covers 62.5 .. 77.25 degrees off lens 0's
        // axis, the GPU seam 90 degrees. Elsewhere both stitchings show the same texels.
        int same = 0, total = 0;
        for (int r = 0; r < 256; r += 4) {
            for (int c = 0; c < 512; c += 4) {
                const double angle0 = dir == ViewDir_Down ? (r + 0.5) / 256 * 180 : Predict(c, r, 512, 256).angle0;
                if (angle0 > 55 && angle0 < 100) continue;
                const Bgr a = At(aligned, 512, c, r), b = At(plain, 512, c, r);
                same += std::abs(a.b - b.b) <= 2 && std::abs(a.g - b.g) <= 2 && a.r == b.r;
                ++total;
            }
        }
        EXPECT_GT(total, 2000);
        EXPECT_GT(same, total * 95 / 100);
    }
}

// The same frame stitched along the other paths gives the same picture: the pose pass with the
// identity pose, and the shader's lens mapping for frames with gyro samples (at rest: an identity
// rolling-shutter table, as for any count but 20), whose lens curves are those of lens type 5.
TEST_F(DGEqRectRenderTest, PosePassAndShaderMappingAgreeWithThePlainStitching) {
    g_nLensType = 5;
    CDGEqRectExpander plainView;
    plainView.SetLensType(5);
    ASSERT_EQ(plainView.Attach(device.get(), sourceSize, {512, 256}), S_OK);
    const std::vector<uint8_t> plain = Render(plainView, 512, 256);
    Save("dg_eqrect_lens_type_5", plain, 512, 256);

    struct Case {
        const char* name;
        bool pose;
        int64_t points;  // gyro samples of the frame
    };
    // Samples not 20 in number still take the shader path, with an identity table.
    const qivexputil::Vector3_t moving[7] = {{300, 20, 5}, {300, 20, 5}, {300, 20, 5}, {300, 20, 5},
                                             {300, 20, 5}, {300, 20, 5}, {300, 20, 5}};
    const Case cases[] = {{"identity pose", true, 0}, {"gyro samples at rest", false, 20}, {"seven samples", false, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDGEqRectExpander view;
        view.SetLensType(5);
        const qivexputil::Vector3_t still[20] = {};
        if (c.points) view.SetFramePoints(c.points == 7 ? moving : still, c.points, 0);  // before the meshes
        view.EnableFramePose(c.pose);
        ASSERT_EQ(view.Attach(device.get(), sourceSize, {512, 256}), S_OK);
        const std::vector<uint8_t> other = Render(view, 512, 256);
        int same = 0, total = 0;
        for (int r = 0; r < 256; r += 3)
            for (int col = 0; col < 512; col += 3) {
                const Bgr a = At(plain, 512, col, r), b = At(other, 512, col, r);
                same += std::abs(a.b - b.b) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.r - b.r) <= 2;
                ++total;
            }
        EXPECT_GT(same, total * 97 / 100) << same << " of " << total;
        view.SetFramePoints(nullptr, 0, 0);
        view.EnableFramePose(false);
    }
}


// The lens pictures of a level frame (the identity pose) are stitched straight into the panorama:
// the source-sized lens target is not drawn and the picture is the plain stitching. A turned frame
// still goes through it.
TEST_F(DGEqRectRenderTest, OnlyATurnedFrameDrawsThroughTheLensTarget) {
    g_nLensType = 5;
    CDGEqRectExpander plainView;
    plainView.SetLensType(5);
    ASSERT_EQ(plainView.Attach(device.get(), sourceSize, {512, 256}), S_OK);
    const std::vector<uint8_t> plain = Render(plainView, 512, 256);

    CDGEqRectExpander view;
    view.SetLensType(5);
    view.EnableFramePose(true);
    ASSERT_EQ(view.Attach(device.get(), sourceSize, {512, 256}), S_OK);
    const TexRes_t& target = view.GetLensTarget();
    ASSERT_TRUE(target.rtv && target.texture);
    constexpr float kMarker[4] = {1.0f, 0.0f, 1.0f, 1.0f};
    const auto targetHoldsMarker = [&] {
        std::vector<uint8_t> held(static_cast<size_t>(target.width) * target.height * 4);
        EXPECT_EQ(device->ReadBack(target.texture, held.data(), target.width * 4u), S_OK);
        size_t marked = 0;
        for (size_t i = 0; i < held.size(); i += 4) marked += held[i] == 255 && held[i + 1] == 0 && held[i + 2] == 255;
        return marked == held.size() / 4;
    };

    view.SetFrameMatrix(CMatrix());
    ASSERT_EQ(device->ClearRenderTargetView(target.rtv, kMarker), S_OK);
    const std::vector<uint8_t> level = Render(view, 512, 256);
    EXPECT_TRUE(targetHoldsMarker()) << "the identity pose drew through the lens target";
    EXPECT_EQ(level, plain);

    CMatrix roll;  // a small turn about the view axis
    const float a = 0.05f;
    roll.m[0][0] = std::cos(a);
    roll.m[0][1] = std::sin(a);
    roll.m[1][0] = -std::sin(a);
    roll.m[1][1] = std::cos(a);
    view.SetFrameMatrix(roll);
    view.Invalidate();
    const std::vector<uint8_t> turned = Render(view, 512, 256);
    EXPECT_FALSE(targetHoldsMarker()) << "a turned frame skipped the turn pass";
    EXPECT_NE(turned, plain);
    view.SetFrameMatrix(CMatrix());
    view.EnableFramePose(false);
}


class SubViewWindow : public CRenderWindow {
public:
    bool GetClientSize(int32_t* width, int32_t* height) const override {
        *width = 64;
        *height = 64;
        return true;
    }
    void OnPresent(const uint8_t*, int32_t, int32_t, int32_t) override {}
};

TEST_F(DGEqRectRenderTest, SubViewsShowTheRawLensPicturesOnlyWhenEnabled) {
    TestDGEqRect expander;
    ASSERT_EQ(expander.Attach(device.get(), sourceSize, {512, 256}), S_OK);
    RenderContext_t context;
    context.device = device.get();
    context.effect = effect.get();
    context.frameKind = FrameKind_RGBA;
    context.sourceViews[0] = sourceView;
    SubViewWindow windows[4];
    std::shared_ptr<Texture2D> buffers[4];
    TexRes_t depth[4];
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        RenderTarget_t& entry = context.subViews[i];
        entry.hwnd = &windows[i];
        ASSERT_EQ(device->CreateSwapChain(64, 64, &windows[i], &entry.swapChain), S_OK);
        ASSERT_EQ(entry.swapChain->GetBuffer(0, &buffers[i]), S_OK);
        ASSERT_EQ(device->CreateRenderTargetView(buffers[i], &entry.rtv), S_OK);
        ASSERT_EQ(TexResMaker().createTexRes({64, 64}, device.get(), depth[i]), S_OK);
        entry.dsv = depth[i].dsv;
        ASSERT_EQ(device->ClearRenderTargetView(entry.rtv, grey), S_OK);
    }
    EXPECT_EQ(expander.renderSubTargets(context, 2), 1);  // neither kind enabled
    expander.EnableSubViews(true);
    EXPECT_EQ(expander.renderSubTargets(context, 2), S_OK);
    std::vector<uint8_t> pixels(64 * 64 * 4);
    const int expectedRed[4] = {kLens0Red, kLens1Red, 128, 128};  // calibration views untouched
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(device->ReadBack(buffers[i], pixels.data(), 64 * 4), S_OK);
        EXPECT_NEAR(At(pixels, 64, 32, 32).r, expectedRed[i], 1);
        if (i < 2) {
            // The lens picture fills the view: its centre texel in the middle, its corner in the corner.
            EXPECT_NEAR(At(pixels, 64, 32, 32).b, 128, 3);
            EXPECT_NEAR(At(pixels, 64, 32, 32).g, 128, 3);
            EXPECT_LE(At(pixels, 64, 0, 0).b, 4);
            EXPECT_LE(At(pixels, 64, 0, 0).g, 4);
        }
    }
    expander.EnableCalibViews(true);
    EXPECT_EQ(expander.renderSubTargets(context, 2), S_OK);
    ASSERT_EQ(device->ReadBack(buffers[3], pixels.data(), 64 * 4), S_OK);
    EXPECT_NEAR(At(pixels, 64, 32, 32).r, kLens1Red, 1);
}

class DGEqRectStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRenderParameters();
        CDGEqRectExpander::ResetStitchState();
    }
    void TearDown() override {
        ResetRenderParameters();
        CDGEqRectExpander::ResetStitchState();
    }
};

TEST_F(DGEqRectStateTest, ScrollOffsetWrapsAndViewAnglesMapToIt) {
    CDGEqRectExpander expander;
    expander.m_szRender = {400, 200};
    EXPECT_EQ(expander.GetViewDirSet(), 1);
    EXPECT_TRUE(expander.IsPoseSupported());
    EXPECT_TRUE(expander.DragView(100.0f, 30.0f));  // +0.5
    EXPECT_FLOAT_EQ(expander.m_fPan, 0.5f);
    EXPECT_TRUE(expander.DragView(-200.0f, 0.0f));  // -0.5: below 0 jumps to 2
    EXPECT_FLOAT_EQ(expander.m_fPan, 2.0f);
    EXPECT_TRUE(expander.DragView(10.0f, 0.0f));  // above 2 jumps to 0
    EXPECT_FLOAT_EQ(expander.m_fPan, 0.0f);
    EXPECT_TRUE(expander.SetViewAngle(30.0f, 99.0f));
    float pan = -1, tilt = -1;
    EXPECT_TRUE(expander.GetViewAngle(&pan, &tilt));
    EXPECT_NEAR(pan, 30.0f, 1e-4);
    EXPECT_EQ(tilt, 0.0f);
    EXPECT_FALSE(expander.SetViewAngle(101.0f, 0.0f));
    EXPECT_FALSE(expander.SetViewAngle(-0.5f, 0.0f));
    EXPECT_TRUE(expander.GetViewAngle(&pan, nullptr));
    EXPECT_NEAR(pan, 30.0f, 1e-4);
    // No zoom in the flat view.
    float percent = 42.0f;
    EXPECT_FALSE(expander.Zoom(1.0f));
    EXPECT_FALSE(expander.SetZoom(50.0f));
    EXPECT_FALSE(expander.GetZoom(&percent));
    EXPECT_EQ(expander.m_fZoom, 1.0f);
    EXPECT_EQ(percent, 42.0f);
    EXPECT_TRUE(expander.ResetView());
    EXPECT_EQ(expander.m_fPan, 0.0f);
}

TEST_F(DGEqRectStateTest, StitchStateIsProcessWideAndMarksThePictureDirty) {
    CDGEqRectExpander first;
    const LensParam_t param{0.01f, -0.02f, 1.05f, 0.1f};
    EXPECT_TRUE(first.SetLensParam(1, param));
    EXPECT_EQ(first.IsDirty(), 1);
    for (int32_t lens : {2, -1}) {
        SCOPED_TRACE(lens);
        EXPECT_FALSE(first.SetLensParam(lens, LensParam_t{9, 9, 9, 9}));
        EXPECT_FALSE(first.GetLensParam(lens, nullptr));
    }
    EXPECT_TRUE(first.SetStitchAngle(1.5f));

    CDGEqRectExpander second;  // a later projection sees the same state
    LensParam_t out;
    EXPECT_TRUE(second.GetLensParam(1, &out));
    EXPECT_EQ(out.radiusCoef, 1.05f);
    EXPECT_EQ(out.roll, 0.1f);
    EXPECT_TRUE(second.GetLensParam(0, &out));
    EXPECT_EQ(out.radiusCoef, 1.0f);
    float angle = 0;
    EXPECT_TRUE(second.GetStitchAngle(&angle));
    EXPECT_EQ(angle, 1.5f);

    // The narrow-seam flag re-stitches only when it changes.
    EXPECT_EQ(second.GetNarrowSeam(), 1);
    EXPECT_EQ(second.IsDirty(), 0);
    second.SetNarrowSeam(true);
    EXPECT_EQ(second.IsDirty(), 0);
    second.SetNarrowSeam(false);
    EXPECT_EQ(second.IsDirty(), 1);

    const float axis[6] = {10.0f, -20.0f, 90.0f, 0.1f, -0.2f, 2.0f};  // pitch, yaw, roll, x, y, radius
    second.SetOpticalAxisCompensation(axis);
    EXPECT_NEAR(CDGEqRectExpander::s_fAxisRoll, -kPi / 2, 1e-6);
    EXPECT_NEAR(CDGEqRectExpander::s_fAxisYaw, 20.0 / 180 * kPi, 1e-6);
    EXPECT_NEAR(CDGEqRectExpander::s_fAxisPitch, -10.0 / 180 * kPi, 1e-6);
    EXPECT_FLOAT_EQ(CDGEqRectExpander::s_fAxisX, -0.1f);
    EXPECT_FLOAT_EQ(CDGEqRectExpander::s_fAxisY, 0.2f);
    EXPECT_FLOAT_EQ(CDGEqRectExpander::s_fAxisRadius, 0.5f);
    // The renderer's hook hands the source's block by field name.
    OpticalAxis_t block;
    block.Roll = 90.0f;
    block.Pitch = 10.0f;
    block.radius = 4.0f;
    second.SetOpticalAxisCompensation(block);
    EXPECT_NEAR(CDGEqRectExpander::s_fAxisRoll, -kPi / 2, 1e-6);
    EXPECT_NEAR(CDGEqRectExpander::s_fAxisPitch, -10.0 / 180 * kPi, 1e-6);
    EXPECT_FLOAT_EQ(CDGEqRectExpander::s_fAxisRadius, 0.25f);
    const float gains[2][3] = {{1.1f, 1.0f, 0.9f}, {0.8f, 1.2f, 1.0f}};
    second.SetLensGains(gains);
    EXPECT_EQ(CDGEqRectExpander::s_fLensGains[1][1], 1.2f);
    const float noRadius[6] = {0, 0, 0, 0, 0, 0};
    second.SetOpticalAxisCompensation(noRadius);
    EXPECT_TRUE(std::isfinite(CDGEqRectExpander::s_fAxisRadius));
}

TEST_F(DGEqRectStateTest, SeamAnglesComeFromTheLensTypeTable) {
    struct Row {
        int32_t type;
        float a1, a2, a3;
    };
    const Row rows[] = {{1, 73.0f, 107.0f, 90.0f},   {3, 62.5f, 107.5f, 90.0f}, {5, 62.5f, 77.25f, 73.0f},
                        {6, 60.0f, 81.44f, 73.0f},   {7, 66.72f, 72.51f, 69.5f}, {8, 58.13f, 80.42f, 73.0f},
                        {0, 62.5f, 77.25f, 73.0f},   {2, 62.5f, 77.25f, 73.0f}, {4, 62.5f, 77.25f, 73.0f},
                        {-1, 62.5f, 77.25f, 73.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        float a1 = 0, a2 = 0, a3 = 0;
        CDGEqRectExpander::GetSeamAngles(row.type, &a1, &a2, &a3);
        EXPECT_EQ(a1, row.a1);
        EXPECT_EQ(a2, row.a2);
        EXPECT_EQ(a3, row.a3);
    }
}

bool NearIdentity(const CMatrix& m, float tolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(m.m[r][c] - (r == c ? 1.0f : 0.0f)) > tolerance) return false;
    return true;
}

TEST_F(DGEqRectStateTest, RollingShutterTableTurnsRowsAboutTheMiddleRow) {
    CMatrix table[128];
    // Without exactly 20 samples every row is the identity.
    std::vector<qivexputil::Vector3_t> samples(19, qivexputil::Vector3_t{100.0f, 0.0f, 0.0f});
    CDGEqRectExpander::BuildRSCompLUT(samples.data(), 19, table);
    for (const CMatrix& m : table) ASSERT_TRUE(NearIdentity(m, 1e-6f));

    // 20 samples of a steady rate in the first component, one degree per sample: the rotation
    // vector (-p1, -p0, p2) c turns about Y.
    samples.assign(20, qivexputil::Vector3_t{479.6f, 0.0f, 0.0f});
    CDGEqRectExpander::BuildRSCompLUT(samples.data(), 20, table);
    auto yawDegrees = [](const CMatrix& m) { return std::atan2(-m.m[0][2], m.m[0][0]) * 180.0 / kPi; };
    // The middle of rows 63 and 64 is the reference.
    EXPECT_NEAR(yawDegrees(table[63]) + yawDegrees(table[64]), 0.0, 1e-3);
    // Row i sits at sample s = (i x 0.45356372 / 127 + 0.005279578) x 20: the turn grows by
    // 20 x 0.45356372 / 127 degrees per row, against the rate.
    const double perRow = 20.0 * 0.45356372 / 127.0;
    EXPECT_NEAR(yawDegrees(table[0]) - yawDegrees(table[127]), perRow * 127.0, 1e-2);
    EXPECT_NEAR(yawDegrees(table[10]) - yawDegrees(table[11]), perRow, 1e-3);
    for (const CMatrix& m : table) ASSERT_NEAR(m.m[1][1], 1.0f, 1e-5);  // only about Y
}

TEST_F(DGEqRectStateTest, LensMeshKeepsTheFormItWasBuiltWith) {
    TestDGEqRect expander;
    expander.m_szSource = expander.m_szTexture = {512, 256};
    const std::vector<Vertex_t> plain = expander.buildFrontEqRectVertices(ViewDir_Up, 0);
    ASSERT_EQ(plain.size(), CBaseExpander::kPanoramaVertices);
    // First strip: latitude -1 .. -1 + 1/64, longitude fractions from +1 down to -1.
    EXPECT_EQ(plain[0].position[0], 1.0f);
    EXPECT_EQ(plain[0].position[1], -1.0f);
    EXPECT_FLOAT_EQ(plain[1].position[1], -1.0f + 1.0f / 64);
    EXPECT_EQ(plain[512].position[0], -1.0f);
    EXPECT_EQ(plain[514].position[0], -1.0f);  // the second strip runs back
    // Without points: the lens coordinate form with the angle attribute.
    float x = 0, y = 0, angle = 0;
    expander.calcLensCoord(ViewDir_Up, 0, plain[700].position[0] * -static_cast<float>(kPi),
                           plain[700].position[1] * static_cast<float>(kPi) / 2, &x, &y, &angle);
    EXPECT_FLOAT_EQ(plain[700].texcoord[0], (0.5f * x + 0.5f) * 511.0f / 512.0f);
    EXPECT_FLOAT_EQ(plain[700].angle, angle);

    const qivexputil::Vector3_t points[20] = {};
    expander.SetFramePoints(points, 20, 0);
    const std::vector<Vertex_t> table = expander.buildFrontEqRectVertices(ViewDir_Up, 0);
    EXPECT_EQ(table[700].texcoord[0], 0.0f);
    EXPECT_FLOAT_EQ(table[700].texcoord[1], std::clamp((y + 1.0f) * 0.5f * 127.0f, 0.0f, 127.0f));
    EXPECT_EQ(table[700].angle, 0.0f);

    // With the optical-flow switch on, every mesh is built for Down.
    CDGEqRectExpander::s_bOpticalFlow = 1;
    expander.SetFramePoints(nullptr, 0, 0);
    const std::vector<Vertex_t> flowUp = expander.buildFrontEqRectVertices(ViewDir_Up, 1);
    CDGEqRectExpander::s_bOpticalFlow = 0;
    const std::vector<Vertex_t> down = expander.buildFrontEqRectVertices(ViewDir_Down, 1);
    ASSERT_EQ(flowUp.size(), down.size());
    EXPECT_EQ(0, std::memcmp(flowUp.data(), down.data(), down.size() * sizeof(Vertex_t)));
    const std::vector<Vertex_t> up = expander.buildFrontEqRectVertices(ViewDir_Up, 1);
    EXPECT_NE(0, std::memcmp(up.data(), down.data(), down.size() * sizeof(Vertex_t)));
}

// Each lens pass of the optical-flow seam draws only the mesh strips over the rows it needs: those
// strips must reach over every such row, and lens 0's reach below them (which lens 1 gives back) must
// hold all it draws.
TEST_F(DGEqRectStateTest, FlowSeamStripsCoverTheRowsEachLensNeeds) {
    TestDGEqRect expander;
    expander.m_szSource = expander.m_szTexture = {512, 256};
    CDGEqRectExpander::s_bOpticalFlow = 1;
    const std::vector<Vertex_t> mesh = expander.buildFrontEqRectVertices(ViewDir_Down, 0);
    CDGEqRectExpander::s_bOpticalFlow = 0;
    struct Case {
        int height, first, end;
    };
    const Case cases[] = {{256, 0, 99}, {256, 88, 256}, {1920, 0, 823}, {1920, 666, 1920},
                          {1000, 333, 334}, {256, 0, 256}, {256, 40, 40}};
    for (const Case& c : cases) {
        for (const int lens : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "height " << c.height << " rows " << c.first << ".." << c.end
                                            << " lens " << lens);
            const auto r = TestDGEqRect::flowRows(lens, c.first, c.end, c.height);
            if (c.end <= c.first) {
                EXPECT_EQ(r.vertexCount, 0u);
                continue;
            }
            ASSERT_GT(r.vertexCount, 0u);
            ASSERT_LE(r.firstVertex + r.vertexCount, mesh.size());
            ASSERT_EQ(r.firstVertex % 514, 0u);  // whole strips, so the strip's winding is kept
            // Clip y +1 is the top of row 0; the rows' edges the drawn strips reach.
            float top = -2.0f, bottom = 2.0f;
            for (uint32_t i = r.firstVertex; i < r.firstVertex + r.vertexCount; ++i) {
                top = std::max(top, mesh[i].position[1]);
                bottom = std::min(bottom, mesh[i].position[1]);
            }
            const double topRow = (1.0 - top) / 2.0 * c.height, bottomRow = (1.0 - bottom) / 2.0 * c.height;
            EXPECT_LE(topRow, c.first);
            EXPECT_GE(bottomRow, c.end);
            if (lens == 0) {
                EXPECT_GE(r.drawnEnd, std::min<double>(c.height, std::ceil(bottomRow)));
                EXPECT_LE(r.drawnEnd, c.height);
            }
        }
    }
}

TEST(TwoLensProjectionsTest, MakesTheClassOfEachKindAndMode) {
    ResetRenderParameters();
    struct Row {
        int32_t kind, mode;
        const char* expected;  // null: no projection
    };
    const Row rows[] = {
        {SourceKind_DualGlobal, VRExpMode_EqRect, "CDGEqRectExpander"},
        {SourceKind_DualGlobal, VRExpMode_MagicFlat, "CDGInDomeExpander"},
        {SourceKind_DualGlobal, VRExpMode_FishEye, "CDGFishEyeExpander"},
        {SourceKind_DualGlobal, VRExpMode_LittlePlanet, "CDGLittlePlanetExpander"},
        {SourceKind_DualGlobal, 4, "CDGEqRectExpander"},
        {SourceKind_DualGlobal, 7, "CDGEqRectExpander"},
        {SourceKind_DualGlobal, 99, "CDGEqRectExpander"},
        {SourceKind_Equirectangular, VRExpMode_EqRect, "CRawEqrectExpander"},
        {SourceKind_Equirectangular, 7, "CRawEqrectExpander"},
        {SourceKind_Equirectangular, VRExpMode_MagicFlat, "CERInDomeExpander"},
        {SourceKind_Equirectangular, VRExpMode_FishEye, "CFishEyeExpander"},
        {SourceKind_Equirectangular, VRExpMode_LittlePlanet, "CLittlePlanetExpander"},
        {SourceKind_SingleGlobal, 0, nullptr},
        {SourceKind_Front, 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.kind << "/" << row.mode);
        std::unique_ptr<CBaseExpander> made = CreateTwoLensProjection(row.kind, row.mode);
        ASSERT_EQ(made != nullptr, row.expected != nullptr);
        if (made) {
            const CBaseExpander& object = *made;
            EXPECT_NE(std::string(typeid(object).name()).find(row.expected), std::string::npos);
        }
    }
}

}  // namespace
