#include "app/playback/play_end_position.h"

#include <algorithm>

namespace playback {

PlayBarPosition_t EndOfPlayPosition(int64_t lastFrame, int64_t frameCount, const int64_t lastTime[2], int64_t durationSeconds) {
    const PlayBarPosition_t whole{100, durationSeconds};
    // Without a count or a shown frame there is nothing to tell a cut copy by.
    if (frameCount <= 0 || lastFrame < 0 || lastFrame + 1 >= frameCount) return whole;
    const int64_t seconds = lastTime[1] > 0 ? std::clamp<int64_t>(lastTime[0] / lastTime[1], 0, durationSeconds) : 0;
    return {static_cast<int>(lastFrame * 100 / frameCount), seconds};
}

}  // namespace playback
