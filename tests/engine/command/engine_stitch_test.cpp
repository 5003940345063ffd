// The stitch pair and the stitched export over the pipes, with this test as the main program: it
// opens two lens recordings, sets offsets, seeks, measures their sound offset and exports, taking
// each side-by-side pair from the Decode queue and rendering a picture into the Encode queue.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/base/text_util.h"
#include "common/ipc/cache_manager.h"
#include "common/ipc/pipe_job_bodies.h"
#include "common/ipc/pipe_media_bodies.h"
#include "tests/engine/command/engine_session.h"
#include "tests/engine/test_media.h"

namespace {

namespace fs = std::filesystem;
using engine_test::EncodeFeeder;
using engine_test::EngineSession;
using engine_test::Reply;

// A fraction as a comparable pair.
std::pair<int64_t, int64_t> Parts(const Fraction64_t& fraction) { return {fraction.num, fraction.den}; }

StitchInputs_t Inputs(const std::string& path0, const std::string& path1, Fraction64_t offset0 = {0, 1},
                      Fraction64_t offset1 = {0, 1}) {
    StitchInputs_t inputs{};
    CopyToWideField(path0, inputs.path0, kPipePathChars);
    CopyToWideField(path1, inputs.path1, kPipePathChars);
    inputs.offset0 = offset0;
    inputs.offset1 = offset1;
    return inputs;
}

std::optional<StitchInputsResult_t> SetInputs(EngineSession& engine, const StitchInputs_t& inputs) {
    auto reply = engine.Request(engine.pipe().StitchSetInputFiles(inputs), CPipeAccessor::RM_STITCH_SET_INPUT_FILES);
    if (!reply) return std::nullopt;
    return reply->As<StitchInputsResult_t>();
}

std::optional<StitchSeekResult_t> Seek(EngineSession& engine, int64_t position, int64_t total) {
    auto reply = engine.Request(engine.pipe().StitchSeekFrame(position, total), CPipeAccessor::RM_STITCH_SEEK_FRAME);
    if (!reply) return std::nullopt;
    return reply->As<StitchSeekResult_t>();
}

std::optional<StitchOffsetsResult_t> SetOffsets(EngineSession& engine, Fraction64_t offset0, Fraction64_t offset1) {
    auto reply = engine.Request(engine.pipe().StitchSetStartOffset(StitchOffsets_t{offset0, offset1}),
                                CPipeAccessor::RM_STITCH_SET_START_OFFSET);
    if (!reply) return std::nullopt;
    return reply->As<StitchOffsetsResult_t>();
}

int64_t FrameCount(const std::string& path) {
    return std::atoll(test_media::ProbeVideo(path)["nb_frames"].c_str());
}

void ExpectNotSeeked(const StitchSeekResult_t& result) {
    EXPECT_EQ(result.input0.status, -1);
    EXPECT_EQ(result.input1.status, -1);
    EXPECT_EQ(result.input0.time.den, 0);
    EXPECT_EQ(result.input1.time.den, 0);
}

// Opening a pair puts its first side-by-side pair into the Decode queue and describes it; a pair
// that cannot be opened answers ok 0 and leaves no pair behind.
TEST(EngineStitchPair, OpeningQueuesTheFirstPairOrLeavesNoPair) {
    const std::string early = test_media::SyncLensEarly(2);
    const std::string late = test_media::SyncLensLate(2);
    EngineSession engine;
    ASSERT_TRUE(engine.connected());

    const auto opened = SetInputs(engine, Inputs(early, late, {1, 3}, {0, 1}));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->ok, 1);
    EXPECT_EQ(opened->hasAudio, 1);
    EXPECT_EQ(opened->width, 128);
    EXPECT_EQ(opened->height, 64);
    EXPECT_EQ(opened->kind, 1);
    EXPECT_EQ(opened->pitch[0], 128);
    EXPECT_EQ(opened->pitch[1], 64);
    EXPECT_EQ(opened->pitch[2], 64);
    EXPECT_EQ(Parts(opened->offset0), Parts(Fraction64_t{1, 3}));
    EXPECT_EQ(Parts(opened->offset1), Parts(Fraction64_t{0, 1}));
    EXPECT_EQ(opened->time0, 0);
    const auto first = engine_test::WaitItem(engine.decode());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->header.width, 128);
    EXPECT_EQ(first->header.height, 64);
    EXPECT_EQ(first->header.time, -1);
    // Input 0 starts a third into its frames.
    EXPECT_EQ(first->header.frameIndex, (FrameCount(early) + 2) / 3);

    struct Case {
        const char* what;
        std::string path0, path1;
    };
    const Case refused[] = {
        {"empty first path", "", late},
        {"empty second path", early, ""},
        {"a lens picture that is not square", early, test_media::H264Stereo()},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        // A pair is open before each refused request; the refusal must not leave it (or a half one).
        ASSERT_EQ(SetInputs(engine, Inputs(early, late))->ok, 1);
        const auto result = SetInputs(engine, Inputs(c.path0, c.path1));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->ok, 0);
        EXPECT_EQ(result->width, 0);
        const auto seek = Seek(engine, 0, 1);
        ASSERT_TRUE(seek.has_value());
        ExpectNotSeeked(*seek);
        const auto offsets = SetOffsets(engine, {1, 2}, {0, 0});
        ASSERT_TRUE(offsets.has_value());
        EXPECT_EQ(offsets->ok, 0);
    }
}

