/*
 * Checks two views of a lens picture mapped onto a spherical cap: one from outside the cap and one
 * from its centre. The render tests draw a frame, trace pixels back to a point on the unit sphere,
 * and compare the colour with the one CapPoint predicts from the same lens preset. The remaining
 * tests drive the view controls directly and check angles, limits, matrices and one effect
 * variable without drawing. View direction and lens preset are globals, so each case resets them
 * first, then sets the direction before the expander under test uses it.
 */
#include "app/projections/dome_expander.h"

#include <gtest/gtest.h>

#include "app/projections/in_dome_expander.h"
#include "app/projections/projection_factory.h"
#include "app/render/effect_setters.h"
#include "tests/app/projections/projection_test_fixture.h"

namespace {

using namespace projection_test;

// Orientation of the cap per view direction.
Mat3 CapDirection(int32_t viewDir) {
    switch (viewDir) {
    case ViewDir_Down: return Mat3::Rz(kPi);
    case ViewDir_LCDUp: case ViewDir_LogoDown: return Mat3::Rx(-kPi / 2);
    case ViewDir_LCDDown: case ViewDir_LogoUp: return Mat3::Rx(-kPi / 2) * Mat3::Rz(kPi);
    default: return Mat3();
    }
}

bool IsLogo(int32_t viewDir) { return viewDir == ViewDir_LogoUp || viewDir == ViewDir_LogoDown; }

// What the cap shows at the unit-sphere point p (model space): the lens point of its elevation and
// azimuth, black below the cap's rim, nothing near the rim.
Expected CapPoint(const float p[3], float preset, int32_t viewDir) {
    // Rounding can leave p[1] slightly beyond 1 in size, where asin would return NaN, so it is
    // clamped first.
    const float e = Degrees(std::asin(std::clamp(p[1], -1.0f, 1.0f)));
    if (std::fabs(e + preset) < 1.5f) return Expected::None();
    if (e < -preset) return Expected::Dark();
    // The radius runs from 0 at the pole to 1 at the rim. With a preset of 17, elevation 90 gives
    // 0, elevation 0 gives 1 - 17/107 = 0.84, and elevation -17 gives 1.
    const float x = 1.0f - (e + preset) / (90.0f + preset);
    const float phi = Degrees(std::atan2(p[2], p[0]));
    const Expected texel = Circle().At(x, -phi);
    return IsLogo(viewDir) ? QuarterTurn(texel) : texel;
}

struct DomeCase {
    const char* name;
    int32_t lensType;
    int32_t viewDir;
    int width, height;
    float zoom, pan, tilt;  // degrees
};

class DomeExpanderRenderTest : public ProjectionRenderTest {};

TEST_F(DomeExpanderRenderTest, CapShowsThePredictedTexelsUnderTheDefaultRasterizerState) {
    const DomeCase cases[] = {
        {"dome_up_lens0", 0, ViewDir_Up, 320, 180, 1.0f, 0.0f, 0.0f},
        {"dome_up_turned", 2, ViewDir_Up, 320, 240, 1.3f, 40.0f, 30.0f},
        {"dome_down_tall", 0, ViewDir_Down, 200, 300, 0.8f, 300.0f, 20.0f},
        {"dome_lcd_up", 0, ViewDir_LCDUp, 320, 240, 1.0f, 20.0f, 10.0f},
        {"dome_lcd_down", 2, ViewDir_LCDDown, 320, 240, 1.0f, 0.0f, 340.0f},
        {"dome_logo_up", 0, ViewDir_LogoUp, 320, 240, 1.0f, 10.0f, 15.0f},
        {"dome_logo_down", 2, ViewDir_LogoDown, 240, 240, 1.0f, 200.0f, 0.0f},
    };
    for (const DomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRenderParameters();
        g_nViewDir = c.viewDir;
        auto expander = CreateProjection(SourceKind_SingleGlobal, SGExpMode_Dome);
        ASSERT_TRUE(dynamic_cast<CDomeExpander*>(expander.get()));
        expander->SetLensType(c.lensType);
        // Zoom, pan and tilt are written after Attach here, whereas the in-dome test writes them
        // before it because Attach limits the tilt there.
        ASSERT_EQ(expander->Attach(device.get(), sourceSize, {c.width, c.height}), S_OK);
        expander->m_fZoom = c.zoom;
        expander->m_fPan = c.pan;
        expander->m_fTilt = c.tilt;
        const std::vector<uint8_t> pixels = RenderAndSave(*expander, c.width, c.height, c.name);

        const float w = static_cast<float>(c.width), h = static_cast<float>(c.height);
        // Pixels are mapped through a square as wide as the longer edge of the target, not through
        // the target's own rectangle, so the cap stays round.
        const float side = std::max(w, h);
        const float preset = g_fLensAngle[0];
        // Relies on the enum order: the LCD and Logo directions come after Up and Down.
        const bool frontMount = c.viewDir >= ViewDir_LCDUp;
        // Moves the centre to the middle of a wide target. At 320x180 the shift is 140/320 =
        // 0.4375, which is where row 90 lies in a square of 320 rows.
        float shift = (w - h) / w;
        // The cap reaches from height -sin(preset) to 1, so it is not centred on its sphere. Up
        // moves the picture down and Down moves it up, by about 0.18 for a preset of 17 degrees;
        // front mounts get no such offset.
        if (!frontMount) shift += (1.0f - std::sin(Radians(preset))) * (c.viewDir == ViewDir_Down ? 1.0f : -1.0f) * 0.25f;
        // At zoom 1 the sphere's diameter equals the height of a wide target: 180/320 of the
        // 160-pixel half side is a radius of 90 pixels.
        const float scale = c.zoom * h / w;
        const Mat3 m = CapDirection(c.viewDir) * Mat3::Ry(Radians(c.pan)) * Mat3::Rx(Radians(c.tilt));
        const CheckCounts counts = CheckPixels(pixels, c.width, c.height, [&](int px, int py) {
            float x = 0, y = 0;
            Ndc(px, py, 0, 0, side, side, &x, &y);
            const float qx = x / scale, qy = (y - shift) / scale;
            const float q2 = qx * qx + qy * qy;
            if (q2 > 1.06f) return Expected::Dark();
            // Pixels within about 3 percent of the outline are not judged, since edge coverage
            // decides them. This also keeps the square root below away from negative values.
            if (q2 > 0.94f) return Expected::None();
            // Under the default rasterizer state (clockwise front) the near half's triangles face
            // away and are culled: what shows is the inside of the far half.
            const float q[3] = {qx, qy, -std::sqrt(1.0f - q2)};
            float p[3];
            m.Undo(q, p);
            return CapPoint(p, preset, c.viewDir);
        });
        // Both minimums stop a case from passing on a blank frame or on pixels that were nearly
        // all skipped.
        EXPECT_GT(counts.texels, 300);
        EXPECT_GT(counts.blacks, 50);
    }
}

struct InDomeCase {
    const char* name;
    int32_t lensType;
    int32_t viewDir;
    int width, height;
    float zoom, pan, tilt;  // tilt before the limit
};

TEST_F(DomeExpanderRenderTest, InDomeLooksFromTheCentreThroughThePerspective) {
    const InDomeCase cases[] = {
        {"in_dome_up", 0, ViewDir_Up, 320, 180, 1.0f, 30.0f, 0.0f},
        {"in_dome_up_zoom2_high", 2, ViewDir_Up, 320, 240, 2.0f, 100.0f, 70.0f},
        {"in_dome_down", 0, ViewDir_Down, 320, 180, 1.5f, 250.0f, -60.0f},
        {"in_dome_lcd_up", 2, ViewDir_LCDUp, 240, 240, 1.0f, 0.0f, 300.0f},
        {"in_dome_logo_up", 0, ViewDir_LogoUp, 320, 240, 1.2f, 45.0f, 20.0f},
    };
    for (const InDomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRenderParameters();
        g_nViewDir = c.viewDir;
        // This mode is the one that yields the view from the centre; the cast below confirms it.
        auto expander = CreateProjection(SourceKind_SingleGlobal, SGExpMode_MagicFlat);
        auto* inDome = dynamic_cast<CInDomeExpander*>(expander.get());
        ASSERT_TRUE(inDome);
        expander->SetLensType(c.lensType);
        expander->m_fZoom = c.zoom;
        expander->m_fPan = c.pan;
        expander->m_fTilt = c.tilt;
        ASSERT_EQ(expander->Attach(device.get(), sourceSize, {c.width, c.height}), S_OK);  // applies the limit
        // The prediction must use the limited tilt, not the one in the table, so it is read back
        // after Attach.
        const float tilt = expander->m_fTilt;
        const std::vector<uint8_t> pixels = RenderAndSave(*expander, c.width, c.height, c.name);

        const float w = static_cast<float>(c.width), h = static_cast<float>(c.height);
        // The vertical field narrows as zoom grows. At 320x180, zoom 1 gives 133.33 * 0.5625 = 75
        // degrees and zoom 1.5 gives about 59.2.
        const float vertical = ((2.0f - c.zoom) * 56.0f + 77.33f) * h / w;
        const float t = std::tan(Radians(vertical) / 2.0f);
        const float preset = g_fLensAngle[0];
        // Tilt enters with the opposite sign to the outside view.
        const Mat3 m = CapDirection(c.viewDir) * Mat3::Ry(Radians(c.pan)) * Mat3::Rx(Radians(-tilt));
        const CheckCounts counts = CheckPixels(pixels, c.width, c.height, [&](int px, int py) {
            float x = 0, y = 0;
            Ndc(px, py, 0, 0, w, h, &x, &y);
            // The ray through the pixel for a camera looking along -z. It is brought to unit
            // length below because CapPoint takes the elevation from asin of its y component.
            float d[3] = {x * t * w / h, y * t, -1.0f};
            const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + 1.0f);
            for (float& v : d) v /= length;
            float p[3];
            m.Undo(d, p);
            return CapPoint(p, preset, c.viewDir);
        });
        EXPECT_GT(counts.texels, 1000);
    }
}

