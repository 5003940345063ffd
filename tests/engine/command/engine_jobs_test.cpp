// The engine's trim, join and picture-to-video jobs, asked for over the pipes as the main program
// asks for them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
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

// True once a thread of process `pid` waits in the kernel for the other end of a named pipe.
bool WaitsOnANamedPipe(platform::ProcessId pid) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream wchan(task.path() / "wchan");
        std::string where;
        if (std::getline(wchan, where) && where == "wait_for_partner") return true;
    }
    return false;
}

// CREATE_VIDEO_START is answered once the job was taken up (createVid.xml read, the first picture
// sized, the output open), so that the main program may drop or rewrite the hand-off file as soon
// as the answer comes. Here the first picture is a named pipe: the engine's open of it waits until
// the test opens the other end, so the engine is held in the middle of taking the job up.
TEST(EngineJobs, CreateVideoStartIsAnsweredOnceTheJobWasTakenUp) {
    const std::filesystem::path folder = JobFolder("create_answer");
    const engine_test::ScopedRuntimeFolder runtime(folder);
    const std::string picture = (folder / "picture.jpg").string();
    ASSERT_EQ(mkfifo(picture.c_str(), 0600), 0);
    ASSERT_TRUE(CCreateVidBridge::WriteXML(CCreateVidBridge::Elements_t((folder / "pictures.mp4").string(),
                                                                        {picture})));
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    ASSERT_TRUE(engine.pipe().Subscribe(CPipeAccessor::RM_CREATE_VIDEO_NOTIFY));
    ASSERT_TRUE(engine.pipe().CreateVideoStart());

    const auto deadline = std::chrono::steady_clock::now() + engine_test::kReplyTimeout;
    while (!WaitsOnANamedPipe(engine.enginePid()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(WaitsOnANamedPipe(engine.enginePid())) << "the engine never opened the picture";
    // Answers are written in the order the engine hands them over: one to a request made now
    // comes after an answer to the start already given.
    ASSERT_TRUE(engine.Request(engine.pipe().SetPlayRange(0, 1, 1, 1), CPipeAccessor::RM_SET_PLAY_RANGE));
    EXPECT_EQ(engine.replies().Count(CPipeAccessor::RM_CREATE_VIDEO_START), 0u);

    // Let every open of the picture through: a picture read from a pipe gives nothing, and the
    // start fails, after its answer.
    std::atomic<bool> done{false};
    std::thread opener([&] {
        while (!done) {
            const int fd = open(picture.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const std::optional<Reply> answer = engine.replies().Take(CPipeAccessor::RM_CREATE_VIDEO_START);
    int notices = 0;
    const std::optional<CreateVideoNotify_t> end =
        WaitForFinished<CreateVideoNotify_t>(engine, CPipeAccessor::RM_CREATE_VIDEO_NOTIFY, &notices);
    done = true;
    opener.join();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->Int32(), 1);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->result, 2);  // the start failed
}

}  // namespace
