/*
 * Checks the adjust view two ways: by rendering it and comparing pixels with a geometry worked out
 * here, and by calling its drag, zoom and reset operations without a device. The view keeps zoom,
 * pan and tilt in its own fields and mirrors them into process-wide lens circle globals. Those
 * globals outlive each expander, so the tests reset them around their work. Drag distances are
 * divided by the current zoom, which makes the order of Zoom and DragView matter.
 */
#include "app/projections/adjust_expander.h"

#include <gtest/gtest.h>

#include "app/projections/projection_factory.h"
#include "tests/app/projections/projection_test_fixture.h"

namespace {

using namespace projection_test;

class AdjustExpanderRenderTest : public ProjectionRenderTest {};

struct AdjustCase {
    const char* name;
    int width, height;
    // Added to the starting zoom of 1, so 0.5 renders at zoom 1.5.
    float zoomStep;
    // Window pixels, positive to the right and down; tilt counts upwards, so a negative dragY
    // raises it.
    float dragX, dragY;
};

TEST_F(AdjustExpanderRenderTest, PictureMovesAndScalesUnderAFixedCircle) {
    const AdjustCase cases[] = {
        {"adjust", 320, 240, 0.0f, 0.0f, 0.0f},
        {"adjust_zoom_drag", 320, 240, 0.5f, 40.0f, -30.0f},
        {"adjust_tall_zoom_drag", 200, 300, 1.0f, -150.0f, 200.0f},
    };
    for (const AdjustCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new expander keeps the lens circle it finds, so without this each case would inherit
        // the previous one's.
        ResetRenderParameters();
        g_nViewDir = ViewDir_LCDDown;  // ignored by this view
        auto expander = CreateProjection(SourceKind_SingleGlobal, SGExpMode_Adjust);
        ASSERT_TRUE(dynamic_cast<CAdjustExpander*>(expander.get()));
        ASSERT_EQ(expander->Attach(device.get(), sourceSize, {c.width, c.height}), S_OK);
        expander->Zoom(c.zoomStep);
        expander->DragView(c.dragX, c.dragY);
        // Read back rather than computed, because the drag is limited: 200 pixels down of 300 at
        // zoom 2 would give tilt -0.67, but it stops at -0.5.
        const float zoom = expander->m_fZoom, pan = expander->m_fPan, tilt = expander->m_fTilt;
        const std::vector<uint8_t> pixels = RenderAndSave(*expander, c.width, c.height, c.name);

        const float w = static_cast<float>(c.width), h = static_cast<float>(c.height);
        // Half extents of the square picture in device coordinates; 320 x 240 at zoom 1 gives sx
        // 0.75 and sy 1, hence bars left and right.
        const float sx = h < w ? zoom * h / w : zoom;
        const float sy = h < w ? zoom : zoom * w / h;
        const float umax = 255.0f / 256.0f, vmax = umax;
        const CheckCounts counts = CheckPixels(pixels, c.width, c.height, [&](int px, int py) {
            float x = 0, y = 0;
            Ndc(px, py, 0, 0, w, h, &x, &y);
            // Leave out the red circle (radius 1 of the shorter side).
            const float cx = h < w ? x * w / h : x, cy = h < w ? y : y * h / w;
            if (std::fabs(std::sqrt(cx * cx + cy * cy) - 1.0f) < 0.04f) return Expected::None();
            // Undoes pan and scale, so the picture spans -1 to 1 on both axes. Pixels within 0.02
            // of its edge are left unjudged.
            const float qx = (x - pan) / sx, qy = (y - tilt) / sy;
            if (std::fabs(qx) < 0.98f && std::fabs(qy) < 0.98f)
                return Expected::At((qx + 1.0f) / 2.0f * umax, (1.0f - qy) / 2.0f * vmax);
            if (std::fabs(qx) > 1.02f || std::fabs(qy) > 1.02f) return Expected::Dark();
            return Expected::None();
        });
        // Guards against passing with nearly every pixel left out.
        EXPECT_GT(counts.texels, 500);
        if (zoom == 1.0f) {
            EXPECT_GT(counts.blacks, 50);  // bars beside the square picture
        }

        // The circle is red where it crosses the horizontal middle line, whatever the zoom and pan.
        const int radiusPx = std::min(c.width, c.height) / 2;
        for (int side : {-1, 1}) {
            bool red = false;
            for (int dx = -2; dx <= 2 && !red; ++dx) {
                for (int dy = -1; dy <= 1 && !red; ++dy) {
                    const Pixel p = At(pixels, c.width, c.width / 2 + side * radiusPx + dx, c.height / 2 + dy);
                    red = p.r == 255 && p.g == 0 && p.b == 0;
                }
            }
            EXPECT_TRUE(red) << "circle at side " << side;
        }
    }
}

// Needs no device, but the operations write process-wide state, so it is reset on both sides of
// each test.
class AdjustExpanderViewTest : public ::testing::Test {
protected:
    void SetUp() override { ResetRenderParameters(); }
    void TearDown() override { ResetRenderParameters(); }
};

TEST_F(AdjustExpanderViewTest, DragAndZoomSetTheProcessWideLensCircle) {
    CAdjustExpander expander;
    EXPECT_EQ(expander.GetViewDirSet(), 0);
    // Set by hand in place of Attach; DragView refuses to work without sizes.
    expander.m_szSource = expander.m_szTexture = {256, 256};
    expander.m_szRender = {400, 200};
    const float umax = 255.0f / 256.0f;

    // A quarter of the width to the right at zoom 1: pan 0.5, the lens centre 0.25 uMax to the left.
    EXPECT_TRUE(expander.DragView(100.0f, -25.0f));
    EXPECT_FLOAT_EQ(expander.m_fPan, 0.5f);
    EXPECT_FLOAT_EQ(g_fCircleOffsetU, -0.25f * umax);
    EXPECT_FLOAT_EQ(expander.m_fTilt, 0.25f);
    // Half the tilt in texture units: 25 of 200 pixels up gives tilt 0.25, hence 0.125 uMax.
    EXPECT_FLOAT_EQ(g_fCircleOffsetV, umax * 0.25f * 0.5f);
    // Further drags stop at 0.5.
    EXPECT_TRUE(expander.DragView(1000.0f, 1000.0f));
    EXPECT_FLOAT_EQ(expander.m_fPan, 0.5f);
    EXPECT_FLOAT_EQ(g_fCircleOffsetU, -0.25f * umax);
    EXPECT_FLOAT_EQ(expander.m_fTilt, -0.5f);
    EXPECT_FLOAT_EQ(g_fCircleOffsetV, -0.25f * umax);

    // Zoom steps stay in 1..2 and set rho = 0.5 / zoom.
    const float steps[] = {0.25f, 0.5f, 1.0f, -0.3f, -5.0f};
    // Each step adds to the limited result before it: 1.75 + 1 stops at 2, then 2 - 0.3 gives 1.7.
    const float zooms[] = {1.25f, 1.75f, 2.0f, 1.7f, 1.0f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(expander.Zoom(steps[i]));
        EXPECT_FLOAT_EQ(expander.m_fZoom, zooms[i]);
        EXPECT_FLOAT_EQ(g_fCircleRadius, 0.5f / zooms[i]);
    }
    // At zoom 2 a drag moves half as far.
    expander.Zoom(1.0f);
    expander.DragView(-100.0f, 0.0f);
    // 100 of 400 pixels is 0.5 at zoom 1 but 0.25 at zoom 2, taken from the earlier 0.5.
    EXPECT_FLOAT_EQ(expander.m_fPan, 0.25f);

    // SetZoom changes only the zoom; the angle operations do nothing.
    EXPECT_TRUE(expander.SetZoom(50.0f));
    // The percentage spans zoom 1 to 2, so 50 means 1.5.
    EXPECT_FLOAT_EQ(expander.m_fZoom, 1.5f);
    // Still 0.5 / 2 from the last Zoom step.
    EXPECT_FLOAT_EQ(g_fCircleRadius, 0.25f);
    float percent = 0;
    EXPECT_TRUE(expander.GetZoom(&percent));
    EXPECT_FLOAT_EQ(percent, 50.0f);
    EXPECT_FALSE(expander.SetZoom(101.0f));
    EXPECT_FALSE(expander.SetViewAngle(10.0f, 10.0f));
    EXPECT_FLOAT_EQ(expander.m_fPan, 0.25f);
    // Arbitrary marker values that show GetViewAngle leaves its outputs unwritten.
    float pan = 7, tilt = 8;
    expander.GetViewAngle(&pan, &tilt);
    EXPECT_EQ(pan, 7);
    EXPECT_EQ(tilt, 8);

    // ResetView restores the inscribed circle.
    EXPECT_TRUE(expander.ResetView());
    EXPECT_EQ(expander.m_fZoom, 1.0f);
    EXPECT_EQ(expander.m_fPan, 0.0f);
    EXPECT_EQ(expander.m_fTilt, 0.0f);
    EXPECT_EQ(g_fCircleRadius, 0.5f);
    EXPECT_EQ(g_fCircleOffsetU, 0.0f);
    EXPECT_EQ(g_fCircleOffsetV, 0.0f);
}

TEST_F(AdjustExpanderViewTest, ANewViewKeepsTheLensCircleAndADragWithoutSizeChangesNothing) {
    // Set before construction, to show that the constructor does not touch them.
    g_fCircleRadius = 0.3f;
    g_fCircleOffsetU = 0.05f;
    CAdjustExpander expander;
    EXPECT_EQ(expander.m_fZoom, 1.0f);
    EXPECT_EQ(g_fCircleRadius, 0.3f);
    EXPECT_FALSE(expander.DragView(10.0f, 10.0f));
    EXPECT_EQ(g_fCircleOffsetU, 0.05f);
    EXPECT_EQ(expander.m_fPan, 0.0f);
}

}  // namespace
