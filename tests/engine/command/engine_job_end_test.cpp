// How the engine's encode and file jobs end, over the pipes: only a completed output gets its
// name, a job whose client goes away or whose output cannot be written leaves nothing, a killed
// engine's temporary file goes at the next start, and a running re-recording is not disturbed by
// a second start.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/handoff/create_vid_bridge.h"
#include "common/ipc/encode_mbq.h"
#include "common/ipc/pipe_job_bodies.h"
#include "common/ipc/pipe_media_bodies.h"
#include "tests/engine/command/engine_session.h"
#include "tests/engine/test_media.h"

namespace {

namespace fs = std::filesystem;
using engine_test::EncodeFeeder;
using engine_test::EngineSession;
using engine_test::FilesIn;
using engine_test::JobFolder;
using engine_test::OnASmallDisk;
using engine_test::ReRecJob;
using engine_test::Reply;
using RM = CPipeAccessor::ReplyMsg;

const std::vector<std::string> kNothing;

// Waits up to `timeout` for `done` to hold, looking every 20 ms.
template <typename Condition>
bool WaitUntil(Condition done, std::chrono::milliseconds timeout = engine_test::kReplyTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// This test as the main program of an encode job (a re-recording or a stitched export): the
// Encode queue (made before the engine starts, as the main program does), a running engine and the
// job's notices subscribed. It renders each source frame the engine hands out and hands it back.
class EncodeMainProgram {
public:
    // shellPrefix: as engine_test::StartEngine's.
    explicit EncodeMainProgram(const std::string& shellPrefix = std::string()) : engine_(shellPrefix) {
        feeder_.SetPeer(engine_.enginePid());
        subscribed_ = engine_.connected() && engine_.pipe().Subscribe(RM::RM_REREC_FRAME_NOTIFY) &&
                      engine_.pipe().Subscribe(RM::RM_STITCH_FRAME_NOTIFY) &&
                      engine_.pipe().Subscribe(RM::RM_STITCH_START);  // the main program's way
    }
    bool ready() const { return subscribed_; }
    EngineSession& engine() { return engine_; }

    // REREC_START of `source` over the range into `output` at width x height; true once answered.
    bool StartReRecording(const std::string& source, const std::string& output, int width, int height,
                          Fraction64_t start, Fraction64_t end) {
        stitched_ = false;
        width_ = width;
        height_ = height;
        return engine_.Request(engine_.pipe().ReRecStart(ReRecJob(0, source, output, width, height, start, end)),
                               RM::RM_REREC_START)
            .has_value();
    }

    // Opens `lens` as both inputs of the stitch pair and starts the stitched export of all its
    // pairs into `output`; true when both were accepted.
    bool StartStitchedExport(const std::string& lens, const std::string& output, int width, int height) {
        return StitchedExportStartResult(lens, output, width, height) == 1;
    }

    // The same, giving the result of the STITCH_START answer; nothing when the pair could not be
    // opened or no answer came.
    std::optional<int32_t> StitchedExportStartResult(const std::string& lens, const std::string& output, int width,
                                                     int height) {
        stitched_ = true;
        width_ = width;
        height_ = height;
        StitchInputs_t inputs{};
        CopyToWideField(lens, inputs.path0, kPipePathChars);
        CopyToWideField(lens, inputs.path1, kPipePathChars);
        inputs.offset0 = inputs.offset1 = Fraction64_t{0, 1};
        auto opened = engine_.Request(engine_.pipe().StitchSetInputFiles(inputs), RM::RM_STITCH_SET_INPUT_FILES);
        if (!opened || opened->As<StitchInputsResult_t>().ok != 1) return std::nullopt;
        StitchJob_t job{};
        CopyToWideField(output, job.outputPath, kPipePathChars);
        job.width = width;
        job.height = height;
        job.start = {0, 1};
        job.end = {1, 1};
        auto started = engine_.Request(engine_.pipe().StitchStart(job), RM::RM_STITCH_START);
        if (!started) return std::nullopt;
        return started->As<ResultTriple_t>().result;
    }

    // Takes one source frame, renders it and hands it back. False when none came.
    bool RenderOne(std::chrono::milliseconds timeout = engine_test::kReplyTimeout) {
        if (!engine_test::WaitItem(engine_.decode(), timeout)) return false;
        if (!feeder_.Render(width_, height_, rendered_++, noise_)) return false;
        return stitched_ ? engine_.pipe().StitchSetFrame() : engine_.pipe().ReRecSetFrame();
    }

    // Renders every frame the engine hands out until a notice that ends the job (done 1, or ok 0
    // or below) arrives: {ok, done}. Gives up when neither a frame nor a notice came for kReplyTimeout. With
    // `noise` the pictures are as costly to encode as can be.
    std::optional<std::pair<int32_t, int32_t>> RenderUntilTheJobEnds(bool noise = false) {
        noise_ = noise;
        auto deadline = std::chrono::steady_clock::now() + engine_test::kReplyTimeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const int kind = stitched_ ? RM::RM_STITCH_FRAME_NOTIFY : RM::RM_REREC_FRAME_NOTIFY;
            while (auto notice = engine_.replies().Take(kind, std::chrono::milliseconds(0))) {
                const std::pair<int32_t, int32_t> end =
                    stitched_ ? std::pair{notice->As<StitchNotify_t>().ok, notice->As<StitchNotify_t>().done}
                              : std::pair{notice->As<ReRecNotify_t>().ok, notice->As<ReRecNotify_t>().done};
                if (end.first <= 0 || end.second == 1) return end;
                deadline = std::chrono::steady_clock::now() + engine_test::kReplyTimeout;
            }
            if (!engine_.decode().isEmpty()) {
                if (!RenderOne()) return std::nullopt;
                deadline = std::chrono::steady_clock::now() + engine_test::kReplyTimeout;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

    int rendered() const { return rendered_; }

private:
    EncodeFeeder feeder_;
    EngineSession engine_;
    bool subscribed_ = false;
    bool stitched_ = false;
    int width_ = 0;
    int height_ = 0;
    int rendered_ = 0;
    bool noise_ = false;
};

// Every encode job that did not reach its end leaves nothing, neither under the output's name nor
// under a temporary one: a stitched export stopped before any pair was rendered, and a
// re-recording of which no frame came back when the main program leaves.
TEST(EngineJobEnd, JobsWithoutARenderedFrameLeaveNothing) {
    {
        SCOPED_TRACE("STITCH_STOP before any pair");
        const fs::path folder = JobFolder("end_stitch_stopped");
        EncodeMainProgram main_program;
        ASSERT_TRUE(main_program.ready());
        ASSERT_TRUE(main_program.StartStitchedExport(test_media::Lens(128, "yuv420p"),
                                                     (folder / "stitched.mp4").string(), 256, 128));
        EngineSession& engine = main_program.engine();
        auto stopped = engine.Request(engine.pipe().StitchStop(), RM::RM_STITCH_STOP);
        ASSERT_TRUE(stopped.has_value());
        EXPECT_EQ(stopped->Int32(), 1);  // a cancel, not a failure
        EXPECT_EQ(FilesIn(folder), kNothing);
    }
    {
        SCOPED_TRACE("re-recording with no frame back, then EXIT");
        const fs::path folder = JobFolder("end_rerec_exit");
        EncodeMainProgram main_program;
        ASSERT_TRUE(main_program.ready());
        ASSERT_TRUE(main_program.StartReRecording(test_media::H264Stereo(), (folder / "rerecorded.mp4").string(), 160, 120,
                                       {0, 1}, {1, 1}));
        main_program.engine().Exit();
        ASSERT_TRUE(engine_test::WaitForProcessEnd(main_program.engine().enginePid(), engine_test::kReplyTimeout));
        EXPECT_EQ(FilesIn(folder), kNothing);
    }
}

// The main program dies in the middle of a re-recording, five frames rendered: the unfinished
// output is not kept.
TEST(EngineJobEnd, AMainProgramKilledMidReRecordingLeavesNoFile) {
    const std::string clip = test_media::H264Stereo();  // made before the fork
    const fs::path folder = JobFolder("end_rerec_killed");
    const std::string output = (folder / "rerecorded.mp4").string();
    engine_test::StandInMainProgram main_program([&] {
        const uint32_t id = static_cast<uint32_t>(getpid());
        CDecodeMBQ decode(id);
        EncodeFeeder feeder;
        CPipeClient client;
        client.Connect("decode", id);
        PipeMsg_t record{};
        record.id = REREC_START;
        record.seq = 1;
        *PipeBody<ReRecJob_t>(&record) = ReRecJob(0, clip, output, 160, 120, {0, 1}, {1, 1});
        bool ok = client.Write(&record) && client.Read(&record) && record.id == REREC_START;
        for (int frame = 0; ok && frame < 5; ++frame) {
            ok = engine_test::WaitItem(decode).has_value() && feeder.Render(160, 120, frame);
            record = PipeMsg_t{};
            record.id = REREC_SET_FRAME;
            record.seq = 2 + frame;
            ok = ok && client.Write(&record);
        }
        return ok;
    });
    const auto engine = platform::StartProcess(ORVIKA_SERVER_PATH, {std::to_string(main_program.pid())});
    ASSERT_TRUE(engine.has_value());
    EXPECT_TRUE(main_program.WaitDone());
    main_program.Kill();
    EXPECT_TRUE(engine_test::WaitForProcessEnd(*engine, engine_test::kReplyTimeout));
    if (platform::IsProcessAlive(*engine)) kill(static_cast<pid_t>(*engine), SIGKILL);
    EXPECT_EQ(FilesIn(folder), kNothing);
}

// An engine killed in the middle of a trim leaves its hidden temporary file; the next engine's
// start removes it.
TEST(EngineJobEnd, AKilledEnginesTemporaryFileGoesAtTheNextStart) {
    const fs::path folder = JobFolder("end_trim_killed");
    const std::string source = test_media::H264Stereo();
    {
        engine_test::RawEngineSession engine;
        // Answers this test never reads fill the pipe until the engine's writer blocks; the trim's
        // first progress notice then waits behind them, holding the trim in the middle of its copy.
        for (int i = 0; i < 4000; ++i) ASSERT_TRUE(engine.Send(SEEK_FRAME));
        TrimJob_t job{};
        CopyToWideField(source, job.sourcePath, kPipePathChars);
        CopyToWideField((folder / "cut.mp4").string(), job.outputPath, kPipePathChars);
        job.startNum = 0;
        job.startDen = 1;
        job.endNum = 1;
        job.endDen = 1;
        ASSERT_TRUE(engine.Send(TRIM_START, &job, sizeof job));
        ASSERT_TRUE(WaitUntil([&] { return FilesIn(folder).size() == 1; }));
        const std::string temporary = FilesIn(folder)[0];
        EXPECT_EQ(temporary.rfind(".cut.mp4.", 0), 0u) << temporary;
        kill(static_cast<pid_t>(engine.enginePid()), SIGKILL);
        ASSERT_TRUE(engine_test::WaitForProcessEnd(engine.enginePid(), engine_test::kReplyTimeout));
    }
    // (Any start of a program sweeps: one running beside this test may already have removed it.)
    engine_test::RawEngineSession restarted;
    ASSERT_TRUE(restarted.Call(GET_FM_NAME, nullptr, 0).has_value());  // it has made its start
    EXPECT_EQ(FilesIn(folder), kNothing);
}

// SIGTERM in the middle of a trim or a join (a log-out sends it to every process of the session),
// and the main program's own end of its engine once it stopped waiting for it (its pipes closed,
// then SIGTERM at once): the engine ends the running job as the main program's close does. No
// hidden file, note, shared object or pipe of it stays, and the file that was under the output's
// name before is left as it was.
TEST(EngineJobEnd, SigtermEndsTheRunningJobInOrder) {
    struct Case {
        const char* what;
        bool join;
        bool clientCloses;
    };
    const Case cases[] = {
        {"SIGTERM during a trim", false, false},
        {"SIGTERM during a join", true, false},
        {"pipes closed, then SIGTERM at once, during a trim", false, true},
    };
    // A long trim: once the engine's end lets it go on, it is stopped long before it could finish.
    const std::string trimSource = test_media::LensLong();
    const std::string joinSource = test_media::H264Stereo();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = JobFolder("end_sigterm");
        const fs::path output = folder / "out.mp4";
        std::ofstream(output) << "earlier";
        engine_test::RawEngineSession engine;
        // Answers this test never reads fill the pipe until the engine's writer blocks; the job's
        // first progress notice then waits behind them, holding the job in the middle of its copy.
        for (int i = 0; i < 4000; ++i) ASSERT_TRUE(engine.Send(SEEK_FRAME));
        if (c.join) {
            for (int32_t mode : {0, 1, 1, 1, 1, 1, 2}) {
                FcmbParam_t param{};
                param.mode = mode;
                CopyToWideField(mode == 2 ? output.string() : joinSource, param.path, kPipePathChars);
                ASSERT_TRUE(engine.Send(FCMB_START, &param, sizeof param));
            }
        } else {
            TrimJob_t job{};
            CopyToWideField(trimSource, job.sourcePath, kPipePathChars);
            CopyToWideField(output.string(), job.outputPath, kPipePathChars);
            job.startDen = job.endNum = job.endDen = 1;
            ASSERT_TRUE(engine.Send(TRIM_START, &job, sizeof job));
        }
        // The hidden file beside the earlier one.
        ASSERT_TRUE(WaitUntil([&] { return FilesIn(folder).size() == 2; }));
        ASSERT_FALSE(engine_test::LeftBehind(engine.enginePid(), engine_test::OwnId()).empty());
        if (c.clientCloses) {
            engine.CloseClient();
            const platform::ChildEnding ending = platform::EndChildProcess(engine.enginePid(), 0, 60000);
            EXPECT_TRUE(ending == platform::ChildEnding::kByItself || ending == platform::ChildEnding::kTerminated);
        } else {
            kill(static_cast<pid_t>(engine.enginePid()), SIGTERM);
        }
        ASSERT_TRUE(engine_test::WaitForProcessEnd(engine.enginePid(), engine_test::kReplyTimeout));
        EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"out.mp4"});
        std::ifstream earlier(output);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier");
        EXPECT_EQ(engine_test::LeftBehind(engine.enginePid(), engine_test::OwnId()), kNothing);
    }
}

// A REREC_START while a re-recording runs is refused and leaves that job as it was: REREC_STOP
// still ends it once its frames are back (keeping nothing, as a stopped job does). The refused
// start writes nothing and sends no failure notice (it would be taken as the running job's).
TEST(EngineJobEnd, ASecondReRecStartLeavesTheRunningJobToFinish) {
    struct Case {
        const char* what;
        Fraction64_t start, end;
    };
    const Case cases[] = {
        {"a start its own checks refuse", {20, 101}, {20, 101}},
        {"a start that would be valid alone", {0, 1}, {10, 101}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = JobFolder("end_second_start");
        const std::string output = (folder / "first.mp4").string();
        EncodeMainProgram main_program;
        ASSERT_TRUE(main_program.ready());
        ASSERT_TRUE(main_program.StartReRecording(test_media::H264Stereo(), output, 160, 120, {20, 101}, {70, 101}));
        ASSERT_TRUE(main_program.RenderOne());
        ASSERT_TRUE(main_program.RenderOne());
        EngineSession& engine = main_program.engine();
        ASSERT_TRUE(engine.Request(engine.pipe().ReRecStart(ReRecJob(0, test_media::H264Stereo(),
                                                                     (folder / "second.mp4").string(), 160, 120,
                                                                     c.start, c.end)),
                                   RM::RM_REREC_START));
        ASSERT_TRUE(engine.pipe().ReRecStop());
        const auto last = main_program.RenderUntilTheJobEnds();
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(*last, std::pair(kReRecStopped, 1));  // stopped, keeping nothing; done
        EXPECT_GE(main_program.rendered(), 2);
        EXPECT_EQ(FilesIn(folder), kNothing);
    }
}

// A main program that stopped a re-recording and gave up waiting for its end (its engine stood
// still meanwhile) starts the next one: the stopped job, whose frames will not come back, goes
// without leaving anything, and the new one runs.
TEST(EngineJobEnd, AReRecStartAfterAStopThatWasNotWaitedForDropsTheStoppedJob) {
    const fs::path folder = JobFolder("end_start_after_stop");
    EncodeMainProgram main_program;
    ASSERT_TRUE(main_program.ready());
    EngineSession& engine = main_program.engine();
    ASSERT_TRUE(main_program.StartReRecording(test_media::H264Stereo(), (folder / "first.mp4").string(), 160, 120,
                                              {20, 101}, {70, 101}));
    ASSERT_TRUE(main_program.RenderOne());
    ASSERT_TRUE(engine.pipe().ReRecStop());
    // The frames still queued for the main program are never handed back.
    engine.decode().Flush();
    const auto started = engine.Request(engine.pipe().ReRecStart(ReRecJob(0, test_media::H264Stereo(),
                                                                          (folder / "second.mp4").string(), 160,
                                                                          120, {0, 1}, {10, 101})),
                                        RM::RM_REREC_START);
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(started->value, 1);
    const auto last = main_program.RenderUntilTheJobEnds();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(*last, std::pair(1, 1));  // ok, done
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"second.mp4"});
}

