// The engine's source, frame, seek and close requests, driven as the main program drives them.
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base/text_util.h"
#include "common/ipc/pipe_media_bodies.h"
#include "engine/command/frame_fraction.h"
#include "tests/engine/command/engine_session.h"
#include "tests/engine/test_media.h"
#include "tests/platform/base/named_pipe_guard.h"

namespace {

using engine_test::EngineSession;
using engine_test::QueuedFrame;
using engine_test::RawEngineSession;
using RM = CPipeAccessor::ReplyMsg;

double ToDouble(const std::string& fraction) {
    const size_t slash = fraction.find('/');
    if (slash == std::string::npos) return std::stod(fraction);
    return std::stod(fraction.substr(0, slash)) / std::stod(fraction.substr(slash + 1));
}

double StreamDurationSeconds(const std::string& path) {
    const std::string text = test_media::Run("ffprobe -v error -select_streams v:0 -show_entries stream=duration "
                                             "-of default=nw=1:nk=1 '" + path + "'");
    return std::stod(text);
}

// GET_1ST_FRAME of `path`: answered 1, and the picture it queued, of the given size.
std::optional<QueuedFrame> FittedFirstFrame(EngineSession& engine, const std::string& path, int32_t width,
                                            int32_t height) {
    auto reply = engine.Request(engine.pipe().Get1stFrame(path), RM::RM_GET_1ST_FRAME);
    EXPECT_TRUE(reply.has_value() && reply->value == 1);
    std::optional<QueuedFrame> fitted = engine_test::TakeItem(engine.firstFrame());
    EXPECT_TRUE(fitted.has_value());
    if (!fitted) return fitted;
    EXPECT_EQ(fitted->header.width, width);
    EXPECT_EQ(fitted->header.height, height);
    EXPECT_EQ(fitted->header.pitch[0], width * 4);
    return fitted;
}

TEST(EngineSource, HandshakeIsAnswered) {
    EngineSession engine;
    // The session's Connect waited for the GET_FM_NAME reply: a zero body.
    ASSERT_TRUE(engine.connected());
}

// SET_SOURCE_FILE on movies of both codecs, with and without sound, 4:2:0 and full-range 4:2:2:
// the reply agrees with ffprobe and frame 0 waits in the Decode queue, equal to the ffmpeg tool's.
TEST(EngineSource, MovieSourceInfoAndFirstFrame) {
    struct Case {
        std::string path;
        int32_t kind;
        const char* pix_fmt;
    };
    const Case cases[] = {
        {test_media::H264Stereo(), 1, "yuv420p"},
        {test_media::H264Silent(), 1, "yuv420p"},
        {test_media::Mpeg4Mono(), 1, "yuv420p"},
        {test_media::Mpeg4Silent(), 1, "yuv420p"},
        {test_media::H264Full422(), 3, "yuvj422p"},
    };
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto facts = test_media::ProbeVideo(c.path);
        const auto info = engine.SetSource(c.path);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->kind, c.kind);
        EXPECT_EQ(info->width, std::stoi(facts.at("width")));
        EXPECT_EQ(info->height, std::stoi(facts.at("height")));
        EXPECT_EQ(info->frameCount, std::stoll(facts.at("nb_read_frames")));
        ASSERT_GT(info->frameRate.den, 0);
        EXPECT_DOUBLE_EQ(static_cast<double>(info->frameRate.num) / info->frameRate.den,
                         ToDouble(facts.at("r_frame_rate")));
        ASSERT_GT(info->duration.den, 0);
        EXPECT_NEAR(static_cast<double>(info->duration.num) / info->duration.den, StreamDurationSeconds(c.path), 0.001);
        EXPECT_GE(info->pitch[0], info->width);

        const auto frame = engine_test::TakeItem(engine.decode());
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->header.kind, c.kind);
        EXPECT_EQ(frame->header.frameIndex, 0);
        EXPECT_EQ(frame->header.width, info->width);
        EXPECT_EQ(frame->header.pitch[0], info->pitch[0]);
        EXPECT_EQ(frame->header.audioSamples, 0u);
        EXPECT_EQ(engine_test::ComparePlanes(*frame, test_media::ReferenceFrame(c.path, 0, c.pix_fmt)), "");
        EXPECT_TRUE(engine.decode().isEmpty());
    }
}

