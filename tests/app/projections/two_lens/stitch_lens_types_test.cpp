// The two-lens stitch for every lens type: a clean source keeps its brightness everywhere (no lens
// shading is applied), and frames that carry gyro samples at zero rate (the shader's own lens
// mapping) give the same picture as frames without (the meshes' mapping).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/projections/two_lens/dg_eq_rect_expander.h"
#include "tests/app/projections/two_lens/render_fixture.h"
#include "tests/app/projections/v360_oracle.h"

namespace {

using namespace two_lens_test;

constexpr int kW = 1024, kH = 512;  // the lens pair and the stitched picture

class StitchLensTypesTest : public RenderFixture {
protected:
    // The stitched picture of the current source, shown 1:1 by the flat view.
    std::vector<uint8_t> Stitch(int32_t lensType, bool withSamples) {
        const qivexputil::Vector3_t still[20] = {};
        CDGEqRectExpander expander;
        expander.SetLensType(lensType);
        // Set before the meshes are built, so that they take the form for frames with samples.
        expander.SetFramePoints(withSamples ? still : nullptr, withSamples ? 20 : 0, 0);
        expander.SetViewDir(device.get(), ViewDir_LCDUp);
        EXPECT_EQ(expander.Attach(device.get(), sourceSize, {kW, kH}), S_OK);
        return Render(expander, kW, kH);
    }
};

TEST_F(StitchLensTypesTest, UniformSourceStaysUniformForEveryLensType) {
    const std::vector<uint8_t> grey(static_cast<size_t>(kW) * kH * 4, 150);
    MakeSource(grey, kW, kH);
    for (int32_t type = 0; type <= 8; ++type) {
        SCOPED_TRACE(type);
        const std::vector<uint8_t> stitched = Stitch(type, false);
        int brightest = 0, darkest = 255;
        for (size_t i = 0; i < stitched.size(); i += 4)
            for (int c = 0; c < 3; ++c) {
                brightest = std::max<int>(brightest, stitched[i + c]);
                darkest = std::min<int>(darkest, stitched[i + c]);
            }
        EXPECT_LE(brightest, 152);
        EXPECT_GE(darkest, 148);
    }
}

TEST_F(StitchLensTypesTest, ZeroRateSamplesChangeNothingForEveryLensType) {
    // A lens pair with structure everywhere: the text card as two fisheye pictures, front lens left.
    const std::string card = v360_oracle::TextCard(kW, kH);
    const std::string pair = v360_oracle::V360File(card, kW, kH, "e:dfisheye:yaw=180:h_fov=200:v_fov=200:w=1024:h=512",
                                                   "text_dual_fisheye_1024x512");
    ASSERT_FALSE(pair.empty());
    MakeSource(v360_oracle::ReadAll(pair), kW, kH);
    for (int32_t type = 0; type <= 8; ++type) {
        SCOPED_TRACE(type);
        const std::vector<uint8_t> plain = Stitch(type, false);
        const std::vector<uint8_t> sampled = Stitch(type, true);
        Save("lens_type_" + std::to_string(type) + "_plain", plain, kW, kH);
        Save("lens_type_" + std::to_string(type) + "_samples", sampled, kW, kH);
        const v360_oracle::Agreement same = v360_oracle::Compare(sampled, plain, kW, kH);
        std::printf("lens type %d: PSNR %.1f dB, median shift %.2f px\n", type, same.psnr_db, same.median_shift_px);
        EXPECT_GE(same.psnr_db, 40.0);
        EXPECT_LE(same.median_shift_px, 0.2);
        EXPECT_GT(same.lit_fraction, 0.9);
    }
}

}  // namespace

namespace {

// Exposes the switch to the whole lens meshes (what frames with samples draw) to compare with.
class WholeMeshStitch : public CDGEqRectExpander {
public:
    void DrawWholeMeshes() { m_bMeshesForSamples = true; }
    uint32_t FootprintVertices(int lens) const { return m_nFootprintVertices[lens]; }
};

// Each lens pass draws only where its lens can change a pixel; the picture must be the one that the
// whole meshes draw, for seams of either width, any lens type's seam, a lens 0 moved partly out of
// its picture and another view direction.
TEST_F(StitchLensTypesTest, LensFootprintsDrawTheSamePictureAsTheWholeMeshes) {
    const std::string card = v360_oracle::TextCard(kW, kH);
    const std::string pair = v360_oracle::V360File(card, kW, kH, "e:dfisheye:yaw=180:h_fov=200:v_fov=200:w=1024:h=512",
                                                   "text_dual_fisheye_1024x512");
    ASSERT_FALSE(pair.empty());
    MakeSource(v360_oracle::ReadAll(pair), kW, kH);
    struct Row {
        const char* name;
        int32_t lensType;
        bool narrow;
        float offsetX, radius;  // lens 0's circle
        int32_t viewDir;
    };
    const Row rows[] = {
        {"type 2, narrow seam", 2, true, 0.0f, 1.0f, ViewDir_LCDUp},
        {"type 5, wide seam", 5, false, 0.0f, 1.0f, ViewDir_LCDUp},
        {"type 8, lens 0 moved out", 8, true, 0.08f, 1.15f, ViewDir_LCDUp},
        {"type 2, camera up", 2, false, 0.0f, 1.0f, ViewDir_Up},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LensParam_t lens0;
        lens0.offsetX = row.offsetX;
        lens0.radiusCoef = row.radius;
        std::vector<uint8_t> pictures[2];
        uint32_t drawn[2] = {0, 0};
        for (int whole = 0; whole < 2; ++whole) {
            WholeMeshStitch expander;
            expander.SetLensType(row.lensType);
            expander.SetLensParam(0, lens0);
            expander.SetNarrowSeam(row.narrow);
            expander.SetViewDir(device.get(), row.viewDir);
            ASSERT_EQ(expander.Attach(device.get(), sourceSize, {kW, kH}), S_OK);
            if (whole) expander.DrawWholeMeshes();
            pictures[whole] = Render(expander, kW, kH);
            if (!whole)
                for (int lens = 0; lens < 2; ++lens) drawn[lens] = expander.FootprintVertices(lens);
        }
        // The mesh's quads are of one size on the picture: together the two passes shade little more
        // than the picture once (not twice), and the colours are the same to the bit.
        EXPECT_GT(drawn[0], 0u);
        EXPECT_GT(drawn[1], 0u);
        EXPECT_LT(drawn[0] + drawn[1], CBaseExpander::kPanoramaVertices * 13 / 10);
        int differing = 0;
        for (size_t i = 0; i < pictures[0].size(); i += 4)
            differing += pictures[0][i] != pictures[1][i] || pictures[0][i + 1] != pictures[1][i + 1] ||
                         pictures[0][i + 2] != pictures[1][i + 2];
        EXPECT_EQ(differing, 0);
        CDGEqRectExpander::ResetStitchState();
    }
}

}  // namespace
