// The CPU view table against a reference written here from the definitions alone: clamp-to-edge
// bilinear filtering at texel centres (GL's rule) and the BT.601 conversions, in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "app/render/cpu_remap.h"

namespace {

struct Plane {
    int width = 0, height = 0, pitch = 0;
    std::vector<uint8_t> bytes;  // with the row and the slack past the picture a texture ring's copy has

    Plane(int w, int h, int p, std::mt19937& random) : width(w), height(h), pitch(p) {
        bytes.resize(static_cast<size_t>(pitch) * (height + 1) + 16);
        std::uniform_int_distribution<int> value(0, 255);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(value(random));
    }
    // GL's LINEAR filter with CLAMP_TO_EDGE at texture coordinate t (0..1 across the plane).
    double Sample(double u, double v) const {
        auto axis = [](double t, int size, int* i0, int* i1, double* f) {
            const double s = t * size - 0.5;
            const double lower = std::floor(s);
            *f = s - lower;
            *i0 = std::clamp(static_cast<int>(lower), 0, size - 1);
            *i1 = std::clamp(static_cast<int>(lower) + 1, 0, size - 1);
        };
        int x0, x1, y0, y1;
        double fx, fy;
        axis(u, width, &x0, &x1, &fx);
        axis(v, height, &y0, &y1, &fy);
        auto at = [&](int x, int y) { return static_cast<double>(bytes[static_cast<size_t>(y) * pitch + x]); };
        return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
    }
};

// Blue, green, red of one pixel by BT.601 (limited range unless full).
std::array<double, 3> Reference(double y, double u, double v, bool full) {
    y /= 255.0;
    u = u / 255.0 - 0.5;
    v = v / 255.0 - 0.5;
    if (!full) {
        y = (y - 16.0 / 255.0) * 255.0 / 219.0;
        u *= 255.0 / 224.0;
        v *= 255.0 / 224.0;
    }
    auto unorm = [](double c) { return std::clamp(c, 0.0, 1.0) * 255.0; };
    return {unorm(y + 1.772 * u), unorm(y - 0.344136 * u - 0.714136 * v), unorm(y + 1.402 * v)};
}

struct Scene {
    std::mt19937 random{7};
    Plane y{77, 51, 96, random};
    Plane u{39, 26, 48, random};
    Plane v{39, 26, 48, random};
    int width = 37, height = 23;
    std::vector<float> coordinates;

    Scene() {
        // Coordinates across and beyond the picture (clamped edges), every eleventh pixel uncovered.
        std::uniform_real_distribution<float> t(-0.1f, 1.1f);
        coordinates.resize(static_cast<size_t>(width) * height * 4);
        for (size_t i = 0; i < coordinates.size() / 4; ++i) {
            coordinates[i * 4] = t(random);
            coordinates[i * 4 + 1] = t(random);
            coordinates[i * 4 + 2] = i % 11 == 5 ? 0.0f : 1.0f;
            coordinates[i * 4 + 3] = 1.0f;
        }
        // The exact corners and edges.
        const float corners[][2] = {{0, 0}, {1, 1}, {1, 0}, {0, 1}, {0.5f, 1}, {1, 0.5f}};
        for (size_t i = 0; i < std::size(corners); ++i) {
            coordinates[i * 4] = corners[i][0];
            coordinates[i * 4 + 1] = corners[i][1];
            coordinates[i * 4 + 2] = 1.0f;
        }
    }
    RemapPlanes_t Planes() const {
        RemapPlanes_t planes;
        const Plane* all[3] = {&y, &u, &v};
        for (int i = 0; i < 3; ++i) {
            planes.data[i] = all[i]->bytes.data();
            planes.pitch[i] = all[i]->pitch;
        }
        return planes;
    }
    bool Build(CCpuRemap& remap) const {
        return remap.Build(coordinates.data(), width, height, {y.width, y.height}, {u.width, u.height}, y.pitch,
                           u.pitch);
    }
    std::vector<uint8_t> Draw(CCpuRemap& remap, int32_t yuvType) const {
        std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4, 0x55);
        remap.Draw(Planes(), yuvType, out.data(), static_cast<size_t>(width) * 4);
        return out;
    }
};