// A JPEG opened as the source goes to the 1stFrame queue as a BGRA picture; GET_1ST_FRAME fits
// large pictures into 7360 x 3680 keeping their shape.
TEST(EngineSource, StillPicturesReachTheFirstFrameQueueAsBgra) {
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    const std::string jpeg = test_media::StillJpeg("still_320x240.jpg", "testsrc2=s=320x240");
    const auto info = engine.SetSource(jpeg);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->kind, 0);
    EXPECT_EQ(info->width, 320);
    EXPECT_EQ(info->height, 240);
    EXPECT_EQ(info->pitch[0], 320 * 4);
    EXPECT_EQ(info->pitch[1], 0);
    EXPECT_EQ(info->frameCount, 1);
    EXPECT_EQ(info->duration.num, 0);
    EXPECT_EQ(info->duration.den, 1);
    EXPECT_EQ(info->frameRate.num, 0);
    EXPECT_EQ(info->frameRate.den, 1);
    EXPECT_TRUE(engine.decode().isEmpty());

    const auto picture = engine_test::TakeItem(engine.firstFrame());
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->header.kind, -1);
    EXPECT_EQ(picture->header.frameIndex, -1);
    EXPECT_EQ(picture->header.time, 0);
    const std::vector<uint8_t> reference =
        test_media::RunBytes("ffmpeg -nostdin -v error -i '" + jpeg + "' -f rawvideo -pix_fmt bgra -");
    ASSERT_EQ(picture->data.size(), reference.size());
    // Both convert the same decoded picture; chroma interpolation may differ by a little.
    double total_difference = 0;
    for (size_t i = 0; i < reference.size(); ++i) total_difference += std::abs(picture->data[i] - reference[i]);
    EXPECT_LT(total_difference / reference.size(), 3.0);
    for (size_t i = 3; i < reference.size(); i += 4) ASSERT_EQ(picture->data[i], 255) << i;

    // GET_CURRENT_FRAME of an open still picture queues it again.
    ASSERT_TRUE(engine.pipe().GetCurrentFrame());
    ASSERT_TRUE(engine.replies().Take(RM::RM_GET_CURRENT_FRAME).has_value());
    const auto again = engine_test::TakeItem(engine.firstFrame());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->data, picture->data);

    struct Fit {
        const char* name;
        const char* source;
        int32_t width;
        int32_t height;
    };
    const Fit fits[] = {
        {"still_7680x1920.jpg", "color=c=red:s=7680x1920", 7360, 1840},
        // Wider than 7360 and, at that width, taller than 3680: the height bounds it.
        {"still_7500x3800.jpg", "color=c=red:s=7500x3800", 7263, 3680},
        {"still_1000x3840.jpg", "color=c=red:s=1000x3840", 958, 3680},
        {"still_640x480.jpg", "color=c=red:s=640x480", 640, 480},
    };
    for (const Fit& fit : fits) {
        SCOPED_TRACE(fit.name);
        const auto fitted =
            FittedFirstFrame(engine, test_media::StillJpeg(fit.name, fit.source), fit.width, fit.height);
        ASSERT_TRUE(fitted.has_value());
        // Pure red in BGRA, within the JPEG's error.
        EXPECT_NEAR(fitted->data[0], 0, 8);
        EXPECT_NEAR(fitted->data[2], 254, 8);
    }
}

