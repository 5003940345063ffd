// The engine's trim, join and picture-to-video jobs, asked for over the pipes as the main program
// asks for them.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/handoff/create_vid_bridge.h"
#include "common/ipc/pipe_job_bodies.h"
#include "tests/engine/command/engine_session.h"
#include "tests/engine/test_media.h"
#include "tests/platform/base/named_pipe_guard.h"

namespace {

using engine_test::EngineSession;
using engine_test::Reply;

using engine_test::JobFolder;

// Takes notices of one kind until the one that says the job finished.
template <typename Notice>
std::optional<Notice> WaitForFinished(EngineSession& engine, int kind, int* notices_seen) {
    for (;;) {
        const std::optional<Reply> notice = engine.replies().Take(kind);
        if (!notice) return std::nullopt;
        ++*notices_seen;
        const Notice body = notice->As<Notice>();
        if (body.finished == 1) return body;
    }
}

int CountFrames(const std::string& path) {
    const std::string count = test_media::ProbeVideo(path)["nb_read_frames"];
    return count.empty() ? -1 : std::atoi(count.c_str());
}

TEST(EngineJobs, TrimCutsTheSourceAndReportsProgressToTheEnd) {
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    ASSERT_TRUE(engine.pipe().Subscribe(CPipeAccessor::RM_TRIM_NOTIFY));
    const std::string output = (JobFolder("trim") / "cut.mp4").string();
    // The middle half of a 101-frame clip at 25 frames per second.
    ASSERT_TRUE(engine.pipe().TrimStart(test_media::H264Stereo(), output, 1, 4, 3, 4, 0));
    int notices = 0;
    const std::optional<TrimNotify_t> end = WaitForFinished<TrimNotify_t>(engine, CPipeAccessor::RM_TRIM_NOTIFY, &notices);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->error, 0);
    EXPECT_GE(notices, 2);  // progress, then the end
    const int frames = CountFrames(output);
    EXPECT_GE(frames, 40);
    EXPECT_LE(frames, 60);
}

TEST(EngineJobs, JoinOfThreeClipsKeepsEveryFrame) {
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    ASSERT_TRUE(engine.pipe().Subscribe(CPipeAccessor::RM_FCMB_NOTIFY));
    const std::string clip = test_media::H264Stereo();
    const std::string output = (JobFolder("join") / "joined.mp4").string();
    ASSERT_TRUE(engine.pipe().FcmbStart(true, clip));
    ASSERT_TRUE(engine.pipe().FcmbStart(false, clip));
    ASSERT_TRUE(engine.pipe().FcmbStart(false, clip));
    ASSERT_TRUE(engine.pipe().FcmbStartWithValue(0, output));
    int notices = 0;
    const std::optional<FcmbNotify_t> end = WaitForFinished<FcmbNotify_t>(engine, CPipeAccessor::RM_FCMB_NOTIFY, &notices);
    ASSERT_TRUE(end.has_value());
    EXPECT_GE(end->result, 0);
    EXPECT_EQ(CountFrames(output), 3 * CountFrames(clip));
}

TEST(EngineJobs, PicturesBecomeAThirtyFramesPerSecondMovie) {
    const std::filesystem::path folder = JobFolder("create");
    // The hand-off file lies in the per-user runtime folder the engine sees (its pipes too).
    const engine_test::ScopedRuntimeFolder runtime(folder);
    const std::string output = (folder / "pictures.mp4").string();
    const CCreateVidBridge::Elements_t job(output, {test_media::Picture("engine_odd_161x121.jpg", 161, 121),
                                                    test_media::Picture("engine_odd_99x77.jpg", 99, 77),
                                                    test_media::Picture("engine_odd_201x151.jpg", 201, 151)});
    ASSERT_TRUE(CCreateVidBridge::WriteXML(job));

    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    ASSERT_TRUE(engine.pipe().Subscribe(CPipeAccessor::RM_CREATE_VIDEO_NOTIFY));
    ASSERT_TRUE(engine.pipe().CreateVideoStart());
    int notices = 0;
    const std::optional<CreateVideoNotify_t> end =
        WaitForFinished<CreateVideoNotify_t>(engine, CPipeAccessor::RM_CREATE_VIDEO_NOTIFY, &notices);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(CountFrames(output), 3);
    EXPECT_EQ(test_media::ProbeVideo(output)["r_frame_rate"], "30/1");
}

