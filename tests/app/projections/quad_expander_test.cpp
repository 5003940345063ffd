/*
 * Draws the four-way split view of a test picture and compares the pixels with a prediction worked
 * out here from view rays, then drives the view operations on an object that has no device. A
 * render case sets the global direction, creates and attaches the projection, writes zoom, pan and
 * tilt, and applies the tilt limit through SetViewDir before drawing. The prediction takes its
 * tilt and lens angle from the state after those calls, so that order matters. Both tests begin
 * with ResetRenderParameters because direction and lens angle are globals shared between cases.
 */
#include "app/projections/quad_expander.h"

#include <gtest/gtest.h>

#include "app/projections/projection_factory.h"
#include "tests/app/projections/projection_test_fixture.h"

namespace {

using namespace projection_test;

struct QuadCase {
    const char* name;
    int32_t lensType;
    int32_t viewDir;
    int width, height;
    float zoom, pan, tilt;  // tilt before the limit
};

class QuadExpanderRenderTest : public ProjectionRenderTest {};

TEST_F(QuadExpanderRenderTest, FourPerspectiveViewsAQuarterTurnApart) {
    const QuadCase cases[] = {
        {"quad_up_lens0", 0, ViewDir_Up, 320, 240, 1.0f, 0.0f, 0.0f},
        {"quad_down_wide_field", 2, ViewDir_Down, 320, 180, 0.6f, 77.0f, 0.0f},
        {"quad_up_zoom3_high", 2, ViewDir_Up, 320, 240, 3.0f, 200.0f, 70.0f},
        {"quad_lcd_down_odd_size", 0, ViewDir_LCDDown, 321, 241, 1.2f, 330.0f, -50.0f},
    };
    for (const QuadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRenderParameters();
        g_nViewDir = c.viewDir;
        auto expander = CreateProjection(SourceKind_SingleGlobal, SGExpMode_Quad);
        // A failed ASSERT returns from the whole test, so the cases after it do not run.
        ASSERT_TRUE(dynamic_cast<CQuadExpander*>(expander.get()));
        expander->SetLensType(c.lensType);
        ASSERT_EQ(expander->Attach(device.get(), sourceSize, {c.width, c.height}), S_OK);
        expander->m_fZoom = c.zoom;
        expander->m_fPan = c.pan;
        expander->m_fTilt = c.tilt;
        expander->SetViewDir(device.get(), c.viewDir);  // applies the tilt limit
        // Read back because the limit may have changed it: the first case asks for 0, but lens
        // type 0 at zoom 1 allows no less than 28.
        const float tilt = expander->m_fTilt;
        const std::vector<uint8_t> pixels = RenderAndSave(*expander, c.width, c.height, c.name);

        const int halfW = c.width / 2, halfH = c.height / 2;
        // Half the field of view as a tangent: zoom 1 gives 90 degrees and t = 1, zoom 3 gives 30
        // degrees and t = 0.268.
        const float t = std::tan(Radians(90.0f / c.zoom) / 2.0f);
        const float a = static_cast<float>(c.width) / static_cast<float>(c.height);
        const float preset = g_fLensAngle[0];
        const bool down = c.viewDir == ViewDir_Down || c.viewDir == ViewDir_LCDDown;
        const CheckCounts counts = CheckPixels(pixels, c.width, c.height, [&](int px, int py) {
            // Halving truncates: 321 x 241 gives quadrants of 160 x 120, so column 320 and row 240
            // belong to no view.
            if (px >= 2 * halfW || py >= 2 * halfH) return Expected::Dark();
            const bool right = px >= halfW, bottom = py >= halfH;
            // Sub-view 0 bottom-left, 1 top-right, 2 top-left, 3 bottom-right.
            const int i = bottom ? (right ? 3 : 0) : (right ? 1 : 2);
            float x = 0, y = 0;
            Ndc(px, py, right ? static_cast<float>(halfW) : 0.0f, bottom ? static_cast<float>(halfH) : 0.0f,
                static_cast<float>(halfW), static_cast<float>(halfH), &x, &y);
            float d[3] = {x * a * t, y * t, 1.0f};
            const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + 1.0f);
            for (float& v : d) v /= length;
            // View i looks 90 x i degrees further round than view 0, and the downward directions
            // add a half turn about the viewing axis. Undo then takes the ray from the view back
            // to the dome.
            const Mat3 m = (down ? Mat3::Rz(kPi) : Mat3()) * Mat3::Ry(Radians(c.pan + 90.0f * static_cast<float>(i))) *
                           Mat3::Rx(Radians(tilt));
            float p[3];
            m.Undo(d, p);
            // Rounding can push p[1] slightly past 1, where asin would return NaN.
            const float e = Degrees(std::asin(std::clamp(p[1], -1.0f, 1.0f)));
            // Within 1.5 degrees of the dome's rim a pixel may fall on either side, so it is not
            // judged.
            if (std::fabs(e + preset) < 1.5f) return Expected::None();
            if (e < -preset) return Expected::Dark();
            const float phi = Degrees(std::atan2(-p[2], p[0]));  // the cap is mirrored in z
            // The radius falls linearly with elevation, from 1 at the rim to 0 at the pole. With
            // preset 17, the horizon lies at 1 - 17 / 107 = 0.84.
            return Circle().At(1.0f - (e + preset) / (90.0f + preset), -phi);
        });
        EXPECT_GT(counts.texels, 1000);
        // An odd width leaves the rightmost column outside all four quadrants.
        if (c.width % 2) {
            for (int py = 0; py < c.height; ++py) {
                const Pixel p = At(pixels, c.width, c.width - 1, py);
                ASSERT_EQ(p.b + p.g + p.r, 0) << "row " << py;
            }
        }
    }
}

