// The lens passes computed on the CPU given numbers that are not numbers: a pose, gyro samples or a
// lens axis gone wrong must show nothing there, never index a table with them.
#include "app/projections/two_lens/lens_pass_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/projections/two_lens/lens_sample_corners.h"
#include "app/projections/two_lens/lens_texel_grid.h"
#include "app/projections/two_lens/rotation_matrices.h"
#include "app/projections/two_lens/sphere_view_map.h"

namespace {

using two_lens::CLensPassMap;
using two_lens::CLensSampleCorners;
using two_lens::LensCorner_t;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Corners of a lens mesh (128 strips of 257 vertex pairs) well inside the lens's circle.
std::vector<LensCorner_t> InsideCorners() {
    std::vector<LensCorner_t> corners(static_cast<size_t>(128) * 257 * 2);
    for (size_t i = 0; i < corners.size(); ++i)
        corners[i] = LensCorner_t{0.3f + 0.4f * static_cast<float>(i % 257) / 256.0f, 0.5f, 0.5f, 45.0f};
    return corners;
}

TEST(LensPassMapTest, PositionsThatAreNoNumbersOrFarOutsideThePictureShowNothing) {
    const std::vector<LensCorner_t> corners[2] = {InsideCorners(), InsideCorners()};
    const CLensPassMap map(corners, two_lens::LensPassParams_t{});
    ASSERT_TRUE(map.IsValid());
    struct Case {
        float s, t;
        bool shown;
    };
    const Case cases[] = {
        {0.5f, 0.5f, true},  // the picture's middle: lens 1 shows there
        {kNaN, 0.5f, false},       {0.5f, kNaN, false},      {kInfinity, 0.5f, false},
        {0.5f, -kInfinity, false}, {1e30f, 0.5f, false},     {0.5f, -1e30f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "position (" << c.s << ", " << c.t << ")");
        const float position[4] = {c.s, c.t, 1.0f, 1.0f};
        float lens1[4], lens0[4];
        map.Map(position, 1, lens1, lens0);
        EXPECT_EQ(lens1[3], c.shown ? 1.0f : 0.0f) << "lens 1's weight";
        if (!c.shown) EXPECT_EQ(lens0[3], 0.0f) << "lens 0's weight";
    }
}

TEST(LensPassMapTest, AMeshRowThatIsNoNumberTakesTheFirstRollingShutterRow) {
    // Three vertices of lens 0 built for the rolling-shutter rows 0, 90 and none (a lens axis that
    // is not a number gives no row); each row turns the directions otherwise.
    std::vector<Vertex_t> meshes[2];
    for (const float row : {0.0f, 90.0f, kNaN}) {
        Vertex_t vertex{};
        vertex.position[0] = 0.1f;
        vertex.position[1] = 0.2f;
        vertex.texcoord[1] = row;
        meshes[0].push_back(vertex);
    }
    two_lens::LensSampleMapping_t mapping;
    mapping.curve[0][0] = mapping.curve[1][0] = 0.5f;  // radius = angle / 2
    for (int row = 0; row < two_lens::LensSampleMapping_t::kRows; ++row) {
        const float a = 0.01f * static_cast<float>(row);
        mapping.rows[row].m[0][0] = mapping.rows[row].m[2][2] = std::cos(a);
        mapping.rows[row].m[0][2] = std::sin(a);
        mapping.rows[row].m[2][0] = -std::sin(a);
    }
    CLensSampleCorners corners(nullptr);
    std::vector<LensCorner_t> out[2];
    corners.Map(meshes, 1, mapping, out);
    ASSERT_EQ(out[0].size(), 3u);
    EXPECT_NE(out[0][1].u, out[0][0].u) << "the rows turn the directions";
    EXPECT_EQ(out[0][2].u, out[0][0].u);
    EXPECT_EQ(out[0][2].v, out[0][0].v);
    EXPECT_EQ(out[0][2].angle, out[0][0].angle);
}

// The corners of both lens meshes (in their vertex order) for two equidistant 200-degree fisheyes
// looking along +z (lens 0) and -z (lens 1), side by side in the picture.
void FisheyeCorners(std::vector<LensCorner_t> (&corners)[2]) {
    constexpr float kPi = std::numbers::pi_v<float>;
    for (int lens = 0; lens < 2; ++lens) {
        corners[lens].resize(static_cast<size_t>(128) * 257 * 2);
        for (int strip = 0; strip < 128; ++strip)
            for (int column = 0; column < 257; ++column)
                for (int e = 0; e < 2; ++e) {
                    // Strip s joins grid rows s and s + 1, its pairs running from longitude +1 (of
                    // -pi) on even strips and back on odd ones.
                    const int x = strip % 2 == 0 ? 256 - column : column;
                    const float longitude = (static_cast<float>(x) / 128.0f - 1.0f) * -kPi;
                    const float latitude = (static_cast<float>(strip + e) / 64.0f - 1.0f) * kPi / 2.0f;
                    float dx = std::sin(longitude) * std::cos(latitude), dy = std::sin(latitude),
                          dz = std::cos(longitude) * std::cos(latitude);
                    if (lens == 1) dx = -dx, dz = -dz;
                    const float theta = std::atan2(std::hypot(dx, dy), dz);
                    const float r = theta / (100.0f * kPi / 180.0f);
                    const float az = std::atan2(dy, dx);
                    corners[lens][(static_cast<size_t>(strip) * 257 + column) * 2 + e] =
                        LensCorner_t{0.5f + 0.5f * r * std::cos(az), 0.5f - 0.5f * r * std::sin(az), r,
                                     theta * 180.0f / kPi};
                }
    }
}

// The stitch of those two fisheyes, its seam 90 degrees from lens 0's axis and 8 degrees wide.
std::unique_ptr<CLensPassMap> FisheyeLensPassMap() {
    std::vector<LensCorner_t> corners[2];
    FisheyeCorners(corners);
    two_lens::LensPassParams_t params;
    params.halfTransitionDegrees = 4.0f;
    return std::make_unique<CLensPassMap>(corners, params);
}

// The corners of many positions worked out at once are those the exact map places: across the
// picture, on its edges and outside it, on the diagonals that split the meshes' cells (both ways,
// on even and odd rows), and positions that show nothing; in one call longer than its runs.
TEST(LensPassMapTest, CornersOfManyPositionsAtOnceAreThoseOfTheExactMap) {
    const std::unique_ptr<CLensPassMap> fisheyes = FisheyeLensPassMap();
    const CLensPassMap& lenses = *fisheyes;
    ASSERT_TRUE(lenses.IsValid());
    std::vector<float> positions;
    const auto add = [&](float s, float t, float covered = 1.0f) { positions.insert(positions.end(), {s, t, covered, 1.0f}); };
    for (const float s : {0.0f, 1.0f, -0.2f, 1.3f})
        for (const float t : {0.0f, 0.5f, 1.0f, -0.1f, 1.1f}) add(s, t);
    // Cell x, row y of the grid: 256 s = x + fx, 128 (1 - t) = y + fy.
    for (const int32_t y : {10, 11, 64, 127})
        for (const int32_t x : {0, 37, 128, 255})
            for (const auto& [fx, fy] : {std::pair{0.25f, 0.25f}, std::pair{0.75f, 0.25f}, std::pair{0.25f, 0.75f},
                                         std::pair{0.5f, 0.5f}, std::pair{0.3f, 0.6f}, std::pair{0.6f, 0.3f}})
                add((static_cast<float>(x) + fx) / 256.0f, 1.0f - (static_cast<float>(y) + fy) / 128.0f);
    add(kNaN, 0.5f);
    add(0.5f, kInfinity);
    add(0.5f, 0.5f, 0.0f);  // not shown
    std::mt19937 random(11);
    std::uniform_real_distribution<float> anywhere(0.0f, 1.0f);
    while (positions.size() / 4 < 1001) add(anywhere(random), anywhere(random));
    const auto count = static_cast<int32_t>(positions.size() / 4);

    std::vector<LensCorner_t> made[2] = {std::vector<LensCorner_t>(count), std::vector<LensCorner_t>(count)};
    lenses.Corners(positions.data(), count, made[1].data(), made[0].data());
    std::vector<float> exact[2] = {std::vector<float>(positions.size()), std::vector<float>(positions.size())};
    lenses.Map(positions.data(), count, exact[1].data(), exact[0].data());
    for (int lens = 0; lens < 2; ++lens) {
        std::vector<float> fields[4], placed(positions.size());
        for (const LensCorner_t& corner : made[lens]) {
            fields[0].push_back(corner.u);
            fields[1].push_back(corner.v);
            fields[2].push_back(corner.radius);
            fields[3].push_back(corner.angle);
        }
        lenses.Place(lens, {fields[0].data(), fields[1].data(), fields[2].data(), fields[3].data()}, count,
                     placed.data());
        for (int32_t i = 0; i < count; ++i) {
            SCOPED_TRACE(testing::Message() << "lens " << lens << ", position (" << positions[4 * i] << ", "
                                            << positions[4 * i + 1] << ", " << positions[4 * i + 2] << ")");
            const float* e = &exact[lens][static_cast<size_t>(i) * 4];
            const float* p = &placed[static_cast<size_t>(i) * 4];
            ASSERT_NEAR(p[3], e[3], 1e-4f) << "weight";
            if (e[3] == 0.0f) continue;
            ASSERT_NEAR(p[0], e[0], 1e-5f);
            ASSERT_NEAR(p[1], e[1], 1e-5f);
        }
    }
}

// The grid of corners interpolated between every eighth texel samples the lenses where the exact
// lens pass map does, to within a small part of a lens texel, wherever a lens shows (lens 1 where
// lens 0 is not opaque over it): for the stitched picture and for its turn by a pose, at a test
// picture's size and a movie's.
TEST(LensPassMapTest, TheGridOfCornersSamplesTheLensesWhereTheExactMapDoes) {
    const std::unique_ptr<CLensPassMap> fisheyes = FisheyeLensPassMap();
    const CLensPassMap& lenses = *fisheyes;
    ASSERT_TRUE(lenses.IsValid());
    using two_lens::operator*;
    const qivexputil::CMatrix pose = two_lens::RotationZ(two_lens::Radians(20.0f)) *
                                     two_lens::RotationX(two_lens::Radians(-15.0f)) *
                                     two_lens::RotationY(two_lens::Radians(8.0f));
    for (const int32_t width : {1024, 3840}) {
        for (const bool turned : {false, true}) {
            SCOPED_TRACE(testing::Message() << width << " texels across" << (turned ? ", turned" : ""));
            ViewMapDesc_t texels;  // one quad over the whole picture: texel x at u = (x + 0.5) / width
            texels.kind = ViewMapDesc_t::Flat;
            texels.width = width;
            texels.height = width / 2;
            texels.turned = turned ? 1 : 0;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) texels.turn[r][c] = pose.m[r][c];
            two_lens::CLensTexelGrid grid;
            grid.Make(lenses, texels, {width, width / 2}, nullptr);
            const CViewMap map(texels);
            // In lens texels: the lens pair picture is width x width / 2, each lens half its width.
            double worst = 0;
            size_t compared = 0, flipped = 0;  // texels a lens shows on, those the two maps disagree on
            std::vector<float> positions(static_cast<size_t>(width) * 4), exact[2], fromGrid[2];
            for (auto* v : {&exact[0], &exact[1], &fromGrid[0], &fromGrid[1]}) v->resize(positions.size());
            for (int32_t row = 0; row < texels.height; row += 3) {
                map.Row(row, positions.data());
                lenses.Map(positions.data(), width, exact[1].data(), exact[0].data());
                grid.Span(row, 0, width, fromGrid[1].data(), fromGrid[0].data());
                for (int lens = 0; lens < 2; ++lens)
                    for (int32_t x = 0; x < width; ++x) {
                        const float* e = &exact[lens][static_cast<size_t>(x) * 4];
                        const float* g = &fromGrid[lens][static_cast<size_t>(x) * 4];
                        // Lens 1 shows only where lens 0 lets it through.
                        const float* e0 = &exact[0][static_cast<size_t>(x) * 4];
                        const float* g0 = &fromGrid[0][static_cast<size_t>(x) * 4];
                        const bool shows = e[3] > 0.0f && (lens == 0 || e0[3] < 1.0f);
                        const bool shown = g[3] > 0.0f && (lens == 0 || g0[3] < 1.0f);
                        if (!shows && !shown) continue;
                        ++compared;
                        // Right at a lens's rim or in the seam's fall the two may fall either side.
                        if (std::fabs(e[3] - g[3]) > 0.1f) ++flipped;
                        if (!shows || !shown) continue;
                        worst = std::max({worst, std::fabs(e[0] - g[0]) * static_cast<double>(width),
                                          std::fabs(e[1] - g[1]) * static_cast<double>(width / 2)});
                    }
            }
            std::printf("lens texel grid, %d texels across%s: at most %.4f lens texels from the exact map, %zu of %zu "
                        "texels weighted otherwise\n",
                        width, turned ? ", turned" : "", worst, flipped, compared);
            EXPECT_LT(worst, 0.25);
            EXPECT_LT(flipped, compared / 200);
        }
    }
}

