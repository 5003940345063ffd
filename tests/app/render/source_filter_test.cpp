// The 3 x 3 filter of pictures made on the CPU: the texels asked for, and only those, filtered with
// clamped edges, the vector loops giving the plain loop's bytes for every kernel.
#include "app/render/source_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct Kernel {
    const char* name;
    float weights[9];
};

TEST(SourceFilter, TexelsAskedForAreFilteredAloneAndTheVectorLoopsGiveThePlainLoopsBytes) {
    const Kernel kernels[] = {
        {"sharpening", {-0.22f, -0.22f, -0.22f, -0.22f, 2.78f, -0.22f, -0.22f, -0.22f, -0.22f}},
        {"blur", {0.0625f, 0.125f, 0.0625f, 0.125f, 0.25f, 0.125f, 0.0625f, 0.125f, 0.0625f}},
        // A weight of 8 does not fit the 16-bit products: the wide loop takes it.
        {"strongest", {-0.875f, -0.875f, -0.875f, -0.875f, 8.0f, -0.875f, -0.875f, -0.875f, 0.0f}},
    };
    const int32_t width = 203, height = 37;
    std::mt19937 random(5);
    std::uniform_int_distribution<int> value(0, 255);
    for (const int32_t channels : {1, 4}) {
        const size_t pitch = static_cast<size_t>(width) * channels + 12;
        std::vector<uint8_t> source(pitch * height);
        std::generate(source.begin(), source.end(), [&] { return static_cast<uint8_t>(value(random)); });
        // Whole rows, a few blocks of others (the picture's last, narrower block among them), none of the rest.
        TexelBlocks_t asked(width, height);
        for (int32_t row = 0; row < height; ++row) {
            if (row % 5 == 0) asked.Mark(row, 0, width);
            else if (row % 5 == 2) asked.Mark(row, 40, 70);
            else if (row % 5 == 3) asked.Mark(row, 190, width);
        }
        for (const Kernel& kernel : kernels) {
            SCOPED_TRACE(testing::Message() << kernel.name << ", " << channels << " bytes a texel");
            FilterKernel_t fixed;
            ASSERT_TRUE(MakeFilterKernel(kernel.weights, 1.0f, 1.0f, 0, &fixed));
            std::vector<uint8_t> out[2];
            for (const bool vector : {false, true}) {
                out[vector].assign(source.size(), 0xA5);
                FilterTexels(fixed, source.data(), out[vector].data(), pitch, width, height, channels, asked, 0, height,
                             vector);
            }
            EXPECT_EQ(out[1], out[0]);
            for (int32_t row = 0; row < height; ++row)
                for (int32_t x = 0; x < width; ++x)
                    for (int32_t c = 0; c < channels; ++c) {
                        const size_t at = static_cast<size_t>(row) * pitch + static_cast<size_t>(x * channels + c);
                        if (!asked.Row(row)[x / TexelBlocks_t::kBlock]) {
                            ASSERT_EQ(out[0][at], 0xA5) << "row " << row << ", texel " << x << ": not asked for";
                            continue;
                        }
                        // The weighted sum of the clamped neighbours, rounded and limited to a byte.
                        double sum = 0;
                        for (int32_t dy = -1; dy <= 1; ++dy)
                            for (int32_t dx = -1; dx <= 1; ++dx) {
                                const int32_t y = std::clamp(row + dy, 0, height - 1);
                                const int32_t xx = std::clamp(x + dx, 0, width - 1);
                                sum += kernel.weights[(dy + 1) * 3 + dx + 1] *
                                       source[static_cast<size_t>(y) * pitch + static_cast<size_t>(xx * channels + c)];
                            }
                        const double expected = std::clamp(sum, 0.0, 255.0);
                        ASSERT_NEAR(out[0][at], expected, 1.0) << "row " << row << ", texel " << x;
                    }
        }
    }
}

}  // namespace
