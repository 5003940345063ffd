// The sound of re-recordings (REC and Export) and stitched exports, read back from the output with
// the ffmpeg tool's prober: it lasts as long as the output's pictures and is the source's sound of
// the same span, packet for packet.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base/text_util.h"
#include "common/ipc/pipe_job_bodies.h"
#include "common/ipc/pipe_media_bodies.h"
#include "tests/engine/command/engine_session.h"
#include "tests/engine/test_media.h"

namespace {

namespace fs = std::filesystem;
using engine_test::EncodeFeeder;
using engine_test::EngineSession;
using engine_test::JobFolder;
using engine_test::Reply;

constexpr double kFrameRate = 30.0;
constexpr int kSampleRate = 48000;
constexpr int kAacFrameSamples = 1024;

// Ten seconds at 30 frames per second (300 pictures) with 48 kHz stereo AAC under them.
std::string TenSeconds() {
    return test_media::Clip("h264_30fps_10s_stereo.mp4", "-f lavfi -i testsrc2=s=160x96:r=30:d=10 -f lavfi -i "
                            "sine=f=440:r=48000:d=10 -c:v libx264 -g 30 -bf 2 -pix_fmt yuv420p -c:a aac -ac 2");
}

struct SoundPacket {
    double start_s = 0;
    int64_t samples = 0;
    int size = 0;
};

// The first sound stream's packets as the prober reads them, in file order.
std::vector<SoundPacket> SoundPackets(const std::string& path) {
    std::istringstream lines(engine_test::Probe("-select_streams a:0 -show_entries packet=pts_time,duration,size "
                                                "-of csv=p=0", path));
    std::vector<SoundPacket> packets;
    std::string line;
    while (std::getline(lines, line)) {
        SoundPacket packet;
        std::istringstream fields(line);
        std::string pts, duration, size;
        if (!std::getline(fields, pts, ',') || !std::getline(fields, duration, ',') || !std::getline(fields, size, ','))
            continue;
        packet.start_s = std::atof(pts.c_str());
        packet.samples = std::atoll(duration.c_str());
        packet.size = std::atoi(size.c_str());
        packets.push_back(packet);
    }
    return packets;
}

int64_t SamplesOf(const std::vector<SoundPacket>& packets) {
    int64_t samples = 0;
    for (const SoundPacket& packet : packets) samples += packet.samples;
    return samples;
}

int PicturesOf(const std::string& path) { return std::atoi(test_media::ProbeVideo(path)["nb_read_frames"].c_str()); }

// The output's sound lasts as long as its `pictures` (within one sound packet either way, the one
// playing at the first picture), and it is the source's sound from the packet playing at
// `first_s` on, packet for packet.
void ExpectSoundOfPictures(const std::string& output, int pictures, const std::string& source, double first_s) {
    EXPECT_EQ(PicturesOf(output), pictures);
    const std::vector<SoundPacket> written = SoundPackets(output);
    ASSERT_FALSE(written.empty());
    const double sound_s = static_cast<double>(SamplesOf(written)) / kSampleRate;
    const double pictures_s = pictures / kFrameRate;
    EXPECT_NEAR(sound_s, pictures_s, static_cast<double>(kAacFrameSamples) / kSampleRate)
        << written.size() << " sound packets under " << pictures << " pictures";

    const std::vector<SoundPacket> original = SoundPackets(source);
    size_t at = 0;
    while (at < original.size() &&
           original[at].start_s + static_cast<double>(original[at].samples) / kSampleRate <= first_s + 1e-6)
        ++at;
    ASSERT_LE(at + written.size(), original.size());
    for (size_t i = 0; i < written.size(); ++i)
        ASSERT_EQ(written[i].size, original[at + i].size) << "sound packet " << i << " of the output";
}

// Runs a re-recording of [start, end) (fractions of the frame count) of `source` as the main
// program does, rendering every frame handed out; the frames rendered.
int ReRecord(const std::string& source, const std::string& output, Fraction64_t start, Fraction64_t end) {
    EncodeFeeder feeder;
    EngineSession engine;
    EXPECT_TRUE(engine.connected());
    feeder.SetPeer(engine.enginePid());
    EXPECT_TRUE(engine.pipe().Subscribe(CPipeAccessor::RM_REREC_FRAME_NOTIFY));
    const auto started = engine.Request(
        engine.pipe().ReRecStart(engine_test::ReRecJob(0, source, output, 64, 32, start, end)),
        CPipeAccessor::RM_REREC_START);
    EXPECT_TRUE(started.has_value());
    if (!started || started->value != 1) return 0;
    int rendered = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        if (auto item = engine_test::WaitItem(engine.decode(), std::chrono::milliseconds(20))) {
            EXPECT_TRUE(feeder.Render(64, 32, rendered));
            EXPECT_TRUE(engine.pipe().ReRecSetFrame());
            ++rendered;
        }
        bool done = false;
        while (auto notice = engine.replies().Take(CPipeAccessor::RM_REREC_FRAME_NOTIFY, std::chrono::milliseconds(0))) {
            const ReRecNotify_t body = notice->As<ReRecNotify_t>();
            EXPECT_EQ(body.ok, 1);
            done = done || body.done == 1 || body.ok == 0;
        }
        if (done) return rendered;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the re-recording did not end";
            return rendered;
        }
    }
}

