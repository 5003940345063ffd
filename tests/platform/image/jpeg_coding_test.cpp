#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/image/jpeg_decoder.h"
#include "platform/image/jpeg_encoder.h"

using platform::CJpegDecoder;
using platform::CJpegEncoder;
using platform::DecodedImage;
using platform::JpegSegment;

namespace {

// Four flat colour quarters (blue, green, red bytes), the fourth byte set to noise that the encoder
// must ignore; rows `stride` bytes apart.
std::vector<uint8_t> Quarters(int width, int height, size_t stride) {
    static const uint8_t kColours[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
    std::vector<uint8_t> pixels(stride * height, 0xAB);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* c = kColours[(y >= height / 2) * 2 + (x >= width / 2)];
            uint8_t* p = pixels.data() + stride * y + 4 * x;
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = static_cast<uint8_t>(x * 7 + y);
        }
    }
    return pixels;
}

}  // namespace

TEST(JpegCoding, RoundTripKeepsColoursAndPutsSegmentsRightAfterSoi) {
    const int width = 64, height = 48;
    const size_t stride = width * 4 + 12;
    const std::vector<uint8_t> pixels = Quarters(width, height, stride);
    const JpegSegment segments[] = {{0xE1, {'E', 'x', 'i', 'f', 0, 0, 1, 2, 3}}, {0xE2, {9}}};
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(CJpegEncoder::Encode(pixels.data(), width, height, stride, 90, segments, file, &error)) << error;

    // SOI, APP1 with its data, APP2, then the codec's tables (no JFIF APP0).
    ASSERT_GT(file.size(), 30u);
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);
    EXPECT_EQ(file[2], 0xFF);
    EXPECT_EQ(file[3], 0xE1);
    EXPECT_EQ(file[4] << 8 | file[5], 2 + 9);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 6, file.begin() + 15), segments[0].data);
    EXPECT_EQ(file[15], 0xFF);
    EXPECT_EQ(file[16], 0xE2);
    EXPECT_EQ(file[19], 9);
    EXPECT_EQ(file[20], 0xFF);
    EXPECT_NE(file[21], 0xE0);
    EXPECT_EQ(file[file.size() - 2], 0xFF);
    EXPECT_EQ(file[file.size() - 1], 0xD9);

    DecodedImage image;
    ASSERT_TRUE(CJpegDecoder::Decode(file, image, &error)) << error;
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    // Sample the middle of each quarter, away from the colour edges.
    for (int qy = 0; qy < 2; ++qy) {
        for (int qx = 0; qx < 2; ++qx) {
            const int x = width / 4 + qx * width / 2, y = height / 4 + qy * height / 2;
            const uint8_t* want = pixels.data() + stride * y + 4 * x;
            const uint8_t* got = image.pixels.data() + (static_cast<size_t>(width) * y + x) * 4;
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 8) << "quarter " << qx << "," << qy << " byte " << c;
            EXPECT_EQ(got[3], 255);
        }
    }
}

TEST(JpegCoding, EncoderRefusesBadArguments) {
    const std::vector<uint8_t> pixels(16 * 16 * 4, 0);
    const JpegSegment good[] = {{0xE1, {1}}};
    const JpegSegment notApp[] = {{0xDB, {1}}};
    const JpegSegment tooBig[] = {{0xE1, std::vector<uint8_t>(CJpegEncoder::kMaxSegmentData + 1)}};
    struct Case {
        const char* name;
        const uint8_t* pixels;
        int width, height;
        size_t stride;
        std::span<const JpegSegment> segments;
    } cases[] = {
        {"no pixels", nullptr, 16, 16, 64, good},
        {"zero width", pixels.data(), 0, 16, 64, good},
        {"negative height", pixels.data(), 16, -1, 64, good},
        {"side above the JPEG limit", pixels.data(), CJpegEncoder::kMaxSide + 1, 1, 64, good},
        {"stride too small", pixels.data(), 16, 16, 63, good},
        {"segment not APPn", pixels.data(), 16, 16, 64, notApp},
        {"segment too big", pixels.data(), 16, 16, 64, tooBig},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out{1, 2, 3};
        std::string error;
        EXPECT_FALSE(CJpegEncoder::Encode(c.pixels, c.width, c.height, c.stride, 75, c.segments, out, &error));
        EXPECT_TRUE(out.empty());
        EXPECT_FALSE(error.empty());
    }
}

TEST(JpegCoding, DecoderRefusesDamagedData) {
    const std::vector<uint8_t> pixels = Quarters(32, 32, 128);
    std::vector<uint8_t> file;
    ASSERT_TRUE(CJpegEncoder::Encode(pixels.data(), 32, 32, 128, 75, {}, file));
    std::vector<uint8_t> truncated(file.begin(), file.begin() + static_cast<ptrdiff_t>(file.size() / 2));
    std::vector<uint8_t> noSoi = file;
    noSoi[1] = 0x00;
    const std::vector<uint8_t> garbage(500, 0x5A);
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        uint64_t maxPixels;
    } cases[] = {
        {"empty", {}, 1u << 20},
        {"truncated scan", truncated, 1u << 20},
        {"no SOI", noSoi, 1u << 20},
        {"garbage", garbage, 1u << 20},
        {"larger than allowed", file, 32 * 32 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedImage image{1, 1, {0}};
        std::string error;
        EXPECT_FALSE(CJpegDecoder::Decode(c.data, image, &error, c.maxPixels));
        EXPECT_EQ(image.width, 0);
        EXPECT_TRUE(image.pixels.empty());
        EXPECT_FALSE(error.empty());
    }
}