// The sound offset of a pair whose second lens started ten frames later; the reply never comes
// sooner than 1500 ms after the request, and without a pair it says ok 0.
TEST(EngineStitchPair, AudioSyncMeasuresTheOffsetInFrames) {
    const std::string early = test_media::SyncLensEarly(2);
    const std::string late = test_media::SyncLensLate(2);
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    struct Case {
        std::string path0, path1;
        int64_t d;
    };
    const Case cases[] = {{early, late, 10}, {late, early, -10}};
    for (const Case& c : cases) {
        SCOPED_TRACE("d " + std::to_string(c.d));
        ASSERT_EQ(SetInputs(engine, Inputs(c.path0, c.path1))->ok, 1);
        const auto asked = std::chrono::steady_clock::now();
        auto reply = engine.Request(engine.pipe().StitchAudioSync(), CPipeAccessor::RM_STITCH_AUDIO_SYNC);
        const auto waited = std::chrono::steady_clock::now() - asked;
        ASSERT_TRUE(reply.has_value());
        EXPECT_GE(waited, std::chrono::milliseconds(1500));
        const AudioSyncResult_t result = reply->As<AudioSyncResult_t>();
        EXPECT_EQ(result.ok, 1);
        EXPECT_EQ(result.d, c.d);
        if (c.d >= 0) {
            EXPECT_EQ(Parts(result.offset0), Parts(Fraction64_t{c.d, FrameCount(c.path0)}));
            EXPECT_EQ(Parts(result.offset1), Parts(Fraction64_t{0, 1}));
        } else {
            EXPECT_EQ(Parts(result.offset0), Parts(Fraction64_t{0, 1}));
            EXPECT_EQ(Parts(result.offset1), Parts(Fraction64_t{-c.d, FrameCount(c.path1)}));
        }
    }

    ASSERT_TRUE(engine.Request(engine.pipe().StitchClean(), CPipeAccessor::RM_STITCH_CLEAN));
    auto none = engine.Request(engine.pipe().StitchAudioSync(), CPipeAccessor::RM_STITCH_AUDIO_SYNC);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->As<AudioSyncResult_t>().ok, 0);
}

