// The views against FFmpeg's v360 filter: the same card, the same angles and fields of view, and
// the pictures must agree (PSNR over the pixels lit in both, median optical-flow shift), plus a
// handedness check with an asymmetric marker in every sphere view.
//
// Conventions that relate our view parameters to v360's options (checked by hand on this machine):
// our pan p % is yaw = 3.6 p, our tilt t % is pitch = -3.6 t; the Magic Flat view's vertical field is
// 65 degrees (2 atan(tan 32.5 deg / zoom) with the zoom); the fish-eye is v360's equisolid output and
// the little planet its stereographic one, both with r = f sin(theta / 2) resp. f tan(theta / 2) in
// half widths, so that h_fov = 4 asin(1 / f) resp. 4 atan(1 / f) and v_fov the same with f x aspect.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "app/projections/sg_eq_rect_expander.h"
#include "app/projections/two_lens/dg_fish_eye_expander.h"
#include "app/projections/two_lens/dg_in_dome_expander.h"
#include "app/projections/two_lens/dg_little_planet_expander.h"
#include "app/projections/two_lens/er_in_dome_expander.h"
#include "app/projections/two_lens/fish_eye_expander.h"
#include "app/projections/two_lens/little_planet_expander.h"
#include "app/projections/two_lens/raw_eqrect_expander.h"
#include "tests/app/projections/two_lens/render_fixture.h"
#include "tests/app/projections/v360_oracle.h"

namespace {

using namespace two_lens_test;
using v360_oracle::Agreement;
using namespace v360_oracle::fields;

constexpr int kCardW = 1024, kCardH = 512;
constexpr double kMinPsnrDb = 28.0;
constexpr double kMaxShiftPx = 2.0;

std::vector<uint8_t> Load(const std::string& path) {
    EXPECT_FALSE(path.empty()) << "ffmpeg could not make the picture";
    return path.empty() ? std::vector<uint8_t>() : v360_oracle::ReadAll(path);
}

class V360OracleTest : public RenderFixture {
protected:
    // Ours and v360's picture of one view, compared; both kept for a person to look at.
    Agreement Agree(CBaseExpander& view, int width, int height, const std::string& card, int cardW, int cardH,
                    const std::string& options, const std::string& name) {
        const std::vector<uint8_t> ours = Render(view, width, height);
        const std::vector<uint8_t> reference = v360_oracle::V360(card, cardW, cardH, options);
        EXPECT_EQ(reference.size(), ours.size()) << "v360=" << options;
        if (reference.size() != ours.size()) return {};
        Save(name + "_ours", ours, width, height);
        Save(name + "_v360", reference, width, height);
        const Agreement agreement = v360_oracle::Compare(ours, reference, width, height);
        std::printf("%-28s PSNR %.1f dB, median shift %.2f px, lit %.0f %%\n", name.c_str(), agreement.psnr_db,
                    agreement.median_shift_px, agreement.lit_fraction * 100);
        return agreement;
    }

