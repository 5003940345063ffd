/*
 * Renders an equirectangular source through the flat expander off screen and checks the pixels
 * read back, then checks the scrolling interface without a device. Most sources are pictures whose
 * colours encode their own coordinates, so a rendered pixel tells which texel it came from and the
 * tests can compare positions instead of stored images. The fixture builds the device, effect and
 * source first; a test then attaches an expander, sets pan or pose, and calls Render. Tests of the
 * pose pass compare a turned rendering with an unturned or full-size one. Sample counters at the
 * end of the pixel loops keep a test from passing on too few samples.
 */
#include "app/projections/two_lens/raw_eqrect_expander.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/projections/two_lens/two_lens_projections.h"
#include "tests/app/projections/two_lens/render_fixture.h"
#include "tests/app/projections/two_lens/sphere_prediction.h"

namespace {

using namespace two_lens_test;

// These sizes let a coordinate fit one byte: columns end at 255 and doubled rows at 254. Larger
// values would wrap in the casts below and make texels ambiguous.
constexpr int kW = 256, kH = 128;

// An equirectangular picture whose texels carry their coordinates: blue = column, green = 2 x row.
std::vector<uint8_t> CoordinatePicture() {
    std::vector<uint8_t> pixels(static_cast<size_t>(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * kW + x) * 4];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(2 * y);
            // Constant red keeps even texel (0, 0) from being black, so the picture cannot be
            // mistaken for a bar.
            p[2] = 200;
            p[3] = 255;
        }
    return pixels;
}

class RawEqrectRenderTest : public RenderFixture {
protected:
    void SetUp() override {
        // The base must run first, because MakeSource creates its texture on the device made
        // there.
        RenderFixture::SetUp();
        MakeSource(CoordinatePicture(), kW, kH);
    }
};

struct FlatCase {
    const char* name;
    int width, height;
    float pan;  // P
    int32_t viewDir;
    // For 320 x 180 the fitted picture is 320 x 160, so scaleY is 160 / 180 = 0.889; for 384 x 128
    // it is 256 x 128, so scaleX is 2 / 3.
    float scaleX, scaleY;  // share of the window's width and height the 2:1 picture fills, fitted whole
};

TEST_F(RawEqrectRenderTest, FlatViewFitsScrollsAndTurnsThePicture) {
    const FlatCase cases[] = {
        {"eqrect_flat_16x9", 320, 180, 0.0f, ViewDir_Up, 1.0f, (16.0f / 9.0f) / 2.0f},
        {"eqrect_flat_3x1", 384, 128, 0.0f, ViewDir_LCDUp, 2.0f / 3.0f, 1.0f},
        {"eqrect_flat_pan", 256, 128, 0.5f, ViewDir_Up, 1.0f, 1.0f},
        {"eqrect_flat_down", 320, 180, 0.3f, ViewDir_Down, 1.0f, (16.0f / 9.0f) / 2.0f},
    };
    for (const FlatCase& c : cases) {
        SCOPED_TRACE(c.name);
        // This is a global, but the fixture's SetUp and TearDown reset the render parameters, so
        // the test does not restore it.
        g_nViewDir = c.viewDir;
        std::unique_ptr<CBaseExpander> expander = CreateTwoLensProjection(SourceKind_Equirectangular, VRExpMode_EqRect);
        ASSERT_EQ(expander->Attach(device.get(), sourceSize, {c.width, c.height}), S_OK);
        expander->m_fPan = c.pan;
        const std::vector<uint8_t> pixels = Render(*expander, c.width, c.height);
        Save(c.name, pixels, c.width, c.height);
        int inside = 0, bars = 0;
        for (int py = 1; py < c.height; py += 4) {
            for (int px = 2; px < c.width; px += 4) {
                // Pixel centres are mapped to -1 .. 1 with y pointing up, the space in which pan
                // and the scales are given.
                double x = (px + 0.5) / c.width * 2.0 - 1.0;
                double y = 1.0 - (py + 0.5) / c.height * 2.0;
                // The downward view is a half turn of the screen, so both axes change sign before
                // the pan is taken off.
                if (c.viewDir == ViewDir_Down) {
                    x = -x;
                    y = -y;
                }
                bool shown = false, edge = false;
                double qx = 0, qy = 0;
                // The picture repeats every 2 units, so two copies cover the window. With pan 0.5
                // they are centred at -1.5 and 0.5, and a pixel at x = -0.8 falls in the first, at
                // tx = 0.7.
                for (const double offset : {c.pan - 2.0, static_cast<double>(c.pan)}) {
                    const double tx = (x - offset) / c.scaleX, ty = y / c.scaleY;
                    if (std::fabs(tx) < 0.98 && std::fabs(ty) < 0.98) {
                        shown = true;
                        qx = tx;
                        qy = ty;
                    } else if (std::fabs(tx) < 1.02 && std::fabs(ty) < 1.02) {
                        // Within 2 % of a border, filtering and rounding decide between picture
                        // and bar, so such pixels are not judged.
                        edge = true;
                    }
                }
                const Bgr p = At(pixels, c.width, px, py);
                if (shown) {
                    // The picture spans kW - 1 texels, and half a texel comes off because a
                    // texel's centre lies half a texel in. The middle, qx = 0, gives 127.5 - 0.5 =
                    // 127.
                    const double texelX = (qx + 1) / 2 * (kW - 1) - 0.5;
                    const double texelY = (1 - qy) / 2 * (kH - 1) - 0.5;
                    ASSERT_NEAR(p.b, texelX, 1.5) << px << "," << py;
                    ASSERT_NEAR(p.g / 2.0, texelY, 1.0) << px << "," << py;
                    ++inside;
                } else if (!edge) {
                    ASSERT_EQ(p.b + p.g + p.r, 0) << "bar " << px << "," << py;
                    ++bars;
                }
            }
        }
        EXPECT_GT(inside, 1000);
        // Only a picture that leaves part of the window free has bars to count.
        if (c.scaleX < 1.0f || c.scaleY < 1.0f) {
            EXPECT_GT(bars, 50);
        }
    }
}

