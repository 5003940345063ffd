// Playback through the engine: PLAY_START, the chain of steps and their PLAY_NEXT_FRAME notices,
// speeds and directions, pause, stop and close, with the frames read from the Decode queue.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base/debug_log_setting.h"
#include "common/ipc/pipe_media_bodies.h"
#include "platform/profile/profile.h"
#include "tests/engine/command/engine_play_run.h"
#include "tests/engine/command/engine_session.h"
#include "tests/engine/test_media.h"

namespace {

using engine_test::Collect;
using engine_test::EngineSession;
using engine_test::Indices;
using engine_test::Open;
using engine_test::PlayRun;
using engine_test::QueuedFrame;
using engine_test::Range;
using engine_test::Start;
using RM = CPipeAccessor::ReplyMsg;

// Speed codes of CPipeAccessor::PlayNextFrame.
constexpr int kForward2 = 1;   // step 2
constexpr int kForward4 = 2;   // step 3
constexpr int kBackward1 = 3;  // step -1
constexpr int kBackward2 = 4;  // step -2
constexpr int kBackward4 = 5;  // step -3

constexpr int64_t kFrame100ns = 400000;  // 25 frames per second
constexpr int64_t kAacFrameSamples = 1024;

// A request that the command thread answers, so that everything handed to it before has been
// handled when the answer is back.
// It sets the range these tests play: from the first frame to the end.
void RoundTrip(EngineSession& engine) {
    ASSERT_TRUE(engine.Request(engine.pipe().SetPlayRange(0, 1, 0, 0), RM::RM_SET_PLAY_RANGE).has_value());
}

// Waits for `count` frame notices while leaving their frames in the queue.
void WaitForNotices(EngineSession& engine, int count) {
    for (int i = 0; i < count; ++i) {
        const auto result = engine.NextPlayResult();
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(*result, 0);
    }
}

// The sound carried by a run's items against the ffmpeg tool's decoding of the file: every chunk
// starts where its time says and holds the samples found there; together they cover the file.
void ExpectSoundOfFile(const std::vector<QueuedFrame>& frames, const std::string& path, int channels, int rate) {
    const std::vector<int16_t> reference = test_media::ReferenceSound(path);
    const int64_t reference_frames = static_cast<int64_t>(reference.size()) / channels;
    int64_t expected_start = 0;
    int64_t delivered = 0;
    for (const QueuedFrame& frame : frames) {
        const FrmHdr_t& h = frame.header;
        if (h.audioSamples == 0) continue;
        SCOPED_TRACE("frame " + std::to_string(h.frameIndex));
        const int64_t start = (h.audioTime * rate + 5000000) / 10000000;
        EXPECT_EQ(start, expected_start);
        ASSERT_LE(h.audioOffset + static_cast<size_t>(h.audioSamples) * channels * 2, frame.data.size());
        const auto* samples = reinterpret_cast<const int16_t*>(frame.data.data() + h.audioOffset);
        for (uint32_t i = 0; i < h.audioSamples * channels; ++i) {
            const int64_t at = start * channels + i;
            // The first AAC frame after the start's seek may be decoded without the frame before
            // it (the encoder's priming), which the ffmpeg tool has, and the last two come out of
            // the decoder's flush, which the tool ends its own way: those are not compared.
            if (at < kAacFrameSamples * channels) continue;
            if (at >= (reference_frames - 2 * kAacFrameSamples) * channels) break;
            if (at >= static_cast<int64_t>(reference.size())) break;
            // Rounding differs from the tool's (the 16-bit conversion truncates); a chunk one
            // sample off would differ by far more at this tone's slope.
            ASSERT_NEAR(samples[i], reference[at], 4) << "sample " << i;
        }
        expected_start = start + h.audioSamples;
        delivered += h.audioSamples;
    }
    EXPECT_EQ(delivered, reference_frames);
}

// Frames 0 to 100 in order at normal speed, each picture as the ffmpeg tool decodes it, with the
// file's sound as 16-bit stereo; the end of the file answers -3.
TEST(EnginePlayback, NormalSpeedDeliversEveryFrameWithItsSound) {
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    const std::string path = test_media::H264Stereo();
    const PlayRangeResult_t range = Open(engine, path, {0, 1, 0, 0});
    EXPECT_EQ(range.ok, 1);
    EXPECT_EQ(range.startIndex, 0);
    EXPECT_EQ(range.endIndex, -1);

    const PlayStartResult_t start = Start(engine, false);
    EXPECT_EQ(start.kind, 1);
    EXPECT_EQ(start.width, 160);
    EXPECT_EQ(start.height, 120);
    EXPECT_EQ(start.pitch[0], 160);
    EXPECT_EQ(start.pitch[1], 80);
    const PlayRun run = Collect(engine);
    EXPECT_EQ(run.last_result, -3);
    ASSERT_EQ(Indices(run.frames), Range(0, 100));

    const std::vector<uint8_t> reference = test_media::ReferenceFrames(path, "yuv420p");
    const size_t picture_bytes = 160 * 120 * 3 / 2;
    ASSERT_EQ(reference.size(), picture_bytes * 101);
    for (const QueuedFrame& frame : run.frames) {
        SCOPED_TRACE(frame.header.frameIndex);
        EXPECT_EQ(frame.header.kind, 1);
        EXPECT_EQ(frame.header.time, frame.header.frameIndex * kFrame100ns);
        const std::vector<uint8_t> expected(reference.begin() + frame.header.frameIndex * picture_bytes,
                                            reference.begin() + (frame.header.frameIndex + 1) * picture_bytes);
        EXPECT_EQ(engine_test::ComparePlanes(frame, expected), "");
    }
    EXPECT_GT(run.frames.front().header.audioSamples, 0u);
    EXPECT_EQ(run.frames.front().header.audioTime, 0);
    EXPECT_EQ(run.frames.front().header.audioOffset, picture_bytes);
    ExpectSoundOfFile(run.frames, path, 2, 48000);
}

// The end of the play range answers -5 with its frame queued; backwards at every speed the
// frames before it come newest first, without sound, and the start of the file answers -3.
TEST(EnginePlayback, RangeEndThenBackwardsToTheStart) {
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    const std::string path = test_media::H264Stereo();
    const PlayRangeResult_t range = Open(engine, path, {0, 0, 1, 2});
    EXPECT_EQ(range.ok, 1);
    EXPECT_EQ(range.startIndex, -1);
    EXPECT_EQ(range.startFrameCount, 101);
    EXPECT_EQ(range.endIndex, 50);
    EXPECT_EQ(range.endFrameCount, 101);
    ASSERT_TRUE(engine.Request(engine.pipe().SetPlayRange(0, 1, 1, 2), RM::RM_SET_PLAY_RANGE).has_value());

    for (const int code : {kBackward1, kBackward2, kBackward4}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(Start(engine, false).kind, 1);
        const PlayRun forward = Collect(engine);
        EXPECT_EQ(forward.last_result, -5);
        ASSERT_EQ(Indices(forward.frames), Range(0, 50));

        ASSERT_TRUE(engine.pipe().PlayNextFrame(code));
        const PlayRun backward = Collect(engine);
        EXPECT_EQ(backward.last_result, -3);
        ASSERT_EQ(Indices(backward.frames), Range(49, 0));
        for (const QueuedFrame& frame : backward.frames) {
            EXPECT_EQ(frame.header.audioSamples, 0u);
            EXPECT_EQ(frame.header.time, frame.header.frameIndex * kFrame100ns);
        }
        EXPECT_EQ(engine_test::ComparePlanes(backward.frames.back(), test_media::ReferenceFrame(path, 0, "yuv420p")), "");

        // Backwards from the first frame there is nothing more.
        ASSERT_TRUE(engine.pipe().PlayNextFrame(code));
        EXPECT_EQ(engine.NextPlayResult(), -3);
        EXPECT_TRUE(engine.decode().isEmpty());
    }
}

// At 2 and 4 times the rate the frames keep coming in order (none is late on a clock that stands
// still) and carry no sound from the step that set the rate on.
TEST(EnginePlayback, FasterRatesCarryNoSound) {
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    Open(engine, test_media::H264Stereo(), {0, 1, 0, 0});
    for (const int code : {kForward2, kForward4}) {
        SCOPED_TRACE(code);
        Start(engine, false);
        // Five frames fill the queue; the rate is set while the step waits for room.
        WaitForNotices(engine, 5);
        ASSERT_TRUE(engine.pipe().PlayNextFrame(code));
        RoundTrip(engine);
        std::vector<QueuedFrame> first;
        for (int i = 0; i < 5; ++i) {
            auto frame = engine_test::TakeItem(engine.decode());
            ASSERT_TRUE(frame.has_value());
            first.push_back(std::move(*frame));
        }
        PlayRun run = Collect(engine);
        EXPECT_EQ(run.last_result, -3);
        run.frames.insert(run.frames.begin(), first.begin(), first.end());
        ASSERT_EQ(Indices(run.frames), Range(0, 100));
        EXPECT_GT(run.frames[0].header.audioSamples, 0u);
        for (size_t i = 5; i < run.frames.size(); ++i) {
            EXPECT_EQ(run.frames[i].header.audioSamples, 0u) << i;
            EXPECT_EQ(run.frames[i].header.audioOffset, 0u) << i;
        }
    }
}

// PLAY_PAUSE is answered by the next step, after which no frame comes; PLAY_START in place goes
// on with the frame after the last one shown; PLAY_STOP empties the Decode queue.
TEST(EnginePlayback, PauseResumeAndStop) {
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    Open(engine, test_media::H264Stereo(), {0, 1, 0, 0});
    Start(engine, false);
    PlayRun before = Collect(engine, 10);
    ASSERT_EQ(Indices(before.frames), Range(0, 9));

    ASSERT_TRUE(engine.pipe().PlayPause());
    ASSERT_TRUE(engine.replies().Take(RM::RM_PLAY_PAUSE).has_value());
    // Frames announced before the reply are still taken; none follows it.
    const size_t announced = engine.replies().Count(RM::RM_PLAY_NEXT_FRAME);
    PlayRun rest = Collect(engine, announced);
    RoundTrip(engine);
    EXPECT_EQ(engine.replies().Count(RM::RM_PLAY_NEXT_FRAME), 0u);
    EXPECT_TRUE(engine.decode().isEmpty());
    before.frames.insert(before.frames.end(), rest.frames.begin(), rest.frames.end());
    const int64_t last_shown = before.frames.back().header.frameIndex;

    EXPECT_EQ(Start(engine, true).kind, 1);
    PlayRun after = Collect(engine, 5);
    ASSERT_EQ(Indices(after.frames), Range(last_shown + 1, last_shown + 5));

    // Stop while the queue holds unread frames: the queue is emptied and the steps end.
    WaitForNotices(engine, 5);
    ASSERT_TRUE(engine.pipe().PlayStop());
    ASSERT_TRUE(engine.replies().Take(RM::RM_PLAY_STOP).has_value());
    EXPECT_EQ(engine.decode().getItemNum(), 0);
    engine.replies().Clear();
    RoundTrip(engine);
    EXPECT_EQ(engine.replies().Count(RM::RM_PLAY_NEXT_FRAME), 0u);

    // With the range's start open, PLAY_START from the start goes on after the frame sought last.
    ASSERT_TRUE(engine.Request(engine.pipe().SeekFrame(30, 100), RM::RM_SEEK_FRAME).has_value());
    ASSERT_TRUE(engine_test::TakeItem(engine.decode()).has_value());
    ASSERT_TRUE(engine.Request(engine.pipe().SetPlayRange(0, 0, 0, 0), RM::RM_SET_PLAY_RANGE).has_value());
    Start(engine, false);
    EXPECT_EQ(Indices(Collect(engine, 3).frames), Range(31, 33));
    ASSERT_TRUE(engine.pipe().PlayStop());
    ASSERT_TRUE(engine.replies().Take(RM::RM_PLAY_STOP).has_value());
}

// A pause that comes after the last step (the run reached its end) has no step to answer it: the
// next seek, start or stop answers it, before its own reply.
TEST(EnginePlayback, APauseAfterTheEndIsAnsweredByTheNextRequest) {
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    Open(engine, test_media::H264Silent(), {0, 1, 0, 0});
    struct Case {
        const char* name;
        std::function<bool()> request;
        int reply;
    };
    const Case cases[] = {
        {"seek", [&] { return engine.pipe().SeekFrame(10, 49); }, RM::RM_SEEK_FRAME},
        {"start", [&] { return engine.pipe().PlayStart(false, false); }, RM::RM_PLAY_START},
        {"stop", [&] { return engine.pipe().PlayStop(); }, RM::RM_PLAY_STOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.replies().Clear();
        while (engine_test::TakeItem(engine.decode())) {}
        Start(engine, false);
        EXPECT_EQ(Collect(engine).last_result, -3);
        ASSERT_TRUE(engine.pipe().PlayPause());
        RoundTrip(engine);
        EXPECT_EQ(engine.replies().Count(RM::RM_PLAY_PAUSE), 0u) << "no step is left to answer it";
        ASSERT_TRUE(engine.Request(c.request(), c.reply).has_value());
        EXPECT_EQ(engine.replies().Count(RM::RM_PLAY_PAUSE), 1u) << "answered before the request's own reply";
        ASSERT_TRUE(engine.pipe().PlayStop());
        ASSERT_TRUE(engine.replies().Take(RM::RM_PLAY_STOP).has_value());
    }
}

// Movies without sound, with mono sound and with a subtitle track play to their end.
TEST(EnginePlayback, OtherSoundAndTrackLayoutsPlay) {
    struct Case {
        std::string path;
        int channels;  // 0: no sound
        int rate;
    };
    const Case cases[] = {
        {test_media::Mpeg4Silent(), 0, 0},
        {test_media::H264Silent(), 0, 0},
        {test_media::Mpeg4Mono(), 1, 44100},
        {test_media::H264StereoSubtitled(), 2, 48000},
    };
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const int64_t frame_count = std::stoll(test_media::ProbeVideo(c.path).at("nb_read_frames"));
        const PlayRangeResult_t range = Open(engine, c.path, {0, 1, 0, 0});
        EXPECT_EQ(range.startFrameCount, frame_count);
        EXPECT_GT(Start(engine, false).kind, 0);
        const PlayRun run = Collect(engine);
        EXPECT_EQ(run.last_result, -3);
        ASSERT_EQ(Indices(run.frames), Range(0, frame_count - 1));
        if (c.channels == 0) {
            for (const QueuedFrame& frame : run.frames) EXPECT_EQ(frame.header.audioSamples, 0u);
        } else {
            ExpectSoundOfFile(run.frames, c.path, c.channels, c.rate);
        }
    }
}

// CLOSE_FILE while a step waits for room ends playback: no step runs on the closed file, and
// the engine goes on serving.
TEST(EnginePlayback, CloseDuringPlaybackStopsCleanly) {
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    Open(engine, test_media::H264Stereo(), {0, 1, 0, 0});
    Start(engine, false);
    WaitForNotices(engine, 5);
    ASSERT_TRUE(engine.Request(engine.pipe().CloseFile(), RM::RM_CLOSE_FILE).has_value());
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(engine_test::TakeItem(engine.decode()).has_value());
    // The freed items would let a waiting step go on; after the close none may.
    auto range = engine.Request(engine.pipe().SetPlayRange(0, 1, 0, 0), RM::RM_SET_PLAY_RANGE);
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->As<PlayRangeResult_t>().ok, 0);
    EXPECT_EQ(engine.replies().Count(RM::RM_PLAY_NEXT_FRAME), 0u);
    EXPECT_TRUE(engine.decode().isEmpty());

