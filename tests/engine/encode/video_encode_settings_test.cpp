/*
 * Checks how MakeVideoEncodeSettings turns a codec flag, a picture size and a frame rate into
 * encoder settings. The caller supplies a fallback codec id and receives the result through a
 * pointer, with the return value telling success from refusal. Accepted jobs are checked for
 * codec, bit rate, time base and coded size.
 */
#include "engine/encode/video_encode_settings.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace {

// A default other than H.264, so that the choice shows.
constexpr int kDefault = AV_CODEC_ID_MPEG4;

TEST(VideoEncodeSettings, H264OnlyWhenAskedAndWithin4096x2160) {
    struct Case {
        // Only flag 0 asks for H.264; 1 and -1 both give the fallback, even at sizes within the
        // limit.
        int32_t codecFlag, width, height;
        int expected;
    };
    const Case cases[] = {
        {0, 3840, 2160, AV_CODEC_ID_H264}, {0, 4096, 2160, AV_CODEC_ID_H264}, {0, 4097, 2048, kDefault},
        {0, 3840, 2161, kDefault},         {1, 1920, 960, kDefault},           {-1, 160, 120, kDefault},
        // Judged on the job's size, not on the even size encoded.
        {0, 4097, 2160, kDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.codecFlag) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        VideoEncodeSettings_t settings;
        ASSERT_TRUE(MakeVideoEncodeSettings(c.codecFlag, c.width, c.height, 25, 1, kDefault, &settings));
        EXPECT_EQ(settings.codecId, c.expected);
    }
}

TEST(VideoEncodeSettings, BitRateAndOneFrameTimeBase) {
    VideoEncodeSettings_t settings;
    ASSERT_TRUE(MakeVideoEncodeSettings(0, 1920, 960, 30000, 1001, kDefault, &settings));
    // 1920 * 960 * 8; the frame rate plays no part.
    EXPECT_EQ(settings.bitRate, 14745600);
    // The time base is the frame rate inverted, so one tick lasts one frame.
    EXPECT_EQ(settings.timeBaseNum, 1001);
    EXPECT_EQ(settings.timeBaseDen, 30000);
    EXPECT_EQ(settings.codedWidth, 1920);
    EXPECT_EQ(settings.codedHeight, 960);
}

TEST(VideoEncodeSettings, OddSizesLoseTheirLastColumnOrRow) {
    VideoEncodeSettings_t settings;
    ASSERT_TRUE(MakeVideoEncodeSettings(0, 161, 121, 25, 1, kDefault, &settings));
    EXPECT_EQ(settings.codedWidth, 160);
    EXPECT_EQ(settings.codedHeight, 120);
    // Taken from the rounded size: 153600, not 161 * 121 * 8 = 155848.
    EXPECT_EQ(settings.bitRate, 160 * 120 * 8);
}

TEST(VideoEncodeSettings, RefusesWhatCannotBeEncoded) {
    struct Case {
        int32_t width, height, rateNum, rateDen;
    };
    // A side of 1 would round down to 0; 32768 * 32768 * 8 is 2^33.
    const Case cases[] = {
        {1, 120, 25, 1}, {160, 1, 25, 1}, {0, 0, 25, 1}, {-2, 120, 25, 1},
        {160, 120, 0, 1}, {160, 120, 25, 0}, {160, 120, -25, 1},
        {32768, 32768, 25, 1},  // bit rate beyond 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.rateNum) +
                     "/" + std::to_string(c.rateDen));
        VideoEncodeSettings_t settings;
        // Marker value: a refused call must leave the caller's bit rate untouched.
        settings.bitRate = 7;
        EXPECT_FALSE(MakeVideoEncodeSettings(0, c.width, c.height, c.rateNum, c.rateDen, kDefault, &settings));
        EXPECT_EQ(settings.bitRate, 7);
    }
}

}  // namespace