// The grid over a view's pixels samples the lenses where the exact lens pass map does, to within a
// small part of a lens texel (or of a pixel, where a pixel reaches over more than two of them),
// wherever a lens shows in the picture (lens 0 wherever it weighs
// anything, lens 1 where lens 0 is not opaque over it): the Magic Flat view at its least and most
// zoom, turned to a pole and through a pose, the panorama, a fish-eye and a little planet, in a
// window of a movie's size and a test's, of a lens pair picture of 3840 x 1920 texels.
TEST(LensPassMapTest, TheGridOfAViewSamplesTheLensesWhereTheExactMapDoes) {
    const std::unique_ptr<CLensPassMap> fisheyes = FisheyeLensPassMap();
    const CLensPassMap& lenses = *fisheyes;
    ASSERT_TRUE(lenses.IsValid());
    using two_lens::operator*;
    using two_lens::Radians;
    const qivexputil::CMatrix pose = two_lens::RotationZ(Radians(20.0f)) * two_lens::RotationX(Radians(-15.0f)) *
                                     two_lens::RotationY(Radians(8.0f));
    const Size_t pair{3840, 1920};
    struct View {
        const char* name;
        int32_t kind;
        Size_t window;
        float pan, tilt;  // degrees
        float zoom;       // Magic Flat's; the focal value of a fish-eye or little planet
        bool turned;      // through the pose
    };
    const View views[] = {
        {"magic flat", ViewMapDesc_t::Perspective, {1920, 1080}, 30.0f, 10.0f, 1.0f, false},
        {"magic flat, zoomed out", ViewMapDesc_t::Perspective, {1920, 1080}, 95.0f, -20.0f, 0.5f, false},
        {"magic flat, zoomed in", ViewMapDesc_t::Perspective, {1920, 1080}, 170.0f, 5.0f, 2.0f, false},
        {"magic flat at a pole, turned", ViewMapDesc_t::Perspective, {1920, 1080}, 60.0f, 85.0f, 1.0f, true},
        {"magic flat, small window", ViewMapDesc_t::Perspective, {384, 256}, 100.0f, 10.0f, 0.6f, true},
        {"panorama", ViewMapDesc_t::Flat, {1920, 1080}, 0.0f, 0.0f, 1.0f, false},
        {"panorama, turned", ViewMapDesc_t::Flat, {1920, 1080}, 0.0f, 0.0f, 1.0f, true},
        {"panorama, small window", ViewMapDesc_t::Flat, {512, 256}, 0.0f, 0.0f, 1.0f, true},
        {"fish-eye, its rim in the window", ViewMapDesc_t::Equisolid, {1920, 1080}, 80.0f, 10.0f, 0.9f, false},
        {"little planet", ViewMapDesc_t::Stereographic, {1920, 1080}, 10.0f, 90.0f, 1.6f, true},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        const two_lens::PoseTurn turn{v.turned ? &pose : nullptr};
        ViewMapDesc_t view;
        if (v.kind == ViewMapDesc_t::Flat) {
            two_lens::FlatQuads quads;
            quads.offsets[0] = 0.3f;
            quads.offsets[1] = 0.3f - 2.0f;
            view = two_lens::FlatViewMap(v.window, quads, turn);
        } else {
            const qivexputil::CMatrix look = two_lens::RotationY(Radians(v.pan)) * two_lens::RotationX(Radians(v.tilt));
            view = two_lens::SphereViewMap(v.kind, v.window, qivexputil::CMatrix(), look, v.zoom, v.zoom,
                                           two_lens::MeshTexture{}, turn);
        }
        two_lens::CLensTexelGrid grid;
        grid.MakeForView(lenses, view, nullptr, pair);
        const CViewMap map(view);
        double worst = 0;
        size_t compared = 0, flipped = 0;  // lens samples that show, those the two weigh otherwise
        const int32_t width = v.window.width;
        std::vector<float> positions(static_cast<size_t>(width) * 4), exact[2], fromGrid[2];
        for (auto* row : {&exact[0], &exact[1], &fromGrid[0], &fromGrid[1]}) row->resize(positions.size());
        for (int32_t row = 0; row < v.window.height; row += 3) {
            map.Row(row, positions.data());
            lenses.Map(positions.data(), width, exact[1].data(), exact[0].data());
            grid.Span(row, 0, width, fromGrid[1].data(), fromGrid[0].data());
            for (int32_t x = 0; x < width; ++x) {
                const float* e[2] = {&exact[0][static_cast<size_t>(x) * 4], &exact[1][static_cast<size_t>(x) * 4]};
                const float* g[2] = {&fromGrid[0][static_cast<size_t>(x) * 4], &fromGrid[1][static_cast<size_t>(x) * 4]};
                for (int lens = 0; lens < 2; ++lens) {
                    // Lens 1 shows only where lens 0 lets it through.
                    const bool shows = e[lens][3] > 0.0f && (lens == 0 || e[0][3] < 1.0f);
                    const bool shown = g[lens][3] > 0.0f && (lens == 0 || g[0][3] < 1.0f);
                    if (!shows && !shown) continue;
                    ++compared;
                    // Right at a lens's rim or in the seam's fall the two may fall either side.
                    if (std::fabs(e[lens][3] - g[lens][3]) > 0.1f) ++flipped;
                    if (!shows || !shown) continue;
                    const double error = std::max(std::fabs(e[lens][0] - g[lens][0]) * static_cast<double>(pair.width),
                                                  std::fabs(e[lens][1] - g[lens][1]) * static_cast<double>(pair.height));
                    // Where a pixel reaches over many lens texels (a fish-eye's rim), a part of it.
                    double reach = 0;
                    if (x + 1 < width) {
                        const float* next = &exact[lens][static_cast<size_t>(x + 1) * 4];
                        reach = std::max(std::fabs(next[0] - e[lens][0]) * static_cast<double>(pair.width),
                                         std::fabs(next[1] - e[lens][1]) * static_cast<double>(pair.height));
                    }
                    worst = std::max(worst, error / std::max(1.0, reach / 2.0));
                }
            }
        }
        std::printf("lens grid of a view, %-30s step %d, %zu cells exact: at most %.4f lens texels (of pixels "
                    "reaching up to 2) from the exact map, %zu of %zu samples weighted otherwise\n",
                    v.name, grid.Step(), grid.ExactCells(), worst, flipped, compared);
        EXPECT_GT(compared, static_cast<size_t>(width));
        EXPECT_LT(worst, 0.25);
        EXPECT_LT(flipped, compared / 200);
    }
}

