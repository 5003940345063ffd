/*
 * Checks the segment view, which stacks two halves of the panorama one above the other, against
 * predicted texels, and does the same for the throw-out view. CheckSegments holds the shared
 * geometry; its callers supply only how far each segment is shifted and which one is on top. A
 * further test requires the throw-out projection to draw exactly the same bytes as the segment
 * view. The last test covers viewport sizes, tilt limits and pan wrapping without a device, by
 * setting the render size directly.
 */
#include "app/projections/seg_expander.h"

#include <gtest/gtest.h>

#include "app/projections/projection_factory.h"
#include "app/projections/throw_out_expander.h"
#include "tests/app/projections/projection_test_fixture.h"
#include "tests/app/projections/throw_out_segments.h"

namespace {

using namespace projection_test;

struct SegCase {
    const char* name;
    int32_t viewDir;
    int width, height;
    // Pan and tilt are in mesh units, not degrees: one full turn is 4 units and the strip is 2
    // units high.
    float zoom, pan, tilt;
};

constexpr SegCase kCases[] = {
    {"seg_16_9", ViewDir_Up, 320, 180, 1.0f, 0.0f, 0.0f},
    {"seg_4_3_zoom", ViewDir_Up, 320, 240, 1.2f, -1.3f, 0.05f},
    {"seg_zoom_down", ViewDir_Down, 320, 180, 2.5f, -2.5f, 0.3f},
};

class SegExpanderRenderTest : public ProjectionRenderTest {
protected:
    // Renders the view for the case and checks every fifth pixel against the strip: segment i
    // moved by shift(i) mesh units, in the upper half when upper(i).
    void CheckSegments(CBaseExpander& view, const SegCase& c, const std::string& name,
                       const std::function<float(int)>& shift, const std::function<bool(int)>& upper) {
        // Inside this helper a failed ASSERT returns only to the calling test, which goes on with
        // its next case.
        ASSERT_EQ(view.Attach(device.get(), sourceSize, {c.width, c.height}), S_OK);
        view.m_fZoom = c.zoom;
        view.m_fPan = c.pan;
        view.m_fTilt = c.tilt;
        const std::vector<uint8_t> pixels = RenderAndSave(view, c.width, c.height, name);

        // The segment would like to be a pixels wide. What does not fit is cut to the picture's
        // width and made up by scale: 180 x 2.5 = 450 in a width of 320 gives scale 1.41, while
        // 240 x 1.2 = 288 fits and leaves bars of 16 pixels.
        const int a = static_cast<int>(static_cast<float>(c.height) * c.zoom);
        const int width = std::min(c.width, a);
        const float ratio = static_cast<float>(width) / static_cast<float>(c.height);
        const float scale = a > c.width ? static_cast<float>(a) / static_cast<float>(c.width) : 1.0f;
        const int x0 = static_cast<int>(static_cast<float>(c.width - width) * 0.5f);
        const int half = c.height / 2;
        const float turn = c.viewDir == ViewDir_Down ? -1.0f : 1.0f;
        const float f = 0.8f;
        const CheckCounts counts = CheckPixels(pixels, c.width, c.height, [&](int px, int py) {
            if (px < x0 || px >= x0 + width || py >= 2 * half) return Expected::Dark();
            // Picks the segment that covers this half, whichever of the two the caller has placed
            // on top.
            const int i = (py < half) == upper(0) ? 0 : 1;
            float x = 0, y = 0;
            Ndc(px, py, static_cast<float>(x0), static_cast<float>(upper(i) ? 0 : half), static_cast<float>(width),
                static_cast<float>(half), &x, &y);
            // Undoes the drawing steps in reverse: first the magnification, then the shift, then
            // the half turn for Down.
            const float sx = turn * (x / scale - shift(i));
            // The product scale x ratio comes back to the zoom, for example 450 / 320 x 320 / 180
            // = 2.5, so the visible height is 2 / zoom units in either case.
            const float sy = turn * (y / (scale * ratio) - c.tilt);
            if (std::fabs(std::fabs(sy) - 1.0f) < 0.02f) return Expected::None();
            // The strip is two turns long, from -4 to 4. That is just enough for the second
            // segment at pan 1, whose shift of 3 reaches sx = -4.
            if (std::fabs(sy) > 1.0f || std::fabs(sx) > 4.0f) return Expected::Dark();
            // A quarter turn per unit. The lens radius goes from 1 at the strip's lower edge to
            // 0.2 at its upper edge.
            return Circle().At(1.0f - (sy + 1.0f) / 2.0f * f, (4.0f - sx) * 90.0f + 180.0f);
        });
        EXPECT_GT(counts.texels, 500);
        // Black pixels are sure to exist only where side bars remain; a magnified picture may
        // cover the full width.
        if (width < c.width) {
            EXPECT_GT(counts.blacks, 100);
        }
    }
};

TEST_F(SegExpanderRenderTest, TwoStackedHalfTurnsShowThePredictedTexels) {
    for (const SegCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ResetRenderParameters();
        g_nViewDir = c.viewDir;
        auto expander = CreateProjection(SourceKind_SingleGlobal, SGExpMode_Seg);
        ASSERT_TRUE(dynamic_cast<CSegExpander*>(expander.get()));
        // The lower segment is moved 2 units, half a turn, so the two together show the full
        // circle at zoom 1.
        CheckSegments(*expander, c, c.name, [&](int i) { return c.pan + 2.0f * static_cast<float>(i); },
                      [](int i) { return i == 0; });
    }
}

// The throw-out's own arrangement, which nothing in the program draws with: segment 0 in the lower
// half, segment i moved by i x 2 / S + pan + (1 - 1 / S), so that the two segments meet even where
// the zoom magnifies (S > 1).
TEST_F(SegExpanderRenderTest, ThrowOutSegmentsMeetInTheOppositeOrder) {
    for (const SegCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ResetRenderParameters();
        g_nViewDir = c.viewDir;
        ThrowOutSegments throwOut;
        const int a = static_cast<int>(static_cast<float>(c.height) * c.zoom);
        // Must match the scale in CheckSegments. A magnified viewport shows only 2 / S units, so
        // segments 2 / S apart still join: at S = 1.41 that is 1.42 units.
        const float S = a > c.width ? static_cast<float>(a) / static_cast<float>(c.width) : 1.0f;
        // Skipping four characters drops the "seg_" prefix, giving names such as
        // throw_out_segments_16_9.
        CheckSegments(throwOut, c, std::string("throw_out_segments_") + (c.name + 4),
                      [&](int i) { return static_cast<float>(i) * 2.0f / S + c.pan + (1.0f - 1.0f / S); },
                      [](int i) { return i == 1; });
    }
}

TEST_F(SegExpanderRenderTest, ThrowOutDrawsWhatTheSegmentViewDraws) {
    for (const SegCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ResetRenderParameters();
        g_nViewDir = c.viewDir;
        auto seg = CreateProjection(SourceKind_SingleGlobal, SGExpMode_Seg);
        auto throwOut = CreateProjection(SourceKind_SingleGlobal, SGExpMode_ThrowOut);
        auto* typed = dynamic_cast<CThrowOutExpander*>(throwOut.get());
        ASSERT_TRUE(typed);
        for (CBaseExpander* e : {seg.get(), throwOut.get()}) {
            ASSERT_EQ(e->Attach(device.get(), sourceSize, {c.width, c.height}), S_OK);
            e->m_fZoom = c.zoom;
            e->m_fPan = c.pan;
            e->m_fTilt = c.tilt;
        }
        ASSERT_TRUE(typed->SecondVertexBuffer());  // the panorama band is kept as well
        const std::vector<uint8_t> first = Render(*seg, c.width, c.height);
        // Compares the whole picture byte for byte, without the tolerances or skipped borders of
        // the predicted checks.
        EXPECT_EQ(first, RenderAndSave(*throwOut, c.width, c.height, std::string("throw_out_") + (c.name + 4)));
    }
}

class SegExpanderViewTest : public ::testing::Test {
protected:
    void SetUp() override { ResetRenderParameters(); }
};

TEST_F(SegExpanderViewTest, ViewportsLimitsAndWrapping) {
    CSegExpander seg;
    EXPECT_EQ(seg.GetViewDirSet(), 3);
    seg.m_szRender = {1600, 900};
    int32_t width = 0;
    float ratio = 0, scale = 0;
    // Zoom 1 in 16:9: each segment h wide (a square of half height twice), no magnification.
    seg.getSegmentViewport(&width, &ratio, &scale);
    EXPECT_EQ(width, 900);
    EXPECT_FLOAT_EQ(ratio, 1.0f);
    EXPECT_FLOAT_EQ(scale, 1.0f);
    // At zoom 1 the strip exactly fills the height of its half, so any tilt would uncover an edge.
    EXPECT_EQ(seg.maxTilt(), 0.0f);
    // Writing the field directly bypasses the limits until clampView is called.
    seg.m_fTilt = 0.3f;
    seg.clampView();
    EXPECT_EQ(seg.m_fTilt, 0.0f);
    // Pan percentages run from -3 at 0 to 1 at 100, so 50 gives -1.
    EXPECT_TRUE(seg.SetViewAngle(50.0f, 50.0f));
    EXPECT_FLOAT_EQ(seg.m_fPan, -1.0f);
    EXPECT_EQ(seg.m_fTilt, 0.0f);

    // Zoom 2: the viewport fills the width and magnifies; the tilt may move by 0.5.
    EXPECT_TRUE(seg.Zoom(1.0f));
    seg.getSegmentViewport(&width, &ratio, &scale);
    EXPECT_EQ(width, 1600);
    EXPECT_FLOAT_EQ(ratio, 1600.0f / 900.0f);
    EXPECT_FLOAT_EQ(scale, 1800.0f / 1600.0f);
    EXPECT_FLOAT_EQ(seg.maxTilt(), 0.5f);
    seg.DragView(0.0f, -9000.0f);
    EXPECT_FLOAT_EQ(seg.m_fTilt, 0.5f);
    seg.DragView(0.0f, 9000.0f);
    EXPECT_FLOAT_EQ(seg.m_fTilt, -0.5f);
    EXPECT_TRUE(seg.SetViewAngle(25.0f, 100.0f));  // c = 0.25: tilt 0.75, limited to 0.5
    EXPECT_FLOAT_EQ(seg.m_fPan, -2.0f);
    EXPECT_FLOAT_EQ(seg.m_fTilt, 0.5f);
    float pan = 0, tilt = 0;
    // Tilt reads back as 75, not the 100 passed in, because the percentage is worked out from the
    // limited value.
    seg.GetViewAngle(&pan, &tilt);
    EXPECT_FLOAT_EQ(pan, 25.0f);
    EXPECT_FLOAT_EQ(tilt, 75.0f);

    // One turn is 4 units: past -3 continues at 1 and past 1 at -3.
    seg.m_fPan = -2.9f;
    seg.DragView(-80.0f, 0.0f);  // -0.1 at zoom 2 ... -3.0
    EXPECT_FLOAT_EQ(seg.m_fPan, -3.0f);
    // The overshoot is dropped: -3.05 becomes exactly 1, not 0.95.
    seg.DragView(-40.0f, 0.0f);
    EXPECT_FLOAT_EQ(seg.m_fPan, 1.0f);
    seg.DragView(40.0f, 0.0f);
    EXPECT_FLOAT_EQ(seg.m_fPan, -3.0f);

    EXPECT_TRUE(seg.SetZoom(0.0f));  // back to zoom 1: no tilt
    EXPECT_EQ(seg.m_fTilt, 0.0f);
    // With no room to tilt at zoom 1 the percentage has no range to refer to, and 0 is reported.
    seg.GetViewAngle(&pan, &tilt);
    EXPECT_EQ(tilt, 0.0f);
    seg.Zoom(9.0f);
    EXPECT_EQ(seg.m_fZoom, 4.0f);
    seg.ResetView();
    EXPECT_EQ(seg.m_fZoom, 1.0f);
    EXPECT_EQ(seg.m_fPan, 0.0f);
}

}  // namespace