class DomeExpanderViewTest : public ::testing::Test {
protected:
    // The tests below change the global view direction, so it is reset on both sides to keep one
    // test from affecting the next.
    void SetUp() override { ResetRenderParameters(); }
    void TearDown() override { ResetRenderParameters(); }
};

TEST_F(DomeExpanderViewTest, DragWrapsIntoOneTurnAndZoomStaysInRange) {
    CDomeExpander dome;
    EXPECT_EQ(dome.GetViewDirSet(), 1);
    // Drags are measured against the render size: a full width or height is 180 degrees, so 20 of
    // 400 pixels is 9 degrees of pan.
    dome.m_szRender = {400, 200};
    EXPECT_TRUE(dome.DragView(20.0f, -10.0f));  // pan -9 -> 351, tilt +9
    EXPECT_FLOAT_EQ(dome.m_fPan, 351.0f);
    EXPECT_FLOAT_EQ(dome.m_fTilt, 9.0f);
    EXPECT_TRUE(dome.DragView(-40.0f, 0.0f));  // 351 + 18 -> 9
    EXPECT_FLOAT_EQ(dome.m_fPan, 9.0f);
    EXPECT_TRUE(dome.DragView(20.0f, 0.0f));  // exactly 0 becomes 360
    EXPECT_FLOAT_EQ(dome.m_fPan, 360.0f);
    // Angles are passed as percentages of a full turn, so 50 becomes 180 degrees; reading back, a
    // tilt of 9 degrees is 2.5.
    EXPECT_TRUE(dome.SetViewAngle(50.0f, 120.0f));  // the tilt is ignored on its own
    EXPECT_FLOAT_EQ(dome.m_fPan, 180.0f);
    EXPECT_FLOAT_EQ(dome.m_fTilt, 9.0f);
    float pan = 0, tilt = 0;
    dome.GetViewAngle(&pan, &tilt);
    EXPECT_FLOAT_EQ(pan, 50.0f);
    EXPECT_FLOAT_EQ(tilt, 2.5f);
    // Zoom adds its argument and clamps the result to 0.5..3.
    dome.Zoom(5.0f);
    EXPECT_EQ(dome.m_fZoom, 3.0f);
    dome.Zoom(-5.0f);
    EXPECT_EQ(dome.m_fZoom, 0.5f);
    // SetZoom takes a percentage of that range: 0.5 + 0.20 * 2.5 = 1. A negative percentage is
    // refused.
    EXPECT_TRUE(dome.SetZoom(20.0f));
    EXPECT_FLOAT_EQ(dome.m_fZoom, 1.0f);
    float percent = 0;
    dome.GetZoom(&percent);
    EXPECT_FLOAT_EQ(percent, 20.0f);
    EXPECT_FALSE(dome.SetZoom(-1.0f));
    // Moves the zoom off 1 so that the reset has something to undo.
    dome.Zoom(1.0f);
    dome.ResetView();
    EXPECT_EQ(dome.m_fZoom, 1.0f);
    EXPECT_EQ(dome.m_fPan, 0.0f);
    EXPECT_EQ(dome.m_fTilt, 0.0f);
}

