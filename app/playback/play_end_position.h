#pragma once
// Where the play bar stands when a movie's playback has ended.
#include <cstdint>

namespace playback {

struct PlayBarPosition_t {
    int percent;      // 0..100
    int64_t seconds;  // the time shown beside the bar
};

// lastFrame: index of the last frame shown; frameCount: the count the movie's index claims;
// lastTime: that frame's time {value, scale}; durationSeconds: the length the index claims. A movie
// that played to its last frame stands at 100 % and its length. One whose data ends earlier than
// its index says (a copy cut short) stands at the last frame it has, with that frame's time, so
// the bar does not claim frames that do not exist.
PlayBarPosition_t EndOfPlayPosition(int64_t lastFrame, int64_t frameCount, const int64_t lastTime[2], int64_t durationSeconds);

}  // namespace playback
