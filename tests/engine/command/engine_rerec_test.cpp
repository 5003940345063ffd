// Re-recording over the pipes, with this test as the main program: it takes each source frame the
// engine puts into the Decode queue, "renders" a picture into the Encode queue and says so with
// REREC_SET_FRAME, as the main program's re-recording loop does.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base/text_util.h"
#include "common/ipc/pipe_media_bodies.h"
#include "common/media/camera_meta_items.h"
#include "common/media/image_info.h"
#include "common/media/udta_item_writer.h"
#include "tests/engine/command/engine_session.h"
#include "tests/engine/test_media.h"

namespace {

namespace fs = std::filesystem;
using engine_test::EncodeFeeder;
using engine_test::EngineSession;
using engine_test::FilesIn;
using engine_test::JobFolder;
using engine_test::ReRecJob;
using engine_test::Reply;

// The 101-frame stereo clip with a camera's items, as a camera's own movie would carry them.
std::string CameraSource(const fs::path& folder) {
    const std::string path = (folder / "camera_source.mp4").string();
    fs::copy_file(test_media::H264Stereo(), path, fs::copy_options::overwrite_existing);
    qivutil::ImageInfo_t info;
    std::snprintf(info.model, sizeof(info.model), "ORVIKA QV330XR");
    std::snprintf(info.fmtText, sizeof(info.fmtText), "2880x1440p30");
    info.lensRadius = {700, 1};
    const std::vector<uint8_t> items = qivutil::MakeCameraMetaItems(info, 1, 0, {1, 0, 0, 0});
    EXPECT_TRUE(InsertCameraMetaItems(path.c_str(), items.data(), items.size()));
    return path;
}

// Notices in arrival order up to and including the one with done 1 (each comes after a step that
// decodes a picture, or after the output was finished).
std::vector<ReRecNotify_t> NoticesUntilDone(EngineSession& engine) {
    std::vector<ReRecNotify_t> notices;
    for (;;) {
        const std::optional<Reply> notice = engine.TakeAfterWork(CPipeAccessor::RM_REREC_FRAME_NOTIFY);
        if (!notice) {
            ADD_FAILURE() << "no final REREC_FRAME_NOTIFY";
            return notices;
        }
        notices.push_back(notice->As<ReRecNotify_t>());
        if (notices.back().done == 1 || notices.back().ok == 0) return notices;
    }
}

// Lets the feeder hand pictures to the engine and follows the re-recording's notices, as the main
// program's re-recording loop does; false when the engine does not answer.
bool ReadyForReRecording(EngineSession& engine, EncodeFeeder& feeder) {
    if (!engine.connected()) return false;
    feeder.SetPeer(engine.enginePid());
    return engine.pipe().Subscribe(CPipeAccessor::RM_REREC_FRAME_NOTIFY) &&
           engine.pipe().Subscribe(CPipeAccessor::RM_REREC_SET_FRAME);
}

int FramesOf(const std::string& path) {
    const std::string count = test_media::ProbeVideo(path)["nb_read_frames"];
    return count.empty() ? -1 : std::atoi(count.c_str());
}

// Every frame of the range comes back rendered and is written, the last one included; the output
// carries the source's sound and camera items, and the spherical box for 360-degree output.
TEST(EngineReRecording, EveryFrameOfTheRangeIsWrittenWithSoundAndCameraItems) {
    struct Case {
        int32_t jobType;
        Fraction64_t start, end;
        int64_t firstFrame;
        int frames;
        int32_t width, height;
        int32_t viewKind;
        bool spherical;
    };
    const Case cases[] = {
        // Ten frames inside the file: the edge the step count used to lose.
        {2, {20, 101}, {30, 101}, 20, 10, 200, 100, qivutil::kViewEquirect, true},
        // From the first frame, a square view.
        {1, {0, 1}, {3, 101}, 0, 3, 120, 120, qivutil::kViewFisheye, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("job type " + std::to_string(c.jobType));
        const fs::path folder = JobFolder("rerec_type" + std::to_string(c.jobType));
        const std::string source = CameraSource(folder);
        const std::string output = (folder / "rerecorded.mp4").string();

        EncodeFeeder feeder;
        EngineSession engine;
        ASSERT_TRUE(ReadyForReRecording(engine, feeder));
        ASSERT_TRUE(engine.Request(engine.pipe().ReRecStart(ReRecJob(c.jobType, source, output, c.width, c.height,
                                                                    c.start, c.end)),
                                   CPipeAccessor::RM_REREC_START));

        for (int i = 0; i < c.frames; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const auto item = engine_test::WaitItem(engine.decode());
            ASSERT_TRUE(item.has_value());
            EXPECT_EQ(item->header.kind, 1);
            EXPECT_EQ(item->header.width, 160);
            EXPECT_EQ(item->header.frameIndex, c.firstFrame + i);
            ASSERT_TRUE(feeder.Render(c.width, c.height, i));
            ASSERT_TRUE(engine.pipe().ReRecSetFrame());
        }
        const std::vector<ReRecNotify_t> notices = NoticesUntilDone(engine);
        // One step notice per frame after the first (100 once the range is read), then the end.
        ASSERT_EQ(notices.size(), static_cast<size_t>(c.frames));
        for (int done = 2; done <= c.frames; ++done) {
            const ReRecNotify_t& n = notices[done - 2];
            EXPECT_EQ(n.ok, 1);
            EXPECT_EQ(n.done, 0);
            EXPECT_EQ(n.percent, done == c.frames ? 100 : done * 100 / c.frames) << "after frame " << done;
        }
        EXPECT_EQ(notices.back().ok, 1);
        EXPECT_EQ(notices.back().done, 1);
        EXPECT_EQ(notices.back().percent, 100);
        // No rendered frame was refused, the last one included.
        EXPECT_EQ(engine.replies().Count(CPipeAccessor::RM_REREC_SET_FRAME), 0u);

        // The job has ended: a frame after it is refused with record id 9 {0}.
        ASSERT_TRUE(engine.pipe().ReRecSetFrame());
        const std::optional<Reply> refused = engine.replies().Take(CPipeAccessor::RM_REREC_SET_FRAME);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->Int32(), 0);

        ASSERT_TRUE(fs::exists(output));
        EXPECT_EQ(FramesOf(output), c.frames);
        auto facts = test_media::ProbeVideo(output);
        EXPECT_EQ(facts["width"], std::to_string(c.width));
        EXPECT_EQ(facts["r_frame_rate"], "25/1");
        EXPECT_EQ(engine_test::Probe("-select_streams a:0 -show_entries stream=sample_rate,channels "
                                     "-of default=nw=1:nk=1", output),
                  "48000\n2");
        // The sound is the source's own packets, copied in order.
        EXPECT_TRUE(engine_test::ContainsRun(engine_test::SoundPacketSizes(source),
                                             engine_test::SoundPacketSizes(output)));
        qivutil::ImageInfo_t info;
        ASSERT_TRUE(qivutil::GetImageInfo(output.c_str(), &info));
        EXPECT_STREQ(info.model, "ORVIKA QV330XR");
        EXPECT_STREQ(info.fmtText, "2880x1440p30");
        EXPECT_EQ(info.iadj, 1);
        EXPECT_EQ(info.viewKind, c.viewKind);
        const std::string streams = engine_test::Probe("-select_streams v:0 -show_streams", output);
        EXPECT_EQ(streams.find("Spherical Mapping") != std::string::npos, c.spherical);
    }
}

// A full-range 4:2:2 movie, which the viewer shows as kind 3, is re-recorded frame by frame the
// same way: each source frame reaches the Decode queue as the viewer gets it.
TEST(EngineReRecording, AFullRange422MovieIsReRecorded) {
    // FFV1 keeps 4:2:2 and takes its range from the container: YUV422P marked full range.
    const std::string source = test_media::Clip("ffv1_full422.mkv", "-f lavfi -i testsrc2=s=160x120:r=25:d=1 "
                                                "-c:v ffv1 -pix_fmt yuv422p -color_range pc");
    const fs::path folder = JobFolder("rerec_full422");
    const std::string output = (folder / "rerecorded.mp4").string();
    EncodeFeeder feeder;
    EngineSession engine;
    ASSERT_TRUE(ReadyForReRecording(engine, feeder));
    ASSERT_TRUE(engine.Request(engine.pipe().ReRecStart(ReRecJob(0, source, output, 160, 120, {0, 25}, {3, 25})),
                               CPipeAccessor::RM_REREC_START));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const auto item = engine_test::WaitItem(engine.decode());
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->header.kind, 3);
        EXPECT_EQ(item->header.frameIndex, i);
        EXPECT_EQ(engine_test::ComparePlanes(*item, test_media::ReferenceFrame(source, i, "yuv422p")), "");
        ASSERT_TRUE(feeder.Render(160, 120, i));
        ASSERT_TRUE(engine.pipe().ReRecSetFrame());
    }
    const std::vector<ReRecNotify_t> notices = NoticesUntilDone(engine);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().ok, 1);
    EXPECT_EQ(notices.back().done, 1);
    EXPECT_EQ(FramesOf(output), 3);
}