TEST_F(RawEqrectRenderTest, PosePassTurnsThePictureByTheFrameMatrix) {
    CRawEqrectExpander expander;
    ASSERT_EQ(expander.Attach(device.get(), sourceSize, {kW, kH}), S_OK);
    const std::vector<uint8_t> plain = Render(expander, kW, kH);

    // The identity pose changes nothing; a quarter turn about the vertical axis moves every
    // longitude by a quarter of the width.
    expander.EnableFramePose(true);
    // No frame matrix has been set yet, so this rendering uses the expander's initial pose.
    const std::vector<uint8_t> unturned = Render(expander, kW, kH);
    // Only the four entries of the turn are written; the rest must already be those of the
    // identity.
    qivexputil::CMatrix yaw;
    yaw.m[0][0] = 0.0f;
    yaw.m[0][2] = -1.0f;
    yaw.m[2][0] = 1.0f;
    yaw.m[2][2] = 0.0f;  // Ry(pi / 2)
    expander.SetFrameMatrix(yaw);
    const std::vector<uint8_t> turned = Render(expander, kW, kH);
    Save("eqrect_flat_pose_quarter_turn", turned, kW, kH);
    int checked = 0;
    for (int py = 8; py < kH - 8; py += 3)
        for (int px = 0; px < kW; px += 3) {
            const Bgr a = At(plain, kW, px, py), b = At(unturned, kW, px, py);
            ASSERT_LE(std::abs(a.b - b.b) + std::abs(a.g - b.g), 4) << px << "," << py;
            const Bgr t = At(turned, kW, px, py);
            // The column wraps at the right edge: 200 + 64 = 264 becomes 8.
            const double expectedX = std::fmod(a.b + kW / 4.0, kW);
            const double dx = std::fabs(t.b - expectedX);
            // The distance is taken round the circle, so columns 255 and 1 are 2 apart. Pixels
            // whose unturned column is next to the wrap are exempt, since filtering there can mix
            // 255 with 0.
            if (std::min(dx, kW - dx) > 3.0 && a.b > 3 && a.b < kW - 4) {
                ADD_FAILURE() << px << "," << py << ": shows column " << t.b << ", expected " << expectedX;
                return;
            }
            // A turn about the vertical axis keeps each latitude, so the row must not change.
            ASSERT_LE(std::abs(t.g - a.g), 4) << px << "," << py;
            ++checked;
        }
    EXPECT_GT(checked, 2000);
}

