/*
 * Tests the dome, fish-eye and little-planet views of a two-lens picture. The rendering tests draw
 * a synthetic lens pair through a view and again through the flat view, then compute from the
 * projection formulas which flat pixel a sampled view pixel should show and compare the colours.
 * Because the flat render is the reference, stitching itself is not judged here, just the
 * projection on top of it. The remaining tests use no device: they write view state directly and
 * check limits, wrapping and matrices, with shared render parameters reset around each test.
 */
#include "app/projections/two_lens/dg_in_dome_expander.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/projections/two_lens/dg_fish_eye_expander.h"
#include "app/projections/two_lens/dg_little_planet_expander.h"
#include "app/projections/two_lens/sphere_view.h"
#include "tests/app/projections/two_lens/render_fixture.h"
#include "tests/app/projections/two_lens/sphere_prediction.h"

namespace {

using namespace two_lens_test;

// Both the lens width (512 / 2 = 256) and the height of 256 let a column or row number fit in one
// byte, which the colour coding below depends on.
constexpr int kW = 512, kH = 256;  // the lens pair and the stitched picture

// Two lens pictures side by side: blue = column inside the lens picture, green = row, red the lens.
std::vector<uint8_t> LensPairPicture() {
    std::vector<uint8_t> pixels(static_cast<size_t>(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * kW + x) * 4];
            // Each pixel encodes its own source position: x = 300, y = 10 gives blue 44, green 10,
            // red 180, so a wrong colour tells where the sample really came from.
            p[0] = static_cast<uint8_t>(x % 256);
            p[1] = static_cast<uint8_t>(y);
            p[2] = x < 256 ? 60 : 180;
            p[3] = 255;
        }
    return pixels;
}

// The stitched picture sampled between texels; false where it is not smooth there (seam, rim).
bool SampleSmooth(const std::vector<uint8_t>& stitched, double x, double y, double out[3]) {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    if (y0 < 0 || y0 + 1 >= kH) return false;
    const double fx = x - x0, fy = y - y0;
    Bgr corner[4];
    // Bit 0 of i picks the right column and bit 1 the lower row. The double modulo keeps negative
    // columns valid: x0 = -1 becomes 511.
    for (int i = 0; i < 4; ++i)
        corner[i] = At(stitched, kW, ((x0 + (i & 1)) % kW + kW) % kW, y0 + (i >> 1));
    // Red is constant within one lens, so any difference means the corners straddle the two lenses
    // or a blend. The limit of 6 rejects jumps in position, where interpolated colours would mean
    // nothing.
    for (int i = 1; i < 4; ++i)
        if (corner[i].r != corner[0].r || std::abs(corner[i].b - corner[0].b) > 6 ||
            std::abs(corner[i].g - corner[0].g) > 6)
            return false;
    auto mix = [&](int Bgr::*channel) {
        const double top = corner[0].*channel * (1 - fx) + corner[1].*channel * fx;
        const double bottom = corner[2].*channel * (1 - fx) + corner[3].*channel * fx;
        return top * (1 - fy) + bottom * fy;
    };
    out[0] = mix(&Bgr::b);
    out[1] = mix(&Bgr::g);
    out[2] = mix(&Bgr::r);
    return true;
}

// One rendered view. Angles are percentages, so a pan of 10 stands for 36 degrees.
struct DGCase {
    const char* name;
    Projection projection;
    int32_t viewDir;
    float pan, tilt;  // percent of a turn
    float zoom;       // 0: the class's initial zoom
};

std::unique_ptr<CDGInDomeExpander> Make(Projection projection) {
    switch (projection) {
    case Projection::FishEye: return std::make_unique<CDGFishEyeExpander>();
    case Projection::LittlePlanet: return std::make_unique<CDGLittlePlanetExpander>();
    default: return std::make_unique<CDGInDomeExpander>();
    }
}

// Expected rotation for a view, with pan and tilt in degrees, built separately from the view's own
// matrix code. Directions matter for the dome alone.
Mat3 ViewMatrix(Projection projection, int32_t dir, double pan, double tilt) {
    switch (projection) {
    case Projection::Dome: {
        double f = pan - 90;
        if (dir == ViewDir_Down) f = pan + 90;
        else if (dir == ViewDir_Up || dir == ViewDir_LogoUp || dir == ViewDir_LogoDown) f = pan + 270;
        return Ry(Rad(f)) * Rx(Rad(tilt));
    }
    case Projection::FishEye: return Ry(Rad(pan + 90)) * Rx(Rad(-tilt));
    // The extra 90 degrees make the little planet look along the vertical axis when tilt is 0.
    case Projection::LittlePlanet: return Ry(Rad(pan + 90)) * Rx(Rad(-(tilt + 90)));
    }
    return Identity3();
}

