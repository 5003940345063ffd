// A view map asked for some pixels of a row gives what the whole row gives at those pixels, for
// every kind of view, through a turn or not, and tells each pixel's latitude as the row's lookup
// samples it.
#include "app/render/view_map.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The latitude's sine of each pixel, for every kind of view, through a turn or not, is that of the
// v its row gives (v = 0.5 - asin(sine) / pi), whether the pixel shows agrees, and a pixel that
// shows nothing (the flat view's rows above and below its copies and the gap between them, the
// corners of the fish-eye and the little planet) has a sine of 0.
TEST(ViewMap, EveryViewTellsTheLatitudeEachPixelSamples) {
    const int32_t kinds[] = {ViewMapDesc_t::Flat, ViewMapDesc_t::Perspective, ViewMapDesc_t::Equisolid,
                             ViewMapDesc_t::Stereographic};
    for (const int32_t kind : kinds) {
        for (const bool turned : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << (turned ? ", turned" : ""));
            const ViewMapDesc_t desc = Described(kind, turned);
            const CViewMap map(desc);
            std::vector<float> row(static_cast<size_t>(desc.width) * 4), sines(static_cast<size_t>(desc.width)),
                shown(sines.size());
            int lit = 0, dark = 0;
            for (int32_t y = 0; y < desc.height; ++y) {
                SCOPED_TRACE(testing::Message() << "row " << y);
                map.Row(y, row.data());
                std::fill(sines.begin(), sines.end(), 7.0f);
                map.LatitudeSines(y, sines.data(), shown.data());
                for (int32_t x = 0; x < desc.width; ++x) {
                    const float* pixel = &row[static_cast<size_t>(x) * 4];
                    const float sine = sines[static_cast<size_t>(x)];
                    ASSERT_EQ(shown[static_cast<size_t>(x)], pixel[2]) << "column " << x;
                    if (pixel[2] == 0.0f) {
                        EXPECT_EQ(sine, 0.0f) << "column " << x;
                        ++dark;
                        continue;
                    }
                    ++lit;
                    // To within the fast arc tangent's error, a hundredth of a texel of a picture
                    // 4000 high.
                    const double v = 0.5 - std::asin(static_cast<double>(sine)) / std::numbers::pi;
                    EXPECT_NEAR(v, pixel[1], 2.5e-6) << "column " << x;
                }
            }
            EXPECT_GT(lit, desc.width * desc.height / 2);
            if (kind != ViewMapDesc_t::Perspective) {
                EXPECT_GT(dark, 2 * desc.width);
            }
        }
    }
}

void TurnBy(float (&m)[3][3], const float (&by)[3][3]) {
    float product[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) product[r][c] = m[r][0] * by[0][c] + m[r][1] * by[1][c] + m[r][2] * by[2][c];
    std::copy(&product[0][0], &product[0][0] + 9, &m[0][0]);
}

// m times a turn of x degrees about x, then y degrees about y.
void TurnBy(float (&m)[3][3], float x = 25.0f, float y = 35.0f) {
    const float a = x * std::numbers::pi_v<float> / 180.0f, b = y * std::numbers::pi_v<float> / 180.0f;
    const float aboutX[3][3] = {{1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}};
    const float aboutY[3][3] = {{std::cos(b), 0, -std::sin(b)}, {0, 1, 0}, {std::sin(b), 0, std::cos(b)}};
    TurnBy(m, aboutX);
    TurnBy(m, aboutY);
}

// The direction on the unit sphere of a pixel's texture coordinates.
std::vector<double> DirectionOf(const float* pixel) {
    const double longitude = 2.0 * std::numbers::pi * pixel[0], latitude = std::numbers::pi * (0.5 - pixel[1]);
    return {std::cos(latitude) * std::sin(longitude), std::sin(latitude), std::cos(latitude) * std::cos(longitude)};
}