// REREC_STOP once the whole range was read, but before its frames came back (a Cancel that
// crosses the end of reading): the job still waits for its frames, and "done" comes only once the
// job is over, having kept nothing.
TEST(EngineJobEnd, ReRecStopAfterTheRangeWasReadEndsOnceTheFramesAreBackKeepingNothing) {
    const fs::path folder = JobFolder("end_stop_after_read");
    const std::string output = (folder / "rerecorded.mp4").string();
    EncodeMainProgram main_program;
    ASSERT_TRUE(main_program.ready());
    EngineSession& engine = main_program.engine();
    // Three frames: all of them fit the Decode queue, so the range is read without any coming back.
    ASSERT_TRUE(main_program.StartReRecording(test_media::H264Stereo(), output, 160, 120, {0, 1}, {3, 101}));
    for (;;) {
        const std::optional<Reply> notice = engine.replies().Take(RM::RM_REREC_FRAME_NOTIFY);
        ASSERT_TRUE(notice.has_value());
        const ReRecNotify_t body = notice->As<ReRecNotify_t>();
        ASSERT_EQ(body.ok, 1);
        ASSERT_EQ(body.done, 0);
        if (body.percent == 100) break;  // the range is read
    }
    ASSERT_TRUE(engine.pipe().ReRecStop());
    // A request answered after the stop was handled: no notice came before its answer.
    ASSERT_TRUE(engine.Request(engine.pipe().SetPlayRange(0, 1, 1, 1), RM::RM_SET_PLAY_RANGE));
    EXPECT_EQ(engine.replies().Count(RM::RM_REREC_FRAME_NOTIFY), 0u);
    EXPECT_EQ(FilesIn(folder).size(), 1u);  // the hidden temporary file only

    const auto last = main_program.RenderUntilTheJobEnds();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(*last, std::pair(kReRecStopped, 1));  // stopped, keeping nothing; done
    EXPECT_EQ(main_program.rendered(), 3);
    EXPECT_EQ(FilesIn(folder), kNothing);
}