// The pose target is drawn only for a frame that is turned: a level frame (the identity pose) leaves
// it as it was and is shown straight from the source.
TEST_F(RawEqrectRenderTest, OnlyATurnedFrameDrawsThePosePass) {
    CRawEqrectExpander expander;
    ASSERT_EQ(expander.Attach(device.get(), sourceSize, {kW, kH}), S_OK);
    const std::vector<uint8_t> plain = Render(expander, kW, kH);
    expander.EnableFramePose(true);
    const TexRes_t& target = expander.GetPoseTarget();
    // The target has to exist as soon as the switch is on, before a posed frame is rendered,
    // because the test clears it by hand.
    ASSERT_TRUE(target.rtv && target.texture);
    // Red and blue are equal, so the byte order does not matter, and the source's red of 200 means
    // no drawn picture can match it.
    constexpr float kMarker[4] = {1.0f, 0.0f, 1.0f, 1.0f};
    const auto targetHoldsMarker = [&] {
        std::vector<uint8_t> held(static_cast<size_t>(target.width) * target.height * 4);
        EXPECT_EQ(device->ReadBack(target.texture, held.data(), target.width * 4u), S_OK);
        int marked = 0;
        for (size_t i = 0; i < held.size(); i += 4) marked += held[i] == 255 && held[i + 1] == 0 && held[i + 2] == 255;
        // One overwritten pixel is enough to report that the marker is gone.
        return marked == static_cast<int>(held.size() / 4);
    };

    ASSERT_EQ(device->ClearRenderTargetView(target.rtv, kMarker), S_OK);
    const std::vector<uint8_t> level = Render(expander, kW, kH);
    EXPECT_TRUE(targetHoldsMarker()) << "the identity pose drew the pose pass";
    // Byte equality, without tolerance, shows that the level frame took the same path as with the
    // switch off.
    EXPECT_EQ(level, plain);

    qivexputil::CMatrix roll;  // a small turn about the view axis
    const float a = 0.05f;
    roll.m[0][0] = std::cos(a);
    roll.m[0][1] = std::sin(a);
    roll.m[1][0] = -std::sin(a);
    roll.m[1][1] = std::cos(a);
    expander.SetFrameMatrix(roll);
    const std::vector<uint8_t> turned = Render(expander, kW, kH);
    EXPECT_FALSE(targetHoldsMarker()) << "a turned frame skipped the pose pass";
    EXPECT_NE(turned, plain);
}

