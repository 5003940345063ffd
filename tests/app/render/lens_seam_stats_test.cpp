#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/render/lens_seam_stats.h"

namespace {

// A two-lens packed picture (bytes blue, green, red, alpha) of width x width / 2: the left half
// (lens 0) and the right half (lens 1) each filled with one colour.
std::vector<uint8_t> TwoLensPicture(int width, const uint8_t lens0[3], const uint8_t lens1[3]) {
    const int height = width / 2;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
            const uint8_t* bgr = x < width / 2 ? lens0 : lens1;
            p[0] = bgr[0];
            p[1] = bgr[1];
            p[2] = bgr[2];
            p[3] = 255;
        }
    return pixels;
}

LensStats_t Uniform(float lens0, float lens1) {
    LensStats_t stats;
    for (int i = 0; i < 32; ++i)
        for (int c = 0; c < 3; ++c) {
            stats.sector[0][i][c] = lens0;
            stats.sector[1][i][c] = lens1;
        }
    return stats;
}

TEST(LensSeamStatsTest, LensTypesWithoutModelsBuildNothing) {
    for (int32_t type : {0, 2, 4, -1, 9}) {
        SCOPED_TRACE(type);
        CLensSeamStats stats;
        stats.SetLensSampling(type, 3840);
        EXPECT_FALSE(stats.IsLensOn(0));
        EXPECT_FALSE(stats.IsLensOn(1));
        const uint8_t grey[3] = {100, 100, 100};
        const auto picture = TwoLensPicture(64, grey, grey);
        LensStats_t out = Uniform(5, 5);
        EXPECT_EQ(stats.MeasurePacked(0, picture.data(), 64 * 4, 64, 32, 0, out), -1);
        EXPECT_FLOAT_EQ(out.sector[0][0][0], 5.0f) << "nothing written";
    }
}

TEST(LensSeamStatsTest, SampleTablesFollowTheLensModel) {
    CLensSeamStats stats;
    stats.SetLensSampling(5, 3841);  // h = 1920, circle radius 960 centred at (960, 960)
    ASSERT_TRUE(stats.IsLensOn(0));
    ASSERT_TRUE(stats.IsLensOn(1));
    EXPECT_EQ(stats.GetTableWidth(0), 1920);
    EXPECT_FLOAT_EQ(stats.GetRatioLimit(), 1.3f);
    // Sector 8 looks right (azimuth 90 degrees, clockwise from up): x beyond the centre, y near it.
    // Lens 0 samples 69..76.5 degrees of a 77.252-degree half field, so it lies near the rim; the
    // ring steps move outward.
    int32_t x = 0, y = 0, xOuter = 0, yOuter = 0;
    ASSERT_TRUE(stats.GetSample(0, 8 * 256 + 0 * 16 + 8, &x, &y));
    ASSERT_TRUE(stats.GetSample(0, 8 * 256 + 15 * 16 + 8, &xOuter, &yOuter));
    EXPECT_GT(x, 960 + 700);
    EXPECT_LT(x, xOuter);
    EXPECT_LE(xOuter, 960 + 1056);  // clamped radius 1.1
    EXPECT_NEAR(y, 960, 40);
    // Sector 0 looks up: y above the centre, x close to it.
    ASSERT_TRUE(stats.GetSample(1, 0 * 256 + 8 * 16 + 8, &x, &y));
    EXPECT_LT(y, 960 - 500);
    EXPECT_NEAR(x, 960, 60);
    EXPECT_FALSE(stats.GetSample(0, 8192, &x, &y));

    // The enqueue-side width check rebuilds for another picture width.
    stats.CheckSourceWidth(1920);
    EXPECT_EQ(stats.GetTableWidth(1), 960);
}

TEST(LensSeamStatsTest, PackedAndPlanarGreyMeasureTheSameThroughTheToneTable) {
    CLensSeamStats stats;
    const int width = 512;
    stats.SetLensSampling(8, width);
    const uint8_t grey0[3] = {100, 100, 100};
    const uint8_t grey1[3] = {200, 200, 200};
    const auto picture = TwoLensPicture(width, grey0, grey1);
    LensStats_t packed;
    ASSERT_EQ(stats.MeasurePacked(0, picture.data(), width * 4, width, width / 2, 0, packed), 0);
    ASSERT_EQ(stats.MeasurePacked(1, picture.data(), width * 4, width, width / 2, width / 2, packed), 0);
    EXPECT_EQ(stats.MeasurePacked(2, picture.data(), width * 4, width, width / 2, 0, packed), -1);
    for (int i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(packed.sector[0][i][0], CLensSeamStats::kToneTable[100], 1e-3);
        EXPECT_NEAR(packed.sector[1][i][2], CLensSeamStats::kToneTable[200], 1e-3);
    }

    // The same picture as 4:2:0 planes: Y 100 / 200, neutral chroma.
    const int height = width / 2;
    std::vector<uint8_t> yPlane(static_cast<size_t>(width) * height), uPlane(static_cast<size_t>(width / 2) * height / 2, 128),
        vPlane(uPlane.size(), 128);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) yPlane[static_cast<size_t>(y) * width + x] = x < width / 2 ? 100 : 200;
    const uint8_t* planes[3] = {yPlane.data(), uPlane.data(), vPlane.data()};
    const int32_t pitches[3] = {width, width / 2, width / 2};
    LensStats_t planar;
    ASSERT_EQ(stats.MeasurePlanar(0, planes, pitches, width, height, 0, 2, planar), 0);
    ASSERT_EQ(stats.MeasurePlanar(1, planes, pitches, width, height, width / 2, 2, planar), 0);
    for (int i = 0; i < 32; ++i)
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(planar.sector[0][i][c], packed.sector[0][i][0], 1e-3);
            EXPECT_NEAR(planar.sector[1][i][c], packed.sector[1][i][0], 1e-3);
        }
}

