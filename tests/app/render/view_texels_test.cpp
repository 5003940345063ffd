// The texels a view reads, found from a grid of its pixels, against those its lookups read pixel by
// pixel: never one less, and not many more.
#include "app/render/view_texels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "common/base/worker_pool.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The rows of the turn by yaw about the vertical axis, then pitch about the horizontal one (row
// vectors: a ray r looks at r x turn).
void Turn(float yawDegrees, float pitchDegrees, float out[3][3]) {
    const float a = yawDegrees * kPi / 180.0f, b = pitchDegrees * kPi / 180.0f;
    const float pitch[3][3] = {{1, 0, 0}, {0, std::cos(b), std::sin(b)}, {0, -std::sin(b), std::cos(b)}};
    const float yaw[3][3] = {{std::cos(a), 0, -std::sin(a)}, {0, 1, 0}, {std::sin(a), 0, std::cos(a)}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r][c] = pitch[r][0] * yaw[0][c] + pitch[r][1] * yaw[1][c] + pitch[r][2] * yaw[2][c];
}

ViewMapDesc_t Perspective(int32_t width, int32_t height, float zoom, float yaw, float pitch) {
    ViewMapDesc_t view;
    view.kind = ViewMapDesc_t::Perspective;
    view.width = width;
    view.height = height;
    const float c = 1.0f / std::tan(0.567232f), aspect = static_cast<float>(width) / height;
    view.rayScale[0] = aspect / (c * zoom);
    view.rayScale[1] = 1.0f / (c * zoom);
    Turn(yaw, pitch, view.toSphere);
    return view;
}

// The texels the bilinear lookups of a view read of a picture (a texel and the next across and
// down, as cpu_remap.cpp places its taps), widened by `around`, as blocks of TexelBlocks_t.
TexelBlocks_t ReadPixelByPixel(const ViewMapDesc_t& view, Size_t picture, int32_t around) {
    TexelBlocks_t read(picture.width, picture.height);
    const CViewMap map(view);
    std::vector<float> row(static_cast<size_t>(view.width) * 4);
    for (int32_t y = 0; y < view.height; ++y) {
        map.Row(y, row.data());
        for (int32_t x = 0; x < view.width; ++x) {
            const float* p = &row[static_cast<size_t>(x) * 4];
            if (!(p[2] > 0.5f)) continue;
            const auto tap = [](float t, int32_t size) {
                const float s = std::clamp(t * static_cast<float>(size) - 0.5f, 0.0f, static_cast<float>(size - 1));
                const auto lower = static_cast<int32_t>(s);
                // A weight that rounds up to a whole texel is the next one's alone.
                const auto weight = static_cast<int32_t>((s - static_cast<float>(lower)) * 256.0f + 0.5f);
                return std::min(lower + (weight >> 8), size - 1);
            };
            const int32_t tx = tap(p[0], picture.width), ty = tap(p[1], picture.height);
            for (int32_t r = ty - around; r <= ty + 1 + around; ++r) read.Mark(r, tx - around, tx + 2 + around);
        }
    }
    return read;
}

TEST(ViewTexels, TheTexelsOfAGridOfTheViewHoldAllItsLookupsReadAndLittleMore) {
    WorkerPool helpers(3);
    const Size_t picture{3840, 1920};
    struct Case {
        const char* name;
        ViewMapDesc_t view;
    };
    ViewMapDesc_t panorama;  // the flat view of the whole picture, moved by a quarter turn
    panorama.kind = ViewMapDesc_t::Flat;
    panorama.width = 1920;
    panorama.height = 1080;
    panorama.offset[0] = 0.5f;
    panorama.offset[1] = 0.5f - 2.0f;
    ViewMapDesc_t turned = Perspective(1920, 1080, 1.0f, 40.0f, 10.0f);  // through a pose pass
    turned.turned = 1;
    Turn(25.0f, -35.0f, turned.turn);
    ViewMapDesc_t turnedPanorama = panorama;
    turnedPanorama.turned = 1;
    Turn(-10.0f, 20.0f, turnedPanorama.turn);
    const Case cases[] = {
        {"the horizon", Perspective(1920, 1080, 1.0f, 20.0f, 5.0f)},
        {"across the picture's wrap", Perspective(1920, 1080, 1.0f, 180.0f, -10.0f)},
        {"zoomed out, near a pole", Perspective(1920, 1080, 0.5f, 60.0f, 70.0f)},
        {"a pole in the middle", Perspective(1920, 1080, 1.0f, 0.0f, 90.0f)},
        {"zoomed in, small window", Perspective(384, 256, 2.0f, -75.0f, -30.0f)},
        {"through a pose", turned},
        {"the panorama", panorama},
        {"the panorama through a pose", turnedPanorama},
    };
    for (const Case& c : cases) {
        for (const int32_t around : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << around << " around");
            TexelBlocks_t marked;
            ASSERT_TRUE(MarkViewTexels(c.view, picture, around, &marked, &helpers));
            ASSERT_EQ(marked.width, picture.width);
            ASSERT_EQ(marked.height, picture.height);
            const TexelBlocks_t read = ReadPixelByPixel(c.view, picture, around);
            size_t missed = 0, readBlocks = 0, markedBlocks = 0;
            for (size_t i = 0; i < read.marks.size(); ++i) {
                readBlocks += read.marks[i] != 0;
                markedBlocks += marked.marks[i] != 0;
                missed += read.marks[i] && !marked.marks[i];
            }
            std::printf("view texels, %-32s %d around: %zu blocks read, %zu marked\n", c.name, around, readBlocks,
                        markedBlocks);
            EXPECT_EQ(missed, 0u) << "blocks read but not marked";
            EXPECT_LE(markedBlocks, readBlocks + readBlocks / 8 + 2 * static_cast<size_t>(picture.height))
                << "marked far more than read";
        }
    }
}

// A round view shows only part of the cells along its rim, whose reach the grid does not tell;
// a view of a pixel is marked whole.
TEST(ViewTexels, ARoundViewIsRefusedAndATinyOneMarksEverything) {
    ViewMapDesc_t fishEye;
    fishEye.kind = ViewMapDesc_t::Equisolid;
    fishEye.width = 640;
    fishEye.height = 480;
    fishEye.focal = 0.9f;  // a disk inside the window
    fishEye.aspect = 640.0f / 480.0f;
    TexelBlocks_t marked;
    EXPECT_FALSE(MarkViewTexels(fishEye, {1024, 512}, 1, &marked, nullptr));
    const ViewMapDesc_t pixel = Perspective(1, 1, 1.0f, 0.0f, 0.0f);
    ASSERT_TRUE(MarkViewTexels(pixel, {1024, 512}, 1, &marked, nullptr));
    EXPECT_TRUE(std::all_of(marked.marks.begin(), marked.marks.end(), [](uint8_t m) { return m != 0; }));
}

}  // namespace
