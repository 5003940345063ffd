// The lens passes computed on the CPU given numbers that are not numbers: a pose, gyro samples or a
// lens axis gone wrong must show nothing there, never index a table with them.
#include "app/projections/two_lens/lens_pass_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/projections/two_lens/lens_sample_corners.h"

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

}  // namespace