class DGSphereRenderTest : public RenderFixture {
protected:
    void SetUp() override {
        // The base set-up must come first, as it prepares the fixture that the source picture is
        // then made in.
        RenderFixture::SetUp();
        MakeSource(LensPairPicture(), kW, kH);
    }
};

TEST_F(DGSphereRenderTest, SphereViewsShowTheStitchedPictureWhereTheFormulasPoint) {
    g_nLensType = 4;
    const DGCase cases[] = {
        {"dg_dome_up", Projection::Dome, ViewDir_Up, 10.0f, 4.0f, 1.2f},
        {"dg_dome_lcd_up", Projection::Dome, ViewDir_LCDUp, 70.0f, 90.0f, 0.7f},
        {"dg_dome_down", Projection::Dome, ViewDir_Down, 35.0f, 15.0f, 1.0f},
        {"dg_fisheye", Projection::FishEye, ViewDir_Up, 0.0f, 0.0f, 0.0f},
        {"dg_fisheye_zoom", Projection::FishEye, ViewDir_LCDUp, 25.0f, 10.0f, 1.6f},
        {"dg_little_planet", Projection::LittlePlanet, ViewDir_Up, 0.0f, 0.0f, 0.0f},
        {"dg_little_planet_turned", Projection::LittlePlanet, ViewDir_Up, 40.0f, 6.0f, 1.5f},
    };
    const int width = 320, height = 240;
    for (const DGCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CDGInDomeExpander> view = Make(c.projection);
        view->SetLensType(4);
        ASSERT_EQ(view->Attach(device.get(), sourceSize, {width, height}), S_OK);
        view->SetViewDir(device.get(), c.viewDir);
        ASSERT_TRUE(view->SetViewAngle(c.pan, c.tilt));
        // Written straight to the field, after direction and angle are set. The camera below reads
        // the field back, so rows with zoom 0 are predicted with the class's initial value.
        if (c.zoom > 0) view->m_fZoom = c.zoom;
        const std::vector<uint8_t> pixels = Render(*view, width, height);
        Save(c.name, pixels, width, height);
        // The stitched picture of the same frame, from the flat view.
        CDGEqRectExpander flat;
        // Same size as the lens pair, so the result can be indexed with kW and kH.
        ASSERT_EQ(flat.Attach(device.get(), sourceSize, {kW, kH}), S_OK);
        const std::vector<uint8_t> stitched = Render(flat, kW, kH);

        SphereCamera cam;
        cam.projection = c.projection;
        cam.view = ViewMatrix(c.projection, c.viewDir, c.pan * 3.6, c.tilt * 3.6);
        cam.zoom = view->m_fZoom;
        cam.width = width;
        cam.height = height;
        const double a = static_cast<double>(width) / height;
        // Divisor that narrows the field as zoom grows: 1 at zoom 0.5, about 1.15 at 1.2 and 2 at
        // 2.0. Written out here so the prediction does not rely on two_lens::FieldDivisor. The max
        // avoids a fractional power of a negative number.
        const double k = std::pow(std::max(cam.zoom - 0.5, 0.0), 2.5) / std::pow(1.5, 2.5) + 1.0;
        // The fish-eye scales by the sine of half the field and the shorter side, the others by
        // the tangent and the diagonal. For 320 x 240, a is 4/3, so the numerators are 0.75 and
        // 1.25.
        if (c.projection == Projection::FishEye)
            cam.focal = std::min(a, 1.0 / a) / std::sin(2.4980898 / k / 2.0);
        else
            cam.focal = std::sqrt(1.0 / (a * a) + 1.0) / std::tan(2.9670596 / k / 2.0);
        int checked = 0, wrong = 0;
        // A grid of 40 rows by 53 columns gives 2120 candidate pixels, from which those without a
        // direction, near a pole or on a rough spot drop out.
        for (int py = 3; py < height; py += 6) {
            for (int px = 2; px < width; px += 6) {
                Vec3 d{};
                if (!PixelDirection(cam, px, py, &d)) continue;
                double u = 0, v = 0;
                SphereTexcoord(d, &u, &v);
                if (v < 0.05 || v > 0.95) continue;  // the poles
                double expected[3];
                // Converts the texture coordinate to pixel indices: u = 0.5 gives 255.0, while u =
                // 0 gives -0.5, which SampleSmooth wraps round to the last column.
                if (!SampleSmooth(stitched, u * (kW - 1) - 0.5, v * (kH - 1) - 0.5, expected)) continue;
                const Bgr p = At(pixels, width, px, py);
                wrong += std::fabs(p.b - expected[0]) > 3.0 || std::fabs(p.g - expected[1]) > 3.0 ||
                         std::fabs(p.r - expected[2]) > 3.0;
                ++checked;
            }
        }
        // Without a minimum count the test would pass when every pixel was skipped. The next check
        // tolerates 2 percent misses, rounded down: 20 of 1000.
        EXPECT_GT(checked, 300);
        EXPECT_LE(wrong, checked / 50) << "of " << checked;
    }
}