    void ExpectAgreement(const Agreement& agreement) {
        EXPECT_GE(agreement.psnr_db, kMinPsnrDb);
        EXPECT_LE(agreement.median_shift_px, kMaxShiftPx);
        EXPECT_GT(agreement.lit_fraction, 0.3);
    }
};

struct ViewCase {
    const char* name;
    int32_t mode;
    float pan, tilt;  // percent of a turn
    float zoom;
};

TEST_F(V360OracleTest, EquirectangularSourceViewsAgreeWithV360) {
    const std::string card = v360_oracle::TextCard(kCardW, kCardH);
    MakeSource(Load(card), kCardW, kCardH);
    const ViewCase cases[] = {
        {"flat", VRExpMode_EqRect, 100.0f, 0.0f, 1.0f},
        {"flat_panned", VRExpMode_EqRect, 30.0f, 0.0f, 1.0f},
        {"magic_flat", VRExpMode_MagicFlat, 0.0f, 0.0f, 1.0f},
        {"magic_flat_turned", VRExpMode_MagicFlat, 12.0f, 4.0f, 1.6f},
        {"fish_eye", VRExpMode_FishEye, 0.0f, 0.0f, 2.0f},
        {"fish_eye_turned", VRExpMode_FishEye, 20.0f, 4.0f, 2.29f},
        {"little_planet", VRExpMode_LittlePlanet, 0.0f, 0.0f, 1.09f},
        {"little_planet_turned", VRExpMode_LittlePlanet, 10.0f, 3.0f, 1.6f},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool flat = c.mode == VRExpMode_EqRect;
        const int width = flat ? 512 : 384, height = 256;
        const double a = static_cast<double>(width) / height;
        const std::string turn = ":yaw=" + Fixed(Wrapped(3.6 * c.pan)) + ":pitch=" + Fixed(Wrapped(-3.6 * c.tilt));
        const std::string size = ":w=" + std::to_string(width) + ":h=" + std::to_string(height);
        std::unique_ptr<CBaseExpander> view;
        std::string options;
        switch (c.mode) {
        case VRExpMode_EqRect:
            view = std::make_unique<CRawEqrectExpander>();
            options = "e:e:yaw=" + Fixed(Wrapped(3.6 * c.pan));
            break;
        case VRExpMode_MagicFlat:
            view = std::make_unique<CERInDomeExpander>();
            options = "e:" + PerspectiveFields(a, c.zoom) + turn;
            break;
        case VRExpMode_FishEye:
            view = std::make_unique<CFishEyeExpander>();
            options = "e:" + EquisolidFields(a, ErFocal(c.zoom, a)) + turn;
            break;
        default:  // the little planet looks down at tilt 0
            view = std::make_unique<CLittlePlanetExpander>();
            options = "e:" + StereographicFields(a, ErFocal(c.zoom, a)) + ":yaw=" + Fixed(Wrapped(3.6 * c.pan)) +
                      ":pitch=" + Fixed(Wrapped(-90.0 - 3.6 * c.tilt));
            break;
        }
        options += size;
        view->SetViewDir(device.get(), ViewDir_LCDUp);
        ASSERT_EQ(view->Attach(device.get(), sourceSize, {width, height}), S_OK);
        ASSERT_TRUE(view->SetViewAngle(c.pan, c.tilt));
        if (!flat) view->m_fZoom = c.zoom;
        ExpectAgreement(Agree(*view, width, height, card, kCardW, kCardH, options, c.name));
    }
}

}  // namespace