// A start that cannot be made answers 0, sends no frame notice after it (the next record is the
// answer to the next request) and leaves no output; a zero denominator is refused, not divided by.
TEST(EngineReRecording, StartsThatCannotBeMadeAnswerZero) {
    struct Case {
        const char* what;
        bool missingSource;
        const char* output;  // in the test's folder
        Fraction64_t start, end;
    };
    const Case cases[] = {
        {"start and end on one frame", false, "refused.mp4", {20, 101}, {20, 101}},
        {"end before start", false, "refused.mp4", {1, 2}, {1, 4}},
        {"zero start denominator", false, "refused.mp4", {1, 0}, {1, 2}},
        {"zero end denominator", false, "refused.mp4", {0, 1}, {1, 0}},
        {"source missing", true, "refused.mp4", {0, 1}, {1, 2}},
        {"output folder missing", false, "gone/refused.mp4", {0, 1}, {1, 2}},
    };
    const fs::path folder = JobFolder("rerec_refused");
    engine_test::RawEngineSession engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string output = (folder / c.output).string();
        const std::string source = c.missingSource ? (folder / "missing.mp4").string() : test_media::H264Stereo();
        const ReRecJob_t job = ReRecJob(0, source, output, 160, 120, c.start, c.end);
        const std::optional<PipeMsg_t> reply = engine.Call(REREC_START, &job, sizeof job);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->id, REREC_START);
        int32_t result = -1;
        std::memcpy(&result, reply->body, sizeof result);
        EXPECT_EQ(result, 0);
        const std::optional<PipeMsg_t> next = engine.Call(GET_FM_NAME, nullptr, 0);
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->id, GET_FM_NAME);
        EXPECT_TRUE(fs::is_empty(folder));  // no output, no temporary file
    }
}