// CREATE_VIDEO_START is answered once the job was taken up (createVid.xml read, the first picture
// sized, the output open), so that the main program may drop or rewrite the hand-off file as soon
// as the answer comes: here it is removed on the answer, and the video is made all the same.
TEST(EngineJobs, CreateVideoStartIsAnsweredOnceTheJobWasTakenUp) {
    const std::filesystem::path folder = JobFolder("create_answer");
    const engine_test::ScopedRuntimeFolder runtime(folder);
    const std::string output = (folder / "pictures.mp4").string();
    ASSERT_TRUE(CCreateVidBridge::WriteXML(CCreateVidBridge::Elements_t(
        output, {test_media::Picture("engine_odd_161x121.jpg", 161, 121), test_media::Picture("engine_odd_99x77.jpg", 99, 77)})));
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    ASSERT_TRUE(engine.pipe().Subscribe(CPipeAccessor::RM_CREATE_VIDEO_NOTIFY));
    ASSERT_TRUE(engine.pipe().CreateVideoStart());
    const std::optional<Reply> answer = engine.replies().Take(CPipeAccessor::RM_CREATE_VIDEO_START);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->Int32(), 1);
    ASSERT_TRUE(std::filesystem::remove(CCreateVidBridge::HandoffPath()));
    int notices = 0;
    const std::optional<CreateVideoNotify_t> end =
        WaitForFinished<CreateVideoNotify_t>(engine, CPipeAccessor::RM_CREATE_VIDEO_NOTIFY, &notices);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->result, 0);
    EXPECT_EQ(CountFrames(output), 2);
}

// A named pipe handed to a job in place of a movie or a picture is refused at once, as a file that
// cannot be read: an open that waited for a writer would hold the engine for good. The engine goes
// on serving.
TEST(EngineJobs, AJobHandedANamedPipeFailsAtOnceAndTheEngineGoesOn) {
    const std::filesystem::path folder = JobFolder("named_pipes");
    const engine_test::ScopedRuntimeFolder runtime(folder);
    const std::string movie = (folder / "pipe.mp4").string(), picture = (folder / "pipe.jpg").string();
    ASSERT_TRUE(orvika_test::MakeNamedPipe(movie));
    ASSERT_TRUE(orvika_test::MakeNamedPipe(picture));
    orvika_test::NamedPipeGuard guard({movie, picture});
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    for (const int kind : {CPipeAccessor::RM_TRIM_NOTIFY, CPipeAccessor::RM_FCMB_NOTIFY, CPipeAccessor::RM_CREATE_VIDEO_NOTIFY})
        ASSERT_TRUE(engine.pipe().Subscribe(kind));
    int notices = 0;

    ASSERT_TRUE(engine.pipe().TrimStart(movie, (folder / "trimmed.mp4").string(), 1, 4, 3, 4, 0));
    // A failed trim ends with its error notice {0, -1, -1}.
    std::optional<TrimNotify_t> trim;
    while (const std::optional<Reply> notice = engine.replies().Take(CPipeAccessor::RM_TRIM_NOTIFY)) {
        const TrimNotify_t body = notice->As<TrimNotify_t>();
        if (body.finished == 1 || body.error != 0) {
            trim = body;
            break;
        }
    }
    ASSERT_TRUE(trim.has_value());
    EXPECT_EQ(trim->finished, 0);
    EXPECT_EQ(trim->error, -1);

    ASSERT_TRUE(engine.pipe().FcmbStart(true, test_media::H264Stereo()));
    ASSERT_TRUE(engine.pipe().FcmbStart(false, movie));
    ASSERT_TRUE(engine.pipe().FcmbStartWithValue(0, (folder / "joined.mp4").string()));
    const std::optional<FcmbNotify_t> join = WaitForFinished<FcmbNotify_t>(engine, CPipeAccessor::RM_FCMB_NOTIFY, &notices);
    ASSERT_TRUE(join.has_value());
    EXPECT_LT(join->result, 0);
    EXPECT_EQ(join->input, 2);
    EXPECT_EQ(join->inputProblem, kFcmbInputUnreadable);

    // The pipe as the first picture (the start fails) and as the second (adding it fails).
    const std::string real = test_media::Picture("engine_odd_99x77.jpg", 99, 77);
    struct Case {
        std::vector<std::optional<std::string>> pictures;
        int32_t result, picture;
    };
    const Case cases[] = {{{picture, real}, 2, 1}, {{real, picture}, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        ASSERT_TRUE(CCreateVidBridge::WriteXML(CCreateVidBridge::Elements_t((folder / "pictures.mp4").string(), c.pictures)));
        ASSERT_TRUE(engine.pipe().CreateVideoStart());
        const std::optional<Reply> answer = engine.replies().Take(CPipeAccessor::RM_CREATE_VIDEO_START);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->Int32(), 1);
        const std::optional<CreateVideoNotify_t> end =
            WaitForFinished<CreateVideoNotify_t>(engine, CPipeAccessor::RM_CREATE_VIDEO_NOTIFY, &notices);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->result, c.result);
        EXPECT_EQ(end->done, c.picture);
    }

    const auto info = engine.SetSource(test_media::H264Silent());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->kind, 1);
    EXPECT_FALSE(guard.Blocked());
}

}  // namespace