TEST_F(DGSphereRenderTest, ViewChangesRedrawWithoutStitchingAgain) {
    CDGInDomeExpander dome;
    ASSERT_EQ(dome.Attach(device.get(), sourceSize, {160, 120}), S_OK);
    const std::vector<uint8_t> first = Render(dome, 160, 120);
    // Rendering clears the dirty flag. Angle and zoom must leave it clear, since they change how
    // the stitched picture is viewed and not the picture; Invalidate raises it until the next
    // render.
    EXPECT_EQ(dome.IsDirty(), 0);
    EXPECT_TRUE(dome.SetViewAngle(30.0f, 5.0f));
    dome.Zoom(0.3f);
    EXPECT_EQ(dome.IsDirty(), 0);
    const std::vector<uint8_t> moved = Render(dome, 160, 120);
    EXPECT_NE(first, moved);
    dome.Invalidate();
    EXPECT_EQ(dome.IsDirty(), 1);
    Render(dome, 160, 120);
    EXPECT_EQ(dome.IsDirty(), 0);
}

// Needs no device. Parameters are reset before and after, as they are shared and would otherwise
// leak into other tests.
class DGSphereViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRenderParameters();
        CDGEqRectExpander::ResetStitchState();
    }
    void TearDown() override { ResetRenderParameters(); }
};

TEST_F(DGSphereViewTest, ZoomRangesDragScalesAndWrapping) {
    struct Row {
        const char* name;
        std::unique_ptr<CDGInDomeExpander> view;
        float initial, min, max, dragScale;
    };
    Row rows[] = {
        {"dome", std::make_unique<CDGInDomeExpander>(), 1.0f, 0.5f, 2.0f, 180.0f},
        {"fish-eye", std::make_unique<CDGFishEyeExpander>(), 0.5f, 0.5f, 2.5f, 360.0f},
        {"little planet", std::make_unique<CDGLittlePlanetExpander>(), 1.09f, 0.5f, 2.29f, 180.0f},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        CDGInDomeExpander& v = *row.view;
        EXPECT_FLOAT_EQ(v.m_fZoom, row.initial);
        EXPECT_EQ(v.m_fPan, 0.0f);
        EXPECT_EQ(v.GetViewDirSet(), 1);
        EXPECT_TRUE(v.IsPoseSupported());
        v.Zoom(100.0f);
        EXPECT_FLOAT_EQ(v.m_fZoom, row.max);
        v.Zoom(-100.0f);
        EXPECT_FLOAT_EQ(v.m_fZoom, row.min);
        // Too large a zoom is clamped and accepted, whereas a negative one is refused.
        EXPECT_TRUE(v.SetZoom(100.0f));
        EXPECT_FLOAT_EQ(v.m_fZoom, row.max);
        EXPECT_FALSE(v.SetZoom(-1.0f));
        // At zoom 1 a drag of a tenth of the width turns by a tenth of the drag scale.
        v.m_fZoom = 1.0f;
        // Nothing is attached here, so the size that drags are measured against is set by hand.
        // With a scale of 180, the drag below moves pan from 100 to 118 and tilt from 100 to 82.
        v.m_szRender = {400, 200};
        v.m_fPan = 100.0f;
        v.m_fTilt = 100.0f;
        EXPECT_TRUE(v.DragView(-40.0f, 20.0f));
        EXPECT_NEAR(v.m_fPan, 100.0f + row.dragScale / 10.0f, 1e-3);
        EXPECT_NEAR(v.m_fTilt, 100.0f - row.dragScale / 10.0f, 1e-3);
        // A drag ending exactly at 0 stores 360, one ending at 360 stores 0.
        v.m_fPan = row.dragScale / 10.0f;
        EXPECT_TRUE(v.DragView(40.0f, 0.0f));
        EXPECT_FLOAT_EQ(v.m_fPan, 360.0f);
        v.m_fPan = 360.0f - row.dragScale / 10.0f;
        EXPECT_TRUE(v.DragView(-40.0f, 0.0f));
        EXPECT_FLOAT_EQ(v.m_fPan, 0.0f);
        EXPECT_TRUE(v.ResetView());
        EXPECT_FLOAT_EQ(v.m_fZoom, row.initial);
        EXPECT_EQ(v.m_fTilt, 0.0f);
    }
}