TEST_F(DomeExpanderViewTest, DirectionMatricesAndFrontMount) {
    CDomeExpander dome;
    const struct {
        int32_t viewDir;
        bool frontMount;
        Mat3 expected;
    } rows[] = {
        {ViewDir_Up, false, Mat3()},
        {ViewDir_Down, false, Mat3::Rz(kPi)},
        {ViewDir_LCDUp, true, Mat3::Rx(-kPi / 2)},
        {ViewDir_LCDDown, true, Mat3::Rx(-kPi / 2) * Mat3::Rz(kPi)},
        {ViewDir_LogoUp, true, Mat3::Rx(-kPi / 2) * Mat3::Rz(kPi)},
        {ViewDir_LogoDown, true, Mat3::Rx(-kPi / 2)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.viewDir);
        // One object serves all rows, so the direction has to be read from the global at each
        // call.
        g_nViewDir = row.viewDir;
        EXPECT_EQ(dome.isFrontMount(), row.frontMount);
        qivexputil::CMatrix m;
        dome.getViewDirMatrix(&m);
        // Only the rotation part is compared, with a tolerance because sine and cosine of a float
        // pi are not exact.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m[i][j], row.expected.m[i][j], 1e-6) << i << "," << j;
    }
}

TEST_F(DomeExpanderViewTest, InDomeTiltStaysWhereTheViewMeetsTheLensField) {
    CInDomeExpander view;
    view.SetLensType(0);  // preset 17 degrees
    view.SetRenderSize(nullptr, {1600, 900});
    // Up, zoom 1, 16:9: vertical field 75 degrees, lowest tilt 37.5 - 17.
    EXPECT_NEAR(view.VerticalFieldOfView(), 75.0f, 0.01f);
    EXPECT_NEAR(view.LowestTilt(), 20.5f, 0.01f);
    // Setting the render size already applied the limit, raising the tilt to the lowest allowed
    // value.
    EXPECT_NEAR(view.m_fTilt, view.LowestTilt(), 1e-4);
    EXPECT_TRUE(view.DragView(0.0f, 9000.0f));  // far up: stops at 90
    EXPECT_FLOAT_EQ(view.m_fTilt, 90.0f);
    float pan = 0, tilt = 0;
    view.GetViewAngle(&pan, &tilt);
    EXPECT_NEAR(tilt, 100.0f, 1e-3);
    view.SetViewAngle(0.0f, 0.0f);
    EXPECT_NEAR(view.m_fTilt, view.LowestTilt(), 1e-4);

    // At zoom 2 the view may look lower; SetZoom back to 1.5 does not re-limit, the next drag does.
    view.Zoom(1.0f);
    view.DragView(0.0f, -9000.0f);
    // At zoom 2 the field is about 43.5 degrees, so the limit is 21.75 - 17 = 4.75.
    const float limit2 = 77.33f * 900.0f / 1600.0f * 0.5f - 17.0f;
    EXPECT_NEAR(view.m_fTilt, limit2, 1e-3);
    EXPECT_TRUE(view.SetZoom(50.0f));
    EXPECT_FLOAT_EQ(view.m_fZoom, 1.5f);
    EXPECT_NEAR(view.m_fTilt, limit2, 1e-3);
    float percent = 0;
    view.GetZoom(&percent);
    EXPECT_FLOAT_EQ(percent, 50.0f);
    // A drag of zero moves nothing but still applies the limit, now 29.62 - 17 = 12.62 at zoom
    // 1.5.
    view.DragView(0.0f, 0.0f);
    const float limit = ((2.0f - 1.5f) * 56.0f + 77.33f) * 900.0f / 1600.0f * 0.5f - 17.0f;
    EXPECT_NEAR(view.m_fTilt, limit, 1e-3);

    // Down mirrors the range; a new direction re-limits at once.
    view.SetViewDir(nullptr, ViewDir_Down);
    EXPECT_NEAR(view.m_fTilt, -limit, 1e-3);
    view.SetViewAngle(50.0f, 100.0f);
    EXPECT_NEAR(view.m_fTilt, -90.0f, 1e-3);
    EXPECT_FLOAT_EQ(view.m_fPan, 180.0f);
    view.GetViewAngle(&pan, &tilt);
    EXPECT_NEAR(tilt, 100.0f, 1e-3);

    // Front mount: the tilt wraps over the whole turn.
    view.SetViewDir(nullptr, ViewDir_LCDUp);
    // The -90 left from the Down direction is carried over as 360 - 90 = 270.
    EXPECT_NEAR(view.m_fTilt, 270.0f, 1e-3);
    // A pan of 101 percent is out of range and leaves the pan at 180, while the tilt is still
    // taken: 25 percent of 360 is 90.
    view.SetViewAngle(101.0f, 25.0f);
    EXPECT_FLOAT_EQ(view.m_fTilt, 90.0f);
    EXPECT_FLOAT_EQ(view.m_fPan, 180.0f);

    // Zoom stays in 1..2; ResetView goes back to zoom 1 at the lowest tilt.
    view.SetViewDir(nullptr, ViewDir_Up);
    view.Zoom(3.0f);
    EXPECT_EQ(view.m_fZoom, 2.0f);
    view.Zoom(-3.0f);
    EXPECT_EQ(view.m_fZoom, 1.0f);
    view.ResetView();
    EXPECT_NEAR(view.m_fTilt, 20.5f, 0.01f);
    EXPECT_EQ(view.m_fPan, 0.0f);
}

// The Logo directions turn the picture a quarter turn in both views; the other directions do not.
TEST_F(DomeExpanderViewTest, LogoDirectionsTurnTheTexture) {
    HRESULT hr = E_FAIL;
    auto device = platform::gfx::Device::Create(&hr);
    ASSERT_TRUE(device);
    std::shared_ptr<platform::gfx::Effect> effect;
    ASSERT_EQ(CBaseExpander::CreateEffect(device.get(), &effect), S_OK);
    CDomeExpander dome;
    for (int32_t viewDir = ViewDir_Up; viewDir <= ViewDir_LogoDown; ++viewDir) {
        SCOPED_TRACE(viewDir);
        g_nViewDir = viewDir;
        // Cleared on each pass so that a quarter turn left by an earlier Logo direction cannot
        // satisfy the check.
        ASSERT_TRUE(qivexputil::SetEffectFloat(effect.get(), "uvRotateRadius", 0.0f));
        dome.setTextureRotation(effect.get());
        const std::vector<float>& value = effect->GetVariableByName("uvRotateRadius")->values();
        ASSERT_EQ(value.size(), 1u);
        EXPECT_FLOAT_EQ(value[0], IsLogo(viewDir) ? 1.5707964f : 0.0f);
    }
}

}  // namespace
