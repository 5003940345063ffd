/*
 * Checks the front view by rendering it and comparing sampled pixels with positions computed from
 * plain geometry, then checks the zoom, pan and tilt arithmetic on expanders with no device
 * attached. The render tests make a source, attach an expander, set its view fields, render, map
 * screen pixels back to the source quad and compare colours with QuadToTexel. The source colours
 * encode position: blue is compared with the texel column, green with the row, red with 200. A
 * square source selects circle mode, a 2:1 or 1:2 source picture mode. The factory tests check the
 * class and starting values made for a source kind and mode.
 */
#include "app/projections/front_expander.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/projections/projection_factory.h"
#include "app/projections/two_lens/dg_eq_rect_expander.h"
#include "app/projections/two_lens/dg_little_planet_expander.h"
#include "app/projections/two_lens/fish_eye_expander.h"
#include "app/projections/two_lens/raw_eqrect_expander.h"
#include "tests/app/projections/projection_test_fixture.h"

namespace {

using namespace projection_test;

using TestFront = CFrontExpander;

class FrontExpanderRenderTest : public ProjectionRenderTest {};

// Where the quad point (qx, qy) in -1..1 (y up) samples the source, in texel coordinates, for the
// initial lens circle (radius 0.5, no offset): u runs 0..(w-1)/w and v 0..(h-1)/h over the quad.
void QuadToTexel(float qx, float qy, Size_t size, float* tx, float* ty) {
    // The largest coordinate is (w - 1)/w, not 1, so with a width of 256 the quad's left edge
    // gives -0.5, its centre 127 and its right edge 254.5. The final subtraction of 0.5 makes
    // whole numbers mean texel centres.
    const float umax = static_cast<float>(size.width - 1) / static_cast<float>(size.width);
    const float vmax = static_cast<float>(size.height - 1) / static_cast<float>(size.height);
    *tx = (qx + 1.0f) / 2.0f * umax * static_cast<float>(size.width) - 0.5f;
    *ty = (1.0f - qy) / 2.0f * vmax * static_cast<float>(size.height) - 0.5f;
}

// The name is both the trace label and the file name of the saved picture, so two cases with one
// name would overwrite each other's output. Unequal aspects are the half sides of a rectangle
// inscribed in the unit circle, such as 0.8 and 0.6 for 4:3; equal aspects ask for the whole
// circle.
struct CircleCase {
    const char* name;
    float aspectX, aspectY;
    int width, height;
    float zoom;
    float pan;  // radians
    int32_t viewDir;
    bool circleEdgeShows;  // the view reaches past the lens circle somewhere
};

// The front view's placement of the lens circle, written out independently of the expander: the
// viewport (full target for equal aspects, a top-left square of the longer side otherwise), then the
// quad turned by pan, scaled, moved, and turned by pi for LCDDown.
bool PredictCircle(const CircleCase& c, int px, int py, float* qx, float* qy) {
    const float w = static_cast<float>(c.width);
    const float h = static_cast<float>(c.height);
    const bool equal = c.aspectX == c.aspectY;
    // With unequal aspects a 320x240 target gets a 320x320 viewport whose last 80 rows fall below
    // the target, so y runs from 1 down to -0.5 over the visible rows.
    const float vw = equal ? w : std::max(w, h);
    const float vh = equal ? h : std::max(w, h);
    // Half a pixel is added because a pixel is sampled at its centre. The y formula is mirrored,
    // since rows count downwards while y points up.
    const float x = (static_cast<float>(px) + 0.5f) / vw * 2.0f - 1.0f;
    const float y = 1.0f - (static_cast<float>(py) + 0.5f) / vh * 2.0f;
    // Forward: ((q turned by the direction) turned by pan) scaled, then moved. Undo in reverse.
    const float s = c.zoom / std::max(c.aspectX, c.aspectY);
    // Equal aspects narrow x by h / w to keep the circle round: on 320x240 at zoom 1 with aspects
    // of 1, sx is 0.75, and 0.75 of 320 pixels equals the full height of 240.
    const float sx = equal ? s * h / w : s;
    // On a wide target this centres the circle in the visible rows: 320x240 gives 0.25, halfway
    // between 1 and -0.5. A target taller than it is wide gives a negative value, -1/3 for
    // 240x320.
    const float moveY = equal ? 0.0f : 1.0f - h / w;
    const float ux = x / sx;
    const float uy = (y - moveY) / s;
    const float cosPan = std::cos(c.pan), sinPan = std::sin(c.pan);
    // This rotates by minus pan. It must come after the move and scale are undone, because with sx
    // different from s the scaling and the rotation cannot be swapped.
    float rx = ux * cosPan + uy * sinPan;
    float ry = -ux * sinPan + uy * cosPan;
    // A turn by pi is its own inverse, so negating both coordinates undoes it.
    if (c.viewDir == ViewDir_LCDDown) {
        rx = -rx;
        ry = -ry;
    }
    *qx = rx;
    *qy = ry;
    return std::fabs(rx) <= 1.0f && std::fabs(ry) <= 1.0f;
}

TEST_F(FrontExpanderRenderTest, CircleModeShowsPredictedTexelsAndMasksOutsideTheCircle) {
    MakeSource(256, 256);
    // The 16:9 aspects are divided by sqrt(337) because 16 x 16 + 9 x 9 = 337, which gives the
    // pair unit length like 0.8 and 0.6. At zoom 1 without pan, a view of the same shape then
    // touches the circle with its corners and shows no masked area.
    const CircleCase cases[] = {
        {"front_none", 1, 1, 320, 240, 1.0f, 0.0f, ViewDir_Up, true},
        {"front_none_zoom_pan", 1, 1, 320, 240, 1.2f, 0.7f, ViewDir_Up, true},
        {"front_mirror_lcd_down", 1, 1, 240, 320, 1.1f, -0.3f, ViewDir_LCDDown, true},
        {"front43", 0.8f, 0.6f, 320, 240, 1.0f, 0.0f, ViewDir_Up, false},
        {"front43_tall_view", 0.8f, 0.6f, 240, 320, 1.0f, 0.5f, ViewDir_Up, true},
        {"front43_zoom_pan", 0.8f, 0.6f, 320, 240, 1.6f, 1.2f, ViewDir_Up, false},
        {"front169", 16.0f / std::sqrt(337.0f), 9.0f / std::sqrt(337.0f), 320, 180, 1.0f, 0.0f, ViewDir_Up, false},
        {"front169_zoom_pan_lcd_down", 16.0f / std::sqrt(337.0f), 9.0f / std::sqrt(337.0f), 320, 180, 2.5f, 2.0f,
         ViewDir_LCDDown, false},
    };
    for (const CircleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The direction is a global, so it is set on each pass; otherwise the LCDDown case would
        // carry over into the cases after it.
        g_nViewDir = c.viewDir;
        TestFront expander(c.aspectX, c.aspectY);
        ASSERT_EQ(expander.Attach(device.get(), sourceSize, {c.width, c.height}), S_OK);
        expander.m_fZoom = c.zoom;
        expander.m_fPan = c.pan;
        const std::vector<uint8_t> pixels = Render(expander, c.width, c.height);
        WriteBgraPng(TestOutputFolder("projections") + "/" + c.name + ".png", pixels.data(), c.width, c.height,
                     c.width * 4);
        int inside = 0, outside = 0;
        // A step of 7 compares 34 rows by 46 columns on a 320x240 target, enough to cover the
        // whole view without testing each pixel.
        for (int py = 2; py < c.height; py += 7) {
            for (int px = 3; px < c.width; px += 7) {
                float qx = 0, qy = 0;
                PredictCircle(c, px, py, &qx, &qy);
                const float radius = std::sqrt(qx * qx + qy * qy);
                const Pixel p = At(pixels, c.width, px, py);
                // Radii from 0.97 to 1.03 are left unchecked, because a pixel on the circle's edge
                // may fall on either side of the mask.
                if (radius < 0.97f) {
                    float tx = 0, ty = 0;
                    QuadToTexel(qx, qy, sourceSize, &tx, &ty);
                    ASSERT_NEAR(p.b, tx, 1.0) << "pixel " << px << "," << py;
                    ASSERT_NEAR(p.g, ty, 1.0) << "pixel " << px << "," << py;
                    ASSERT_NEAR(p.r, 200, 1) << "pixel " << px << "," << py;
                    ++inside;
                } else if (radius > 1.03f) {
                    ASSERT_EQ(p.b + p.g + p.r, 0) << "masked pixel " << px << "," << py << " radius " << radius;
                    ++outside;
                }
            }
        }
        // The minimum counts stop the test from passing when hardly any pixel was compared.
        EXPECT_GT(inside, 100);
        if (c.circleEdgeShows) {
            EXPECT_GT(outside, 20);
        } else {
            EXPECT_EQ(outside, 0);
        }
    }
}

// Front43 on a square picture: the inscribed 4:3 rectangle of the circle spans the view's width.
TEST_F(FrontExpanderRenderTest, Front43FillsTheWidthWithTheInscribedRectangle) {
    MakeSource(256, 256);
    TestFront expander(0.8f, 0.6f);
    ASSERT_EQ(expander.Attach(device.get(), sourceSize, {320, 240}), S_OK);
    // The loop steps of 239 and 319 visit the four corners, which are the points of the view
    // farthest from the circle's centre; if they lie inside the circle, so does the rest of the
    // view.
    const std::vector<uint8_t> pixels = Render(expander, 320, 240);
    // Every pixel of the view shows the picture (the rectangle lies inside the circle) ...
    for (int y = 0; y < 240; y += 239)
        for (int x = 0; x < 320; x += 319) EXPECT_EQ(At(pixels, 320, x, y).r, 200) << x << "," << y;
    // ... and the view's corners sit on the circle's 4:3 rectangle: 0.8 and 0.6 of the radius.
    float tx = 0, ty = 0;
    // The top left corner expects texel (25, 50.5), and the opposite corner below expects (229,
    // 203.5). The tolerance of 1.5 allows for the pixel centre lying half a pixel inside the
    // view's corner.
    QuadToTexel(-0.8f, 0.6f, sourceSize, &tx, &ty);
    EXPECT_NEAR(At(pixels, 320, 0, 0).b, tx, 1.5);
    EXPECT_NEAR(At(pixels, 320, 0, 0).g, ty, 1.5);
    QuadToTexel(0.8f, -0.6f, sourceSize, &tx, &ty);
    EXPECT_NEAR(At(pixels, 320, 319, 239).b, tx, 1.5);
    EXPECT_NEAR(At(pixels, 320, 319, 239).g, ty, 1.5);
}

TEST_F(FrontExpanderRenderTest, NoneAndMirrorGiveIdenticalPictures) {
    MakeSource(256, 256);
    auto none = CreateProjection(SourceKind_SingleGlobal, SGExpMode_None);
    auto mirror = CreateProjection(SourceKind_SingleGlobal, SGExpMode_Mirror);
    ASSERT_TRUE(none && mirror);
    ASSERT_EQ(none->Attach(device.get(), sourceSize, {200, 150}), S_OK);
    ASSERT_EQ(mirror->Attach(device.get(), sourceSize, {200, 150}), S_OK);
    // Both views get the same pan, so the comparison also covers the turned picture and not just
    // the starting view.
    none->SetViewAngle(20.0f, 0.0f);
    mirror->SetViewAngle(20.0f, 0.0f);
    const std::vector<uint8_t> first = Render(*none, 200, 150);
    EXPECT_EQ(first, Render(*mirror, 200, 150));
    // Two black pictures would also be equal, so one of them must hold something other than zeros.
    EXPECT_NE(first, std::vector<uint8_t>(first.size(), 0));
}

// Pan and tilt here are shifts in view coordinates, where the view spans -1..1, unlike the radians
// of CircleCase.
struct PictureCase {
    const char* name;
    int sourceWidth, sourceHeight;
    int width, height;
    float zoom, pan, tilt;
};

TEST_F(FrontExpanderRenderTest, PictureModeKeepsTheAspectAndFollowsPanTiltZoom) {
    const PictureCase cases[] = {
        {"picture_letterbox", 256, 128, 320, 240, 1.0f, 0.0f, 0.0f},
        {"picture_pillarbox", 128, 256, 320, 240, 1.0f, 0.0f, 0.0f},
        {"picture_zoom_pan_tilt", 256, 128, 320, 240, 2.0f, 0.5f, -0.3f},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        MakeSource(c.sourceWidth, c.sourceHeight);
        TestFront expander(1.0f, 1.0f);
        ASSERT_EQ(expander.Attach(device.get(), sourceSize, {c.width, c.height}), S_OK);
        ASSERT_FALSE(expander.IsCircleMode());
        expander.m_fZoom = c.zoom;
        expander.m_fPan = c.pan;
        expander.m_fTilt = c.tilt;
        const std::vector<uint8_t> pixels = Render(expander, c.width, c.height);
        WriteBgraPng(TestOutputFolder("projections") + "/" + c.name + ".png", pixels.data(), c.width, c.height,
                     c.width * 4);
        const float a = static_cast<float>(c.width) / static_cast<float>(c.height);
        const float b = static_cast<float>(c.sourceWidth) / static_cast<float>(c.sourceHeight);
        // The picture fills one axis and shrinks on the other. A 2:1 source in a 4:3 view gets sy
        // = 0.667 and bars above and below; a 1:2 source gets sx = 0.375 and bars at the sides.
        const float sx = a <= b ? 1.0f : b / a;
        const float sy = a <= b ? a / b : 1.0f;
        int inside = 0, outside = 0;
        for (int py = 1; py < c.height; py += 6) {
            for (int px = 2; px < c.width; px += 6) {
                const float x = (static_cast<float>(px) + 0.5f) / static_cast<float>(c.width) * 2.0f - 1.0f;
                const float y = 1.0f - (static_cast<float>(py) + 0.5f) / static_cast<float>(c.height) * 2.0f;
                // The shift is removed before the division, as pan and tilt apply to the picture
                // after scaling and do not grow with the zoom.
                const float qx = (x - c.pan) / (c.zoom * sx);
                const float qy = (y - c.tilt) / (c.zoom * sy);
                const Pixel p = At(pixels, c.width, px, py);
                // A point is inside when both coordinates are, but outside as soon as one is. The
                // gap between 0.97 and 1.03 skips the blurred edge pixels.
                if (std::fabs(qx) < 0.97f && std::fabs(qy) < 0.97f) {
                    float tx = 0, ty = 0;
                    QuadToTexel(qx, qy, sourceSize, &tx, &ty);
                    ASSERT_NEAR(p.b, tx, 1.0) << px << "," << py;
                    ASSERT_NEAR(p.g, ty, 1.0) << px << "," << py;
                    ++inside;
                } else if (std::fabs(qx) > 1.03f || std::fabs(qy) > 1.03f) {
                    ASSERT_EQ(p.b + p.g + p.r, 0) << px << "," << py;
                    ++outside;
                }
            }
        }
        EXPECT_GT(inside, 100);
        // The zoomed case has no bars to count: at zoom 2 with tilt -0.3 the picture spans about
        // -1.63 to 1.03 vertically and so covers the view.
        if (c.zoom == 1.0f) {
            EXPECT_GT(outside, 20);  // the bars
        }
    }
}

class FrontExpanderViewTest : public ::testing::Test {
protected:
    // These tests read values that depend on global render parameters, so each starts from the
    // defaults instead of what an earlier test left.
    void SetUp() override { ResetRenderParameters(); }
};

TEST_F(FrontExpanderViewTest, ZoomStaysWithinOneToFour) {
    TestFront expander(1.0f, 1.0f);
    // Zoom adds its argument and clamps the sum: 1 + 5 stops at 4, and 4 - 10 stops at 1.
    EXPECT_TRUE(expander.Zoom(5.0f));
    EXPECT_EQ(expander.m_fZoom, 4.0f);
    EXPECT_TRUE(expander.Zoom(-10.0f));
    EXPECT_EQ(expander.m_fZoom, 1.0f);
    // SetZoom takes a percentage of the range 1..4, so 50 gives 1 + 0.5 x 3 = 2.5. A value above
    // 100 is refused and leaves the zoom as it was, rather than being clamped.
    EXPECT_TRUE(expander.SetZoom(50.0f));
    EXPECT_FLOAT_EQ(expander.m_fZoom, 2.5f);
    EXPECT_FALSE(expander.SetZoom(150.0f));
    EXPECT_FLOAT_EQ(expander.m_fZoom, 2.5f);
    float percent = -1;
    EXPECT_TRUE(expander.GetZoom(&percent));
    EXPECT_FLOAT_EQ(percent, 50.0f);
    EXPECT_TRUE(expander.GetZoom(nullptr));
}

TEST_F(FrontExpanderViewTest, CircleModeDragTurnsAndWrapsOnce) {
    TestFront expander(1.0f, 1.0f);
    // With no device attached, the sizes are filled in by hand; the drag arithmetic divides by the
    // render size.
    expander.m_szSource = {256, 256};
    expander.m_szRender = {400, 200};
    EXPECT_TRUE(expander.DragView(100.0f, 50.0f));  // a quarter of the width: 2.5 radians
    EXPECT_FLOAT_EQ(expander.m_fPan, 2.5f);
    // The vertical part of a drag has no effect in circle mode, where the view can turn but not
    // tilt.
    EXPECT_EQ(expander.m_fTilt, 0.0f);
    EXPECT_TRUE(expander.DragView(200.0f, 0.0f));  // 7.5 radians: one turn off
    EXPECT_NEAR(expander.m_fPan, 7.5f - 2 * kPi, 1e-5);
    EXPECT_TRUE(expander.DragView(-800.0f, 0.0f));  // -20 + 1.2168: reduced by one turn only
    EXPECT_NEAR(expander.m_fPan, 7.5f - 2 * kPi - 20.0f + 2 * kPi, 1e-4);
    // A percentage is multiplied by 3.6, so 10 gives 36, and the wrap takes off a single turn to
    // leave about 29.72. GetViewAngle divides by the same 3.6 and therefore reports about 8.25,
    // not 10.
    EXPECT_TRUE(expander.SetViewAngle(10.0f, 80.0f));
    EXPECT_FLOAT_EQ(expander.m_fPan, 36.0f - 2 * kPi);
    EXPECT_FALSE(expander.SetViewAngle(-1.0f, 50.0f));
    float pan = 0, tilt = 0;
    EXPECT_TRUE(expander.GetViewAngle(&pan, &tilt));
    EXPECT_FLOAT_EQ(pan, (36.0f - 2 * kPi) / 3.6f);
    EXPECT_TRUE(expander.GetViewAngle(nullptr, nullptr));
}

TEST_F(FrontExpanderViewTest, PictureModeClampsPanAndTiltToTheZoom) {
    TestFront expander(1.0f, 1.0f);
    expander.m_szSource = {256, 128};
    expander.m_szRender = {400, 200};
    // At zoom 1 dragging does not move the picture.
    EXPECT_TRUE(expander.DragView(100.0f, 100.0f));
    EXPECT_EQ(expander.m_fPan, 0.0f);
    EXPECT_EQ(expander.m_fTilt, 0.0f);
    // The starting values of 5 show that GetViewAngle writes zeros to its outputs even when it
    // returns false, as it does at zoom 1 where there is no range to report.
    float pan = 5, tilt = 5;
    EXPECT_FALSE(expander.GetViewAngle(&pan, &tilt));
    EXPECT_EQ(pan, 0.0f);
    EXPECT_EQ(tilt, 0.0f);
    EXPECT_TRUE(expander.Zoom(1.0f));  // zoom 2: pan and tilt within +-1
    // A drag across the full view shifts by 2, so 100 of 400 pixels is 0.5. Screen y grows
    // downwards, so 50 of 200 pixels down gives a tilt of -0.5.
    EXPECT_TRUE(expander.DragView(100.0f, 50.0f));
    EXPECT_FLOAT_EQ(expander.m_fPan, 0.5f);
    EXPECT_FLOAT_EQ(expander.m_fTilt, -0.5f);
    EXPECT_TRUE(expander.DragView(1000.0f, -1000.0f));
    EXPECT_FLOAT_EQ(expander.m_fPan, 1.0f);
    EXPECT_FLOAT_EQ(expander.m_fTilt, 1.0f);
    // The middle of the scale, 50, means centred: 25 becomes (25 - 50) / 50 x 1 = -0.5 and 75
    // becomes 0.5, where 1 is the limit at zoom 2.
    EXPECT_TRUE(expander.SetViewAngle(25.0f, 75.0f));
    EXPECT_FLOAT_EQ(expander.m_fPan, -0.5f);
    EXPECT_FLOAT_EQ(expander.m_fTilt, 0.5f);
    EXPECT_TRUE(expander.GetViewAngle(&pan, &tilt));
    EXPECT_FLOAT_EQ(pan, 25.0f);
    EXPECT_FLOAT_EQ(tilt, 75.0f);
    // Zooming out pulls the view back in.
    EXPECT_TRUE(expander.Zoom(-0.75f));
    // Zoom is now 1.25 and the limit, zoom - 1, is 0.25, so both values are cut back from 0.5
    // while keeping their signs.
    EXPECT_FLOAT_EQ(expander.m_fPan, -0.25f);
    EXPECT_FLOAT_EQ(expander.m_fTilt, 0.25f);
    EXPECT_TRUE(expander.ResetView());
    EXPECT_EQ(expander.m_fZoom, 1.0f);
    EXPECT_EQ(expander.m_fPan, 0.0f);
}

TEST_F(FrontExpanderViewTest, NewAspectResetsTheZoom) {
    TestFront expander(1.0f, 1.0f);
    EXPECT_EQ(expander.GetViewDirSet(), 2);
    expander.Zoom(2.0f);
    expander.SetAspect(1.0f, 1.0f);
    EXPECT_EQ(expander.m_fZoom, 3.0f);  // unchanged aspect keeps the zoom
    expander.SetAspect(0.8f, 0.6f);
    EXPECT_EQ(expander.m_fZoom, 1.0f);
    EXPECT_EQ(expander.GetAspectX(), 0.8f);
    EXPECT_EQ(expander.GetAspectY(), 0.6f);
}

TEST(ProjectionFactoryTest, MakesTheFrontViewsAndRefusesTheOthers) {
    struct Row {
        int32_t kind, mode;
        bool made;
        float aspectX, aspectY;
    };
    const float x169 = 16.0f / std::sqrt(337.0f), y169 = 9.0f / std::sqrt(337.0f);
    // Unknown modes such as 99 and -3 fall back to the whole-circle view for a single lens, while
    // the unknown source kind 7 yields a null pointer.
    const Row rows[] = {
        {SourceKind_SingleGlobal, SGExpMode_None, true, 1, 1},
        {SourceKind_SingleGlobal, SGExpMode_Mirror, true, 1, 1},
        {SourceKind_SingleGlobal, 99, true, 1, 1},
        {SourceKind_SingleGlobal, -3, true, 1, 1},
        {SourceKind_SingleGlobal, SGExpMode_Front43, true, 0.8f, 0.6f},
        {SourceKind_SingleGlobal, SGExpMode_Front169, true, x169, y169},
        {SourceKind_Front, 7, true, 1, 1},
        {7, SGExpMode_Dome, false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "kind " << row.kind << " mode " << row.mode);
        std::unique_ptr<CBaseExpander> made = CreateProjection(row.kind, row.mode);
        ASSERT_EQ(made != nullptr, row.made);
        if (!made) continue;
        auto* front = dynamic_cast<CFrontExpander*>(made.get());
        ASSERT_NE(front, nullptr);
        EXPECT_FLOAT_EQ(front->GetAspectX(), row.aspectX);
        EXPECT_FLOAT_EQ(front->GetAspectY(), row.aspectY);
        EXPECT_EQ(front->m_fZoom, 1.0f);
        EXPECT_EQ(front->m_fRadiusRange, 1.0f);
    }
    EXPECT_NEAR(x169, 0.87157554f, 1e-6);
    EXPECT_NEAR(y169, 0.49026124f, 1e-6);
}

// Every single-lens mode makes its class with the lens-field fraction, view-direction set and
// initial view of the mode table (default lens type 2, preset 27.5 degrees).
TEST(ProjectionFactoryTest, MakesEverySingleLensView) {
    // The Quad row expects a tilt of 45 - 27.5 = 17.5 degrees, which depends on the global preset,
    // so the defaults must be in place before the views are made.
    ResetRenderParameters();
    struct Row {
        int32_t mode;
        const char* type;
        float fraction;
        int32_t viewDirSet;
        float zoom, pan, tilt;
    };
    // The Extract zoom is the one at which its band fills a 16:9 view: pi / (0.8 x 16 / 9), about
    // 2.2089.
    const Row rows[] = {
        {SGExpMode_Adjust, "CAdjustExpander", 1.0f, 0, 1.0f, 0, 0},
        {SGExpMode_Dome, "CDomeExpander", 1.0f, 1, 1.0f, 0, 0},
        {SGExpMode_MagicFlat, "CInDomeExpander", 1.0f, 1, 1.0f, 0, 0},
        {SGExpMode_Panorama, "CPanoramaExpander", 0.8f, 3, 1.0f, 0, 0},
        {SGExpMode_Extract, "CExtExpander", 0.8f, 3, 2.2089324f, 0, 0},
        {SGExpMode_Quad, "CQuadExpander", 1.0f, 3, 1.0f, 0, 45.0f - 27.5f},
        {SGExpMode_Ring, "CRingExpander", 0.8f, 3, 0.6f, 0, 27.0f},
        {SGExpMode_Seg, "CSegExpander", 0.8f, 3, 1.0f, 0, 0},
        {SGExpMode_ThrowOut, "CThrowOutExpander", 0.8f, 3, 1.0f, 0, 0},
        {SGExpMode_SGEqRect, "CSGEqRectExpander", 1.0f, 1, 1.0f, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        std::unique_ptr<CBaseExpander> made = CreateProjection(SourceKind_SingleGlobal, row.mode);
        ASSERT_TRUE(made);
        // Type names of the classes end in the class name.
        const std::string name = typeid(*made).name();
        EXPECT_TRUE(name.ends_with(row.type)) << name;
        EXPECT_FLOAT_EQ(made->m_fRadiusRange, row.fraction);
        EXPECT_EQ(made->GetViewDirSet(), row.viewDirSet);
        EXPECT_NEAR(made->m_fZoom, row.zoom, 1e-6);
        EXPECT_EQ(made->m_fPan, row.pan);
        EXPECT_FLOAT_EQ(made->m_fTilt, row.tilt);
    }
}

}  // namespace

// Two-lens and equirectangular sources reach their own views through the one factory.
TEST(ProjectionFactoryTest, RoutesTwoLensAndEquirectangularSources) {
    // The created object lives until the end of the check statement, which is enough because the
    // cast pointer is compared with null and not kept.
    EXPECT_NE(dynamic_cast<CDGEqRectExpander*>(CreateProjection(SourceKind_DualGlobal, VRExpMode_EqRect).get()), nullptr);
    EXPECT_NE(dynamic_cast<CDGLittlePlanetExpander*>(
                  CreateProjection(SourceKind_DualGlobal, VRExpMode_LittlePlanet).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<CRawEqrectExpander*>(CreateProjection(SourceKind_Equirectangular, 0).get()), nullptr);
    EXPECT_NE(dynamic_cast<CFishEyeExpander*>(CreateProjection(SourceKind_Equirectangular, VRExpMode_FishEye).get()),
              nullptr);
}
