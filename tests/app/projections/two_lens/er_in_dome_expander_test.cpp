/*
 * Checks the views that project an equirectangular picture through a sphere, from two sides. The
 * render test draws a picture whose colours encode texel positions, then works out on its own,
 * from a view matrix and a camera model, which texel each sampled pixel should show, and compares
 * the two. The other tests need no rendering: they call the view objects directly and check zoom
 * limits, angle wrapping, the view matrix and the rotation. The view direction is the global
 * g_nViewDir, which both kinds of test write, so its value has to be set before the step that
 * depends on it.
 */
#include "app/projections/two_lens/er_in_dome_expander.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/projections/two_lens/fish_eye_expander.h"
#include "app/projections/two_lens/little_planet_expander.h"
#include "app/projections/two_lens/two_lens_projections.h"
#include "tests/app/projections/two_lens/render_fixture.h"
#include "tests/app/projections/two_lens/sphere_prediction.h"

namespace {

using namespace two_lens_test;

// With this size both coordinates fit in a byte: x reaches 255 and 2 * y reaches 254. A larger
// picture would wrap the encoded values and make positions ambiguous.
constexpr int kW = 256, kH = 128;

// Encodes each texel's own position in its colour, so a rendered pixel tells where it was sampled.
// The texel at x = 10, y = 20 holds 10, 40, 200, 255; the constant third byte shows whether a
// pixel came from the picture at all.
std::vector<uint8_t> CoordinatePicture() {
    std::vector<uint8_t> pixels(static_cast<size_t>(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * kW + x) * 4];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(2 * y);
            p[2] = 200;
            p[3] = 255;
        }
    return pixels;
}

// The C(dir) of the equirectangular sphere views' view matrices, written out from the table.
Mat3 ViewCorrection(Projection projection, int32_t dir) {
    const double h = kPiD / 2;
    switch (projection) {
    case Projection::Dome:
        switch (dir) {
        case ViewDir_Up: return Rz(h);
        case ViewDir_Down: return Rz(-h);
        case ViewDir_LCDDown: return Rz(kPiD);
        case ViewDir_LogoUp: return Rx(h);
        case ViewDir_LogoDown: return Rx(-h);
        default: return Identity3();
        }
    case Projection::FishEye:
        switch (dir) {
        case ViewDir_Up: return Rz(h);
        case ViewDir_Down: return Rz(h) * Rx(kPiD);
        case ViewDir_LCDDown: return Rx(kPiD) * Ry(kPiD);
        case ViewDir_LogoUp: return Ry(kPiD) * Rx(-h);
        case ViewDir_LogoDown: return Ry(kPiD) * Rx(h);
        default: return Ry(kPiD);
        }
    case Projection::LittlePlanet:
        switch (dir) {
        case ViewDir_Up: return Rz(-h);
        case ViewDir_Down: return Rz(h) * Rx(kPiD);
        case ViewDir_LCDDown: return Rz(kPiD);
        case ViewDir_LogoUp: return Rz(h) * Rx(-h);
        case ViewDir_LogoDown: return Rz(h) * Rx(h);
        default: return Identity3();
        }
    }
    return Identity3();
}

// Pan and tilt are in degrees here, and the correction for the direction stands leftmost in the
// product. For the dome, the two downward directions offset the pan the other way: a pan of 216
// turns by 306 degrees for ViewDir_LCDDown, but by 126 for ViewDir_LogoDown.
Mat3 ViewMatrix(Projection projection, int32_t dir, double pan, double tilt) {
    const Mat3 c = ViewCorrection(projection, dir);
    switch (projection) {
    case Projection::Dome: {
        const double f = (dir == ViewDir_Down || dir == ViewDir_LCDDown) ? pan + 90 : pan - 90;
        return c * Ry(Rad(f)) * Rx(Rad(tilt));
    }
    case Projection::FishEye: return c * Ry(Rad(pan - 90)) * Rx(Rad(-tilt));
    case Projection::LittlePlanet: return c * Ry(Rad(pan + 90)) * Rx(Rad(-(tilt + 90)));
    }
    return Identity3();
}

struct SphereCase {
    const char* name;
    int32_t mode;
    Projection projection;
    int32_t viewDir;
    float pan, tilt;  // percent of a turn
    float zoom;       // 0: the class's initial zoom
};

class ERSphereRenderTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        MakeSource(CoordinatePicture(), kW, kH);
    }
};

