// Where the play bar stands at the end of a movie: its length after the last frame, the last frame
// that exists when the data ends before the index says.
#include "app/playback/play_end_position.h"

#include <gtest/gtest.h>

namespace {

TEST(PlayEndPositionTest, AMovieCutShortEndsAtItsLastRealFrame) {
    struct Case {
        const char* name;
        int64_t lastFrame, frameCount;
        int64_t time[2];
        int64_t duration;
        int percent;
        int64_t seconds;
    };
    const Case cases[] = {
        {"played to its last frame", 124, 125, {49600000, 10000000}, 5, 100, 5},
        {"a 5 s index, data to 2.5 s", 62, 125, {24800000, 10000000}, 5, 49, 2},
        {"only the first frame decodes", 0, 125, {0, 10000000}, 5, 0, 0},
        {"no frame count", 10, 0, {4000000, 10000000}, 5, 100, 5},
        {"nothing shown yet", -1, 125, {0, 1}, 5, 100, 5},
        {"a time beyond the length is held to it", 10, 125, {90, 1}, 5, 8, 5},
        {"no time scale", 30, 125, {1200, 0}, 5, 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const playback::PlayBarPosition_t end = playback::EndOfPlayPosition(c.lastFrame, c.frameCount, c.time, c.duration);
        EXPECT_EQ(end.percent, c.percent);
        EXPECT_EQ(end.seconds, c.seconds);
    }
}

}  // namespace