// Pictures larger than the 1stFrame queue's items open and are scaled into 7360 x 3680 keeping
// their shape: a 3000 x 4000 portrait photo as a still, an 8000 x 2000 movie (its frame 0 as it is
// in the Decode queue). Beyond 16384 on a side a picture is refused with the failure answers.
TEST(EngineSource, PicturesLargerThanTheQueueItemsOpenScaled) {
    EngineSession engine;
    ASSERT_TRUE(engine.connected());

    const auto photo = engine.SetSource(test_media::StillJpeg("still_3000x4000.jpg", "color=c=red:s=3000x4000"));
    ASSERT_TRUE(photo.has_value());
    EXPECT_EQ(photo->kind, 0);
    EXPECT_EQ(photo->width, 2760);
    EXPECT_EQ(photo->height, 3680);
    EXPECT_EQ(photo->pitch[0], 2760 * 4);
    const auto still = engine_test::TakeItem(engine.firstFrame());
    ASSERT_TRUE(still.has_value());
    EXPECT_EQ(still->header.width, 2760);
    EXPECT_EQ(still->header.height, 3680);
    EXPECT_NEAR(still->data[2], 254, 8);  // red in BGRA

    const std::string wide = test_media::Clip("h264_8000x2000.mp4", "-f lavfi -i color=c=blue:s=8000x2000:r=25:d=0.08 "
                                              "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    const auto movie = engine.SetSource(wide);
    ASSERT_TRUE(movie.has_value());
    EXPECT_EQ(movie->kind, 1);
    EXPECT_EQ(movie->width, 8000);
    EXPECT_EQ(movie->height, 2000);
    const auto frame = engine_test::TakeItem(engine.decode());
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->header.width, 8000);

    struct Fit {
        std::string path;
        int32_t width;
        int32_t height;
    };
    const Fit fits[] = {
        {wide, 7360, 1840},
        {test_media::Clip("h264_3000x6000.mp4", "-f lavfi -i color=c=blue:s=3000x6000:r=25:d=0.08 -c:v libx264 "
                          "-preset ultrafast -pix_fmt yuv420p"),
         1840, 3680},
    };
    for (const Fit& fit : fits) {
        SCOPED_TRACE(fit.path);
        const auto fitted = FittedFirstFrame(engine, fit.path, fit.width, fit.height);
        ASSERT_TRUE(fitted.has_value());
        EXPECT_NEAR(fitted->data[0], 254, 8);  // blue in BGRA
    }

    const std::string beyond = test_media::StillJpeg("still_16400x16.jpg", "color=c=red:s=16400x16");
    const auto refused = engine.SetSource(beyond);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->kind, -1);
    EXPECT_EQ(refused->width, 0);
    auto first = engine.Request(engine.pipe().Get1stFrame(beyond), RM::RM_GET_1ST_FRAME);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->value, 0);
    EXPECT_TRUE(engine.firstFrame().isEmpty());
}

// A movie whose pictures do not fit a Decode item (8K, or 7680 x 3840) cannot be played: it gives
// no first picture either (GET_1ST_FRAME 0, nothing queued) and SET_SOURCE_FILE refuses it with
// the failure answer, so the user is told without being shown a picture first. A movie that fits
// opens after it.
TEST(EngineSource, MoviesTooLargeForTheDecodeQueueGiveNoFirstPicture) {
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    for (const std::string& path : {test_media::H264EightK(), test_media::H264Huge()}) {
        SCOPED_TRACE(path);
        auto first = engine.Request(engine.pipe().Get1stFrame(path), RM::RM_GET_1ST_FRAME);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->value, 0);
        EXPECT_TRUE(engine.firstFrame().isEmpty());
        const auto refused = engine.SetSource(path);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->kind, -1);
        EXPECT_EQ(refused->width, 0);
        EXPECT_EQ(refused->frameCount, 0);
        EXPECT_TRUE(engine.decode().isEmpty());
    }
    const auto opened = engine.SetSource(test_media::H264Stereo());
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->kind, 1);
}