TEST_F(DGSphereViewTest, FieldsOfViewFollowTheZoom) {
    // At zoom 0.5 the divisor is 1; at 2.0 it is 2, so the fish-eye's field halves.
    EXPECT_FLOAT_EQ(two_lens::FieldDivisor(0.5f), 1.0f);
    EXPECT_NEAR(two_lens::FieldDivisor(2.0f), 2.0f, 1e-6);
    EXPECT_FLOAT_EQ(two_lens::FieldDivisor(0.2f), 1.0f);  // no power of a negative base
}

TEST_F(DGSphereViewTest, ViewAnglesRotationsAndDirections) {
    CDGInDomeExpander dome;
    dome.m_fPan = 20.0f;
    // Pan and tilt are judged separately: 150 percent is out of range and leaves pan at 20
    // degrees, while 50 percent is stored as 180 degrees. The call fails when both are refused.
    EXPECT_TRUE(dome.SetViewAngle(150.0f, 50.0f));
    EXPECT_FLOAT_EQ(dome.m_fPan, 20.0f);
    EXPECT_FLOAT_EQ(dome.m_fTilt, 180.0f);
    EXPECT_FALSE(dome.SetViewAngle(-1.0f, 101.0f));
    float pan = 0, tilt = 0;
    EXPECT_TRUE(dome.GetViewAngle(&pan, &tilt));
    // The fields hold degrees but the getter returns percent, so 20 degrees reads as about 5.56.
    EXPECT_FLOAT_EQ(pan, 20.0f / 3.6f);
    EXPECT_FLOAT_EQ(tilt, 50.0f);
    EXPECT_FALSE(dome.GetViewRotation(nullptr));

    // The dome's view turns with the direction: Up adds 270 degrees to pan, LCDUp subtracts 90.
    dome.SetViewAngle(0.0f, 0.0f);
    dome.SetViewDir(nullptr, ViewDir_LCDUp);
    const qivexputil::CMatrix lcd = dome.GetViewMatrix();
    dome.SetViewDir(nullptr, ViewDir_Up);
    const qivexputil::CMatrix up = dome.GetViewMatrix();
    EXPECT_NEAR(lcd.m[0][0], std::cos(-kPiD / 2), 1e-6);
    EXPECT_NEAR(up.m[0][2], -std::sin(3 * kPiD / 2), 1e-6);
    EXPECT_EQ(dome.IsDirty(), 1);

    SlerpView_t record;
    // The scalar part comes first, so this is no rotation. With weight 1 the slerp ends exactly on
    // the second quaternion.
    record.from = qivexputil::CQuaternion(1, 0, 0, 0);
    record.to = qivexputil::CQuaternion(0, 0, 1, 0);  // half a turn about Y
    record.weight = 1.0f;
    CDGLittlePlanetExpander planet;
    EXPECT_TRUE(planet.SlerpView(record));
    // R = the slerp (half a turn about Y) x Rx(pi/2) x Ry(-pi/2).
    const Mat3 expected = Ry(kPiD) * Rx(kPiD / 2) * Ry(-kPiD / 2);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(planet.GetRotationMatrix().m[r][c], expected[r][c], 1e-5);
    planet.ResetRotation();
    // This element is 0 in the rotation checked above, so reading 1 shows that the slerp's result
    // is gone.
    EXPECT_FLOAT_EQ(planet.GetRotationMatrix().m[1][1], 1.0f);
}

}  // namespace