TEST(EngineJobSound, ReRecordingsSoundLastsAsLongAsTheirPictures) {
    struct Case {
        const char* what;
        Fraction64_t start, end;
        int first, pictures;
    };
    const Case cases[] = {
        {"the whole movie", {0, 1}, {1, 1}, 0, 300},
        {"a range inside it", {1, 3}, {2, 3}, 100, 100},
    };
    const std::string source = TenSeconds();
    ASSERT_EQ(PicturesOf(source), 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = JobFolder("rerec_sound");
        const std::string output = (folder / "rerecorded.mp4").string();
        EXPECT_EQ(ReRecord(source, output, c.start, c.end), c.pictures);
        ASSERT_TRUE(fs::exists(output));
        ExpectSoundOfPictures(output, c.pictures, source, c.first / kFrameRate);
    }
}

// A stitched export of a range of a pair, with the first lens's sound.
TEST(EngineJobSound, StitchedExportsSoundLastsAsLongAsItsPictures) {
    const std::string lens = test_media::SyncLensEarly(2);  // 20 s at 30 fps
    const fs::path folder = JobFolder("stitch_sound");
    const std::string output = (folder / "stitched.mp4").string();

    EncodeFeeder feeder;
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    feeder.SetPeer(engine.enginePid());
    ASSERT_TRUE(engine.pipe().Subscribe(CPipeAccessor::RM_STITCH_FRAME_NOTIFY));
    ASSERT_TRUE(engine.pipe().Subscribe(CPipeAccessor::RM_STITCH_START));
    StitchInputs_t inputs{};
    CopyToWideField(lens, inputs.path0, kPipePathChars);
    CopyToWideField(lens, inputs.path1, kPipePathChars);
    inputs.offset0 = inputs.offset1 = {0, 1};
    const auto opened = engine.Request(engine.pipe().StitchSetInputFiles(inputs), CPipeAccessor::RM_STITCH_SET_INPUT_FILES);
    ASSERT_TRUE(opened.has_value());
    ASSERT_EQ(opened->As<StitchInputsResult_t>().ok, 1);
    ASSERT_TRUE(engine_test::WaitItem(engine.decode()).has_value());

    StitchJob_t job{};
    CopyToWideField(output, job.outputPath, kPipePathChars);
    job.width = 64;
    job.height = 32;
    job.audioSource = 0;
    job.start = {1, 4};  // frames 150 to 299 of 600
    job.end = {1, 2};
    const auto started = engine.Request(engine.pipe().StitchStart(job), CPipeAccessor::RM_STITCH_START);
    ASSERT_TRUE(started.has_value());
    ASSERT_EQ(started->As<ResultTriple_t>().result, 1);
    for (int i = 0; i < 150; ++i) {
        SCOPED_TRACE("pair " + std::to_string(i));
        ASSERT_TRUE(engine_test::WaitItem(engine.decode()).has_value());
        ASSERT_TRUE(feeder.Render(job.width, job.height, i));
        ASSERT_TRUE(engine.pipe().StitchSetFrame());
    }
    for (bool done = false; !done;) {
        const auto notice = engine.replies().Take(CPipeAccessor::RM_STITCH_FRAME_NOTIFY);
        ASSERT_TRUE(notice.has_value());
        ASSERT_EQ(notice->As<StitchNotify_t>().ok, 1);
        done = notice->As<StitchNotify_t>().done == 1;
    }
    const auto stopped = engine.Request(engine.pipe().StitchStop(), CPipeAccessor::RM_STITCH_STOP);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->Int32(), 1);
    ASSERT_TRUE(fs::exists(output));
    ExpectSoundOfPictures(output, 150, lens, 150 / kFrameRate);
}

}  // namespace