class QuadExpanderViewTest : public ::testing::Test {
protected:
    void SetUp() override { ResetRenderParameters(); }
};

TEST_F(QuadExpanderViewTest, TiltLimitAndPercentages) {
    CQuadExpander quad;
    EXPECT_EQ(quad.GetViewDirSet(), 3);
    quad.SetLensType(0);
    // Set by hand because Attach is not called; drags are measured against this size.
    quad.m_szRender = {400, 200};
    quad.ResetView();
    // Zoom 1, preset 17: lowest tilt 45 - 17.
    EXPECT_FLOAT_EQ(quad.lowestTilt(), 28.0f);
    EXPECT_FLOAT_EQ(quad.m_fTilt, 28.0f);
    quad.SetViewDir(nullptr, ViewDir_Down);
    EXPECT_FLOAT_EQ(quad.m_fTilt, -28.0f);
    // Pan is a percentage of 360 degrees. Tilt 0 percent is the limit nearest the horizon (-28
    // here) and 100 percent is -90.
    EXPECT_TRUE(quad.SetViewAngle(25.0f, 0.0f));
    EXPECT_FLOAT_EQ(quad.m_fPan, 90.0f);
    EXPECT_FLOAT_EQ(quad.m_fTilt, -28.0f);
    float pan = -1, tilt = -1;
    quad.GetViewAngle(&pan, &tilt);
    EXPECT_FLOAT_EQ(pan, 25.0f);
    EXPECT_NEAR(tilt, 0.0f, 1e-4);
    // The negative pan is ignored while the tilt of the same call still applies.
    quad.SetViewAngle(-5.0f, 100.0f);
    EXPECT_FLOAT_EQ(quad.m_fTilt, -90.0f);
    quad.GetViewAngle(&pan, &tilt);
    EXPECT_NEAR(tilt, 100.0f, 1e-3);
    EXPECT_FLOAT_EQ(pan, 25.0f);

    // Drags keep the tilt within -90..-L and the pan in one turn.
    quad.DragView(-100.0f, -9000.0f);  // pan 90 - 45
    EXPECT_FLOAT_EQ(quad.m_fPan, 45.0f);
    EXPECT_FLOAT_EQ(quad.m_fTilt, -90.0f);
    quad.DragView(-100.0f, 9000.0f);
    EXPECT_FLOAT_EQ(quad.m_fPan, 360.0f);  // exactly 0 becomes a full turn
    EXPECT_FLOAT_EQ(quad.m_fTilt, -28.0f);

    // Zoom 0.6..3: the field of view is 150 to 30 degrees and the limit moves with it.
    quad.SetViewDir(nullptr, ViewDir_Up);
    quad.Zoom(5.0f);
    EXPECT_EQ(quad.m_fZoom, 3.0f);
    EXPECT_FLOAT_EQ(quad.lowestTilt(), 15.0f - 17.0f);
    quad.Zoom(-5.0f);
    EXPECT_FLOAT_EQ(quad.m_fZoom, 0.6f);
    EXPECT_FLOAT_EQ(quad.lowestTilt(), 75.0f - 17.0f);
    // Zooming out raises the lowest tilt to 58, and the current tilt is carried up with it.
    EXPECT_FLOAT_EQ(quad.m_fTilt, 58.0f);
    EXPECT_TRUE(quad.SetZoom(0.0f));
    EXPECT_FLOAT_EQ(quad.m_fZoom, 0.6f);
    float percent = -1;
    quad.GetZoom(&percent);
    EXPECT_NEAR(percent, 0.0f, 1e-4);
    EXPECT_FALSE(quad.SetZoom(-0.1f));
}

}  // namespace
