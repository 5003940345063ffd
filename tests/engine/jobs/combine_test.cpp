#include "engine/jobs/combine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/test_media.h"

namespace {

TEST(Combine, TotalFramesIsTheSumOfTheStoredCountsOrMinusOneForAnUnreadableInput) {
    const std::string stereo = test_media::H264Stereo();   // 101 frames stored
    const std::string silent = test_media::H264Silent();   // 50
    const std::string counted_by_none = test_media::H264Subtitled();  // Matroska stores no count
    struct Case {
        const char* name;
        std::vector<std::string> inputs;
        int32_t result;
        int64_t total;
    } cases[] = {
        {"one input", {stereo}, 0, 101},
        {"the same input twice", {stereo, stereo}, 0, 202},
        {"two inputs", {stereo, silent}, 0, 151},
        {"an input without a stored count adds nothing", {silent, counted_by_none}, 0, 50},
        {"no input", {}, 0, 0},
        {"a missing input", {stereo, test_media::Dir() + "/no-such-movie.mp4"}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t total = -1;
        EXPECT_EQ(getTotalFrames(c.inputs, &total), c.result);
        if (c.result == 0) EXPECT_EQ(total, c.total);
    }
}

}  // namespace