namespace {

// The single-lens source's equirectangular view: the lens picture is made by v360 from the card as
// an equidistant fisheye, and our view of it must agree with v360's own equirectangular view of it.
// Lens type 5's lens-0 curve (half field 77.25 degrees) is the one nearest to equidistant: with a
// field of 153.36 degrees for the equidistant picture it stays within 0.6 degrees of it.
TEST_F(V360OracleTest, SingleLensEquirectangularViewAgreesWithV360) {
    const std::string card = v360_oracle::TextCard(kCardW, kCardH);
    const int lensSize = 512;
    const std::string fov = Fixed(153.36);
    const std::string lens = v360_oracle::V360File(card, kCardW, kCardH,
                                                   "e:fisheye:h_fov=" + fov + ":v_fov=" + fov + ":w=512:h=512",
                                                   "fisheye_153_512");
    MakeSource(Load(lens), lensSize, lensSize);
    struct Row {
        const char* name;
        int32_t viewDir;
        const char* turn;  // v360's extra rotation
    };
    const Row rows[] = {{"single_lens_eqrect", ViewDir_LCDUp, ""}, {"single_lens_eqrect_turned", ViewDir_LCDDown, ":roll=180"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_nViewDir = row.viewDir;
        CSGEqRectExpander view;
        view.SetLensType(5);
        const int width = 512, height = 256;
        ASSERT_EQ(view.Attach(device.get(), sourceSize, {width, height}), S_OK);
        const Agreement agreement = Agree(view, width, height, lens, lensSize, lensSize,
                                          "fisheye:e:ih_fov=" + fov + ":iv_fov=" + fov + row.turn + ":w=512:h=256",
                                          row.name);
        // The lens curve is a polynomial that v360 cannot express; its 0.6 degrees from equidistant
        // cost some PSNR at this size, not position.
        EXPECT_GE(agreement.psnr_db, 25.0);
        EXPECT_LE(agreement.median_shift_px, kMaxShiftPx);
        EXPECT_GT(agreement.lit_fraction, 0.2);
    }
}

}  // namespace

namespace {

// Handedness: three markers around the front of the card (red, green, blue) turn one way in v360's
// views and the other way in a mirror image. Every sphere view, of either source kind, must turn
// them as v360 does. The two-lens views get a lens pair that v360 makes from the same card.
TEST_F(V360OracleTest, SphereViewsAreNotMirrored) {
    const std::string card = v360_oracle::MarkerCard(kCardW, kCardH);
    const int width = 384, height = 256;
    const double a = static_cast<double>(width) / height;
    const std::string size = ":w=" + std::to_string(width) + ":h=" + std::to_string(height);
    struct Row {
        const char* name;
        bool twoLens;
        std::function<std::unique_ptr<CBaseExpander>()> make;
        float zoom;
        std::string v360;  // output projection with its fields of view
    };
    const std::string flat = PerspectiveFields(a, 1.0f);
    const std::string equisolid = EquisolidFields(a, ErFocal(2.0f, a));
    const std::string planet = StereographicFields(a, ErFocal(1.09f, a)) + ":pitch=-90";
    const Row rows[] = {
        {"magic_flat", false, [] { return std::make_unique<CERInDomeExpander>(); }, 1.0f, flat},
        {"fish_eye", false, [] { return std::make_unique<CFishEyeExpander>(); }, 2.0f, equisolid},
        {"little_planet", false, [] { return std::make_unique<CLittlePlanetExpander>(); }, 1.09f, planet},
        {"two_lens_magic_flat", true, [] { return std::make_unique<CDGInDomeExpander>(); }, 1.0f, flat},
        {"two_lens_fish_eye", true, [] { return std::make_unique<CDGFishEyeExpander>(); }, 2.0f, equisolid},
        {"two_lens_little_planet", true, [] { return std::make_unique<CDGLittlePlanetExpander>(); }, 1.09f, planet},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.twoLens) {
            // v360 puts the front lens in the right half; the camera records it in the left one.
            const std::string pair = v360_oracle::V360File(card, kCardW, kCardH,
                                                           "e:dfisheye:yaw=180:h_fov=190:v_fov=190:w=1024:h=512",
                                                           "marker_dual_fisheye_1024x512");
            MakeSource(Load(pair), kCardW, kCardH);
        } else {
            MakeSource(Load(card), kCardW, kCardH);
        }
        g_nViewDir = ViewDir_LCDUp;
        std::unique_ptr<CBaseExpander> view = row.make();
        view->SetLensType(2);
        ASSERT_EQ(view->Attach(device.get(), sourceSize, {width, height}), S_OK);
        view->SetViewDir(device.get(), ViewDir_LCDUp);
        ASSERT_TRUE(view->SetViewAngle(0.0f, 0.0f));
        view->m_fZoom = row.zoom;
        const std::vector<uint8_t> ours = Render(*view, width, height);
        const std::vector<uint8_t> theirs = v360_oracle::V360(card, kCardW, kCardH, "e:" + row.v360 + size);
        Save(std::string("markers_") + row.name + "_ours", ours, width, height);
        ASSERT_EQ(theirs.size(), ours.size());
        Save(std::string("markers_") + row.name + "_v360", theirs, width, height);
        const int expected = v360_oracle::MarkerTurn(theirs, width, height);
        ASSERT_NE(expected, 0) << "v360's picture lacks a marker";
        EXPECT_EQ(v360_oracle::MarkerTurn(ours, width, height), expected);
    }
}

}  // namespace