// REREC_STOP during a job (the user's Cancel): no further source frame is read once it is handled,
// the frames already handed out still come back, and the job ends when the last of them did,
// keeping nothing: the earlier file under the output's name stays byte for byte and no part file
// is left. Without a job the stop is answered at once.
TEST(EngineReRecording, StopEndsTheJobOnceTheQueuedFramesComeBackKeepingNothing) {
    const fs::path folder = JobFolder("rerec_stop");
    const std::string output = (folder / "stopped.mp4").string();
    std::ofstream(output) << "the user's earlier file";
    EncodeFeeder feeder;
    EngineSession engine;
    ASSERT_TRUE(ReadyForReRecording(engine, feeder));
    // 50 frames: more than the Decode queue holds, so the job cannot have read them all.
    ASSERT_TRUE(engine.Request(engine.pipe().ReRecStart(ReRecJob(0, test_media::H264Stereo(), output, 160, 120,
                                                                {20, 101}, {70, 101})),
                               CPipeAccessor::RM_REREC_START));
    ASSERT_TRUE(engine.pipe().ReRecStop());

    int rendered = 0;
    std::optional<ReRecNotify_t> last;
    const auto deadline = std::chrono::steady_clock::now() + engine_test::kReplyTimeout;
    while (!last && std::chrono::steady_clock::now() < deadline) {
        if (auto item = engine_test::WaitItem(engine.decode(), std::chrono::milliseconds(50))) {
            ASSERT_TRUE(feeder.Render(160, 120, rendered));
            ASSERT_TRUE(engine.pipe().ReRecSetFrame());
            ++rendered;
        }
        while (auto notice = engine.replies().Take(CPipeAccessor::RM_REREC_FRAME_NOTIFY, std::chrono::milliseconds(0))) {
            const ReRecNotify_t body = notice->As<ReRecNotify_t>();
            if (body.done == 1) last = body;
        }
    }
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->ok, kReRecStopped);
    EXPECT_GE(rendered, 1);
    // The stop is already in the pipe when the first item is taken, but each item taken frees room
    // for one more before the stop is handled, so only the end of the range bounds the count.
    EXPECT_LT(rendered, 50);
    EXPECT_EQ(last->percent, rendered * 100 / 50);
    EXPECT_EQ(engine.replies().Count(CPipeAccessor::RM_REREC_SET_FRAME), 0u);
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"stopped.mp4"});
    std::ifstream earlier(output);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "the user's earlier file");

    // No job now: the stop is answered at once with the last job's end and share.
    ASSERT_TRUE(engine.pipe().ReRecStop());
    const std::optional<Reply> idle = engine.replies().Take(CPipeAccessor::RM_REREC_FRAME_NOTIFY);
    ASSERT_TRUE(idle.has_value());
    const ReRecNotify_t body = idle->As<ReRecNotify_t>();
    EXPECT_EQ(body.ok, kReRecStopped);
    EXPECT_EQ(body.done, 1);
    EXPECT_EQ(body.percent, rendered * 100 / 50);
}

// A source whose pictures are larger than a Decode item: nothing is written into the queue, and
// as no frame waits to be rendered back the job ends by itself instead of waiting for ever.
TEST(EngineReRecording, FramesLargerThanAnItemAreSkippedAndTheJobStillEnds) {
    const fs::path folder = JobFolder("rerec_huge");
    EncodeFeeder feeder;
    EngineSession engine;
    ASSERT_TRUE(ReadyForReRecording(engine, feeder));
    ASSERT_TRUE(engine.RequestWork(engine.pipe().ReRecStart(ReRecJob(0, test_media::H264Huge(),
                                                                    (folder / "huge.mp4").string(), 320, 160, {0, 1},
                                                                    {1, 1})),
                                   CPipeAccessor::RM_REREC_START));
    const std::vector<ReRecNotify_t> notices = NoticesUntilDone(engine);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().ok, 1);
    EXPECT_EQ(notices.back().done, 1);
    EXPECT_EQ(notices.back().percent, 100);
    EXPECT_TRUE(engine.decode().isEmpty());
    EXPECT_EQ(engine.replies().Count(CPipeAccessor::RM_REREC_SET_FRAME), 0u);
}

}  // namespace
