#include "app/projections/sg_eq_rect_expander.h"

#include <gtest/gtest.h>

#include "app/projections/projection_factory.h"
#include "tests/app/projections/projection_test_fixture.h"

namespace {

using namespace projection_test;

// What the equirectangular picture shows at NDC (x, y) for the view direction.
Expected EqRectPoint(float x, float y, int32_t viewDir) {
    const float half = 90.0f + g_fLensAngle[0];
    const bool turned = viewDir == ViewDir_Down || viewDir == ViewDir_LCDDown || viewDir == ViewDir_LogoUp;
    if (turned) {
        x = -x;
        y = -y;
    }
    if (viewDir == ViewDir_Up || viewDir == ViewDir_Down) {
        // The band: the optical axis at the top edge, down to latitude -preset.
        const float c = half / 180.0f;
        const float my = (y - (1.0f - c)) / c;
        if (std::fabs(my + 1.0f) < 0.02f) return Expected::None();
        if (my < -1.0f) return Expected::Dark();
        return Circle().At(1.0f - (my + 1.0f) / 2.0f, (1.0f - x) * 180.0f);
    }
    // Sideways: the optical axis at the centre; longitude x pi, latitude -y pi / 2.
    const auto angleFromAxis = [](float px, float py) {
        return Degrees(std::acos(std::clamp(std::cos(px * kPi) * std::cos(py * kPi / 2.0f), -1.0f, 1.0f)));
    };
    const float theta = angleFromAxis(x, y);
    // The mask follows the field's border through 64 rows: leave out what lies within a row of it.
    constexpr float kOffsets[4][2] = {{0.0f, 0.035f}, {0.0f, -0.035f}, {0.02f, 0.0f}, {-0.02f, 0.0f}};
    for (const auto& offset : kOffsets)
        if ((angleFromAxis(x + offset[0], y + offset[1]) > half) != (theta > half)) return Expected::None();
    if (std::fabs(theta - half) < 1.0f) return Expected::None();
    if (theta > half) return Expected::Dark();  // masked
    const float lon = x * kPi, lat = -y * kPi / 2.0f;
    const float d[3] = {std::sin(lon) * std::cos(lat), std::sin(lat), std::cos(lon) * std::cos(lat)};
    const float r = LensRadius(theta / half);
    const float phi = std::atan2(d[1], d[0]);
    const float uMax = 255.0f / 256.0f;
    const Expected texel = Expected::At((0.5f * r * std::cos(phi) + 0.5f) * uMax, (0.5f * r * std::sin(phi) + 0.5f) * uMax);
    return viewDir == ViewDir_LogoUp || viewDir == ViewDir_LogoDown ? QuarterTurn(texel) : texel;
}

struct EqRectCase {
    const char* name;
    int32_t lensType;
    int32_t viewDir;
    int width, height;
};

class SGEqRectExpanderRenderTest : public ProjectionRenderTest {
protected:
    CheckCounts Check(const std::vector<uint8_t>& pixels, const EqRectCase& c) {
        const float w = static_cast<float>(c.width), h = static_cast<float>(c.height);
        return CheckPixels(pixels, c.width, c.height, [&](int px, int py) {
            float x = 0, y = 0;
            Ndc(px, py, 0, 0, w, h, &x, &y);
            return EqRectPoint(x, y, c.viewDir);
        });
    }
};

TEST_F(SGEqRectExpanderRenderTest, BothLayoutsShowThePredictedTexels) {
    const EqRectCase cases[] = {
        {"sg_eq_rect_up_lens0", 0, ViewDir_Up, 360, 180},
        {"sg_eq_rect_down", 2, ViewDir_Down, 360, 180},
        {"sg_eq_rect_lcd_up", 2, ViewDir_LCDUp, 360, 180},
        {"sg_eq_rect_lcd_down_lens0", 0, ViewDir_LCDDown, 320, 200},
        {"sg_eq_rect_logo_up", 2, ViewDir_LogoUp, 360, 180},
        {"sg_eq_rect_logo_down_lens7", 7, ViewDir_LogoDown, 360, 180},
    };
    for (const EqRectCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRenderParameters();
        g_nViewDir = c.viewDir;
        auto expander = CreateProjection(SourceKind_SingleGlobal, SGExpMode_SGEqRect);
        ASSERT_TRUE(dynamic_cast<CSGEqRectExpander*>(expander.get()));
        expander->SetLensType(c.lensType);
        ASSERT_EQ(expander->Attach(device.get(), sourceSize, {c.width, c.height}), S_OK);
        const std::vector<uint8_t> pixels = RenderAndSave(*expander, c.width, c.height, c.name);
        const CheckCounts counts = Check(pixels, c);
        EXPECT_GT(counts.texels, 500);
        EXPECT_GT(counts.blacks, 100);
    }
}

// Up with lens type 0 covers the upper (90 + 17) / 180 of the picture; Down the same band turned.
TEST_F(SGEqRectExpanderRenderTest, PoleBandCoversTheLensField) {
    for (int32_t viewDir : {ViewDir_Up, ViewDir_Down}) {
        SCOPED_TRACE(viewDir);
        ResetRenderParameters();
        g_nViewDir = viewDir;
        CSGEqRectExpander view;
        view.SetLensType(0);
        ASSERT_EQ(view.Attach(device.get(), sourceSize, {360, 180}), S_OK);
        const std::vector<uint8_t> pixels = Render(view, 360, 180);
        const int edge = 107;  // rows of picture: 180 x 107 / 180
        for (int x = 5; x < 360; x += 50) {
            const int inside = viewDir == ViewDir_Up ? edge - 2 : 180 - edge + 1;
            const int outside = viewDir == ViewDir_Up ? edge + 1 : 180 - edge - 2;
            EXPECT_EQ(At(pixels, 360, x, inside).r, 200) << x;
            EXPECT_EQ(At(pixels, 360, x, outside).r, 0) << x;
        }
    }
}

// A lens that sees less than a hemisphere: the middle of the top and bottom edges lies outside its
// field and stays black.
TEST_F(SGEqRectExpanderRenderTest, NarrowFieldLeavesTheTopAndBottomEdgesBlack) {
    for (int32_t viewDir : {ViewDir_LCDUp, ViewDir_LogoDown}) {
        SCOPED_TRACE(viewDir);
        ResetRenderParameters();
        g_nViewDir = viewDir;
        CSGEqRectExpander view;
        view.SetLensType(7);  // half field 72.5 degrees
        ASSERT_EQ(view.Attach(device.get(), sourceSize, {360, 180}), S_OK);
        const std::vector<uint8_t> pixels = Render(view, 360, 180);
        for (int y : {0, 1, 2, 3, 176, 177, 178, 179})
            for (int x = 0; x < 360; ++x) ASSERT_EQ(At(pixels, 360, x, y).r, 0) << x << "," << y;
        EXPECT_EQ(At(pixels, 360, 180, 90).r, 200);
    }
}

// A new direction or texture size rebuilds the mesh of the right layout; the view operations never
// move the picture.
TEST_F(SGEqRectExpanderRenderTest, DirectionChangesRebuildAndViewOperationsDoNotMove) {
    CSGEqRectExpander view;
    ASSERT_EQ(view.Attach(device.get(), sourceSize, {360, 180}), S_OK);
    view.SetViewDir(device.get(), ViewDir_LogoUp);
    const std::vector<uint8_t> logo = Render(view, 360, 180);
    const EqRectCase logoCase{"", 2, ViewDir_LogoUp, 360, 180};
    EXPECT_GT(Check(logo, logoCase).texels, 500);
    EXPECT_GT(view.MaskVertexCount(), 0);
    EXPECT_EQ(view.MaskVertexCount() % 2, 0);

    // A new texture size keeps the sideways layout of the Logo direction.
    MakeSource(256, 256);
    ASSERT_EQ(view.SetSourceSize(device.get(), sourceSize, {256, 256}), S_OK);
    EXPECT_GT(Check(Render(view, 360, 180), logoCase).texels, 500);

    view.DragView(100.0f, 30.0f);
    view.Zoom(1.0f);
    view.SetViewAngle(40.0f, 70.0f);
    view.SetZoom(80.0f);
    EXPECT_EQ(Render(view, 360, 180), logo);

    view.SetViewDir(device.get(), ViewDir_Down);
    EXPECT_GT(Check(Render(view, 360, 180), {"", 2, ViewDir_Down, 360, 180}).texels, 500);
}

class SGEqRectExpanderViewTest : public ::testing::Test {
protected:
    void SetUp() override { ResetRenderParameters(); }
};

TEST_F(SGEqRectExpanderViewTest, ViewOperationsOnlyStoreValues) {
    CSGEqRectExpander view;
    EXPECT_EQ(view.GetViewDirSet(), 1);
    view.m_szRender = {400, 200};
    EXPECT_TRUE(view.DragView(100.0f, 50.0f));
    EXPECT_FLOAT_EQ(view.m_fPan, 0.5f);
    EXPECT_EQ(view.m_fTilt, 0.0f);
    view.DragView(-200.0f, 0.0f);  // below 0 becomes 2
    EXPECT_FLOAT_EQ(view.m_fPan, 2.0f);
    view.DragView(4.0f, 0.0f);  // above 2 becomes 0
    EXPECT_FLOAT_EQ(view.m_fPan, 0.0f);
    EXPECT_TRUE(view.SetViewAngle(10.0f, 90.0f));
    EXPECT_FLOAT_EQ(view.m_fPan, 36.0f);
    EXPECT_EQ(view.m_fTilt, 0.0f);
    float pan = 0, tilt = -1;
    view.GetViewAngle(&pan, &tilt);
    EXPECT_FLOAT_EQ(pan, 10.0f);
    EXPECT_EQ(tilt, 0.0f);
    EXPECT_FALSE(view.Zoom(1.0f));
    EXPECT_EQ(view.m_fZoom, 1.0f);
    EXPECT_TRUE(view.SetZoom(100.0f));
    EXPECT_EQ(view.m_fZoom, 2.0f);
    float percent = 0;
    view.GetZoom(&percent);
    EXPECT_FLOAT_EQ(percent, 100.0f);
    view.ResetView();
    EXPECT_EQ(view.m_fZoom, 1.0f);
    EXPECT_EQ(view.m_fPan, 0.0f);
}

TEST_F(SGEqRectExpanderViewTest, DirectionToLensAndTheMask) {
    CSGEqRectExpander view;
    view.SetLensType(2);  // half field 117.5 degrees
    float a = 0, b = 0, angle = 0;
    // Straight ahead: the lens centre.
    EXPECT_FLOAT_EQ(view.directionToLens(117.5f, 0.0f, 0.0f, &a, &b, &angle), 0.0f);
    EXPECT_FLOAT_EQ(angle, 0.0f);
    // 90 degrees to the right and up: on the lens's x and y axes, at the same radius.
    const float right = view.directionToLens(117.5f, kPi / 2, 0.0f, &a, &b, &angle);
    EXPECT_NEAR(angle, 90.0f, 1e-4);
    EXPECT_NEAR(a, right, 1e-6);
    EXPECT_NEAR(b, 0.0f, 1e-6);
    const float up = view.directionToLens(117.5f, 0.0f, kPi / 2, &a, &b, &angle);
    EXPECT_NEAR(up, right, 1e-6);
    EXPECT_NEAR(a, 0.0f, 1e-6);
    EXPECT_NEAR(b, up, 1e-6);
    // Beyond the field: on the circle, although the lens polynomial falls back below 1 there (and
    // to 0 straight behind).
    for (float lon : {Radians(125.0f), Radians(140.0f), Radians(160.0f), kPi}) {
        SCOPED_TRACE(lon);
        EXPECT_FLOAT_EQ(view.directionToLens(117.5f, lon, 0.0f, &a, &b, &angle), 1.0f);
        EXPECT_NEAR(angle, Degrees(lon), 1e-3);
    }

    // The mask: per row, from the border of the field to the right edge, in black.
    const std::vector<Vertex_t> mask = view.BuildMaskVertices();
    ASSERT_FALSE(mask.empty());
    ASSERT_EQ(mask.size() % 2, 0u);
    bool middleRow = false;
    for (size_t i = 0; i < mask.size(); i += 2) {
        const Vertex_t& border = mask[i];
        const Vertex_t& edge = mask[i + 1];
        EXPECT_EQ(edge.position[0], 1.0f);
        EXPECT_EQ(edge.position[1], border.position[1]);
        for (const Vertex_t* v : {&border, &edge}) {
            EXPECT_EQ(v->color[0] + v->color[1] + v->color[2], 0.0f);
            EXPECT_EQ(v->color[3], 1.0f);
        }
        // Border points sit where the field ends, 117.5 degrees from the axis (longitude x pi,
        // latitude y pi/2; the field is symmetric, so the signs do not matter).
        const float lon = border.position[0] * kPi, lat = border.position[1] * kPi / 2;
        const float theta = Degrees(std::acos(std::cos(lon) * std::cos(lat)));
        EXPECT_NEAR(theta, 117.5f, 0.1f) << i;
        middleRow = middleRow || std::fabs(border.position[1]) < 0.02f;
    }
    EXPECT_TRUE(middleRow);  // the rows beside the horizon have their border point too
}

}  // namespace
