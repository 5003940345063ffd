// The CPU view table against a reference written here from the definitions alone: clamp-to-edge
// bilinear filtering at texel centres (GL's rule) and the BT.601 conversions, in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "app/render/cpu_remap.h"

namespace {

// Three helper threads besides the caller's, whatever the machine: the rows of a frame are spread.
WorkerPool& Helpers() {
    static WorkerPool pool(3);
    return pool;
}

// Memory whose last byte is followed by a page that cannot be read, so that a read past the end
// crashes instead of passing unseen.
class GuardedBytes {
public:
    explicit GuardedBytes(size_t size) : size_(size) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        mappedSize_ = (size + page - 1) / page * page + page;
        void* mapped = mmap(nullptr, mappedSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        mapped_ = static_cast<uint8_t*>(mapped);
        mprotect(mapped_ + mappedSize_ - page, page, PROT_NONE);
    }
    ~GuardedBytes() { munmap(mapped_, mappedSize_); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    uint8_t* data() const { return mapped_ + mappedSize_ - sysconf(_SC_PAGESIZE) - size_; }
    size_t size() const { return size_; }

private:
    size_t size_;
    size_t mappedSize_ = 0;
    uint8_t* mapped_ = nullptr;
};

struct Plane {
    int width = 0, height = 0, pitch = 0;
    // Just what a picture needs to be read from: one row and 4 bytes past it.
    std::shared_ptr<GuardedBytes> memory;
    uint8_t* bytes = nullptr;

