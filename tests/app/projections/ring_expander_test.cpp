/*
 * Draws the ring view, an open cylinder of radius 1 and height 1, and checks its pixels by
 * intersecting each pixel's line of sight with the cylinder, then tests the view's ranges without
 * a device. Render cases either keep the view values the projection starts with or overwrite them
 * after Attach; the prediction reads them back from the object, so both kinds share one path. The
 * direction is a global, set after the reset and before the projection is created.
 */
#include "app/projections/ring_expander.h"

#include <gtest/gtest.h>

#include "app/projections/projection_factory.h"
#include "tests/app/projections/projection_test_fixture.h"

namespace {

using namespace projection_test;

struct RingCase {
    const char* name;
    int32_t viewDir;
    int width, height;
    // When true, the zoom, pan and tilt of the case are ignored and the projection keeps its own
    // starting view.
    bool initialView;
    float zoom, pan, tilt;
};

class RingExpanderRenderTest : public ProjectionRenderTest {};

TEST_F(RingExpanderRenderTest, CylinderShowsThePredictedTexels) {
    const RingCase cases[] = {
        {"ring_initial", ViewDir_Up, 320, 240, true, 0, 0, 0},
        {"ring_turned_down", ViewDir_Down, 320, 240, false, 1.0f, 100.0f, -40.0f},
        {"ring_tall", ViewDir_Up, 200, 300, false, 0.8f, 250.0f, 55.0f},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRenderParameters();
        g_nViewDir = c.viewDir;
        auto expander = CreateProjection(SourceKind_SingleGlobal, SGExpMode_Ring);
        ASSERT_TRUE(dynamic_cast<CRingExpander*>(expander.get()));
        ASSERT_EQ(expander->Attach(device.get(), sourceSize, {c.width, c.height}), S_OK);
        if (!c.initialView) {
            expander->m_fZoom = c.zoom;
            expander->m_fPan = c.pan;
            expander->m_fTilt = c.tilt;
        }
        const float zoom = expander->m_fZoom, pan = expander->m_fPan, tilt = expander->m_fTilt;
        const std::vector<uint8_t> pixels = RenderAndSave(*expander, c.width, c.height, c.name);

        const float w = static_cast<float>(c.width), h = static_cast<float>(c.height);
        // The viewport is a w x w square that starts at the top of the picture, so the visible
        // part is centred at NDC y = 1 - h / w. For 320 x 240 that is 0.25, for 200 x 300 it is
        // -0.5.
        const float shift = 1.0f - h / w;
        const Mat3 m = (c.viewDir == ViewDir_Down ? Mat3::Rz(kPi) : Mat3()) * Mat3::Ry(Radians(pan)) *
                       Mat3::Rx(Radians(tilt));
        // Share of the lens radius that the wall spans: the texel radius runs from 1 at the lower
        // rim to 0.2 at the upper one.
        const float f = 0.8f;
        const CheckCounts counts = CheckPixels(pixels, c.width, c.height, [&](int px, int py) {
            if (py >= c.width) return Expected::Dark();  // below the square viewport
            float x = 0, y = 0;
            Ndc(px, py, 0, 0, w, w, &x, &y);
            // Points of the pixel's line of sight: p = base + depth x along, depth growing towards the
            // viewer; the nearest point on the cylinder's side shows.
            const float q0[3] = {x / zoom, (y - shift) / zoom, 0.0f}, q1[3] = {0.0f, 0.0f, 1.0f};
            float base[3], along[3];
            m.Undo(q0, base);
            m.Undo(q1, along);
            // Putting p into x² + z² = 1 gives a2 depth² + a1 depth + a0 = 0; y plays no part
            // because the wall is parallel to that axis.
            const float a2 = along[0] * along[0] + along[2] * along[2];
            const float a1 = 2.0f * (base[0] * along[0] + base[2] * along[2]);
            const float a0 = base[0] * base[0] + base[2] * base[2] - 1.0f;
            const float disc = a1 * a1 - 4.0f * a2 * a0;
            if (disc < -0.05f) return Expected::Dark();
            // Lines that just graze the wall could go either way, and a line almost parallel to
            // the axis would make the division by a2 below blow up.
            if (disc < 0.05f || a2 < 1e-3f) return Expected::None();
            // The plus sign gives the larger depth, the point nearer the viewer. If that point
            // lies above or below the wall, the line passes the open end and may still meet the
            // far side from within.
            for (float sign : {1.0f, -1.0f}) {
                const float depth = (-a1 + sign * std::sqrt(disc)) / (2.0f * a2);
                const float p[3] = {base[0] + depth * along[0], base[1] + depth * along[1], base[2] + depth * along[2]};
                if (std::fabs(std::fabs(p[1]) - 0.5f) < 0.02f) return Expected::None();
                if (std::fabs(p[1]) < 0.5f)
                    return Circle().At(1.0f - (p[1] + 0.5f) * f, Degrees(std::atan2(p[2], p[0])));
            }
            return Expected::Dark();
        });
        EXPECT_GT(counts.texels, 300);
        EXPECT_GT(counts.blacks, 100);
    }
}

class RingExpanderViewTest : public ::testing::Test {
protected:
    void SetUp() override { ResetRenderParameters(); }
};

TEST_F(RingExpanderViewTest, RangesAndTheInitialView) {
    CRingExpander ring;
    EXPECT_EQ(ring.GetViewDirSet(), 3);
    EXPECT_FLOAT_EQ(ring.m_fRadiusRange, 0.8f);
    float pan = -1, tilt = -1;
    ring.GetViewAngle(&pan, &tilt);
    EXPECT_FLOAT_EQ(pan, 0.0f);
    // Tilt runs from -60 to 60, so the starting 27 reads as (27 + 60) / 120 = 72.5 percent.
    EXPECT_FLOAT_EQ(tilt, 72.5f);
    EXPECT_FLOAT_EQ(ring.m_fZoom, 0.6f);

    // A drag with a zero render size changes nothing.
    EXPECT_FALSE(ring.DragView(50.0f, 50.0f));
    EXPECT_FLOAT_EQ(ring.m_fTilt, 27.0f);
    ring.m_szRender = {360, 180};
    ring.Zoom(0.4f);  // zoom 1
    // At zoom 1 a full width is 180 degrees of pan and a full height 90 of tilt: 36 / 360 x 180 =
    // 18 and 27 + 18 / 180 x 90 = 36.
    EXPECT_TRUE(ring.DragView(36.0f, 18.0f));
    EXPECT_FLOAT_EQ(ring.m_fPan, 18.0f);
    EXPECT_FLOAT_EQ(ring.m_fTilt, 36.0f);
    // Pan comes to exactly 0, which is stored as 360.
    ring.DragView(-36.0f, 9000.0f);
    EXPECT_FLOAT_EQ(ring.m_fPan, 360.0f);
    EXPECT_FLOAT_EQ(ring.m_fTilt, 60.0f);
    ring.DragView(0.0f, -9000.0f);
    EXPECT_FLOAT_EQ(ring.m_fTilt, -60.0f);

    ring.SetViewAngle(50.0f, 0.0f);
    EXPECT_FLOAT_EQ(ring.m_fPan, 180.0f);
    EXPECT_FLOAT_EQ(ring.m_fTilt, -60.0f);
    // The pan below 0 percent is ignored, so 180 stays, but the tilt is still applied.
    ring.SetViewAngle(-1.0f, 100.0f);
    EXPECT_FLOAT_EQ(ring.m_fPan, 180.0f);
    EXPECT_FLOAT_EQ(ring.m_fTilt, 60.0f);

    ring.Zoom(10.0f);
    EXPECT_EQ(ring.m_fZoom, 3.0f);
    ring.Zoom(-10.0f);
    EXPECT_EQ(ring.m_fZoom, 0.5f);
    // Percentages span zoom 0.5 to 3: 0.5 + 0.5 x 2.5 = 1.75.
    EXPECT_TRUE(ring.SetZoom(50.0f));
    EXPECT_FLOAT_EQ(ring.m_fZoom, 1.75f);
    ring.ResetView();
    EXPECT_EQ(ring.m_fPan, 0.0f);
    EXPECT_EQ(ring.m_fTilt, 27.0f);
    EXPECT_FLOAT_EQ(ring.m_fZoom, 0.6f);
}

}  // namespace