double Chord(const float* a, const float* b) {
    const std::vector<double> p = DirectionOf(a), q = DirectionOf(b);
    return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

// A view turned on the sphere (its direction, a frame's pose) keeps its spacing key, and its
// neighbouring pixels sample directions as far apart as before; a view zoomed, resized or stretched,
// or given a "turn" that stretches the sphere, has another key.
TEST(ViewMap, AViewTurnedOnTheSphereKeepsItsSpacingKey) {
    struct Case {
        const char* name;
        ViewMapDesc_t base, changed;
        bool same;
    };
    std::vector<Case> cases;
    const int32_t kinds[] = {ViewMapDesc_t::Flat, ViewMapDesc_t::Perspective, ViewMapDesc_t::Equisolid,
                             ViewMapDesc_t::Stereographic};
    // The views of Described, their turns made turns that do not stretch.
    const auto described = [](int32_t kind, bool turned) {
        ViewMapDesc_t view = Described(kind, turned);
        const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        std::copy(&identity[0][0], &identity[0][0] + 9, &view.turn[0][0]);
        std::copy(&identity[0][0], &identity[0][0] + 9, &view.toSphere[0][0]);
        TurnBy(view.turn, -40.0f, 10.0f);
        TurnBy(view.toSphere, 15.0f, -70.0f);
        return view;
    };
    for (const int32_t kind : kinds) {
        const ViewMapDesc_t turned = described(kind, true);
        ViewMapDesc_t posed = turned;
        TurnBy(posed.turn);
        cases.push_back({"another pose", turned, posed, true});
        ViewMapDesc_t stretched = turned;
        for (float& value : stretched.turn[1]) value *= 1.05f;
        cases.push_back({"a turn that stretches", turned, stretched, false});
        ViewMapDesc_t resized = turned;
        resized.height += 1;
        cases.push_back({"another size", turned, resized, false});
        if (kind == ViewMapDesc_t::Flat) {
            ViewMapDesc_t wider = turned;
            wider.halfWidth *= 1.1f;
            cases.push_back({"a wider quad", turned, wider, false});
            continue;
        }
        const ViewMapDesc_t plain = described(kind, false);
        ViewMapDesc_t looking = plain;
        TurnBy(looking.toSphere);
        looking.uShift = 0.3f;
        cases.push_back({"another direction", plain, looking, true});
        ViewMapDesc_t zoomed = plain;
        zoomed.rayScale[0] *= 0.8f;
        zoomed.rayScale[1] *= 0.8f;
        zoomed.focal *= 1.25f;
        cases.push_back({"zoomed", plain, zoomed, false});
        // Texture coordinates stretched before they are read back as a direction.
        ViewMapDesc_t squeezed = plain, squeezedLooking = looking;
        squeezed.vScale = squeezedLooking.vScale = 0.5f;
        cases.push_back({"another direction of a squeezed texture", squeezed, squeezedLooking, false});
        // The turn reads a direction moved up the picture.
        ViewMapDesc_t lookingTurned = turned;
        TurnBy(lookingTurned.toSphere);
        cases.push_back({"another direction, turned off the picture's texel", turned, lookingTurned, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.base.kind << ", " << c.name);
        if (!c.same) {
            EXPECT_NE(c.base.SpacingKey(), c.changed.SpacingKey());
            continue;
        }
        EXPECT_EQ(c.base.SpacingKey(), c.changed.SpacingKey());
        EXPECT_NE(c.base.Key(), c.changed.Key());
        const CViewMap base(c.base), changed(c.changed);
        const size_t width = static_cast<size_t>(c.base.width);
        std::vector<float> rows[2][2];  // per view: row y, row y + 1
        for (auto& view : rows)
            for (std::vector<float>& row : view) row.resize(width * 4);
        size_t compared = 0;
        for (const int32_t y : {0, 13, 20, 39}) {
            base.Row(y, rows[0][0].data());
            base.Row(y + 1, rows[0][1].data());
            changed.Row(y, rows[1][0].data());
            changed.Row(y + 1, rows[1][1].data());
            for (size_t x = 0; x + 1 < width; ++x) {
                const auto at = [&](int view, int row, size_t column) { return &rows[view][row][column * 4]; };
                ASSERT_EQ(at(0, 0, x)[2], at(1, 0, x)[2]) << "whether pixel " << x << " of row " << y << " shows";
                if (at(0, 0, x)[2] == 0.0f || at(0, 0, x + 1)[2] == 0.0f || at(0, 1, x)[2] == 0.0f) continue;
                ++compared;
                EXPECT_NEAR(Chord(at(0, 0, x), at(0, 0, x + 1)), Chord(at(1, 0, x), at(1, 0, x + 1)), 1e-4)
                    << "across, pixel " << x << " of row " << y;
                EXPECT_NEAR(Chord(at(0, 0, x), at(0, 1, x)), Chord(at(1, 0, x), at(1, 1, x)), 1e-4)
                    << "down, pixel " << x << " of row " << y;
            }
        }
        EXPECT_GT(compared, width);
    }
}

}  // namespace