// SEEK_FRAME to the first and the last frame, GET_CURRENT_FRAME and CLOSE_FILE.
TEST(EngineSource, SeekCurrentFrameAndClose) {
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    const std::string path = test_media::H264Stereo();
    ASSERT_TRUE(engine.SetSource(path).has_value());
    ASSERT_TRUE(engine_test::TakeItem(engine.decode()).has_value());

    struct Seek {
        int64_t position;
        int64_t total;
        int64_t frame;
    };
    for (const Seek seek : {Seek{100, 100, 100}, Seek{0, 7, 0}, Seek{1, 2, 50}, Seek{3, 3, 100}}) {
        SCOPED_TRACE(seek.frame);
        auto reply = engine.Request(engine.pipe().SeekFrame(seek.position, seek.total), RM::RM_SEEK_FRAME);
        ASSERT_TRUE(reply.has_value());
        const auto result = reply->As<SeekResult_t>();
        EXPECT_EQ(result.frameIndex, seek.frame);
        EXPECT_EQ(result.lastIndex, 100);
        EXPECT_EQ(result.time100ns, seek.frame * 400000);  // 25 frames per second
        ASSERT_GT(result.time.den, 0);
        EXPECT_EQ(result.time.num * 10000000 / result.time.den, seek.frame * 400000);
        const auto frame = engine_test::TakeItem(engine.decode());
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->header.frameIndex, seek.frame);
        EXPECT_EQ(frame->header.time, seek.frame * 400000);
        EXPECT_EQ(engine_test::ComparePlanes(*frame, test_media::ReferenceFrame(path, seek.frame, "yuv420p")), "");
        EXPECT_TRUE(engine.decode().isEmpty());
    }

    // The current frame is the one sought last.
    ASSERT_TRUE(engine.pipe().GetCurrentFrame());
    ASSERT_TRUE(engine.replies().Take(RM::RM_GET_CURRENT_FRAME).has_value());
    auto current = engine_test::TakeItem(engine.decode());
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->header.frameIndex, 100);

    auto closed = engine.Request(engine.pipe().CloseFile(), RM::RM_CLOSE_FILE);
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->value, 0);
    // Nothing is open any more: seeks and current frames fail and queue nothing.
    auto seek = engine.Request(engine.pipe().SeekFrame(0, 1), RM::RM_SEEK_FRAME);
    ASSERT_TRUE(seek.has_value());
    EXPECT_EQ(seek->As<SeekResult_t>().lastIndex, 0);
    EXPECT_EQ(seek->As<SeekResult_t>().frameIndex, 0);
    ASSERT_TRUE(engine.pipe().GetCurrentFrame());
    ASSERT_TRUE(engine.replies().Take(RM::RM_GET_CURRENT_FRAME).has_value());
    EXPECT_TRUE(engine.decode().isEmpty());
}

// Files that cannot be played answer kind -1; the engine goes on serving.
TEST(EngineSource, UnusableFilesAnswerFailureAndTheEngineGoesOn) {
    const std::string dir = engine_test::ScratchDir();
    const std::string empty = dir + "/empty.mp4";
    std::ofstream(empty).close();
    const std::string text = dir + "/notes.mp4";
    std::ofstream(text) << "These are not the frames you are looking for.\n";
    const std::string truncated = dir + "/truncated.mp4";
    {
        std::ifstream in(test_media::H264Stereo(), std::ios::binary);
        std::vector<char> head(4096);
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        std::ofstream(truncated, std::ios::binary).write(head.data(), in.gcount());
    }
    // A named pipe with a movie's name is refused at once: an open that waited for a writer would
    // hold the engine for good.
    const std::string pipe = dir + "/pipe.mp4";
    ASSERT_TRUE(orvika_test::MakeNamedPipe(pipe));
    orvika_test::NamedPipeGuard guard({pipe});
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    for (const std::string& path : {dir + "/missing.mp4", empty, text, truncated, pipe, std::string()}) {
        SCOPED_TRACE(path);
        const auto info = engine.SetSource(path);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->kind, -1);
        EXPECT_EQ(info->width, 0);
        EXPECT_EQ(info->height, 0);
        EXPECT_EQ(info->frameCount, 0);
        EXPECT_EQ(info->duration.den, 1);
        EXPECT_EQ(info->frameRate.den, 1);
        auto first = engine.Request(engine.pipe().Get1stFrame(path), RM::RM_GET_1ST_FRAME);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->value, 0);
        EXPECT_TRUE(engine.decode().isEmpty());
        EXPECT_TRUE(engine.firstFrame().isEmpty());
    }
    // Playing a source that failed decodes nothing.
    ASSERT_TRUE(engine.pipe().PlayStart(false, false));
    auto start = engine.replies().Take(RM::RM_PLAY_START);
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->As<PlayStartResult_t>().kind, -1);
    EXPECT_EQ(engine.NextPlayResult(), -3);

    const auto info = engine.SetSource(test_media::H264Silent());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->kind, 1);
    EXPECT_FALSE(guard.Blocked());
}