// Offsets, a seek, then a stitched export of 60 pairs with the second lens's sound: every pair
// comes back rendered and is written, with the spherical box; STITCH_STOP finishes the file.
TEST(EngineStitchPair, OffsetsSeekAndExportWriteEveryPairWithTheChosenSound) {
    const std::string early = test_media::SyncLensEarly(2);
    const std::string late = test_media::SyncLensLate(2);
    const int64_t frames = FrameCount(early);
    ASSERT_GT(frames, 100);
    const fs::path folder = fs::path(engine_test::ScratchDir()) / "stitch_export";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string output = (folder / "stitched.mp4").string();

    EncodeFeeder feeder;
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    feeder.SetPeer(engine.enginePid());
    ASSERT_TRUE(engine.pipe().Subscribe(CPipeAccessor::RM_STITCH_FRAME_NOTIFY));
    // The main program takes the STITCH_START answer as a notice, not as a reply to its request.
    ASSERT_TRUE(engine.pipe().Subscribe(CPipeAccessor::RM_STITCH_START));
    ASSERT_EQ(SetInputs(engine, Inputs(early, late))->ok, 1);

    // A third of input 0 rounds up; {0, 0} leaves input 1 as it is; a zero numerator resets.
    auto offsets = SetOffsets(engine, {1, 3}, {0, 0});
    ASSERT_TRUE(offsets.has_value());
    EXPECT_EQ(offsets->ok, 1);
    EXPECT_EQ(Parts(offsets->input[0].frames), Parts(Fraction64_t{(frames + 2) / 3, frames}));
    ASSERT_GT(offsets->input[0].time.den, 0);
    EXPECT_NEAR(static_cast<double>(offsets->input[0].time.num) / offsets->input[0].time.den,
                static_cast<double>((frames + 2) / 3) / 30.0, 0.05);
    EXPECT_EQ(Parts(offsets->input[1].frames), Parts(Fraction64_t{0, 1}));
    offsets = SetOffsets(engine, {0, 5}, {0, 0});
    ASSERT_TRUE(offsets.has_value());
    EXPECT_EQ(offsets->ok, 1);
    EXPECT_EQ(Parts(offsets->input[0].frames), Parts(Fraction64_t{0, 1}));

    // Halfway: frame ceil((n - 1) / 2) of both inputs, alone in the Decode queue.
    const auto seek = Seek(engine, 1, 2);
    ASSERT_TRUE(seek.has_value());
    EXPECT_EQ(seek->input0.status, 0);
    EXPECT_EQ(seek->input1.status, 0);
    EXPECT_EQ(Parts(seek->input0.time), Parts(Fraction64_t{0, 1}));
    EXPECT_EQ(Parts(seek->input1.secondTime), Parts(Fraction64_t{0, 1}));
    auto pair = engine_test::WaitItem(engine.decode());
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(pair->header.frameIndex, (frames - 1 + 1) / 2);
    EXPECT_TRUE(engine.decode().isEmpty());

    StitchJob_t job{};
    job.codecFlag = 0;
    CopyToWideField(output, job.outputPath, kPipePathChars);
    job.width = 256;
    job.height = 128;
    job.audioSource = 1;
    job.start = {0, 1};
    job.end = {1, 10};
    const int64_t range = frames / 10;
    auto started = engine.Request(engine.pipe().StitchStart(job), CPipeAccessor::RM_STITCH_START);
    ASSERT_TRUE(started.has_value());
    const ResultTriple_t start = started->As<ResultTriple_t>();
    EXPECT_EQ(start.result, 1);
    EXPECT_EQ(start.value, static_cast<int32_t>(100 / range));

    for (int64_t i = 0; i < range; ++i) {
        SCOPED_TRACE("pair " + std::to_string(i));
        pair = engine_test::WaitItem(engine.decode());
        ASSERT_TRUE(pair.has_value());
        EXPECT_EQ(pair->header.width, 128);
        EXPECT_EQ(pair->header.frameIndex, i);
        ASSERT_TRUE(feeder.Render(job.width, job.height, static_cast<int>(i)));
        ASSERT_TRUE(engine.pipe().StitchSetFrame());
    }
    // Step notices, the last one {1, 100, 1}.
    std::optional<StitchNotify_t> last;
    int notices = 0;
    while (!last) {
        const auto notice = engine.replies().Take(CPipeAccessor::RM_STITCH_FRAME_NOTIFY);
        ASSERT_TRUE(notice.has_value());
        const StitchNotify_t body = notice->As<StitchNotify_t>();
        ASSERT_EQ(body.ok, 1);
        ++notices;
        if (body.done == 1) last = body;
    }
    EXPECT_EQ(last->percent, 100);
    EXPECT_EQ(notices, range - 1);

    auto stopped = engine.Request(engine.pipe().StitchStop(), CPipeAccessor::RM_STITCH_STOP);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->Int32(), 1);

    ASSERT_TRUE(fs::exists(output));
    EXPECT_EQ(test_media::ProbeVideo(output)["nb_read_frames"], std::to_string(range));
    EXPECT_EQ(test_media::ProbeVideo(output)["r_frame_rate"], "30/1");
    const std::string streams = engine_test::Probe("-select_streams v:0 -show_streams", output);
    EXPECT_NE(streams.find("Spherical Mapping"), std::string::npos);
    EXPECT_EQ(engine_test::Probe("-select_streams a:0 -show_entries stream=sample_rate,channels "
                                 "-of default=nw=1:nk=1", output),
              "48000\n2");
    // The sound is the second lens's packets, not the first's.
    const std::vector<int> sound = engine_test::SoundPacketSizes(output);
    EXPECT_TRUE(engine_test::ContainsRun(engine_test::SoundPacketSizes(late), sound));
    EXPECT_FALSE(engine_test::ContainsRun(engine_test::SoundPacketSizes(early), sound));
}