TEST(LensSeamStatsTest, ASmallPictureWhoseSamplesFallOutsideDoesNotCrash) {
    CLensSeamStats stats;
    stats.SetLensSampling(1, 4000);  // tables for a large picture
    const uint8_t grey[3] = {50, 50, 50};
    const auto picture = TwoLensPicture(64, grey, grey);
    LensStats_t out;
    EXPECT_EQ(stats.MeasurePacked(1, picture.data(), 64 * 4, 64, 32, 32, out), 0);
    EXPECT_EQ(stats.MeasurePacked(0, picture.data(), 16, 64, 32, 0, out), -1) << "pitch below the width";
}

// Two lenses of different exposure: the gains bring both to their common geometric mean, taken raw
// on a first frame and approached by 10 percent per smoothed frame.
TEST(LensSeamStatsTest, GainsDriveTwoExposuresTowardEachOther) {
    CLensSeamStats stats;
    const int width = 1024;
    stats.SetLensSampling(5, width);
    const uint8_t dark[3] = {90, 100, 110};  // blue, green, red
    const uint8_t bright[3] = {100, 110, 118};
    const auto picture = TwoLensPicture(width, dark, bright);
    LensStats_t measured;
    ASSERT_EQ(stats.MeasurePacked(0, picture.data(), width * 4, width, width / 2, 0, measured), 0);
    ASSERT_EQ(stats.MeasurePacked(1, picture.data(), width * 4, width, width / 2, width / 2, measured), 0);

    stats.UpdateGains(false, measured);  // a first frame
    const float* g0 = stats.GetGains(0);
    const float* g1 = stats.GetGains(1);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        const float a = measured.sector[0][0][c];
        const float b = measured.sector[1][0][c];
        ASSERT_LT(a, b);
        EXPECT_GT(g0[c], 1.0f);
        EXPECT_LT(g1[c], 1.0f);
        EXPECT_NEAR(a * g0[c], b * g1[c], 1e-3 * b) << "both lenses meet";
        EXPECT_NEAR(a * g0[c], std::sqrt(a * b), 1e-3 * b) << "at the geometric mean";
    }

    // The exposures swap: each smoothed frame moves 10 percent of the way to the new estimate.
    LensStats_t swapped = measured;
    for (int i = 0; i < 32; ++i)
        for (int c = 0; c < 3; ++c) std::swap(swapped.sector[0][i][c], swapped.sector[1][i][c]);
    const float before = g0[0];
    const float target = 1.0f / before;
    stats.UpdateGains(true, swapped);
    EXPECT_NEAR(stats.GetGains(0)[0], 0.1f * target + 0.9f * before, 1e-5);
    for (int frame = 0; frame < 80; ++frame) stats.UpdateGains(true, swapped);
    EXPECT_NEAR(stats.GetGains(0)[0], target, 1e-3);
}

TEST(LensSeamStatsTest, UsableSectorsAndTooFewPairs) {
    CLensSeamStats stats;
    stats.SetLensSampling(5, 2048);  // ratio limit 1.3
    const float ratio = std::sqrt(129.9f / 100.0f);
    stats.UpdateGains(false, Uniform(100.0f, 129.9f));
    EXPECT_NEAR(stats.GetGains(0)[0], ratio, 1e-4) << "129.9 / 100 is below the limit";

    stats.UpdateGains(true, Uniform(100.0f, 130.0f));
    EXPECT_NEAR(stats.GetGains(0)[0], ratio, 1e-4) << "130 / 100 is not: smoothing keeps the gains";
    stats.UpdateGains(false, Uniform(100.0f, 130.0f));
    EXPECT_FLOAT_EQ(stats.GetGains(0)[0], 1.0f) << "a first frame without an estimate starts afresh";

    // Nine usable pairs are enough, eight are not (the rest dark).
    for (int usable : {9, 8}) {
        SCOPED_TRACE(usable);
        LensStats_t dark = Uniform(0.0f, 0.0f);
        for (int i = 0; i < usable; ++i)
            for (int c = 0; c < 3; ++c) {
                dark.sector[0][i][c] = 100.0f;
                dark.sector[1][(32 - i) % 32][c] = 121.0f;
            }
        stats.UpdateGains(false, dark);
        EXPECT_NEAR(stats.GetGains(0)[1], usable == 9 ? 1.1f : 1.0f, 1e-4);
    }

    // Sector i of lens 0 meets sector (32 - i) mod 32 of lens 1.
    LensStats_t mirrored;
    for (int i = 0; i < 32; ++i)
        for (int c = 0; c < 3; ++c) {
            mirrored.sector[0][i][c] = 50.0f + 3.0f * i;
            mirrored.sector[1][(32 - i) % 32][c] = (50.0f + 3.0f * i) * 1.21f;
        }
    stats.UpdateGains(false, mirrored);
    EXPECT_NEAR(stats.GetGains(0)[2], 1.1f, 1e-4);
    EXPECT_NEAR(stats.GetGains(1)[2], 1.0f / 1.1f, 1e-4);
}

}  // namespace
