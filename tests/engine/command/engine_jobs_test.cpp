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

namespace {

using engine_test::EngineSession;
using engine_test::Reply;

std::filesystem::path JobFolder(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(engine_test::ScratchDir()) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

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
    const char* old_runtime = getenv("XDG_RUNTIME_DIR");
    const std::string saved_runtime = old_runtime ? old_runtime : "";
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    struct Restore {
        std::string value;
        ~Restore() { value.empty() ? unsetenv("XDG_RUNTIME_DIR") : setenv("XDG_RUNTIME_DIR", value.c_str(), 1); }
    } restore{saved_runtime};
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

}  // namespace