// Every answer and notice about a stitched export names its run: the answer to a start the run it
// asked for (also a start refused because another run goes on), each notice the run in hand, the
// answer to a stop the run it named. A stop naming another run than the one in hand leaves that
// run going and is answered 0; the run in hand then writes all its pairs and ends at its own stop.
TEST(EngineStitchPair, AnswersAndNoticesNameTheirRun) {
    const std::string early = test_media::SyncLensEarly(2);
    const std::string late = test_media::SyncLensLate(2);
    const int64_t range = FrameCount(early) / 20;
    ASSERT_GT(range, 5);
    const fs::path folder = engine_test::JobFolder("stitch_runs");
    EncodeFeeder feeder;
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    feeder.SetPeer(engine.enginePid());
    ASSERT_TRUE(engine.pipe().Subscribe(CPipeAccessor::RM_STITCH_FRAME_NOTIFY));
    ASSERT_TRUE(engine.pipe().Subscribe(CPipeAccessor::RM_STITCH_START));
    engine_test::ReplyLog otherReplies;
    CPipeAccessor other("OtherExport", &engine_test::ReplyLog::OnReply, &otherReplies);
    ASSERT_EQ(SetInputs(engine, Inputs(early, late))->ok, 1);
    ASSERT_TRUE(engine_test::WaitItem(engine.decode()).has_value());  // the pair's first picture

    StitchJob_t job{};
    CopyToWideField((folder / "stitched.mp4").string(), job.outputPath, kPipePathChars);
    job.width = 256;
    job.height = 128;
    job.start = {0, 1};
    job.end = {1, 20};
    const auto started = engine.Request(engine.pipe().StitchStart(job), CPipeAccessor::RM_STITCH_START);
    ASSERT_TRUE(started.has_value());
    const int32_t run = engine.pipe().StitchJobId();
    EXPECT_EQ(started->As<ResultTriple_t>().result, 1);
    EXPECT_EQ(started->As<ResultTriple_t>().jobId, run);

    // Another run asked for meanwhile: refused, and its stop ends nothing of this run.
    CopyToWideField((folder / "other.mp4").string(), job.outputPath, kPipePathChars);
    const auto refused = engine.Request(other.StitchStart(job), CPipeAccessor::RM_STITCH_START);
    ASSERT_TRUE(refused.has_value());
    ASSERT_NE(other.StitchJobId(), run);
    EXPECT_EQ(refused->As<ResultTriple_t>().result, 0);
    EXPECT_EQ(refused->As<ResultTriple_t>().jobId, other.StitchJobId());
    ASSERT_TRUE(other.StitchStop());
    const auto otherStopped = otherReplies.Take(CPipeAccessor::RM_STITCH_STOP);
    ASSERT_TRUE(otherStopped.has_value());
    EXPECT_EQ(otherStopped->As<ResultTriple_t>().result, 0);
    EXPECT_EQ(otherStopped->As<ResultTriple_t>().jobId, other.StitchJobId());

    for (int64_t i = 0; i < range; ++i) {
        SCOPED_TRACE("pair " + std::to_string(i));
        ASSERT_TRUE(engine_test::WaitItem(engine.decode()).has_value());
        ASSERT_TRUE(feeder.Render(job.width, job.height, static_cast<int>(i)));
        ASSERT_TRUE(engine.pipe().StitchSetFrame());
    }
    int notices = 0;
    for (bool done = false; !done;) {
        const auto notice = engine.replies().Take(CPipeAccessor::RM_STITCH_FRAME_NOTIFY);
        ASSERT_TRUE(notice.has_value());
        const StitchNotify_t body = notice->As<StitchNotify_t>();
        ASSERT_EQ(body.ok, 1);
        EXPECT_EQ(body.jobId, run);
        ++notices;
        done = body.done == 1;
    }
    EXPECT_EQ(notices, range - 1);
    const auto stopped = engine.Request(engine.pipe().StitchStop(), CPipeAccessor::RM_STITCH_STOP);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->As<ResultTriple_t>().result, 1);
    EXPECT_EQ(stopped->As<ResultTriple_t>().jobId, run);
    EXPECT_EQ(engine_test::FilesIn(folder), std::vector<std::string>{"stitched.mp4"});
    EXPECT_EQ(test_media::ProbeVideo((folder / "stitched.mp4").string())["nb_read_frames"], std::to_string(range));
}