// A grid's entries made straight from its corners are those its coordinates give, texel for texel:
// for the stitched picture's grid (each lens apart) and for views whose grids take each step and
// map some cells exactly (a fish-eye's rim), over whole rows and spans that start and end between
// nodes; the texels of a span outside the grid show nothing.
TEST(LensPassMapTest, AGridsEntriesAreThoseOfItsCoordinates) {
    const std::unique_ptr<CLensPassMap> fisheyes = FisheyeLensPassMap();
    const CLensPassMap& lenses = *fisheyes;
    ASSERT_TRUE(lenses.IsValid());
    using two_lens::Radians;
    const Size_t pair{3840, 1920};
    // Planes of a 4:2:0 frame of the lens pair, the luma rows padded.
    const RemapEntryShape_t shape{pair.width, pair.height, pair.width / 2, pair.height / 2, 3904};
    ViewMapDesc_t stitched;
    stitched.kind = ViewMapDesc_t::Flat;
    stitched.width = 1000;
    stitched.height = 500;
    const auto sphere = [&](int32_t kind, Size_t window, float pan, float tilt, float zoom) {
        using two_lens::operator*;
        const qivexputil::CMatrix look = two_lens::RotationY(Radians(pan)) * two_lens::RotationX(Radians(tilt));
        return two_lens::SphereViewMap(kind, window, qivexputil::CMatrix(), look, zoom, zoom, two_lens::MeshTexture{},
                                       two_lens::PoseTurn{});
    };
    struct Grid {
        const char* name;
        ViewMapDesc_t texels;
        bool view;  // MakeForView, else Make with each lens apart
    };
    const Grid grids[] = {
        {"stitched picture", stitched, false},
        {"magic flat", sphere(ViewMapDesc_t::Perspective, {640, 360}, 30.0f, 10.0f, 1.0f), true},
        {"magic flat, zoomed out", sphere(ViewMapDesc_t::Perspective, {640, 360}, 95.0f, -20.0f, 0.5f), true},
        {"fish-eye, its rim in the window", sphere(ViewMapDesc_t::Equisolid, {640, 360}, 80.0f, 10.0f, 0.9f), true},
    };
    const auto entriesOf = [](size_t count) {
        struct Entries {
            std::vector<uint32_t> luma, chroma, weights;
            std::vector<uint8_t> alpha;
            RemapSpanEntries_t out;
        } e{std::vector<uint32_t>(count, 7u), std::vector<uint32_t>(count, 7u), std::vector<uint32_t>(count, 7u),
            std::vector<uint8_t>(count, 7u), {}};
        e.out = {e.luma.data(), e.chroma.data(), e.weights.data(), e.alpha.data()};
        return e;
    };
    for (const Grid& g : grids) {
        SCOPED_TRACE(g.name);
        two_lens::CLensTexelGrid grid;
        if (g.view) grid.MakeForView(lenses, g.texels, nullptr, pair);
        else grid.Make(lenses, g.texels, pair, nullptr, nullptr, true);
        const int32_t width = g.texels.width;
        size_t shown = 0;
        for (int32_t row = 0; row < g.texels.height; row += 7) {
            // Whole rows, spans between nodes, and one reaching past both ends of the grid.
            const std::pair<int32_t, int32_t> spans[] = {{0, width}, {5, width - 3}, {width / 3 + 1, width / 3 + 2},
                                                         {-9, width + 6}};
            for (const auto& [first, end] : spans) {
                const int32_t from = std::max(first, 0), to = std::min(end, width);
                const auto count = static_cast<size_t>(end - first);
                std::vector<float> coordinates[2];
                for (std::vector<float>& c : coordinates) c.assign(static_cast<size_t>(to - from) * 4, 0.0f);
                grid.Span(row, from, to, coordinates[1].data(), coordinates[0].data());
                auto made1 = entriesOf(count), made0 = entriesOf(count);
                grid.SpanEntries(row, first, end, shape, &made1.out, &made0.out);
                for (int lens = 0; lens < 2; ++lens) {
                    auto expected = entriesOf(count);
                    RemapUncoveredEntries(static_cast<int32_t>(count), expected.out);
                    const RemapSpanEntries_t inside{expected.luma.data() + (from - first),
                                                    expected.chroma.data() + (from - first),
                                                    expected.weights.data() + (from - first),
                                                    expected.alpha.data() + (from - first)};
                    RemapEntriesOf(coordinates[lens].data(), to - from, shape, inside);
                    const auto& made = lens == 1 ? made1 : made0;
                    for (size_t x = 0; x < count; ++x) {
                        shown += expected.luma[x] != kRemapUncovered;
                        ASSERT_EQ(made.luma[x], expected.luma[x]) << "lens " << lens << ", row " << row << ", texel "
                                                                  << first + static_cast<int32_t>(x);
                        ASSERT_EQ(made.chroma[x], expected.chroma[x]) << "lens " << lens << ", row " << row;
                        ASSERT_EQ(made.weights[x], expected.weights[x]) << "lens " << lens << ", row " << row;
                        ASSERT_EQ(made.alpha[x], expected.alpha[x]) << "lens " << lens << ", row " << row;
                    }
                }
            }
        }
        EXPECT_GT(shown, static_cast<size_t>(width) * 10);
        if (std::string(g.name).find("rim") != std::string::npos) EXPECT_GT(grid.ExactCells(), 0u);
    }
}