TEST_F(ERSphereRenderTest, PixelsShowThePredictedSphereDirections) {
    const SphereCase cases[] = {
        {"eqrect_dome_up", VRExpMode_MagicFlat, Projection::Dome, ViewDir_Up, 8.0f, 5.0f, 1.3f},
        {"eqrect_dome_lcd_down", VRExpMode_MagicFlat, Projection::Dome, ViewDir_LCDDown, 60.0f, 95.0f, 0.8f},
        {"eqrect_dome_logo_down", VRExpMode_MagicFlat, Projection::Dome, ViewDir_LogoDown, 30.0f, 10.0f, 1.0f},
        {"eqrect_fisheye_up", VRExpMode_FishEye, Projection::FishEye, ViewDir_Up, 0.0f, 0.0f, 0.0f},
        {"eqrect_fisheye_logo_up", VRExpMode_FishEye, Projection::FishEye, ViewDir_LogoUp, 20.0f, 8.0f, 2.0f},
        {"eqrect_little_planet_up", VRExpMode_LittlePlanet, Projection::LittlePlanet, ViewDir_Up, 0.0f, 0.0f, 0.0f},
        {"eqrect_little_planet_down", VRExpMode_LittlePlanet, Projection::LittlePlanet, ViewDir_Down, 55.0f, 3.0f,
         1.8f},
    };
    const int width = 320, height = 240;
    for (const SphereCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_nViewDir = c.viewDir;
        std::unique_ptr<CBaseExpander> expander = CreateTwoLensProjection(SourceKind_Equirectangular, c.mode);
        // A failed ASSERT leaves the whole test, so the cases after it do not run; the EXPECT
        // checks at the end of the loop let them go on.
        ASSERT_TRUE(expander);
        ASSERT_EQ(expander->Attach(device.get(), sourceSize, {width, height}), S_OK);
        ASSERT_TRUE(expander->SetViewAngle(c.pan, c.tilt));
        // Written straight to the field, past Zoom and SetZoom. The camera below reads the zoom
        // back from the expander, so cases with 0 are predicted with the class's own initial
        // value.
        if (c.zoom > 0) expander->m_fZoom = c.zoom;
        const std::vector<uint8_t> pixels = Render(*expander, width, height);
        Save(c.name, pixels, width, height);

        SphereCamera cam;
        cam.projection = c.projection;
        cam.view = ViewMatrix(c.projection, c.viewDir, c.pan * 3.6, c.tilt * 3.6);
        cam.zoom = expander->m_fZoom;
        cam.width = width;
        cam.height = height;
        const double a = static_cast<double>(width) / height;
        // A zoom of 0.5 or less gives k = 1, and 2.0 gives k = 2, which halves the field. The max
        // keeps the base of the fractional power from going negative, where pow would return NaN.
        const double k = std::pow(std::max(cam.zoom - 0.5, 0.0), 2.5) / std::pow(1.5, 2.5) + 1.0;
        const double field = 2.967059645166576 / k;
        // The root is half the picture's diagonal in units of half its width, 1.25 for 320 x 240,
        // so the field of view is spread over the diagonal rather than the width.
        cam.focal = std::sqrt(1.0 / (a * a) + 1.0) / std::tan(field / 2.0);
        int checked = 0, wrong = 0;
        for (int py = 3; py < height; py += 6) {
            for (int px = 2; px < width; px += 6) {
                Vec3 d{};
                if (!PixelDirection(cam, px, py, &d)) continue;
                double u = 0, v = 0;
                SphereTexcoord(d, &u, &v);
                // The half texel moves from texture coordinates to texel indices, whose centres
                // lie at half steps: u = 0.5 gives 127.5 - 0.5 = 127.
                const double texelX = u * (kW - 1) - 0.5, texelY = v * (kH - 1) - 0.5;
                if (texelX < 3 || texelX > kW - 4 || v < 0.06 || v > 0.94) continue;  // wrap and poles
                const Bgr p = At(pixels, width, px, py);
                // The second byte holds twice the row, so it is halved before the comparison. The
                // tolerances leave room for filtering and rounding.
                wrong += std::fabs(p.b - texelX) > 2.0 || std::fabs(p.g / 2.0 - texelY) > 1.5 || p.r != 200;
                ++checked;
            }
        }
        // Without a minimum, a camera that rejected nearly every pixel would pass with nothing
        // compared.
        EXPECT_GT(checked, 300);
        // Integer division allows one wrong pixel per full hundred: at most 21 if all 40 x 53
        // samples were checked.
        EXPECT_LE(wrong, checked / 100) << "of " << checked;
    }
}

class ERSphereViewTest : public ::testing::Test {
protected:
    void SetUp() override { ResetRenderParameters(); }
    void TearDown() override { ResetRenderParameters(); }
};