// STITCH_CLEAN deletes the pair and empties both thumbnail rows of the film strip.
TEST(EngineStitchPair, CleanDeletesThePairAndEmptiesTheCacheRows) {
    const std::string early = test_media::SyncLensEarly(2);
    const std::string late = test_media::SyncLensLate(2);
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    ASSERT_TRUE(engine.pipe().Subscribe(CPipeAccessor::RM_FS_FRAME_NOTIFY));
    ASSERT_EQ(SetInputs(engine, Inputs(early, late))->ok, 1);
    // The film strip fills the first chunk of each row.
    bool finished[2] = {false, false};
    while (!finished[0] || !finished[1]) {
        const auto notice = engine.replies().Take(CPipeAccessor::RM_FS_FRAME_NOTIFY);
        ASSERT_TRUE(notice.has_value());
        const FsFrameNotify_t body = notice->As<FsFrameNotify_t>();
        if (body.finished == 1 && body.row >= 0 && body.row < 2) finished[body.row] = true;
    }
    const std::unique_ptr<CCacheManager> cache = CCacheManager::Open(engine_test::OwnId());
    ASSERT_NE(cache, nullptr);
    EXPECT_NE(cache->GetEntry(0, 0), nullptr);
    EXPECT_NE(cache->GetEntry(1, 0), nullptr);

    ASSERT_TRUE(engine.Request(engine.pipe().StitchClean(), CPipeAccessor::RM_STITCH_CLEAN));
    // Requests are handed to the engine's threads one after another: once this one is answered,
    // every thread has handled the clean.
    const auto seek = Seek(engine, 0, 1);
    ASSERT_TRUE(seek.has_value());
    ExpectNotSeeked(*seek);
    EXPECT_EQ(cache->GetEntry(0, 0), nullptr);
    EXPECT_EQ(cache->GetEntry(1, 0), nullptr);
}

// Totals and denominators of 0 (and positions outside their total) name no pair and no range:
// they are refused, never divided by. A pair of square stills stands in for the lens pair here,
// as it draws no answer from the film strip.
TEST(EngineStitchPair, ZeroTotalsAndDenominatorsAreRefused) {
    const std::string still = test_media::Picture("stitch_still_64x64.jpg", 64, 64);
    const fs::path folder = fs::path(engine_test::ScratchDir()) / "stitch_refused";
    fs::remove_all(folder);
    fs::create_directories(folder);
    engine_test::RawEngineSession engine;

    const StitchInputs_t inputs = Inputs(still, still);
    const std::optional<PipeMsg_t> opened = engine.Call(STITCH_SET_INPUT_FILES, &inputs, sizeof inputs);
    ASSERT_TRUE(opened.has_value());
    ASSERT_EQ(PipeBody<StitchInputsResult_t>(&*opened)->ok, 1);

    struct SeekCase {
        SeekPos_t seek;
        int64_t status;
    };
    const SeekCase seeks[] = {{{0, 0}, -1}, {{1, 0}, -1}, {{2, 1}, -1}, {{-1, 1}, -1}, {{1, 2}, 0}};
    for (const SeekCase& c : seeks) {
        SCOPED_TRACE(std::to_string(c.seek.position) + "/" + std::to_string(c.seek.total));
        const std::optional<PipeMsg_t> reply = engine.Call(STITCH_SEEK_FRAME, &c.seek, sizeof c.seek);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(PipeBody<StitchSeekResult_t>(&*reply)->input0.status, c.status);
        EXPECT_EQ(PipeBody<StitchSeekResult_t>(&*reply)->input1.status, c.status);
    }

    struct StartCase {
        const char* what;
        Fraction64_t start, end;
    };
    const StartCase starts[] = {{"zero start denominator", {1, 0}, {1, 1}},
                                {"zero end denominator", {0, 1}, {1, 0}},
                                {"start on the end", {1, 1}, {1, 1}}};
    for (const StartCase& c : starts) {
        SCOPED_TRACE(c.what);
        const std::string output = (folder / "refused.mp4").string();
        StitchJob_t job{};
        CopyToWideField(output, job.outputPath, kPipePathChars);
        job.width = 128;
        job.height = 64;
        job.start = c.start;
        job.end = c.end;
        const std::optional<PipeMsg_t> reply = engine.Call(STITCH_START, &job, sizeof job);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(PipeBody<ResultTriple_t>(&*reply)->result, 0);
        EXPECT_FALSE(fs::exists(output));
    }
}

}  // namespace

namespace {

// CLOSE_FILE closes both inputs of an open pair: nothing more can be sought from it.
TEST(EngineStitchPair, CloseFileClosesBothInputs) {
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    ASSERT_EQ(SetInputs(engine, Inputs(test_media::SyncLensEarly(2), test_media::SyncLensLate(2)))->ok, 1);
    ASSERT_TRUE(engine_test::WaitItem(engine.decode()).has_value());
    const auto before = Seek(engine, 1, 2);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->input0.status, 0);
    ASSERT_TRUE(engine_test::WaitItem(engine.decode()).has_value());

    ASSERT_TRUE(engine.Request(engine.pipe().CloseFile(), CPipeAccessor::RM_CLOSE_FILE).has_value());
    const auto after = Seek(engine, 1, 2);
    ASSERT_TRUE(after.has_value());
    ExpectNotSeeked(*after);
}

}  // namespace