// One grid made for view after view (as a window's views follow each other) takes the step, the
// exact cells and the coordinates that a grid made for each view alone takes: views turned on the
// sphere since the last one (a drag, another pose) as well as views zoomed or of another kind.
TEST(LensPassMapTest, AGridMadeForViewAfterViewMapsEachAsAGridOfItsOwn) {
    const std::unique_ptr<CLensPassMap> fisheyes = FisheyeLensPassMap();
    const CLensPassMap& lenses = *fisheyes;
    ASSERT_TRUE(lenses.IsValid());
    using two_lens::operator*;
    using two_lens::Radians;
    const Size_t pair{3840, 1920}, window{384, 256};
    const qivexputil::CMatrix poses[2] = {
        two_lens::RotationZ(Radians(20.0f)) * two_lens::RotationX(Radians(-15.0f)),
        two_lens::RotationZ(Radians(-5.0f)) * two_lens::RotationY(Radians(40.0f))};
    const auto magicFlat = [&](float pan, float zoom, int pose) {
        const qivexputil::CMatrix look = two_lens::RotationY(Radians(pan)) * two_lens::RotationX(Radians(10.0f));
        return two_lens::SphereViewMap(ViewMapDesc_t::Perspective, window, qivexputil::CMatrix(), look, zoom, zoom,
                                       two_lens::MeshTexture{}, two_lens::PoseTurn{&poses[pose]});
    };
    const auto panorama = [&](int pose) {
        two_lens::FlatQuads quads;
        quads.offsets[1] = -2.0f;
        return two_lens::FlatViewMap(window, quads, two_lens::PoseTurn{&poses[pose]});
    };
    struct View {
        const char* name;
        ViewMapDesc_t desc;
    };
    const View views[] = {
        {"magic flat, zoomed out", magicFlat(100.0f, 0.6f, 0)},
        {"magic flat, zoomed out, dragged and posed otherwise", magicFlat(150.0f, 0.6f, 1)},
        {"magic flat, zoomed in", magicFlat(150.0f, 3.0f, 1)},
        {"magic flat, zoomed in, dragged", magicFlat(20.0f, 3.0f, 1)},
        {"panorama", panorama(0)},
        {"panorama, posed otherwise", panorama(1)},
        {"magic flat, zoomed out again", magicFlat(60.0f, 0.6f, 0)},
    };
    two_lens::CLensTexelGrid following;
    std::vector<int32_t> steps;
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        following.MakeForView(lenses, v.desc, nullptr, pair);
        two_lens::CLensTexelGrid own;
        own.MakeForView(lenses, v.desc, nullptr, pair);
        ASSERT_EQ(following.Step(), own.Step());
        EXPECT_EQ(following.ExactCells(), own.ExactCells());
        steps.push_back(own.Step());
        const auto width = static_cast<size_t>(window.width);
        std::vector<float> made[2] = {std::vector<float>(width * 8), std::vector<float>(width * 8)};
        for (int32_t row = 0; row < window.height; row += 5) {
            following.Span(row, 0, window.width, made[0].data(), made[0].data() + width * 4);
            own.Span(row, 0, window.width, made[1].data(), made[1].data() + width * 4);
            ASSERT_EQ(made[0], made[1]) << "row " << row;
        }
    }
    // The views take more than one step: a step kept from the wrong view would show.
    std::sort(steps.begin(), steps.end());
    EXPECT_GT(std::unique(steps.begin(), steps.end()) - steps.begin(), 1);
}

}  // namespace