// Requests that name no frame (a zero or negative denominator where one is needed, a negative
// position, a position beyond its total) get the failure answer of their message.
TEST(EngineSource, MalformedFractionsGetFailureAnswers) {
    RawEngineSession engine;
    char16_t path[kPipePathChars] = {};
    ASSERT_TRUE(CopyToWideField(test_media::H264Stereo(), path, kPipePathChars));
    auto source = engine.Call(SET_SOURCE_FILE, path, sizeof(path));
    ASSERT_TRUE(source.has_value());
    ASSERT_EQ(PipeBody<SourceInfo_t>(&*source)->frameCount, 101);
    ASSERT_TRUE(engine_test::TakeItem(engine.decode()).has_value());

    const SeekPos_t bad_seeks[] = {{0, 0}, {5, 0}, {0, -5}, {-3, -5}, {-1, 10}, {11, 10}, {INT64_MIN, 1}};
    for (const SeekPos_t& seek : bad_seeks) {
        SCOPED_TRACE(std::to_string(seek.position) + "/" + std::to_string(seek.total));
        auto reply = engine.Call(SEEK_FRAME, &seek, sizeof(seek));
        ASSERT_TRUE(reply.has_value());
        const SeekResult_t* result = PipeBody<SeekResult_t>(&*reply);
        EXPECT_EQ(result->frameIndex, 0);
        EXPECT_EQ(result->lastIndex, 0);
        EXPECT_EQ(result->time100ns, 0);
        EXPECT_TRUE(engine.decode().isEmpty());
    }
    // The largest fraction the field holds does not overflow: it is the last frame.
    const SeekPos_t huge{INT64_MAX, INT64_MAX};
    auto last = engine.Call(SEEK_FRAME, &huge, sizeof(huge));
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(PipeBody<SeekResult_t>(&*last)->frameIndex, 100);
    ASSERT_TRUE(engine_test::TakeItem(engine.decode()).has_value());

    struct RangeCase {
        PlayRange_t range;
        PlayRangeResult_t expected;
    };
    const RangeCase ranges[] = {
        {{0, 0, 1, 2}, {1, 0, -1, 101, 50, 101}},
        {{1, 4, 0, 0}, {1, 0, 25, 101, -1, 101}},
        {{0, 1, 1, 1}, {1, 0, 0, 101, 101, 101}},
        {{0, -1, 1, 2}, {0, 0, 0, 0, 0, 0}},
        {{0, 1, 1, -2}, {0, 0, 0, 0, 0, 0}},
        {{-1, 2, 1, 2}, {0, 0, 0, 0, 0, 0}},
        {{0, 1, 3, 2}, {0, 0, 0, 0, 0, 0}},
        {{INT32_MIN, INT32_MIN, 0, 0}, {0, 0, 0, 0, 0, 0}},
    };
    for (const RangeCase& c : ranges) {
        SCOPED_TRACE(std::to_string(c.range.startNum) + "/" + std::to_string(c.range.startDen) + " " +
                     std::to_string(c.range.endNum) + "/" + std::to_string(c.range.endDen));
        auto reply = engine.Call(SET_PLAY_RANGE, &c.range, sizeof(c.range));
        ASSERT_TRUE(reply.has_value());
        const PlayRangeResult_t* result = PipeBody<PlayRangeResult_t>(&*reply);
        EXPECT_EQ(result->ok, c.expected.ok);
        EXPECT_EQ(result->startIndex, c.expected.startIndex);
        EXPECT_EQ(result->startFrameCount, c.expected.startFrameCount);
        EXPECT_EQ(result->endIndex, c.expected.endIndex);
        EXPECT_EQ(result->endFrameCount, c.expected.endFrameCount);
    }
}

TEST(FrameFraction, ScalesOnlyFractionsWithinOne) {
    struct Case {
        int64_t count, num, den;
        bool ok;
        int64_t expected;
    };
    const Case cases[] = {
        {101, 0, 1, true, 0},
        {101, 1, 2, true, 50},
        {101, 1, 1, true, 101},
        {100, 7, 7, true, 100},
        {INT64_MAX, INT64_MAX, INT64_MAX, true, INT64_MAX},
        {INT64_MAX, INT64_MAX - 1, INT64_MAX, true, INT64_MAX - 1},
        {101, 1, 0, false, 0},
        {101, 0, 0, false, 0},
        {101, -1, -2, false, 0},
        {101, 1, -2, false, 0},
        {101, -1, 2, false, 0},
        {101, 3, 2, false, 0},
        {-1, 0, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.num) + "/" + std::to_string(c.den));
        int64_t out = -42;
        EXPECT_EQ(FractionOfCount(c.count, c.num, c.den, &out), c.ok);
        EXPECT_EQ(out, c.ok ? c.expected : -42);
    }
}

}  // namespace
