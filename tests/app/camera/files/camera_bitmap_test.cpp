/*
 * Decodes generated JPEGs for the two uses of a bitmap and checks the size, status and leftovers
 * of the decode. The first test feeds real pictures through the constructor and compares decoded
 * sizes, while the second passes headers that claim far more pixels than a decode may allocate.
 * Both loop over tables with a trace naming the failing case.
 */
#include "app/camera/camera_bitmap.h"

#include <gtest/gtest.h>

#include "tests/platform/image/jpeg_test_util.h"

namespace {

using Use = CCameraBitmap::Use;

TEST(CameraBitmap, EachUseIsDecodedAtAboutTheSizeItIsShownAt) {
    struct Case {
        const char* name;
        Use use;
        int width, height;
        int decodedWidth, decodedHeight;
    } cases[] = {
        {"thumbnail of a large picture", Use::kThumbnail, 2048, 1024, 256, 128},
        {"thumbnail of a small picture", Use::kThumbnail, 320, 160, 320, 160},
        {"screennail", Use::kStill, 2048, 1024, 2048, 1024},
        {"screennail wider than the viewer's box", Use::kStill, 8000, 200, 4000, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CCameraBitmap bitmap(jpeg_test::QuartersJpeg(c.width, c.height), c.use);
        // Stops at a failed decode, because the size checks below mean nothing without a picture.
        ASSERT_EQ(bitmap.GetStatus(), CCameraBitmap::Status::kOk) << bitmap.DecodeError();
        EXPECT_EQ(bitmap.Width(), c.decodedWidth);
        EXPECT_EQ(bitmap.Height(), c.decodedHeight);
    }
}

TEST(CameraBitmap, AForgedHugeHeaderFailsWithoutAHugeAllocation) {
    // Above every use's limit (1 GiB if believed), and at the limit (256 MiB if decoded whole).
    for (const auto& [width, height] : {std::pair{16384, 16383}, std::pair{8192, 8192}}) {
        const std::vector<uint8_t> forged = jpeg_test::JpegClaiming(width, height);
        for (const Use use : {Use::kThumbnail, Use::kStill}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + (use == Use::kThumbnail ? " thumbnail" : " still"));
            // 160 MiB is less than the smaller claim needs whole: 8192 * 8192 * 4 bytes is 256
            // MiB.
            EXPECT_TRUE(jpeg_test::RunsWithSpareAddressSpace(uint64_t{160} << 20, [&] {
                const CCameraBitmap bitmap(forged, use);
                return bitmap.GetStatus() == CCameraBitmap::Status::kDecodeFailed && bitmap.Image().pixels.empty() &&
                       bitmap.Bytes() == forged;
            }));
        }
    }
}

}  // namespace