// Resident private memory of a process in kB (its heap; shared-memory queues left out).
long AnonymousMemoryKb(platform::ProcessId pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8);
    }
    return -1;
}

// An output that cannot be written (here: beyond the engine's file size limit) ends its job at
// once: the failure notice (ok 0) the main program shows, no partial file left, the encoder's
// memory given back, and the engine still serves. The main program's final REREC_STOP or
// STITCH_STOP does not report the failed job as a success.
TEST(EngineJobEnd, AnOutputThatCannotBeWrittenEndsItsJobAtOnce) {
    constexpr int kWidth = 1280;
    constexpr int kHeight = 640;
    for (const bool stitched : {false, true}) {
        SCOPED_TRACE(stitched ? "stitched export" : "re-recording");
        const fs::path folder = JobFolder("end_write_failed");
        const std::string output = (folder / "output.mp4").string();
        EncodeMainProgram main_program("ulimit -f 32");  // 16 KB in 512-byte blocks
        ASSERT_TRUE(main_program.ready());
        EngineSession& engine = main_program.engine();
        const long before_kb = AnonymousMemoryKb(engine.enginePid());
        ASSERT_GT(before_kb, 0);
        // A long source: the job is still running when the encoder's first packets (after its
        // delay of some dozens of frames) are written.
        const std::string source = test_media::LensLong();
        ASSERT_TRUE(stitched ? main_program.StartStitchedExport(source, output, kWidth, kHeight)
                             : main_program.StartReRecording(source, output, kWidth, kHeight, {0, 1}, {1, 1}));
        // Noise: the output passes the limit (and the muxer's 32 KB buffer) with its first packets.
        const auto failed = main_program.RenderUntilTheJobEnds(true);
        ASSERT_TRUE(failed.has_value());
        EXPECT_EQ(*failed, std::pair(0, 0));  // ok, done: failed before its end
        EXPECT_EQ(FilesIn(folder), kNothing);
        const long after_kb = AnonymousMemoryKb(engine.enginePid());
        EXPECT_LT(after_kb, before_kb + 64 * 1024) << "before " << before_kb << " kB, after " << after_kb << " kB";

        if (stitched) {
            auto stopped = engine.Request(engine.pipe().StitchStop(), RM::RM_STITCH_STOP);
            ASSERT_TRUE(stopped.has_value());
            EXPECT_EQ(stopped->Int32(), 0);
        } else {
            ASSERT_TRUE(engine.pipe().ReRecStop());
            const std::optional<Reply> stopped = engine.replies().Take(RM::RM_REREC_FRAME_NOTIFY);
            ASSERT_TRUE(stopped.has_value());
            EXPECT_EQ(stopped->As<ReRecNotify_t>().ok, 0);
            EXPECT_EQ(stopped->As<ReRecNotify_t>().done, 1);
        }
        EXPECT_EQ(engine.SetSource(test_media::H264Stereo())->kind, 1);
    }
}