    Plane(int w, int h, int p, std::mt19937& random) : width(w), height(h), pitch(p) {
        memory = std::make_shared<GuardedBytes>(static_cast<size_t>(pitch) * height + width + 4);
        bytes = memory->data();
        std::uniform_int_distribution<int> value(0, 255);
        std::generate_n(bytes, memory->size(), [&] { return static_cast<uint8_t>(value(random)); });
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

// A view of one of these layouts: scattered, the coordinates of neighbouring pixels unrelated (each
// pixel's texels loaded on their own); smooth, a view turned against the picture that magnifies it
// and reaches past its edges (neighbouring pixels reading texels next to each other on one row or
// two, up to the last bytes of planes as narrow as their pitches); steep, a view turned nearly
// across the picture, as a lens's rim is stitched (neighbouring pixels of a row stepping down three
// or four rows of the plane within a few columns), with runs of uncovered pixels between them.
enum class Layout { Scattered, Smooth, Steep };

const char* NameOf(Layout layout) {
    return layout == Layout::Smooth ? "smooth" : layout == Layout::Steep ? "steep" : "scattered";
}
// The chroma planes: half as wide and high as luma (4:2:0), half as wide (4:2:2), or as large (4:4:4).
enum class Chroma { Half, HalfWidth, Full };

struct Scene {
    std::mt19937 random{7};
    Plane y, u, v;
    int width, height;
    std::vector<float> coordinates;

    explicit Scene(Layout layout = Layout::Scattered, Chroma chroma = Chroma::Half)
        : y(77, 51, layout == Layout::Scattered ? 96 : 77, random),
          u(ChromaWidth(chroma), ChromaHeight(chroma), ChromaPitch(layout, chroma), random),
          v(ChromaWidth(chroma), ChromaHeight(chroma), ChromaPitch(layout, chroma), random),
          width(layout == Layout::Scattered ? 37 : 161),
          height(layout == Layout::Scattered ? 23 : 107) {
        coordinates.resize(static_cast<size_t>(width) * height * 4);
        if (layout == Layout::Steep) {
            for (int row = 0; row < height; ++row)
                for (int x = 0; x < width; ++x) {
                    const float dx = x - width / 2.0f, dy = row - height / 2.0f;
                    float* out = &coordinates[(static_cast<size_t>(row) * width + x) * 4];
                    // Per pixel along a row: 0.15 texel across and 0.4 down; per row 0.5 across.
                    out[0] = 0.5f + (0.15f * dx + 0.5f * dy) / 77.0f;
                    out[1] = 0.5f + (0.4f * dx - 0.1f * dy) / 51.0f;
                    out[2] = (x / 3 + row) % 5 == 0 ? 0.0f : 1.0f;
                    out[3] = 1.0f;
                }
            return;
        }
        if (layout == Layout::Smooth) {
            const float c = std::cos(0.35f), s = std::sin(0.35f);
            for (int row = 0; row < height; ++row)
                for (int x = 0; x < width; ++x) {
                    const float px = (x + 0.5f) / width - 0.5f, py = (row + 0.5f) / height - 0.5f;
                    float* out = &coordinates[(static_cast<size_t>(row) * width + x) * 4];
                    out[0] = 0.5f + 1.3f * (c * px - s * py);
                    out[1] = 0.5f + 1.3f * (s * px + c * py);
                    out[2] = (row * width + x) % 97 == 3 ? 0.0f : 1.0f;
                    out[3] = 1.0f;
                }
            return;
        }
        // Coordinates across and beyond the picture (clamped edges), every eleventh pixel uncovered.
        std::uniform_real_distribution<float> t(-0.1f, 1.1f);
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
    // Of a luma plane of 77 x 51 (a halved side rounded up, as decoders make it).
    static int ChromaWidth(Chroma chroma) { return chroma == Chroma::Full ? 77 : 39; }
    static int ChromaHeight(Chroma chroma) { return chroma == Chroma::Half ? 26 : 51; }
    static int ChromaPitch(Layout layout, Chroma chroma) {
        return layout == Layout::Scattered ? ChromaWidth(chroma) + 9 : ChromaWidth(chroma);
    }
    RemapPlanes_t Planes() const {
        RemapPlanes_t planes;
        const Plane* all[3] = {&y, &u, &v};
        for (int i = 0; i < 3; ++i) {
            planes.data[i] = all[i]->bytes;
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
    for (const Layout layout : {Layout::Scattered, Layout::Smooth, Layout::Steep})
    for (const Chroma chroma : {Chroma::Half, Chroma::HalfWidth, Chroma::Full}) {
        const Scene scene(layout, chroma);
        for (const int32_t yuvType : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "yuvType " << yuvType
                                            << ", " << NameOf(layout) << ", chroma "
                                            << static_cast<int>(chroma));
            CCpuRemap remap(&Helpers());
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
}

TEST(CpuRemap, VectorAndPlainLoopsAndThreadCountsGiveTheSameBytes) {
    for (const Layout layout : {Layout::Scattered, Layout::Smooth, Layout::Steep})
    for (const Chroma chroma : {Chroma::Half, Chroma::HalfWidth, Chroma::Full}) {
        SCOPED_TRACE(testing::Message() << NameOf(layout) << ", chroma "
                                        << static_cast<int>(chroma));
        const Scene scene(layout, chroma);
        CCpuRemap one(nullptr);
        CCpuRemap four(&Helpers());
        ASSERT_TRUE(scene.Build(one));
        ASSERT_TRUE(scene.Build(four));
        one.SetVectorPath(false);
        const std::vector<uint8_t> plain = scene.Draw(one, 1);
        EXPECT_EQ(scene.Draw(four, 1), plain) << "four threads" << (CCpuRemap::HasVectorPath() ? ", vector loop" : "");
        if (!CCpuRemap::HasVectorPath()) continue;
        one.SetVectorPath(true);
        EXPECT_EQ(scene.Draw(one, 1), plain);
    }
    if (!CCpuRemap::HasVectorPath()) GTEST_SKIP() << "no AVX2 here: only the plain loop runs";
}

TEST(CpuRemap, TablesThatCannotBeBuiltAreRefused) {
    const Scene scene;
    CCpuRemap remap(nullptr);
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

// A layer (a stitch's lens 0 over lens 1): its opacity mixes it over the picture below, each with
// its own colour gains; where the layer is not shown the picture below is, and where neither is the
// pixel is black.
TEST(CpuRemap, LayersMixOverThePictureBelowWithTheirGains) {
    const Scene scene;
    struct Case {
        const char* what;
        int runs;  // opacities in runs of this many pixels (whole groups of one opacity), all covered; 0: none
        float below[3], above[3];
    };
    const Case cases[] = {
        {"opacity 0, 1 or between from pixel to pixel, every seventh not covered", 0, {1.2f, 1.0f, 0.8f},
         {0.9f, 1.1f, 1.0f}},
        {"runs of one opacity, gains of 1", 16, {1, 1, 1}, {1, 1, 1}},
        // Rows the layer covers wholly or not at all, as a stitch's rows above and below its seam.
        {"whole rows of one opacity, with gains", Scene().width, {1.2f, 1.0f, 0.8f}, {0.9f, 1.1f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The layer: the same coordinates mirrored.
        std::vector<float> layer = scene.coordinates;
        for (size_t i = 0; i < layer.size() / 4; ++i) {
            const size_t step = c.runs ? i / c.runs : i;
            layer[i * 4] = 1.0f - layer[i * 4];
            layer[i * 4 + 2] = !c.runs && i % 7 == 3 ? 0.0f : 1.0f;
            layer[i * 4 + 3] = step % 3 == 0 ? 0.0f : step % 3 == 1 ? 1.0f : 0.3f;
        }
        std::vector<uint8_t> pictures[2];
        for (const bool vector : {false, true}) {
            CCpuRemap remap(&Helpers());
            ASSERT_TRUE(scene.Build(remap));
            ASSERT_TRUE(remap.BuildLayer(layer.data()));
            remap.SetGains(c.below, c.above);
            remap.SetVectorPath(vector);
            pictures[vector] = scene.Draw(remap, 2);
        }
        if (CCpuRemap::HasVectorPath()) EXPECT_EQ(pictures[1], pictures[0]) << "the vector loop gives the same bytes";
        const std::vector<uint8_t>& out = pictures[0];
        int worst = 0;
        for (int i = 0; i < scene.width * scene.height; ++i) {
            const float* b = &scene.coordinates[static_cast<size_t>(i) * 4];
            const float* l = &layer[static_cast<size_t>(i) * 4];
            auto colour = [&](const float* at, const float gains[3]) {
                const auto rgb = Reference(scene.y.Sample(at[0], at[1]), scene.u.Sample(at[0], at[1]),
                                           scene.v.Sample(at[0], at[1]), true);  // blue, green, red
                return std::array<double, 3>{std::min(255.0, rgb[0] * gains[2]), std::min(255.0, rgb[1] * gains[1]),
                                             std::min(255.0, rgb[2] * gains[0])};
            };
            const std::array<double, 3> none{0, 0, 0};
            const std::array<double, 3> base = b[2] > 0.5f ? colour(b, c.below) : none;
            const double a = l[2] > 0.5f ? l[3] : 0.0;
            const std::array<double, 3> top = a > 0 ? colour(l, c.above) : none;
            for (int k = 0; k < 3; ++k) {
                const double expected = top[k] * a + base[k] * (1 - a);
                worst = std::max(worst,
                                 static_cast<int>(std::lround(std::fabs(out[static_cast<size_t>(i) * 4 + k] - expected))));
            }
            ASSERT_EQ(out[static_cast<size_t>(i) * 4 + 3], 255);
        }
        EXPECT_LE(worst, 3);
    }
    const std::vector<float> layer = scene.coordinates;
    // A table without a first picture takes no layer.
    CCpuRemap empty(nullptr);
    EXPECT_FALSE(empty.BuildLayer(layer.data()));
}

// A table made row by row while it is built (a view computed on the CPU) is the table made from the
// whole captures of the same coordinates, with a layer or without; and a table built again at the
// same size over an older one (a view that moves) is the table built afresh.
TEST(CpuRemap, TablesMadeRowByRowAreThoseOfWholeCaptures) {
    for (const Layout layout : {Layout::Scattered, Layout::Smooth, Layout::Steep}) {
        SCOPED_TRACE(NameOf(layout));
        const Scene scene(layout);
        std::vector<float> layer = scene.coordinates;
        for (size_t i = 0; i < layer.size() / 4; ++i) {
            layer[i * 4 + 1] = 1.0f - layer[i * 4 + 1];
            layer[i * 4 + 3] = i % 3 == 0 ? 0.0f : i % 3 == 1 ? 1.0f : 0.6f;
        }
        const size_t rowFloats = static_cast<size_t>(scene.width) * 4;
        const auto rows = [&](int32_t row, float* base, float* above) {
            std::copy_n(scene.coordinates.data() + row * rowFloats, rowFloats, base);
            if (above) std::copy_n(layer.data() + row * rowFloats, rowFloats, above);
        };
        const float gains[2][3] = {{1.1f, 1.0f, 0.9f}, {0.8f, 1.2f, 1.0f}};
        for (const bool layered : {false, true}) {
            SCOPED_TRACE(layered ? "layered" : "one picture");
            CCpuRemap whole(&Helpers()), byRows(&Helpers());
            ASSERT_TRUE(scene.Build(whole));
            if (layered) ASSERT_TRUE(whole.BuildLayer(layer.data()));
            // The table of another view first, layered the other way, then this one over it.
            const auto other = [&](int32_t row, float* base, float* above) {
                rows(scene.height - 1 - row, base, above);
                if (above) std::fill_n(above, rowFloats, 0.5f);
            };
            ASSERT_TRUE(byRows.Build(other, !layered, scene.width, scene.height, {scene.y.width, scene.y.height},
                                     {scene.u.width, scene.u.height}, scene.y.pitch, scene.u.pitch));
            ASSERT_TRUE(byRows.Build(rows, layered, scene.width, scene.height, {scene.y.width, scene.y.height},
                                     {scene.u.width, scene.u.height}, scene.y.pitch, scene.u.pitch));
            EXPECT_EQ(byRows.HasLayer(), layered);
            for (CCpuRemap* remap : {&whole, &byRows}) remap->SetGains(gains[0], gains[1]);
            EXPECT_EQ(scene.Draw(byRows, 1), scene.Draw(whole, 1));
        }
    }
    CCpuRemap refused(nullptr);
    const Scene scene;
    EXPECT_FALSE(refused.Build(CCpuRemap::RowSource{}, false, scene.width, scene.height,
                               {scene.y.width, scene.y.height}, {scene.u.width, scene.u.height}, scene.y.pitch,
                               scene.u.pitch));
    EXPECT_FALSE(refused.IsBuilt());
}

// Random texels of a packed picture, with the row past it and 4 bytes more readable, as the
// contract asks, and no more.
std::vector<uint8_t> PackedTexels(Size_t picture, uint32_t pitch, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(0, 255);
    std::vector<uint8_t> texels(static_cast<size_t>(pitch) * (picture.height + 1) + 4);
    std::generate(texels.begin(), texels.end(), [&] { return static_cast<uint8_t>(value(random)); });
    return texels;
}

// A packed picture's view (a stitch made in memory, looked up) built row by row is the one built from
// a whole capture; it reads no texel of the picture but those SourceTexelsRead marks, the filter's
// neighbours included; and Draw given texels draws those and leaves the others as they were.
TEST(CpuRemap, PackedTablesByRowsReadOnlyTheTexelsTheyMarkAndDrawOnlyTheTexelsAskedFor) {
    const Size_t picture{261, 47};
    const uint32_t pitch = 261 * 4 + 8;
    const std::vector<uint8_t> texels = PackedTexels(picture, pitch, 11);
    for (const Layout layout : {Layout::Scattered, Layout::Smooth, Layout::Steep}) {
        // The view reads a patch of the picture only: its rows squeezed into the middle third, its
        // columns into the third right of the middle.
        Scene scene(layout);
        for (size_t i = 0; i < scene.coordinates.size() / 4; ++i) {
            float* c = &scene.coordinates[i * 4];
            c[0] = 0.55f + 0.3f * std::clamp(c[0], 0.0f, 1.0f);
            c[1] = 0.35f + 0.3f * std::clamp(c[1], 0.0f, 1.0f);
        }
        const size_t rowFloats = static_cast<size_t>(scene.width) * 4;
        const auto rows = [&](int32_t row, float* out, float* layer) {
            EXPECT_EQ(layer, nullptr);
            std::copy_n(scene.coordinates.data() + row * rowFloats, rowFloats, out);
        };
        for (const bool filtered : {false, true}) {
            SCOPED_TRACE(testing::Message() << NameOf(layout) << (filtered ? ", filtered" : ""));
            CCpuRemap whole(&Helpers()), byRows(&Helpers());
            ASSERT_TRUE(whole.BuildPacked(scene.coordinates.data(), scene.width, scene.height, picture, pitch));
            ASSERT_TRUE(byRows.BuildPacked(rows, scene.width, scene.height, picture, pitch));
            const float sharpen[9] = {-0.2f, -0.2f, -0.2f, -0.2f, 2.6f, -0.2f, -0.2f, -0.2f, -0.2f};
            for (CCpuRemap* remap : {&whole, &byRows})
                if (filtered) ASSERT_TRUE(remap->SetFilter(sharpen, picture));
            const size_t stride = static_cast<size_t>(scene.width) * 4;
            std::vector<uint8_t> expected(stride * scene.height), drawn(expected.size());
            whole.DrawPacked(texels.data(), expected.data(), stride);
            // The texels the table does not mark, spoilt: the picture is the same.
            const TexelBlocks_t& read = byRows.SourceTexelsRead();
            ASSERT_EQ(read.width, picture.width);
            ASSERT_EQ(read.height, picture.height);
            const size_t marked = static_cast<size_t>(std::count(read.marks.begin(), read.marks.end(), 1));
            EXPECT_GT(marked, 0u);
            EXPECT_LT(marked, read.marks.size() / 4) << "the patch's texels only";
            std::vector<uint8_t> spoilt = texels;
            for (int32_t row = 0; row < picture.height; ++row)
                for (int32_t x = 0; x < picture.width; ++x)
                    if (!read.Row(row)[x / TexelBlocks_t::kBlock])
                        std::fill_n(spoilt.begin() + static_cast<size_t>(row) * pitch + 4 * x, 4, uint8_t{0xA5});
            byRows.DrawPacked(spoilt.data(), drawn.data(), stride);
            EXPECT_EQ(drawn, expected);
        }
    }
    // Draw and DrawPacked given texels: those drawn as without, the others untouched.
    const Scene scene(Layout::Smooth);
    CCpuRemap remap(&Helpers()), packed(&Helpers());
    ASSERT_TRUE(scene.Build(remap));
    ASSERT_TRUE(packed.BuildPacked(scene.coordinates.data(), scene.width, scene.height, picture, pitch));
    const size_t stride = static_cast<size_t>(scene.width) * 4;
    TexelBlocks_t asked(scene.width, scene.height);
    for (int32_t row = 0; row < scene.height; row += 3) asked.Mark(row, row % 2 ? 0 : 40, row % 2 ? 20 : 100);
    const std::vector<uint8_t> all[2] = {scene.Draw(remap, 1), [&] {
                                             std::vector<uint8_t> out(stride * scene.height);
                                             packed.DrawPacked(texels.data(), out.data(), stride);
                                             return out;
                                         }()};
    for (const bool isPacked : {false, true}) {
        SCOPED_TRACE(isPacked ? "packed" : "planes");
        std::vector<uint8_t> some(all[isPacked].size(), 0x55);
        if (isPacked) packed.DrawPacked(texels.data(), some.data(), stride, &asked);
        else remap.Draw(scene.Planes(), 1, some.data(), stride, &asked);
        for (int32_t row = 0; row < scene.height; ++row)
            for (int32_t x = 0; x < scene.width; ++x) {
                const size_t at = static_cast<size_t>(row) * stride + 4 * static_cast<size_t>(x);
                const bool wanted = asked.Row(row)[x / TexelBlocks_t::kBlock] != 0;
                const bool same = std::equal(some.begin() + at, some.begin() + at + 4, all[isPacked].begin() + at);
                const bool untouched = std::all_of(some.begin() + at, some.begin() + at + 4, [](uint8_t b) { return b == 0x55; });
                ASSERT_TRUE(wanted ? same : untouched) << "row " << row << ", pixel " << x;
            }
    }
}

// A packed picture's view (a stitch made in memory, looked up): each colour bilinear between its
// four texels with clamped edges, uncovered pixels black; the vector loop (from windows of eight
// texels where a group's texels lie close together, by gathers elsewhere) gives the plain loop's bytes.
TEST(CpuRemap, PackedViewsFollowBilinearFilteringAndTheVectorLoopGivesThePlainBytes) {
    const Size_t picture{61, 47};
    const uint32_t pitch = 61 * 4 + 8;
    const std::vector<uint8_t> texels = PackedTexels(picture, pitch, 3);
    const auto at = [&](int32_t x, int32_t y, int c) {
        x = std::clamp(x, 0, picture.width - 1);
        y = std::clamp(y, 0, picture.height - 1);
        return static_cast<double>(texels[static_cast<size_t>(y) * pitch + 4 * static_cast<size_t>(x) + c]);
    };
    for (const Layout layout : {Layout::Scattered, Layout::Smooth, Layout::Steep}) {
        SCOPED_TRACE(NameOf(layout));
        const Scene scene(layout);
        const size_t stride = static_cast<size_t>(scene.width) * 4;
        std::vector<uint8_t> pictures[2];
        for (const bool vector : {false, true}) {
            CCpuRemap remap(&Helpers());
            ASSERT_TRUE(remap.BuildPacked(scene.coordinates.data(), scene.width, scene.height, picture, pitch));
            remap.SetVectorPath(vector);
            pictures[vector].assign(stride * scene.height, 0);
            remap.DrawPacked(texels.data(), pictures[vector].data(), stride);
        }
        if (CCpuRemap::HasVectorPath()) EXPECT_EQ(pictures[1], pictures[0]) << "the vector loop gives the same bytes";
        int worst = 0;
        for (int i = 0; i < scene.width * scene.height; ++i) {
            const float* c = &scene.coordinates[static_cast<size_t>(i) * 4];
            const uint8_t* out = &pictures[0][static_cast<size_t>(i) * 4];
            ASSERT_EQ(out[3], 255);
            if (!(c[2] > 0.5f) || !(c[3] > 0.0f)) {
                EXPECT_TRUE(out[0] == 0 && out[1] == 0 && out[2] == 0) << "pixel " << i << " is not covered";
                continue;
            }
            const double sx = std::clamp(c[0] * picture.width - 0.5, 0.0, picture.width - 1.0);
            const double sy = std::clamp(c[1] * picture.height - 0.5, 0.0, picture.height - 1.0);
            const auto x = static_cast<int32_t>(sx), y = static_cast<int32_t>(sy);
            const double fx = sx - x, fy = sy - y;
            for (int k = 0; k < 3; ++k) {
                const double expected = (at(x, y, k) * (1 - fx) + at(x + 1, y, k) * fx) * (1 - fy) +
                                        (at(x, y + 1, k) * (1 - fx) + at(x + 1, y + 1, k) * fx) * fy;
                worst = std::max(worst, static_cast<int>(std::lround(std::fabs(out[k] - expected))));
            }
        }
        EXPECT_LE(worst, 1);
    }
}

// A table without a layer takes the first picture's gains (one lens drawn alone); a new table starts
// without gains.
TEST(CpuRemap, GainsApplyWithoutALayerUntilTheTableIsBuiltAgain) {
    const Scene scene;
    const float gains[3] = {1.3f, 0.7f, 1.0f}, unused[3] = {2.0f, 2.0f, 2.0f};
    std::vector<uint8_t> pictures[2];
    for (const bool vector : {false, true}) {
        CCpuRemap remap(&Helpers());
        ASSERT_TRUE(scene.Build(remap));
        remap.SetGains(gains, unused);
        remap.SetVectorPath(vector);
        pictures[vector] = scene.Draw(remap, 2);
    }
    if (CCpuRemap::HasVectorPath()) EXPECT_EQ(pictures[1], pictures[0]) << "the vector loop gives the same bytes";
    int worst = 0;
    for (int i = 0; i < scene.width * scene.height; ++i) {
        const float* c = &scene.coordinates[static_cast<size_t>(i) * 4];
        if (!(c[2] > 0.5f)) continue;
        const auto rgb = Reference(scene.y.Sample(c[0], c[1]), scene.u.Sample(c[0], c[1]), scene.v.Sample(c[0], c[1]),
                                   true);  // blue, green, red
        const double expected[3] = {std::min(255.0, rgb[0] * gains[2]), std::min(255.0, rgb[1] * gains[1]),
                                    std::min(255.0, rgb[2] * gains[0])};
        for (int k = 0; k < 3; ++k)
            worst = std::max(worst, static_cast<int>(std::lround(
                                        std::fabs(pictures[0][static_cast<size_t>(i) * 4 + k] - expected[k]))));
    }
    EXPECT_LE(worst, 3);
    CCpuRemap remap(nullptr), plain(nullptr);
    ASSERT_TRUE(scene.Build(remap));
    remap.SetGains(gains, unused);
    ASSERT_TRUE(scene.Build(remap));
    ASSERT_TRUE(scene.Build(plain));
    EXPECT_EQ(scene.Draw(remap, 2), scene.Draw(plain, 2));
}



// The colour effects of the picture passes, written here from their definition: contrast and
// brightness about the middle grey, a mix with the BT.601 luma by saturation, then the preset,
// clamped; red, green, blue in 0..1.
std::array<double, 3> Effect(std::array<double, 3> rgb, double contrast, double brightness, double saturation,
                             int preset, const float coeff[3]) {
    for (double& c : rgb) c = ((c - 0.5) * contrast + 0.5) * brightness;
    const double luma = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
    for (double& c : rgb) c = luma + (c - luma) * saturation;
    const auto [r, g, b] = rgb;
    if (preset == 1) rgb = {r * 1.25, g, b * 0.85};
    if (preset == 2)
        rgb = {0.393 * r + 0.769 * g + 0.189 * b, 0.349 * r + 0.686 * g + 0.168 * b, 0.272 * r + 0.534 * g + 0.131 * b};
    if (preset == 3) {
        const double l = 0.299 * r + 0.587 * g + 0.114 * b;
        rgb = {l, l, l};
    }
    if (preset == 4) rgb = {r * coeff[0], g * coeff[1], b * coeff[2]};
    for (double& c : rgb) c = std::clamp(c, 0.0, 1.0);
    return rgb;
}

// Each effect on the table's picture (with and without a layer over it), as the shader applies it
// to the colour it samples; what the view does not cover stays black.
TEST(CpuRemap, ColourEffectsFollowTheShadersArithmetic) {
    struct Case {
        const char* name;
        float contrast, brightness, saturation;
        int preset;
        float coeff[3];
    };
    const Case cases[] = {
        {"underwater", 1, 1, 1, 1, {1, 1, 1}},
        {"sepia", 1, 1, 1, 2, {1, 1, 1}},
        {"monochrome", 1, 1, 1, 3, {1, 1, 1}},
        {"custom", 1, 1, 1, 4, {1.4f, 0.6f, 0.25f}},
        {"contrast", 2.0f, 1, 1, 0, {1, 1, 1}},
        {"brightness", 1, 0.5f, 1, 0, {1, 1, 1}},
        {"saturation", 1, 1, 0.25f, 0, {1, 1, 1}},
        {"all with sepia", 1.66f, 1.33f, 2.0f, 2, {1, 1, 1}},
        {"an unknown preset", 0.25f, 1.66f, 0.5f, 7, {2, 2, 2}},
    };
    const Scene scene(Layout::Smooth);
    for (const Case& c : cases)
    for (const bool layered : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.name << (layered ? ", layered" : ""));
        std::vector<uint8_t> pictures[2];
        for (const bool vector : {false, true}) {
            CCpuRemap remap(&Helpers());
            ASSERT_TRUE(scene.Build(remap));
            // The layer samples the same texels, fully opaque where it shows: the same colours.
            std::vector<float> layer = scene.coordinates;
            for (size_t i = 0; i < layer.size(); i += 4) layer[i + 3] = (i / 4) % 3 == 0 ? 0.0f : 1.0f;
            if (layered) {
                ASSERT_TRUE(remap.BuildLayer(layer.data()));
            }
            ASSERT_TRUE(remap.SetColourEffect(
                ColourEffectOf(c.contrast, c.brightness, c.saturation, c.preset, c.coeff)));
            remap.SetVectorPath(vector);
            pictures[vector] = scene.Draw(remap, 2);
        }
        if (CCpuRemap::HasVectorPath()) {
            EXPECT_EQ(pictures[1], pictures[0]) << "the vector loop gives the same bytes";
        }
        // The table's 8-bit colour is off by up to 3 steps; the effect multiplies that by its gain.
        const double gain = std::max(1.0, static_cast<double>(c.contrast * c.brightness * std::max(1.0f, c.saturation)) *
                                              std::max({1.0f, c.coeff[0], c.coeff[1], c.coeff[2]}));
        int worst = 0;
        for (int i = 0; i < scene.width * scene.height; ++i) {
            const float* t = &scene.coordinates[static_cast<size_t>(i) * 4];
            const uint8_t* p = &pictures[0][static_cast<size_t>(i) * 4];
            if (!(t[2] > 0.5f)) {
                EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255) << "uncovered pixel " << i;
                continue;
            }
            const auto bgr = Reference(scene.y.Sample(t[0], t[1]), scene.u.Sample(t[0], t[1]),
                                       scene.v.Sample(t[0], t[1]), true);
            const auto rgb = Effect({bgr[2] / 255.0, bgr[1] / 255.0, bgr[0] / 255.0}, c.contrast, c.brightness,
                                    c.saturation, c.preset, c.coeff);
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, static_cast<int>(std::lround(std::fabs(p[k] - rgb[2 - k] * 255.0))));
        }
        EXPECT_LE(worst, static_cast<int>(std::ceil(3 * gain)) + 1);
    }
}

// An effect the fixed point cannot hold is refused and leaves the one set before; a new table
// starts without an effect.
TEST(CpuRemap, ColourEffectsOutOfRangeAreRefusedAndANewTableHasNone) {
    const Scene scene;
    CCpuRemap remap(nullptr), plain(nullptr);
    ASSERT_TRUE(scene.Build(remap));
    ASSERT_TRUE(scene.Build(plain));
    const float unit[3] = {1, 1, 1}, huge[3] = {40, 1, 1};
    ASSERT_TRUE(remap.SetColourEffect(ColourEffectOf(1, 1, 1, 2, unit)));
    const std::vector<uint8_t> sepia = scene.Draw(remap, 2);
    EXPECT_NE(sepia, scene.Draw(plain, 2));
    EXPECT_FALSE(remap.SetColourEffect(ColourEffectOf(1, 1, 1, 4, huge)));
    EXPECT_FALSE(remap.SetColourEffect(ColourEffectOf(std::nanf(""), 1, 1, 0, unit)));
    EXPECT_EQ(scene.Draw(remap, 2), sepia);
    ASSERT_TRUE(scene.Build(remap));
    EXPECT_EQ(scene.Draw(remap, 2), scene.Draw(plain, 2));
}

// A view drawn without a table, from coordinates made as it is drawn (a view that changes with every
// frame), gives the bytes its table gives: layered or alone with gains and a colour effect from the
// planes, packed with the filter and a colour effect, over all pixels or the ones asked for, whichever layout.
TEST(CpuRemap, ViewsDrawnWithoutATableGiveTheTablesBytes) {
    const Size_t picture{77, 51};
    const uint32_t pitch = 77 * 4 + 8;
    const std::vector<uint8_t> texels = PackedTexels(picture, pitch, 5);
    const float below[3] = {1.2f, 1.0f, 0.8f}, above[3] = {0.9f, 1.1f, 1.0f}, unit[3] = {1, 1, 1};
    const float sharpen[9] = {-0.2f, -0.2f, -0.2f, -0.2f, 2.6f, -0.2f, -0.2f, -0.2f, -0.2f};
    for (const Layout layout : {Layout::Scattered, Layout::Smooth, Layout::Steep})
        for (const bool some : {false, true}) {
            SCOPED_TRACE(testing::Message() << NameOf(layout) << (some ? ", some pixels" : ", all pixels"));
            const Scene scene(layout);
            const size_t stride = static_cast<size_t>(scene.width) * 4;
            const size_t rowFloats = static_cast<size_t>(scene.width) * 4;
            // The layer: the coordinates mirrored, of opacities 0, 1 and between.
            std::vector<float> layer = scene.coordinates;
            for (size_t i = 0; i < layer.size() / 4; ++i) {
                layer[i * 4] = 1.0f - layer[i * 4];
                layer[i * 4 + 3] = (i / 9) % 3 == 0 ? 0.0f : (i / 9) % 3 == 1 ? 1.0f : 0.4f;
            }
            TexelBlocks_t asked(scene.width, scene.height);
            if (some)
                for (int32_t row = 1; row < scene.height; row += 2) asked.Mark(row, row % 4 ? 0 : 40, row % 4 ? 33 : 120);
            else
                asked.MarkAll();
            const ColourEffect_t sepia = ColourEffectOf(1.2f, 1.1f, 0.9f, 2, unit);

            CCpuRemap table(&Helpers()), streamed(&Helpers());
            ASSERT_TRUE(scene.Build(table));
            ASSERT_TRUE(table.BuildLayer(layer.data()));
            for (CCpuRemap* remap : {&table, &streamed}) {
                remap->SetGains(below, above);
                ASSERT_TRUE(remap->SetColourEffect(sepia));
            }
            std::vector<uint8_t> expected(stride * scene.height, 0x55), drawn(expected.size(), 0x55);
            table.Draw(scene.Planes(), 1, expected.data(), stride, &asked);
            const auto spans = [&](int32_t row, int32_t first, int32_t end, float* base, float* over) {
                const size_t at = static_cast<size_t>(row) * rowFloats + static_cast<size_t>(first) * 4;
                std::copy_n(scene.coordinates.data() + at, static_cast<size_t>(end - first) * 4, base);
                std::copy_n(layer.data() + at, static_cast<size_t>(end - first) * 4, over);
            };
            ASSERT_TRUE(streamed.DrawStreamed(spans, asked, {scene.y.width, scene.y.height},
                                              {scene.u.width, scene.u.height}, scene.Planes(), 1, drawn.data(), stride));
            EXPECT_EQ(drawn, expected) << "from the planes, layered";
            // The vector loop's loads against the plain loop's, on the same spans.
            CCpuRemap plain(&Helpers());
            plain.SetVectorPath(false);
            plain.SetGains(below, above);
            ASSERT_TRUE(plain.SetColourEffect(sepia));
            std::vector<uint8_t> plainDrawn(expected.size(), 0x55);
            ASSERT_TRUE(plain.DrawStreamed(spans, asked, {scene.y.width, scene.y.height}, {scene.u.width, scene.u.height},
                                           scene.Planes(), 1, plainDrawn.data(), stride));
            EXPECT_EQ(drawn, plainDrawn) << "from the planes, layered, by the plain loop";

            // The picture below alone, with its gains, and no layer asked for.
            CCpuRemap alone(&Helpers()), aloneStreamed(&Helpers());
            ASSERT_TRUE(scene.Build(alone));
            for (CCpuRemap* remap : {&alone, &aloneStreamed}) {
                remap->SetGains(below, above);
                ASSERT_TRUE(remap->SetColourEffect(sepia));
            }
            std::vector<uint8_t> aloneExpected(expected.size(), 0x55), aloneDrawn(expected.size(), 0x55);
            alone.Draw(scene.Planes(), 1, aloneExpected.data(), stride, &asked);
            const auto baseSpans = [&](int32_t row, int32_t first, int32_t end, float* base, float* over) {
                EXPECT_EQ(over, nullptr);
                const size_t at = static_cast<size_t>(row) * rowFloats + static_cast<size_t>(first) * 4;
                std::copy_n(scene.coordinates.data() + at, static_cast<size_t>(end - first) * 4, base);
            };
            ASSERT_TRUE(aloneStreamed.DrawStreamed(baseSpans, asked, {scene.y.width, scene.y.height},
                                                   {scene.u.width, scene.u.height}, scene.Planes(), 1, aloneDrawn.data(),
                                                   stride, false));
            EXPECT_EQ(aloneDrawn, aloneExpected) << "from the planes, alone";

            for (const bool filtered : {false, true}) {
                SCOPED_TRACE(filtered ? "packed, filtered" : "packed");
                CCpuRemap packedTable(&Helpers()), packedStreamed(&Helpers());
                ASSERT_TRUE(packedTable.BuildPacked(scene.coordinates.data(), scene.width, scene.height, picture, pitch));
                if (filtered) {
                    ASSERT_TRUE(packedTable.SetFilter(sharpen, picture));
                }
                for (CCpuRemap* remap : {&packedTable, &packedStreamed}) ASSERT_TRUE(remap->SetColourEffect(sepia));
                std::vector<uint8_t> packedExpected(stride * scene.height, 0x55), packedDrawn(packedExpected.size(), 0x55);
                packedTable.DrawPacked(texels.data(), packedExpected.data(), stride, &asked);
                const CCpuRemap::StreamFilter_t filter{sharpen, picture, &packedTable.SourceTexelsRead()};
                ASSERT_TRUE(packedStreamed.DrawPackedStreamed(
                    [&](int32_t row, float* out, float* none) {
                        EXPECT_EQ(none, nullptr);
                        std::copy_n(scene.coordinates.data() + static_cast<size_t>(row) * rowFloats, rowFloats, out);
                    },
                    scene.width, scene.height, texels.data(), picture, pitch, packedDrawn.data(), stride, &asked,
                    filtered ? &filter : nullptr));
                EXPECT_EQ(packedDrawn, packedExpected);
            }
        }
    // Sizes out of range draw nothing.
    CCpuRemap remap(nullptr);
    std::vector<uint8_t> out(64, 0x55);
    const auto rows = [](int32_t, float* out, float*) { std::fill_n(out, 4, 0.5f); };
    EXPECT_FALSE(remap.DrawPackedStreamed(rows, 1, 1, texels.data(), {1, 1}, 4, out.data(), 4));
    EXPECT_FALSE(remap.DrawPackedStreamed(rows, 1, 1, texels.data(), picture, 8, out.data(), 4));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0x55; }));
}

}  // namespace
