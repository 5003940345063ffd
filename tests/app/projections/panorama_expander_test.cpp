/*
 * Checks the panorama and extract views, which unroll the lens circle into a horizontal band.
 * Render tests take each sampled pixel back through the viewport, zoom, pan and tilt to a point of
 * the band, and BandPoint turns that into the expected place on the lens circle. View tests need
 * no device and check how the tilt limit depends on zoom and window shape, and how pan wraps. The
 * lens circle and view direction are globals, so they must be set before the expander under test
 * is attached.
 */
#include "app/projections/panorama_expander.h"

#include <gtest/gtest.h>

#include "app/projections/adjust_expander.h"
#include "app/projections/ext_expander.h"
#include "app/projections/projection_factory.h"
#include "tests/app/projections/projection_test_fixture.h"

namespace {

using namespace projection_test;

struct PanoramaCase {
    const char* name;
    int32_t mode;
    int32_t viewDir;
    int width, height;
    float zoom, pan, tilt;  // zoom 0: the view's own initial zoom
};

// What the band shows at the point of the view's NDC (x, y): the band spans -2..2 (two turns,
// azimuth (2 - x) 180 degrees) by -f/pi..f/pi (angular radius 1 at the bottom to 1 - f at the top).
Expected BandPoint(float bx, float by, float f, const Circle& circle) {
    // For f = 0.8 half is about 0.255. The bottom edge then gives radius 1, the middle 0.6 and the
    // top edge 0.2.
    const float half = f / kPi;
    // This comes before the dark test, since points just beyond the edge would otherwise be
    // required to be black although filtering can colour them.
    if (std::fabs(std::fabs(by) - half) < 0.01f) return Expected::None();
    if (std::fabs(by) > half || std::fabs(bx) > 2.0f) return Expected::Dark();
    return circle.At(1.0f - (by + half) * kPi / 2.0f, (2.0f - bx) * 180.0f);
}

class PanoramaExpanderRenderTest : public ProjectionRenderTest {
protected:
    void Check(CBaseExpander& expander, const PanoramaCase& c, const Circle& circle, int minBlacks) {
        const std::vector<uint8_t> pixels = RenderAndSave(expander, c.width, c.height, c.name);
        const float w = static_cast<float>(c.width), h = static_cast<float>(c.height);
        const float f = 0.8f;
        const float a = w / h;
        // A window wider than pi / f, about 3.93 to 1, gets a narrower viewport. For 800x150 the
        // factor is about 0.736, so the viewport is 589 pixels wide and starts at column 105.
        const float s = a <= kPi / f ? 1.0f : kPi / f / a;
        const int viewportWidth = static_cast<int>(w * s);
        const int x0 = (c.width - viewportWidth) / 2;
        // The values are read from the expander, not from the case, because a case with zoom 0
        // keeps the view's own initial zoom.
        const float zoom = expander.m_fZoom, pan = expander.m_fPan, tilt = expander.m_fTilt;
        const float turn = c.viewDir == ViewDir_Down ? -1.0f : 1.0f;
        const CheckCounts counts = CheckPixels(pixels, c.width, c.height, [&](int px, int py) {
            if (px < x0 || px >= x0 + viewportWidth) return Expected::Dark();
            float x = 0, y = 0;
            Ndc(px, py, static_cast<float>(x0), 0, static_cast<float>(viewportWidth), h, &x, &y);
            // Dividing by a * s keeps the band's proportions. At 16:9 and zoom 1 its half height
            // is 0.255 x 1.78 = 0.45 of the view's; in the narrowed viewport a * s equals pi / f
            // and the band fills the height.
            return BandPoint(turn * (x / zoom - pan), turn * (y / (zoom * a * s) - tilt), f, circle);
        });
        EXPECT_GT(counts.texels, 500);
        EXPECT_GE(counts.blacks, minBlacks);
    }
};

TEST_F(PanoramaExpanderRenderTest, BandShowsThePredictedTexels) {
    const PanoramaCase cases[] = {
        {"panorama_16_9", SGExpMode_Panorama, ViewDir_Up, 320, 180, 1.0f, 0.0f, 0.0f},
        {"panorama_zoom_pan_tilt_down", SGExpMode_Panorama, ViewDir_Down, 320, 180, 3.0f, 0.7f, 0.1f},
        {"panorama_wide_window", SGExpMode_Panorama, ViewDir_Up, 800, 150, 1.0f, -0.4f, 0.0f},
        {"extract_16_9", SGExpMode_Extract, ViewDir_Up, 320, 180, 0.0f, 0.3f, 0.0f},
        {"extract_zoomed_down", SGExpMode_Extract, ViewDir_Down, 320, 180, 3.5f, -0.9f, -0.2f},
    };
    for (const PanoramaCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRenderParameters();
        g_nViewDir = c.viewDir;
        auto expander = CreateProjection(SourceKind_SingleGlobal, c.mode);
        ASSERT_TRUE(dynamic_cast<CPanoramaExpander*>(expander.get()));
        ASSERT_EQ(c.mode == SGExpMode_Extract, dynamic_cast<CExtExpander*>(expander.get()) != nullptr);
        ASSERT_EQ(expander->Attach(device.get(), sourceSize, {c.width, c.height}), S_OK);
        // Writing the fields directly bypasses the limits of DragView, so a case can use a tilt
        // beyond TiltLimit, such as 0.1 at zoom 3, where the limit is about 0.07.
        if (c.zoom > 0.0f) expander->m_fZoom = c.zoom;
        expander->m_fPan = c.pan;
        expander->m_fTilt = c.tilt;
        // 16:9 at zoom 1: the band covers about 45 % of the height; the extract view fills it.
        const int minBlacks = c.mode == SGExpMode_Panorama && c.zoom == 1.0f ? 200 : 0;
        Check(*expander, c, Circle(), minBlacks);
    }
}

// Meshes are built with the lens circle that the adjust view left behind.
TEST_F(PanoramaExpanderRenderTest, UsesTheLensCircleSetInTheAdjustView) {
    CAdjustExpander adjust;
    ASSERT_EQ(adjust.Attach(device.get(), sourceSize, {400, 200}), S_OK);
    adjust.Zoom(0.25f);            // rho 0.4
    adjust.DragView(20.0f, 10.0f);  // pan 0.08, tilt -0.04
    // The expected circle copies the globals after the zoom and drag. The checks below make sure
    // that both offsets really moved, or a panorama that ignored them could still pass.
    const Circle circle{0.4f, g_fCircleOffsetU, g_fCircleOffsetV};
    EXPECT_FLOAT_EQ(g_fCircleRadius, 0.4f);
    EXPECT_NE(circle.du, 0.0f);
    EXPECT_NE(circle.dv, 0.0f);
    CPanoramaExpander panorama;
    ASSERT_EQ(panorama.Attach(device.get(), sourceSize, {320, 240}), S_OK);
    panorama.m_fZoom = 2.0f;
    Check(panorama, {"panorama_adjusted_circle", SGExpMode_Panorama, ViewDir_Up, 320, 240, 2.0f, 0.0f, 0.0f}, circle, 0);
}

// The band holds two turns, so the jump of pan from 1 to -1 changes nothing on screen.
TEST_F(PanoramaExpanderRenderTest, WrappingThePanDoesNotShow) {
    CPanoramaExpander panorama;
    ASSERT_EQ(panorama.Attach(device.get(), sourceSize, {320, 240}), S_OK);
    // At this zoom, pan 0.999 shows the band from about -1.67 to -0.33 and pan -1.001 from 0.33 to
    // 1.67, so neither view reaches past the band's ends at -2 and 2.
    panorama.m_fZoom = 1.5f;
    panorama.m_fPan = 0.999f;
    const std::vector<uint8_t> before = Render(panorama, 320, 240);
    panorama.DragView(1.0f, 0.0f);
    ASSERT_FLOAT_EQ(panorama.m_fPan, -1.0f);
    // The two pans differ by exactly 2, which is one full turn, so both pictures should show the
    // same directions.
    panorama.m_fPan = -1.001f;  // the same distance past the jump
    const std::vector<uint8_t> after = Render(panorama, 320, 240);
    int largest = 0;
    for (size_t i = 0; i < before.size(); ++i) largest = std::max(largest, std::abs(before[i] - after[i]));
    EXPECT_LE(largest, 2);
    EXPECT_NE(before, std::vector<uint8_t>(before.size(), 0));
}

class PanoramaExpanderViewTest : public ::testing::Test {
protected:
    void SetUp() override { ResetRenderParameters(); }
};

TEST_F(PanoramaExpanderViewTest, TiltLimitFollowsTheBandHeight) {
    CPanoramaExpander panorama;
    EXPECT_EQ(panorama.GetViewDirSet(), 3);
    EXPECT_FLOAT_EQ(panorama.m_fRadiusRange, 0.8f);
    panorama.m_szRender = {1600, 900};
    // 16:9 at zoom 1: T = 2 x 0.8 / pi x 16/9, about 0.905: no tilt at all.
    EXPECT_EQ(panorama.TiltLimit(), 0.0f);
    EXPECT_TRUE(panorama.DragView(0.0f, -300.0f));
    EXPECT_EQ(panorama.m_fTilt, 0.0f);
    // Zoom 4: A = 64/9, T = 1.6 / pi x A; m = (T - 2) / 2A.
    EXPECT_TRUE(panorama.Zoom(5.0f));
    EXPECT_EQ(panorama.m_fZoom, 4.0f);
    // T is the band's height in a view that is 2 high, here about 3.62. The part that does not
    // fit, 1.62, divided by 2A gives a limit of about 0.114.
    const float A = 64.0f / 9.0f, T = 1.6f / kPi * A;
    EXPECT_NEAR(panorama.TiltLimit(), (T - 2.0f) / (2.0f * A), 1e-6);
    // An upward drag has a negative y and raises the tilt, so this one ends at the positive limit.
    EXPECT_TRUE(panorama.DragView(0.0f, -9000.0f));
    EXPECT_NEAR(panorama.m_fTilt, panorama.TiltLimit(), 1e-6);
    EXPECT_TRUE(panorama.DragView(0.0f, 9000.0f));
    EXPECT_NEAR(panorama.m_fTilt, -panorama.TiltLimit(), 1e-6);

    // SetViewAngle and GetViewAngle are inverses while there is a limit.
    EXPECT_TRUE(panorama.SetViewAngle(30.0f, 80.0f));
    EXPECT_FLOAT_EQ(panorama.m_fPan, -0.4f);
    float pan = 0, tilt = 0;
    panorama.GetViewAngle(&pan, &tilt);
    EXPECT_NEAR(pan, 30.0f, 1e-4);
    EXPECT_NEAR(tilt, 80.0f, 1e-3);
    EXPECT_TRUE(panorama.SetViewAngle(130.0f, 20.0f));  // only the tilt is taken
    panorama.GetViewAngle(&pan, &tilt);
    EXPECT_NEAR(pan, 30.0f, 1e-4);
    EXPECT_NEAR(tilt, 20.0f, 1e-3);

    // Zooming out to 1 removes the limit and the tilt.
    EXPECT_TRUE(panorama.Zoom(-5.0f));
    EXPECT_EQ(panorama.m_fZoom, 1.0f);
    EXPECT_EQ(panorama.m_fTilt, 0.0f);
    panorama.GetViewAngle(&pan, &tilt);
    EXPECT_EQ(tilt, 0.0f);
}

TEST_F(PanoramaExpanderViewTest, PanWrapsByOneTurnAndResetGoesToTheInitialZoom) {
    CPanoramaExpander panorama;
    panorama.m_szRender = {400, 200};
    panorama.DragView(190.0f, 0.0f);  // 0.95
    EXPECT_FLOAT_EQ(panorama.m_fPan, 0.95f);
    // Passing an end puts the pan exactly on the opposite end and drops the excess, so 1.05
    // becomes -1 and not -0.95.
    panorama.DragView(20.0f, 0.0f);  // 1.05 -> -1
    EXPECT_FLOAT_EQ(panorama.m_fPan, -1.0f);
    panorama.DragView(-1.0f, 0.0f);  // -1.005 -> 1
    EXPECT_FLOAT_EQ(panorama.m_fPan, 1.0f);
    EXPECT_TRUE(panorama.SetZoom(100.0f));
    EXPECT_EQ(panorama.m_fZoom, 4.0f);
    EXPECT_FALSE(panorama.SetZoom(100.5f));
    panorama.ResetView();
    EXPECT_EQ(panorama.m_fZoom, 1.0f);
    EXPECT_EQ(panorama.m_fPan, 0.0f);

    CExtExpander extract;
    EXPECT_NEAR(extract.m_fZoom, 2.2089324f, 1e-6);
    extract.m_szRender = {1600, 900};
    // The band exactly fills a 16:9 view: no tilt until zoomed further.
    EXPECT_NEAR(extract.TiltLimit(), 0.0f, 1e-6);
    // The zoom becomes about 3.21 and T about 2.91, which gives a limit near 0.079.
    extract.Zoom(1.0f);
    const float A = 16.0f / 9.0f * extract.m_fZoom, T = 1.6f / kPi * A;
    EXPECT_NEAR(extract.TiltLimit(), (T - 2.0f) / (2.0f * A), 1e-6);
    EXPECT_GT(extract.TiltLimit(), 0.05f);
    extract.m_fPan = 0.5f;
    extract.ResetView();
    EXPECT_NEAR(extract.m_fZoom, 2.2089324f, 1e-6);
    EXPECT_EQ(extract.m_fPan, 0.0f);
    EXPECT_EQ(extract.m_fTilt, 0.0f);
}

}  // namespace