// An output whose disk has no room left ends its re-recording or its stitched export saying that
// the disk is full (not as a failure of unknown cause), whether the file cannot even be begun or
// fills the disk as it is written; the main program's stop afterwards says the same.
TEST(EngineJobEnd, AnOutputWhoseDiskIsFullSaysSo) {
    const fs::path folder = JobFolder("end_disk_full");
    const std::string output = (folder / "output.mp4").string();
    const std::string noRoomForAFile = OnASmallDisk(folder, "size=64k,nr_inodes=1");
    if (noRoomForAFile.empty()) GTEST_SKIP() << "no user and mount namespaces here";
    for (const bool stitched : {false, true}) {
        SCOPED_TRACE(stitched ? "stitched export" : "re-recording");
        const int32_t diskFull = stitched ? kStitchDiskFull : kReRecDiskFull;
        {
            SCOPED_TRACE("no room for the file");
            EncodeMainProgram main_program(noRoomForAFile);
            ASSERT_TRUE(main_program.ready());
            EngineSession& engine = main_program.engine();
            if (stitched) {
                EXPECT_EQ(main_program.StitchedExportStartResult(test_media::Lens(128, "yuv420p"), output, 256, 128),
                          kStitchDiskFull);
                const auto stopped = engine.Request(engine.pipe().StitchStop(), RM::RM_STITCH_STOP);
                ASSERT_TRUE(stopped.has_value());
                EXPECT_EQ(stopped->Int32(), kStitchDiskFull);
            } else {
                const auto started = engine.Request(
                    engine.pipe().ReRecStart(ReRecJob(0, test_media::H264Stereo(), output, 160, 120, {0, 1}, {1, 1})),
                    RM::RM_REREC_START);
                ASSERT_TRUE(started.has_value());
                EXPECT_EQ(started->value, kReRecDiskFull);
            }
        }
        {
            SCOPED_TRACE("the disk fills");
            EncodeMainProgram main_program(OnASmallDisk(folder, "size=256k"));
            ASSERT_TRUE(main_program.ready());
            EngineSession& engine = main_program.engine();
            ASSERT_TRUE(stitched ? main_program.StartStitchedExport(test_media::LensLong(), output, 1280, 640)
                                 : main_program.StartReRecording(test_media::LensLong(), output, 1280, 640, {0, 1},
                                                                 {1, 1}));
            const auto failed = main_program.RenderUntilTheJobEnds(true);
            ASSERT_TRUE(failed.has_value());
            EXPECT_EQ(*failed, std::pair(diskFull, 0));
            if (stitched) {
                const auto stopped = engine.Request(engine.pipe().StitchStop(), RM::RM_STITCH_STOP);
                ASSERT_TRUE(stopped.has_value());
                EXPECT_EQ(stopped->Int32(), kStitchDiskFull);
            } else {
                ASSERT_TRUE(engine.pipe().ReRecStop());
                const std::optional<Reply> stopped = engine.replies().Take(RM::RM_REREC_FRAME_NOTIFY);
                ASSERT_TRUE(stopped.has_value());
                EXPECT_EQ(stopped->As<ReRecNotify_t>().ok, kReRecDiskFull);
                EXPECT_EQ(stopped->As<ReRecNotify_t>().done, 1);
            }
        }
    }
}