TEST(CpuRemap, PixelsFollowBilinearFilteringAndBt601) {
    const Scene scene;
    for (const int32_t yuvType : {1, 2}) {
        SCOPED_TRACE(yuvType);
        CCpuRemap remap(3);
        ASSERT_TRUE(scene.Build(remap));
        const std::vector<uint8_t> out = scene.Draw(remap, yuvType);
        int worst = 0;
        for (int i = 0; i < scene.width * scene.height; ++i) {
            const float* c = &scene.coordinates[static_cast<size_t>(i) * 4];
            const uint8_t* p = &out[static_cast<size_t>(i) * 4];
            ASSERT_EQ(p[3], 255) << "pixel " << i;
            if (c[2] == 0.0f) {
                EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0) << "an uncovered pixel is black, pixel " << i;
                continue;
            }
            const auto expected = Reference(scene.y.Sample(c[0], c[1]), scene.u.Sample(c[0], c[1]),
                                            scene.v.Sample(c[0], c[1]), yuvType == 2);
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, static_cast<int>(std::lround(std::fabs(p[k] - expected[k]))));
        }
        // Weights of 1/256 and each row rounded to 8 bits before the rows are mixed, as the
        // rasteriser's filter does: half a step in U becomes two in blue (2.017 U in limited range).
        EXPECT_LE(worst, 3);
    }
}

TEST(CpuRemap, VectorAndPlainLoopsAndThreadCountsGiveTheSameBytes) {
    const Scene scene;
    CCpuRemap one(1);
    CCpuRemap four(4);
    ASSERT_TRUE(scene.Build(one));
    ASSERT_TRUE(scene.Build(four));
    one.SetVectorPath(false);
    const std::vector<uint8_t> plain = scene.Draw(one, 1);
    EXPECT_EQ(scene.Draw(four, 1), plain) << "four threads" << (CCpuRemap::HasVectorPath() ? ", vector loop" : "");
    if (!CCpuRemap::HasVectorPath()) GTEST_SKIP() << "no AVX2 here: only the plain loop runs";
    one.SetVectorPath(true);
    EXPECT_EQ(scene.Draw(one, 1), plain);
}

TEST(CpuRemap, TablesThatCannotBeBuiltAreRefused) {
    const Scene scene;
    CCpuRemap remap(1);
    const float* c = scene.coordinates.data();
    struct Case {
        const char* what;
        const float* coordinates;
        Size_t luma, chroma;
        uint32_t lumaPitch, chromaPitch;
    };
    const Case cases[] = {
        {"no coordinates", nullptr, {8, 8}, {4, 4}, 8, 4},
        {"a plane narrower than 2", c, {8, 8}, {1, 4}, 8, 4},
        {"a plane lower than 2", c, {8, 1}, {4, 4}, 8, 4},
        {"a pitch below the width", c, {8, 8}, {4, 4}, 7, 4},
    };
    for (const Case& k : cases) {
        EXPECT_FALSE(remap.Build(k.coordinates, 4, 4, k.luma, k.chroma, k.lumaPitch, k.chromaPitch)) << k.what;
        EXPECT_FALSE(remap.IsBuilt()) << k.what;
    }
    // A table is for the pitches it was built with; frames of other pitches draw nothing.
    ASSERT_TRUE(scene.Build(remap));
    EXPECT_TRUE(remap.Fits(scene.width, scene.height, {scene.y.width, scene.y.height}, {scene.u.width, scene.u.height},
                           scene.y.pitch, scene.u.pitch));
    EXPECT_FALSE(remap.Fits(scene.width, scene.height, {scene.y.width, scene.y.height},
                            {scene.u.width, scene.u.height}, scene.y.pitch + 1, scene.u.pitch));
    RemapPlanes_t planes = scene.Planes();
    planes.pitch[0] += 1;
    std::vector<uint8_t> out(static_cast<size_t>(scene.width) * scene.height * 4, 0x55);
    remap.Draw(planes, 1, out.data(), static_cast<size_t>(scene.width) * 4);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0x55; }));
}

}  // namespace