TEST_F(ERSphereViewTest, ZoomRangesAndInitialValues) {
    struct Row {
        const char* name;
        std::unique_ptr<CERInDomeExpander> view;
        float initial, min, max;
    };
    Row rows[] = {
        {"dome", std::make_unique<CERInDomeExpander>(), 1.0f, 0.5f, 2.0f},
        {"fish-eye", std::make_unique<CFishEyeExpander>(), 1.49f, 1.09f, 2.29f},
        {"little planet", std::make_unique<CLittlePlanetExpander>(), 1.09f, 0.5f, 2.29f},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        CERInDomeExpander& v = *row.view;
        EXPECT_FLOAT_EQ(v.m_fZoom, row.initial);
        EXPECT_EQ(v.GetViewDirSet(), 1);
        EXPECT_TRUE(v.IsPoseSupported());
        // Both steps go far past the range, so each must stop at the limit whatever the starting
        // zoom.
        v.Zoom(-5.0f);
        EXPECT_FLOAT_EQ(v.m_fZoom, row.min);
        v.Zoom(50.0f);
        EXPECT_FLOAT_EQ(v.m_fZoom, row.max);
        EXPECT_TRUE(v.SetZoom(0.0f));
        EXPECT_FLOAT_EQ(v.m_fZoom, row.min);
        // A percentage above 100 is refused as a whole rather than clamped: the zoom stays at the
        // minimum set just before.
        EXPECT_FALSE(v.SetZoom(101.0f));
        EXPECT_FLOAT_EQ(v.m_fZoom, row.min);
        EXPECT_TRUE(v.SetZoom(25.0f));
        float percent = 0;
        EXPECT_TRUE(v.GetZoom(&percent));
        EXPECT_NEAR(percent, 25.0f, 1e-3);
        EXPECT_TRUE(v.ResetView());
        EXPECT_FLOAT_EQ(v.m_fZoom, row.initial);
    }
}

TEST_F(ERSphereViewTest, AnglesWrapAndTheViewFollowsTheDirection) {
    CERInDomeExpander dome;
    // A width of 360 pixels keeps the drag's numbers simple.
    dome.m_szRender = {360, 180};
    // A drag that ends exactly at 0 stores 360; one that ends at 360 stores 0.
    dome.m_fPan = 90.0f;
    // Dragging to the right lowers the pan: 90 - 90 ends at 0, which is stored as 360. The
    // leftward drag below raises it, 270 + 90 = 360, stored as 0.
    EXPECT_TRUE(dome.DragView(180.0f, 0.0f));  // 180 / 360 / 1 x 180 = 90 degrees
    EXPECT_FLOAT_EQ(dome.m_fPan, 360.0f);
    dome.m_fPan = 270.0f;
    EXPECT_TRUE(dome.DragView(-180.0f, 0.0f));
    EXPECT_FLOAT_EQ(dome.m_fPan, 0.0f);
    // SetViewAngle takes each value that lies in 0..100.
    dome.m_fPan = 10.0f;
    // The pan of 150 is out of range and leaves the old 10 degrees, while the tilt of 50 percent
    // is taken as 180 degrees; the call still returns true.
    EXPECT_TRUE(dome.SetViewAngle(150.0f, 50.0f));
    EXPECT_FLOAT_EQ(dome.m_fPan, 10.0f);
    EXPECT_FLOAT_EQ(dome.m_fTilt, 180.0f);
    float pan = 0, tilt = 0;
    EXPECT_TRUE(dome.GetViewAngle(&pan, &tilt));
    EXPECT_FLOAT_EQ(pan, 10.0f / 3.6f);
    EXPECT_FLOAT_EQ(tilt, 50.0f);

    // The view matrix is rebuilt for a new direction; its quaternion comes back.
    qivexputil::CQuaternion q;
    EXPECT_FALSE(dome.GetViewRotation(nullptr));
    EXPECT_TRUE(dome.GetViewRotation(&q));
    // Held as a copy, since the matrix changes with the direction below and the quaternion read
    // above has to be compared with the earlier one.
    const qivexputil::CMatrix before = dome.GetViewMatrix();
    dome.SetViewDir(nullptr, ViewDir_LogoUp);
    EXPECT_EQ(g_nViewDir, ViewDir_LogoUp);
    EXPECT_NE(before.m[0][0], dome.GetViewMatrix().m[0][0]);
    const qivexputil::CMatrix back = q.ToMatrix();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(back.m[r][c], before.m[r][c], 1e-4);

    // SlerpView sets R = slerp x C(dir); ResetRotation brings back the identity.
    SlerpView_t record;
    // Equal ends make the interpolation the same at any weight, so the result shows the
    // direction's correction alone. That correction is not the one ViewCorrection lists: for the
    // dome at ViewDir_LCDUp, the table gives the identity.
    record.from = qivexputil::CQuaternion(1, 0, 0, 0);
    record.to = qivexputil::CQuaternion(1, 0, 0, 0);
    record.weight = 0.5f;
    g_nViewDir = ViewDir_LCDUp;
    EXPECT_TRUE(dome.SlerpView(record));
    EXPECT_NEAR(dome.GetRotationMatrix().m[0][2], -1.0f, 1e-6);  // Ry(pi/2)
    dome.ResetRotation();
    EXPECT_FLOAT_EQ(dome.GetRotationMatrix().m[0][0], 1.0f);
}

}  // namespace
