#pragma once
// Playback over the pipes as the main program drives it: open a movie, set its range, start, and
// collect the frames of the step chain from the Decode queue.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ipc/pipe_media_bodies.h"
#include "tests/engine/command/engine_session.h"

namespace engine_test {

// The frames of one run of steps and the result that ended it.
struct PlayRun {
    std::vector<QueuedFrame> frames;
    int32_t last_result = 1;  // the result that ended the run; 1 when none came
};

// Takes notices and their frames until a result other than 0 (a frame) or -2 (no room yet).
// `limit` frames at most (then the run is left going).
inline PlayRun Collect(EngineSession& engine, size_t limit = SIZE_MAX) {
    PlayRun run;
    while (run.frames.size() < limit) {
        const auto result = engine.NextPlayResult();
        if (!result) {
            ADD_FAILURE() << "no PLAY_NEXT_FRAME notice after " << run.frames.size() << " frames";
            return run;
        }
        if (*result == 0 || *result == -5) {
            auto frame = engine_test::TakeItem(engine.decode());
            if (!frame) {
                ADD_FAILURE() << "a notice without a frame";
                return run;
            }
            run.frames.push_back(std::move(*frame));
        }
        if (*result != 0 && *result != -2) {
            run.last_result = *result;
            return run;
        }
    }
    return run;
}

inline std::vector<int64_t> Indices(const std::vector<QueuedFrame>& frames) {
    std::vector<int64_t> indices;
    for (const QueuedFrame& frame : frames) indices.push_back(frame.header.frameIndex);
    return indices;
}

inline std::vector<int64_t> Range(int64_t first, int64_t last) {
    std::vector<int64_t> out;
    for (int64_t i = first; first <= last ? i <= last : i >= last; i += first <= last ? 1 : -1) out.push_back(i);
    return out;
}

// Opens a movie, takes its first frame and sets the play range; the range's reply.
inline PlayRangeResult_t Open(EngineSession& engine, const std::string& path, PlayRange_t range) {
    const auto info = engine.SetSource(path);
    EXPECT_TRUE(info.has_value());
    EXPECT_GT(info ? info->kind : -1, 0);
    EXPECT_TRUE(engine_test::TakeItem(engine.decode()).has_value());
    auto reply = engine.Request(engine.pipe().SetPlayRange(range.startNum, range.startDen, range.endNum, range.endDen),
                                CPipeAccessor::RM_SET_PLAY_RANGE);
    EXPECT_TRUE(reply.has_value());
    return reply ? reply->As<PlayRangeResult_t>() : PlayRangeResult_t{};
}

inline PlayStartResult_t Start(EngineSession& engine, bool continue_in_place) {
    auto reply = engine.Request(engine.pipe().PlayStart(continue_in_place, false), CPipeAccessor::RM_PLAY_START);
    EXPECT_TRUE(reply.has_value());
    return reply ? reply->As<PlayStartResult_t>() : PlayStartResult_t{-1, 0, 0, {0, 0, 0}};
}

}  // namespace engine_test
