// A view map asked for some pixels of a row gives what the whole row gives at those pixels, for
// every kind of view, through a turn or not; a flat view through a turn tells each pixel's latitude
// as the row's lookup samples it.
#include "app/render/view_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// A turn of about 40 degrees round an axis off all three: every coordinate of a direction moves.
constexpr float kTurn[3][3] = {{0.8535534f, 0.5f, -0.1464466f}, {-0.3535534f, 0.7071068f, 0.6123724f},
                               {0.3830222f, -0.5f, 0.7766216f}};

ViewMapDesc_t Described(int32_t kind, bool turned) {
    ViewMapDesc_t view;
    view.kind = kind;
    view.width = 97;  // not a multiple of any vector width: the pixels past the vector loop count too
    view.height = 41;
    if (kind == ViewMapDesc_t::Flat) {
        // Two copies side by side, a part of the window left out between them.
        view.halfWidth = 0.45f;
        view.halfHeight = 0.9f;
        view.offset[0] = -0.5f;
        view.offset[1] = 0.5f;
    } else {
        view.rayScale[0] = 1.3f;
        view.rayScale[1] = 0.6f;
        view.focal = 1.2f;
        view.aspect = 2.0f;
        view.maxTheta = 1.2f;  // the corners of the fish-eye and the little planet show nothing
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) view.toSphere[r][c] = kTurn[c][r];
    }
    if (turned) {
        view.turned = 1;
        view.turnScale[0] = 1.0f;
        view.turnAdd[1] = 0.01f;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) view.turn[r][c] = kTurn[r][c];
    }
    return view;
}

TEST(ViewMap, ThePixelsOfARowAtGivenColumnsAreThoseOfTheWholeRow) {
    const int32_t kinds[] = {ViewMapDesc_t::Flat, ViewMapDesc_t::Perspective, ViewMapDesc_t::Equisolid,
                             ViewMapDesc_t::Stereographic};
    // Both ends, a column twice, columns out of order and a run long enough for a vector loop.
    std::vector<int32_t> columns = {0, 96, 45, 45, 3, 1, 2};
    for (int32_t x = 10; x < 96; x += 4) columns.push_back(x);
    for (const int32_t kind : kinds) {
        for (const bool turned : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << (turned ? ", turned" : ""));
            const ViewMapDesc_t desc = Described(kind, turned);
            const CViewMap map(desc);
            std::vector<float> row(static_cast<size_t>(desc.width) * 4), picked(columns.size() * 4);
            int shown = 0, hidden = 0;
            for (const int32_t y : {0, 7, 20, 40}) {
                map.Row(y, row.data());
                map.Pixels(y, columns.data(), static_cast<int32_t>(columns.size()), picked.data());
                for (size_t i = 0; i < columns.size(); ++i) {
                    const float* whole = &row[static_cast<size_t>(columns[i]) * 4];
                    const float* some = &picked[i * 4];
                    SCOPED_TRACE(testing::Message() << "row " << y << ", column " << columns[i]);
                    // The same sums, at most in another order (a vector loop's or its remainder's).
                    EXPECT_NEAR(some[0], whole[0], 2e-6f);
                    EXPECT_NEAR(some[1], whole[1], 2e-6f);
                    EXPECT_EQ(some[2], whole[2]);
                    EXPECT_EQ(some[3], whole[3]);
                    (whole[2] > 0.5f ? shown : hidden) += 1;
                }
            }
            // Among the columns are pixels that show and (but in perspective) pixels that do not.
            EXPECT_GT(shown, 0);
            if (kind != ViewMapDesc_t::Perspective) {
                EXPECT_GT(hidden, 0);
            }
        }
    }
}

// The latitude's sine of each pixel of a flat view through a turn is that of the v its row gives
// (v = 0.5 - asin(sine) / pi), whether the pixel shows agrees, and rows above and below the copies
// show nothing; views of other kinds, or not turned, have none.
TEST(ViewMap, AFlatViewThroughATurnTellsTheLatitudeEachPixelSamples) {
    const ViewMapDesc_t desc = Described(ViewMapDesc_t::Flat, true);
    const CViewMap map(desc);
    std::vector<float> row(static_cast<size_t>(desc.width) * 4), sines(static_cast<size_t>(desc.width)),
        shown(sines.size());
    int lit = 0, dark = 0;
    for (int32_t y = 0; y < desc.height; ++y) {
        SCOPED_TRACE(testing::Message() << "row " << y);
        map.Row(y, row.data());
        ASSERT_TRUE(map.TurnedLatitudeSines(y, sines.data(), shown.data()));
        for (int32_t x = 0; x < desc.width; ++x) {
            const float* pixel = &row[static_cast<size_t>(x) * 4];
            ASSERT_EQ(shown[static_cast<size_t>(x)], pixel[2]) << "column " << x;
            if (pixel[2] == 0.0f) {
                ++dark;
                continue;
            }
            ++lit;
            // To within the fast arc tangent's error, a hundredth of a texel of a picture 4000 high.
            const double v = 0.5 - std::asin(static_cast<double>(sines[static_cast<size_t>(x)])) / std::numbers::pi;
            EXPECT_NEAR(v, pixel[1], 2.5e-6) << "column " << x;
        }
    }
    // The window's left end, its middle and its top and bottom rows show nothing.
    EXPECT_GT(lit, desc.width * desc.height / 2);
    EXPECT_GT(dark, 2 * desc.width);
    for (const int32_t kind : {ViewMapDesc_t::Flat, ViewMapDesc_t::Perspective, ViewMapDesc_t::Equisolid}) {
        const bool turned = kind != ViewMapDesc_t::Flat;
        EXPECT_FALSE(CViewMap(Described(kind, turned)).TurnedLatitudeSines(3, sines.data(), shown.data()))
            << "kind " << kind;
    }
}

}  // namespace