// Outputs of every job are created as any program creates files: 0666 less the umask.
TEST(EngineJobEnd, OutputsTakeTheUsersUmask) {
    const fs::path folder = JobFolder("end_umask");
    const engine_test::ScopedRuntimeFolder runtime(JobFolder("end_umask_runtime"));  // for createVid.xml
    const std::string clip = test_media::H264Stereo();
    const CCreateVidBridge::Elements_t pictures((folder / "pictures.mp4").string(),
                                                {test_media::Picture("engine_umask_160x120.jpg", 160, 120),
                                                 test_media::Picture("engine_umask_160x120.jpg", 160, 120)});
    ASSERT_TRUE(CCreateVidBridge::WriteXML(pictures));

    const mode_t previous = umask(027);
    EncodeMainProgram main_program;
    umask(previous);
    ASSERT_TRUE(main_program.ready());
    EngineSession& engine = main_program.engine();
    for (const int kind : {RM::RM_TRIM_NOTIFY, RM::RM_FCMB_NOTIFY, RM::RM_CREATE_VIDEO_NOTIFY})
        ASSERT_TRUE(engine.pipe().Subscribe(kind));

    ASSERT_TRUE(main_program.StartReRecording(clip, (folder / "rerecorded.mp4").string(), 160, 120, {0, 1}, {2, 101}));
    const auto rerecorded = main_program.RenderUntilTheJobEnds();
    ASSERT_TRUE(rerecorded.has_value());
    EXPECT_EQ(*rerecorded, std::pair(1, 1));

    // A 360-degree trim: its spherical box is written into a replacement of the output.
    ASSERT_TRUE(engine.pipe().TrimStart(clip, (folder / "cut.mp4").string(), 0, 1, 1, 2, 1));
    for (;;) {
        const std::optional<Reply> notice = engine.replies().Take(RM::RM_TRIM_NOTIFY);
        ASSERT_TRUE(notice.has_value());
        if (notice->As<TrimNotify_t>().finished == 1) break;
        ASSERT_NE(notice->As<TrimNotify_t>().error, -1);
    }
    ASSERT_TRUE(engine.pipe().FcmbStart(true, clip));
    ASSERT_TRUE(engine.pipe().FcmbStart(false, clip));
    ASSERT_TRUE(engine.pipe().FcmbStartWithValue(0, (folder / "joined.mp4").string()));
    for (;;) {
        const std::optional<Reply> notice = engine.replies().Take(RM::RM_FCMB_NOTIFY);
        ASSERT_TRUE(notice.has_value());
        if (notice->As<FcmbNotify_t>().finished == 1) break;
    }
    ASSERT_TRUE(engine.pipe().CreateVideoStart());
    for (;;) {
        const std::optional<Reply> notice = engine.replies().Take(RM::RM_CREATE_VIDEO_NOTIFY);
        ASSERT_TRUE(notice.has_value());
        if (notice->As<CreateVideoNotify_t>().finished == 1) break;
    }

    for (const char* name : {"rerecorded.mp4", "cut.mp4", "joined.mp4", "pictures.mp4"}) {
        SCOPED_TRACE(name);
        struct stat info{};
        ASSERT_EQ(stat((folder / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u);
    }
}

}  // namespace
