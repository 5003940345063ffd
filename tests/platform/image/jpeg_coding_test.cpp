/*
 * Encodes pictures of four flat colours to JPEG and decodes them again, checking colours, segment
 * placement, refusals and reduced-size decoding. Flat quarters let a test sample the middle of
 * each, where lossy coding changes little, and show at once if rows or columns are swapped. The
 * refusal tests fill the output beforehand, so they also prove that a failed call empties it and
 * gives a reason. Forged and scaled inputs come from the jpeg_test helpers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/image/jpeg_decoder.h"
#include "platform/image/jpeg_encoder.h"
#include "tests/platform/image/jpeg_test_util.h"

using platform::CJpegDecoder;
using platform::CJpegEncoder;
using platform::DecodedImage;
using platform::JpegSegment;

namespace {

// Four flat colour quarters (blue, green, red bytes), the fourth byte set to noise that the encoder
// must ignore; rows `stride` bytes apart.
std::vector<uint8_t> Quarters(int width, int height, size_t stride) {
    // In blue, green, red order these are red, green, blue and white, for top-left, top-right,
    // bottom-left and bottom-right.
    static const uint8_t kColours[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
    // The fill also covers the padding at the end of each row, so an encoder that ignored the
    // stride would pull foreign bytes into the picture.
    std::vector<uint8_t> pixels(stride * height, 0xAB);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The lower half adds 2 and the right half adds 1: in a 64 x 48 picture, pixel (40,
            // 10) gives 0 * 2 + 1, green.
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
    // 12 bytes of padding after the 256 bytes of pixels, so the stride differs from width * 4.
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
    // A segment length counts its own two bytes but not the marker: 2 + 9 = 11. The data therefore
    // fills bytes 6 to 14, and APP2 follows at 15 with its length at 17 and its single byte at 19.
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
            // Gives columns 16 and 48 and rows 12 and 36, the centres of the quarters.
            const int x = width / 4 + qx * width / 2, y = height / 4 + qy * height / 2;
            const uint8_t* want = pixels.data() + stride * y + 4 * x;
            // Decoded rows are packed without padding, unlike the source rows, so the two offsets
            // are computed differently.
            const uint8_t* got = image.pixels.data() + (static_cast<size_t>(width) * y + x) * 4;
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 8) << "quarter " << qx << "," << qy << " byte " << c;
            // The fourth byte comes back as 255, not as the noise that was put in.
            EXPECT_EQ(got[3], 255);
        }
    }
}

TEST(JpegCoding, EncoderRefusesBadArguments) {
    const std::vector<uint8_t> pixels(16 * 16 * 4, 0);
    const JpegSegment good[] = {{0xE1, {1}}};
    // 0xDB marks a quantisation table; application segments have markers 0xE0 to 0xEF.
    const JpegSegment notApp[] = {{0xDB, {1}}};
    const JpegSegment tooBig[] = {{0xE1, std::vector<uint8_t>(CJpegEncoder::kMaxSegmentData + 1)}};
    struct Case {
        const char* name;
        const uint8_t* pixels;
        int width, height;
        size_t stride;
        // A span only refers to the arrays above, so they must stay alive as long as this table.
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
        // Starts non-empty so that the check below shows the output was cleared rather than never
        // touched.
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
    // The first half of a good file: it starts correctly but lacks the end marker.
    std::vector<uint8_t> truncated(file.begin(), file.begin() + static_cast<ptrdiff_t>(file.size() / 2));
    std::vector<uint8_t> noSoi = file;
    // Turns the opening FF D8 into FF 00 and leaves the rest of the file intact.
    noSoi[1] = 0x00;
    const std::vector<uint8_t> garbage(500, 0x5A);
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        // Counts pixels, not bytes. The last case allows 1023 for a picture of 32 * 32 = 1024, so
        // being one over is enough to be refused.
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
        // A filled 1 x 1 image, so the checks below prove that a failure resets it.
        DecodedImage image{1, 1, {0}};
        std::string error;
        EXPECT_FALSE(CJpegDecoder::Decode(c.data, image, &error, c.maxPixels));
        EXPECT_EQ(image.width, 0);
        EXPECT_TRUE(image.pixels.empty());
        EXPECT_FALSE(error.empty());
    }
}

TEST(JpegCoding, ScaledDecodingStillCoversThePictureFittedIntoTheBox) {
    struct Case {
        int width, height, fitWidth, fitHeight;
        // For 2040 x 1020 an eighth would be 255 wide, one short of the box's 256, so a quarter is
        // used and the result is 510 x 255.
        int denominator;  // the largest of 1, 2, 4, 8 still covering the fitted picture
    } cases[] = {
        {2048, 1024, 256, 128, 8},  // exactly eight times the box
        {2040, 1020, 256, 128, 4},  // a little less: an eighth would be smaller than the box
        {300, 150, 256, 128, 1},    // barely larger than the box
        {100, 50, 256, 128, 1},     // smaller than the box: never scaled up
        {4000, 96, 256, 128, 8},    // a strip: its width binds
        {96, 4000, 256, 128, 8},    // a column: its height binds
        {1024, 1024, 256, 128, 8},  // square into 2:1: the height binds (fitted 128 x 128)
        {2048, 1024, 0, 0, 1},      // no box: the whole picture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " into " + std::to_string(c.fitWidth) + "x" +
                     std::to_string(c.fitHeight));
        const std::vector<uint8_t> jpeg = jpeg_test::QuartersJpeg(c.width, c.height);
        DecodedImage image;
        std::string error;
        ASSERT_TRUE(CJpegDecoder::Decode(jpeg, image, platform::JpegDecodeLimits{1u << 24, c.fitWidth, c.fitHeight}, &error))
            << error;
        // libjpeg rounds each scaled side up.
        EXPECT_EQ(image.width, (c.width + c.denominator - 1) / c.denominator);
        // Adding denominator - 1 before dividing rounds up.
        EXPECT_EQ(image.height, (c.height + c.denominator - 1) / c.denominator);
        if (c.fitWidth > 0) {
            // What ScaleImageToFit makes of the picture is never larger than what was decoded.
            const double fit = std::min(double(c.fitWidth) / c.width, double(c.fitHeight) / c.height);
            // Capped at the original size, since the fit factor exceeds 1 for small pictures: 100
            // x 50 gives 2.56, but nothing larger than 100 x 50 may be asked for.
            EXPECT_GE(image.width, std::min(c.width, int(c.width * fit)));
            EXPECT_GE(image.height, std::min(c.height, int(c.height * fit)));
        }
        // The quarters keep their colours at the smaller scale.
        static const uint8_t kWant[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        // q % 2 picks the column and q / 2 the row. Even the strip, decoded to 500 x 12, is
        // sampled at rows 3 and 9, well inside its 6-row halves. The wanted bytes start with blue,
        // so the first quarter is blue here, not red as in Quarters.
        for (int q = 0; q < 4; ++q) {
            const int x = image.width / 4 + (q % 2) * image.width / 2, y = image.height / 4 + (q / 2) * image.height / 2;
            const uint8_t* got = image.pixels.data() + (static_cast<size_t>(image.width) * y + x) * 4;
            for (int b = 0; b < 3; ++b) EXPECT_NEAR(got[b], kWant[q][b], 12) << "quarter " << q << " byte " << b;
            EXPECT_EQ(got[3], 255);
        }
    }
}

TEST(JpegCoding, AForgedHugeHeaderFailsWithoutAHugeAllocation) {
    // 1,3xx bytes claiming 16384 x 16383 pixels: a decoder that believes them asks for 1 GiB.
    const std::vector<uint8_t> forged = jpeg_test::JpegClaiming(16384, 16383);
    ASSERT_FALSE(forged.empty());
    // Keeps the premise honest: the input has to be tiny compared with the size it claims.
    ASSERT_LT(forged.size(), 2000u);
    struct Case {
        const char* name;
        // The picture claims 16384 * 16383 = 268,419,072 pixels. That is above 2^26, so the first
        // case stops at the size check, but just below 2^28, so the second gets past it and must
        // fail on the data itself.
        platform::JpegDecodeLimits limits;
        const char* reason;
    } cases[] = {
        {"above the limit", {uint64_t{1} << 26, 0, 0}, "picture too large"},
        {"within the limit, decoded to a thumbnail", {uint64_t{1} << 28, 256, 128}, "JPEG data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 256 MiB is a quarter of what the full picture would need. At an eighth of the size it is
        // 2048 x 2048 pixels, 16 MiB, which fits easily.
        EXPECT_TRUE(jpeg_test::RunsWithSpareAddressSpace(uint64_t{256} << 20, [&] {
            DecodedImage image;
            std::string error;
            // The start of the message is compared too, so a case cannot pass by failing for the
            // other case's reason.
            return !CJpegDecoder::Decode(forged, image, c.limits, &error) && image.pixels.empty() &&
                   error.starts_with(c.reason);
        }));
    }
}