// In a view smaller than the source the pose pass draws at the size the picture is shown at, and
// the turned picture is the same as one turned at the full size.
TEST_F(RawEqrectRenderTest, ThePosePassDrawsAtTheShownSize) {
    qivexputil::CMatrix yaw;  // Ry(pi / 2): a quarter of the width
    yaw.m[0][0] = 0.0f;
    yaw.m[0][2] = -1.0f;
    yaw.m[2][0] = 1.0f;
    yaw.m[2][2] = 0.0f;
    CRawEqrectExpander full;
    ASSERT_EQ(full.Attach(device.get(), sourceSize, {kW, kH}), S_OK);
    full.EnableFramePose(true);
    full.SetFrameMatrix(yaw);
    const std::vector<uint8_t> big = Render(full, kW, kH);
    EXPECT_EQ(full.GetPoseTarget().width, kW);

    struct Case {
        int width, height;     // the view
        int shownW, shownH;    // the picture in it
    };
    // The second view is 256 x 32, where a 2:1 picture fits as 64 x 32 with bars of 96 columns on
    // either side.
    for (const Case c : {Case{kW / 2, kH / 2, kW / 2, kH / 2}, Case{kW, kH / 4, kW / 4, kH / 4}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        CRawEqrectExpander small;
        ASSERT_EQ(small.Attach(device.get(), sourceSize, {c.width, c.height}), S_OK);
        small.EnableFramePose(true);
        small.SetFrameMatrix(yaw);
        const std::vector<uint8_t> shown = Render(small, c.width, c.height);
        EXPECT_EQ(small.GetPoseTarget().width, c.shownW);
        EXPECT_EQ(small.GetPoseTarget().height, c.shownH);
        const int left = (c.width - c.shownW) / 2, top = (c.height - c.shownH) / 2;
        int checked = 0;
        for (int y = 2; y < c.shownH - 2; y += 3)
            for (int x = 2; x < c.shownW - 2; x += 3) {
                const Bgr a = At(shown, c.width, left + x, top + y);
                // Matches pixel centres in integers: x = 2 in a 64-wide picture has its centre at
                // 2.5 / 64 of the width, which is column 10 of 256.
                const Bgr b = At(big, kW, (2 * x + 1) * kW / (2 * c.shownW), (2 * y + 1) * kH / (2 * c.shownH));
                if (b.b < 8 || b.b > kW - 9) continue;  // where the columns wrap round
                // At quarter size one pixel covers 4 columns and 4 rows, which is 4 steps of blue
                // but 8 of green.
                ASSERT_NEAR(a.b, b.b, 6) << x << "," << y;
                ASSERT_NEAR(a.g, b.g, 8) << x << "," << y;
                ++checked;
            }
        EXPECT_GT(checked, 100);
    }
    // A larger view follows at once: the target grows back to the source's size, never beyond it.
    Render(full, kW / 4, kH / 4);
    // The size follows the target passed to Render, not the one given to Attach, which was kW x
    // kH.
    EXPECT_EQ(full.GetPoseTarget().width, kW / 4);
    Render(full, 2 * kW, 2 * kH);
    EXPECT_EQ(full.GetPoseTarget().width, kW);
}

// A planar source is drawn straight with the YUV pass while the pose switch is off; with it on the
// turned copy is packed and drawn with the packed pass, showing the same picture.
TEST_F(RawEqrectRenderTest, PlanarSourceTakesThePackedPassAfterThePosePass) {
    // Replaces the packed source from SetUp; Render hands over the three planes once the frame
    // kind has changed.
    MakeYuvSource(kW, kH);
    CRawEqrectExpander expander;
    ASSERT_EQ(expander.Attach(device.get(), sourceSize, {kW, kH}), S_OK);
    const std::vector<uint8_t> direct = Render(expander, kW, kH);
    expander.EnableFramePose(true);
    // A turn far below a texel, yet not the identity, so that the pose pass is drawn.
    qivexputil::CMatrix slight;
    // At 256 columns per full turn, 1e-4 radians moves the picture by about 0.004 of a column.
    const float a = 1e-4f;
    slight.m[0][0] = std::cos(a);
    slight.m[0][2] = -std::sin(a);
    slight.m[2][0] = std::sin(a);
    slight.m[2][2] = std::cos(a);
    expander.SetFrameMatrix(slight);
    const std::vector<uint8_t> posed = Render(expander, kW, kH);
    Save("eqrect_flat_yuv_pose", posed, kW, kH);
    int checked = 0;
    for (int py = 4; py < kH - 4; py += 5)
        for (int px = 4; px < kW - 4; px += 5) {
            const Bgr a = At(direct, kW, px, py), b = At(posed, kW, px, py);
            const double texelX = (px + 0.5) / kW * (kW - 1) - 0.5;
            // Full-range BT.601: green = Y - 0.344136 (U - 128) - 0.714136 (V - 128).
            const double green = texelX - 0.344136 * (100 - 128) - 0.714136 * (170 - 128);
            // With these U and V green is about Y - 20.4, so the leftmost columns clamp to 0 and
            // the formula does not hold there.
            if (green > 2) {
                ASSERT_NEAR(a.g, green, 2.0) << px << "," << py;
            }
            // V = 170 lifts red above green; with U and V exchanged red would fall below it.
            ASSERT_GT(a.r, a.g);
            ASSERT_NEAR(b.b, a.b, 2) << px << "," << py;
            ASSERT_NEAR(b.g, a.g, 2) << px << "," << py;
            ASSERT_NEAR(b.r, a.r, 2) << px << "," << py;
            ++checked;
        }
    EXPECT_GT(checked, 1000);
}

TEST(RawEqrectViewTest, ScrollsWithoutZoom) {
    ResetRenderParameters();
    CRawEqrectExpander expander;
    // Set by hand in place of Attach, so that the test needs no device.
    expander.m_szRender = {400, 200};
    EXPECT_EQ(expander.GetViewDirSet(), 2);
    EXPECT_FALSE(expander.IsPoseSupported());
    EXPECT_TRUE(expander.DragView(-100.0f, 0.0f));
    // A step past one end of the pan range lands exactly on the other end: left from 0 gives 2,
    // and right from 2 gives 0, with no remainder carried over.
    EXPECT_EQ(expander.m_fPan, 2.0f);
    EXPECT_TRUE(expander.DragView(100.0f, 0.0f));
    EXPECT_EQ(expander.m_fPan, 0.0f);
    EXPECT_TRUE(expander.SetViewAngle(40.0f, 10.0f));
    // Tilt starts at 5 so that the 0 read back must have been written by the call; the tilt of 10
    // given above is accepted but not kept.
    float pan = 0, tilt = 5;
    EXPECT_TRUE(expander.GetViewAngle(&pan, &tilt));
    EXPECT_NEAR(pan, 40.0f, 1e-4);
    EXPECT_EQ(tilt, 0.0f);
    EXPECT_FALSE(expander.SetViewAngle(100.5f, 0.0f));
    EXPECT_FALSE(expander.Zoom(1.0f));
    EXPECT_FALSE(expander.SetZoom(10.0f));
    EXPECT_EQ(expander.m_fZoom, 1.0f);
    // The pan is still at the 40 set earlier, as the refused calls left it, so the reset has
    // something to undo.
    EXPECT_TRUE(expander.ResetView());
    EXPECT_EQ(expander.m_fPan, 0.0f);
}

}  // namespace