    // A step asked for on the closed file fails without a frame.
    ASSERT_TRUE(engine.pipe().PlayNextFrame(0));
    EXPECT_EQ(engine.NextPlayResult(), -3);
    EXPECT_TRUE(engine.decode().isEmpty());

    Open(engine, test_media::H264Silent(), {0, 1, 0, 0});
    EXPECT_EQ(Start(engine, false).kind, 1);
    EXPECT_EQ(Indices(Collect(engine).frames), Range(0, 49));
}

// While every Decode item waits for the main program, the step waits for one to be freed: one
// "queue full" line and a wait line every tenth pause, not a line pair per spin.
TEST(EnginePlayback, FullQueueWaitsInsteadOfSpinning) {
    engine_test::PrepareEnvironment();
    platform::Profile profile;
    ASSERT_TRUE(profile.SetDword(kSettingsKey, "DebugLog", 4));
    const std::string documents = engine_test::ScratchDir() + "/documents";
    for (const auto& entry : std::filesystem::directory_iterator(documents)) std::filesystem::remove(entry.path());

    auto read_log = [&] {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(documents)) {
            std::ifstream in(entry.path());
            std::stringstream buffer;
            buffer << in.rdbuf();
            text += buffer.str();
        }
        return text;
    };
    auto count = [](const std::string& text, const std::string& what) {
        size_t found = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
        return found;
    };
    {
        EngineSession engine;
        ASSERT_TRUE(engine.connected());
        Open(engine, test_media::H264Stereo(), {0, 1, 0, 0});
        Start(engine, false);
        WaitForNotices(engine, 5);
        // Twenty pauses of 33 ms go by while the queue stays full.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string log;
        while (count(log = read_log(), "Wait 33ms(20)") == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(count(log, "Wait 33ms(20)"), 1u);
        EXPECT_EQ(count(log, "]queue full\n"), 1u);
        EXPECT_EQ(engine.replies().Count(RM::RM_PLAY_NEXT_FRAME), 0u);

        // A freed item lets playback go on.
        ASSERT_TRUE(engine_test::TakeItem(engine.decode()).has_value());
        EXPECT_EQ(engine.NextPlayResult(), 0);
        ASSERT_TRUE(engine.pipe().PlayStop());
        ASSERT_TRUE(engine.replies().Take(RM::RM_PLAY_STOP).has_value());
    }
    profile.DeleteValue(kSettingsKey, "DebugLog");
}

// A picture larger than a Decode item is refused, with its sound, rather than written past the
// item: the first frame fails, playback ends at once, and the engine goes on serving.
TEST(EnginePlayback, PicturesLargerThanAnItemAreRefused) {
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    const auto info = engine.SetSource(test_media::H264Huge());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->kind, -1);
    EXPECT_TRUE(engine.decode().isEmpty());
    EXPECT_EQ(Start(engine, false).kind, -1);
    EXPECT_EQ(engine.NextPlayResult(), -3);
    EXPECT_TRUE(engine.decode().isEmpty());
    EXPECT_EQ(engine.decode().getItemNum(), 0);

    Open(engine, test_media::Mpeg4Silent(), {0, 1, 0, 0});
    EXPECT_EQ(Start(engine, false).kind, 1);
    EXPECT_EQ(Indices(Collect(engine).frames), Range(0, 49));
}

}  // namespace
