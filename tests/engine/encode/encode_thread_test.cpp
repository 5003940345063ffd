#include "engine/encode/encode_thread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/base/text_util.h"
#include "common/media/camera_meta_items.h"
#include "common/media/image_info.h"
#include "common/media/udta_item_writer.h"
#include "platform/base/event.h"
#include "tests/engine/test_media.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kGenerousWaitMs = 60000;
constexpr int kFrameRate = 25;

// The colour of frame `index`: its left half carries the index in red, its right half is green, so
// that a lost, repeated or reordered frame and a sheared picture (wrong row pitch) all show.
struct Bgra {
    uint8_t b, g, r, a;
};
Bgra LeftColour(int index) { return {40, 40, static_cast<uint8_t>(20 + 8 * (index % 29)), 255}; }
constexpr Bgra kRightColour{40, 200, 40, 255};

void FillPicture(uint8_t* item, int width, int height, int index) {
    const Bgra left = LeftColour(index);
    for (int y = 0; y < height; ++y) {
        Bgra* row = reinterpret_cast<Bgra*>(item + static_cast<size_t>(y) * width * 4);
        for (int x = 0; x < width; ++x) row[x] = x < width / 2 ? left : kRightColour;
    }
}

std::string Probe(const std::string& args, const std::string& path) {
    std::string text = test_media::Run("ffprobe -v error " + args + " '" + path + "'");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

// Sizes of the packets of a file's first sound stream, in file order.
std::vector<std::string> SoundPacketSizes(const std::string& path) {
    return Lines(Probe("-select_streams a:0 -show_entries packet=size -of default=nw=1:nk=1", path));
}

// Every packet of a file in reading order: what the command thread's packet list would hold.
std::vector<PacketPtr> ReadAllPackets(const std::string& path) {
    std::vector<PacketPtr> packets;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return packets;
    FormatContextPtr input(raw);
    for (;;) {
        PacketPtr packet = MakePacket();
        if (av_read_frame(input.get(), packet.get()) < 0) break;
        packets.push_back(std::move(packet));
    }
    return packets;
}

struct JobPlan {
    int32_t type = 3;
    std::string source;
    std::string output;
    int32_t width = 160;
    int32_t height = 120;
    int32_t iadj = 1;
    int32_t codecFlag = 0;
    int32_t audioRate = 0;
    int32_t audioStereo = 0;
    int32_t rateNum = kFrameRate;
    int32_t rateDen = 1;
    int frames = 10;
    std::string soundFrom;  // file whose packets (all streams) are posted as the sound packets
};

// Acts as the main program: owns the Encode queue and renders pictures into it, and as the command
// thread: starts the encoder with a job, posts one frame request per picture and the source's
// packets, and stops the encoder to finish the file.
class EncodeThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(queue_.impl(), nullptr) << "no Encode queue";
        folder_ = test_media::Dir() + "/encode_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }

    // A copy of the stereo clip carrying camera items, as a camera's own movie would.
    std::string CameraSource() {
        const std::string path = folder_ + "/camera_source.mp4";
        if (fs::exists(path)) return path;
        fs::copy_file(test_media::H264Stereo(), path);
        qivutil::ImageInfo_t info;
        std::snprintf(info.model, sizeof(info.model), "ORVIKA QV330XR");  // a known model: view kinds apply
        std::snprintf(info.fmtText, sizeof(info.fmtText), "2880x1440p30");
        info.gravity = {{1, 10}, {-9, 10}, {2, 10}};
        info.lensPitch = {3, 100};
        info.lensYaw = {-5, 100};
        info.lensRoll = {7, 1000};
        info.lensCenterX = {1440, 1};
        info.lensCenterY = {720, 1};
        info.lensRadius = {700, 1};
        const std::vector<uint8_t> items = qivutil::MakeCameraMetaItems(info, 1, 0, {1, 0, 0, 0});
        EXPECT_TRUE(InsertCameraMetaItems(path.c_str(), items.data(), items.size()));
        return path;
    }

    std::string Output(const std::string& name) const { return folder_ + "/" + name; }

    // Files in the test folder other than the source: what a job left behind.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            const std::string name = entry.path().filename().string();
            if (name != "camera_source.mp4") names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    EncodeJob_t* MakeJob(const JobPlan& plan, platform::Event* started) {
        auto* job = new EncodeJob_t;
        job->type = plan.type;
        CopyToWideField(plan.source, job->source, MAX_PATH);
        CopyToWideField(plan.output, job->output, MAX_PATH);
        job->width = plan.width;
        job->height = plan.height;
        job->iadj = plan.iadj;
        job->codecFlag = plan.codecFlag;
        job->event = started;
        job->frameRateNum = plan.rateNum;
        job->frameRateDen = plan.rateDen;
        job->audioRate = plan.audioRate;
        job->audioStereo = plan.audioStereo;
        return job;
    }

    // Starts the job; returns whether it runs once its start has finished.
    bool StartJob(CEncodeThread& encoder, const JobPlan& plan) {
        platform::Event started(platform::Event::Reset::Auto);
        EncodeJob_t* job = MakeJob(plan, &started);
        if (!encoder.Start(job)) {
            delete job;
            ADD_FAILURE() << "the thread did not start";
            return false;
        }
        EXPECT_EQ(started.WaitFor(kGenerousWaitMs), WAIT_OBJECT_0) << "start never set the job's event";
        return encoder.IsJobRunning();
    }

    // Renders one picture into the Encode queue and asks the encoder to write it.
    void FeedPicture(CEncodeThread& encoder, int width, int height, int index) {
        ASSERT_TRUE(queue_.WaitEnqueReady(300)) << "the encoder does not take its pictures";
        uint8_t* item = queue_.BeginEnque();
        if (item != nullptr) FillPicture(item, width, height, index);
        queue_.EndEnque(item != nullptr);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(encoder.PostWriteFrame());
    }

    // The whole job: start, pictures with the sound packets spread among them, stop.
    bool RunJob(const JobPlan& plan) {
        CEncodeThread encoder(nullptr, static_cast<uint32_t>(getpid()));
        const bool running = StartJob(encoder, plan);
        std::vector<PacketPtr> packets;
        if (!plan.soundFrom.empty()) packets = ReadAllPackets(plan.soundFrom);
        size_t posted = 0;
        for (int i = 0; i < plan.frames; ++i) {
            const size_t due = packets.size() * static_cast<size_t>(i + 1) / static_cast<size_t>(plan.frames);
            for (; posted < due; ++posted) EXPECT_TRUE(encoder.PostAudioPacket(std::move(packets[posted])));
            FeedPicture(encoder, plan.width, plan.height, i);
            if (::testing::Test::HasFatalFailure()) break;
        }
        for (; posted < packets.size(); ++posted) EXPECT_TRUE(encoder.PostAudioPacket(std::move(packets[posted])));
        EXPECT_TRUE(encoder.Stop());
        EXPECT_FALSE(encoder.IsJobRunning());
        return running;
    }

    // Checks every picture of the output against what was fed.
    void ExpectPictures(const std::string& path, int width, int height, int frames) {
        const std::vector<uint8_t> rgb = test_media::ReferenceFrames(path, "rgb24");
        const size_t frameBytes = static_cast<size_t>(width) * height * 3;
        ASSERT_EQ(rgb.size(), frameBytes * frames);
        for (int i = 0; i < frames; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const uint8_t* frame = rgb.data() + frameBytes * i;
            for (int y : {4, height / 2, height - 5}) {
                const uint8_t* left = frame + (static_cast<size_t>(y) * width + width / 4) * 3;
                const uint8_t* right = frame + (static_cast<size_t>(y) * width + width * 3 / 4) * 3;
                EXPECT_NEAR(left[0], LeftColour(i).r, 12) << "row " << y;
                EXPECT_NEAR(left[1], LeftColour(i).g, 12) << "row " << y;
                EXPECT_NEAR(right[1], kRightColour.g, 12) << "row " << y;
                EXPECT_NEAR(right[0], kRightColour.r, 12) << "row " << y;
            }
        }
    }

    CEncodeMBQ queue_{static_cast<uint32_t>(getpid())};
    std::string folder_;
};

TEST_F(EncodeThreadTest, StitchedExportCarriesFramesSoundItemsAndSphericalBox) {
    JobPlan plan;
    plan.type = 2;
    plan.source = CameraSource();
    plan.output = Output("export.mp4");
    plan.iadj = 1;
    plan.frames = 30;
    plan.audioRate = 48000;
    plan.audioStereo = 1;
    plan.soundFrom = plan.source;  // its video packets come along and must not become sound
    ASSERT_TRUE(RunJob(plan));
    ASSERT_TRUE(fs::exists(plan.output));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"export.mp4"});

    auto facts = test_media::ProbeVideo(plan.output);
    EXPECT_EQ(facts["nb_read_frames"], "30");
    EXPECT_EQ(facts["r_frame_rate"], "25/1");
    EXPECT_EQ(Probe("-select_streams v:0 -show_entries stream=codec_name -of default=nw=1:nk=1", plan.output), "h264");
    ExpectPictures(plan.output, 160, 120, 30);

    // The sound packets are the source's, unchanged and in order.
    const std::vector<std::string> sourceSound = SoundPacketSizes(plan.source);
    ASSERT_FALSE(sourceSound.empty());
    EXPECT_EQ(SoundPacketSizes(plan.output), sourceSound);
    EXPECT_EQ(Probe("-select_streams a:0 -show_entries stream=sample_rate,channels -of default=nw=1:nk=1", plan.output),
              "48000\n2");

    // The spherical-video box is read by the demuxer as an equirectangular projection.
    const std::string sideData = Probe("-select_streams v:0 -show_streams", plan.output);
    EXPECT_NE(sideData.find("Spherical Mapping"), std::string::npos) << sideData;
    EXPECT_NE(sideData.find("equirectangular"), std::string::npos);

    qivutil::ImageInfo_t info;
    ASSERT_TRUE(qivutil::GetImageInfo(plan.output.c_str(), &info));
    EXPECT_STREQ(info.model, "ORVIKA QV330XR");
    EXPECT_STREQ(info.fmtText, "2880x1440p30");
    EXPECT_EQ(info.iadj, 1);
    EXPECT_EQ(info.viewKind, qivutil::kViewEquirect);
    const qivutil::Gravity_t gravity{{1, 10}, {-9, 10}, {2, 10}};
    EXPECT_EQ(info.gravity, gravity);
    EXPECT_EQ(info.lensPitch, (qivutil::Rational_t{3, 100}));
    EXPECT_EQ(info.lensYaw, (qivutil::Rational_t{-5, 100}));
    EXPECT_EQ(info.lensRoll, (qivutil::Rational_t{7, 1000}));
    EXPECT_EQ(info.lensCenterX, (qivutil::Rational_t{1440, 1}));
    EXPECT_EQ(info.lensCenterY, (qivutil::Rational_t{720, 1}));
    EXPECT_EQ(info.lensRadius, (qivutil::Rational_t{700, 1}));

    // "creation_time" is the time of the job.
    const std::string created = Probe("-show_entries format_tags=creation_time -of default=nw=1:nk=1", plan.output);
    std::tm parts{};
    ASSERT_NE(strptime(created.c_str(), "%Y-%m-%dT%H:%M:%S", &parts), nullptr) << created;
    const double age_s = std::difftime(std::time(nullptr), timegm(&parts));
    EXPECT_LT(std::fabs(age_s), 600.0) << created;
}

TEST_F(EncodeThreadTest, JobTypeDecidesViewKindAndSphericalBox) {
    struct Case {
        int32_t type;
        int32_t viewKind;
        bool spherical;
    };
    const Case cases[] = {{1, qivutil::kViewFisheye, false}, {2, qivutil::kViewEquirect, true},
                          {7, qivutil::kViewFlat, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        JobPlan plan;
        plan.type = c.type;
        plan.source = CameraSource();
        plan.output = Output("type" + std::to_string(c.type) + ".mp4");
        plan.iadj = 0;
        plan.frames = 3;
        ASSERT_TRUE(RunJob(plan));
        qivutil::ImageInfo_t info;
        ASSERT_TRUE(qivutil::GetImageInfo(plan.output.c_str(), &info));
        EXPECT_EQ(info.viewKind, c.viewKind);
        EXPECT_EQ(info.iadj, 0);
        EXPECT_STREQ(info.model, "ORVIKA QV330XR");
        const std::string streams = Probe("-show_streams", plan.output);
        EXPECT_EQ(streams.find("Spherical Mapping") != std::string::npos, c.spherical);
        // audioRate 0: no sound stream at all.
        EXPECT_EQ(Probe("-select_streams a -show_entries stream=index -of default=nw=1:nk=1", plan.output), "");
    }
}

// Short jobs lose nothing: the encoder holds pictures back until it is drained at the end.
// Odd sizes are encoded without their last column and row, with the rows read at the full pitch.
TEST_F(EncodeThreadTest, EveryFedFrameIsWritten) {
    struct Case {
        int frames, width, height;
    };
    const Case cases[] = {{1, 160, 120}, {2, 160, 120}, {17, 160, 120}, {5, 161, 121}, {2, 97, 64}};
    for (const Case& c : cases) {
        const std::string label =
            std::to_string(c.frames) + "x" + std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(label);
        JobPlan plan;
        plan.source = test_media::H264Silent();
        plan.output = Output(label + ".mp4");
        plan.width = c.width;
        plan.height = c.height;
        plan.frames = c.frames;
        ASSERT_TRUE(RunJob(plan));
        auto facts = test_media::ProbeVideo(plan.output);
        EXPECT_EQ(facts["nb_read_frames"], std::to_string(c.frames));
        const int codedWidth = c.width & ~1;
        const int codedHeight = c.height & ~1;
        EXPECT_EQ(facts["width"], std::to_string(codedWidth));
        EXPECT_EQ(facts["height"], std::to_string(codedHeight));
        ExpectPictures(plan.output, codedWidth, codedHeight, c.frames);
        // A source without camera items still gives a complete movie.
        EXPECT_EQ(Probe("-show_entries format=format_name -of default=nw=1:nk=1", plan.output), "mov,mp4,m4a,3gp,3g2,mj2");
    }
}

// The sound packets are copied from the file's sound stream only, with stamps counted in samples
// whatever the time base of the file they were read from (AVI counts 256/11025 s per tick).
TEST_F(EncodeThreadTest, CopiesOnlyTheSoundStreamWithItsTiming) {
    struct Case {
        const char* label;
        std::string (*clip)();
        int32_t rate, stereo;
    };
    const Case cases[] = {{"stereo_mp4", test_media::H264Stereo, 48000, 1},
                          {"mono_mp4", test_media::Mpeg4Mono, 44100, 0},
                          {"mono_avi", test_media::Mpeg4MonoAvi, 44100, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        JobPlan plan;
        plan.source = c.clip();
        plan.soundFrom = plan.source;
        plan.output = Output(std::string(c.label) + ".mp4");
        plan.audioRate = c.rate;
        plan.audioStereo = c.stereo;
        plan.frames = 50;
        ASSERT_TRUE(RunJob(plan));
        EXPECT_EQ(SoundPacketSizes(plan.output), SoundPacketSizes(plan.source));
        const auto soundSeconds = [](const std::string& path) {
            return std::atof(Probe("-select_streams a:0 -show_entries stream=duration -of default=nw=1:nk=1", path).c_str());
        };
        EXPECT_NEAR(soundSeconds(plan.output), soundSeconds(plan.source), 0.1);
        EXPECT_GT(soundSeconds(plan.output), 1.9);
        // The copied sound decodes to a tone, not to silence or noise.
        const std::vector<int16_t> samples = test_media::ReferenceSound(plan.output);
        ASSERT_GT(samples.size(), static_cast<size_t>(c.rate));
        double sum = 0;
        for (int16_t s : samples) sum += double(s) * s;
        EXPECT_GT(std::sqrt(sum / samples.size()), 1000.0);
    }
}

// Until a job is complete its file has a temporary name next to the output; the final name appears
// only at the end, in one rename.
TEST_F(EncodeThreadTest, OutputAppearsUnderItsNameOnlyWhenComplete) {
    const std::string output = Output("movie.mp4");
    std::ofstream(output) << "the previous movie";
    JobPlan plan;
    plan.source = test_media::H264Silent();
    plan.output = output;
    {
        CEncodeThread encoder(nullptr, static_cast<uint32_t>(getpid()));
        ASSERT_TRUE(StartJob(encoder, plan));
        for (int i = 0; i < 4; ++i) FeedPicture(encoder, plan.width, plan.height, i);
        ASSERT_EQ(Leftovers().size(), 2u);
        // Hidden, named after the output and this process, and keeping the output's extension.
        const std::string temporary = Leftovers()[0];
        EXPECT_EQ(temporary.rfind(".movie.mp4." + std::to_string(getpid()) + "-", 0), 0u) << temporary;
        EXPECT_EQ(temporary.substr(temporary.size() - 9), ".part.mp4") << temporary;
        std::ifstream previous(output);
        std::string text;
        std::getline(previous, text);
        EXPECT_EQ(text, "the previous movie");
        ASSERT_TRUE(encoder.Stop());
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"movie.mp4"});
    EXPECT_EQ(test_media::ProbeVideo(output)["nb_read_frames"], "4");
}

// A job whose file cannot be completed leaves nothing under the final name, and the earlier file
// there stays as it was.
TEST_F(EncodeThreadTest, FailedJobLeavesNoFileUnderTheFinalName) {
    const std::string output = Output("movie.mp4");
    std::ofstream(output) << "the previous movie";
    JobPlan plan;
    plan.source = test_media::H264Silent();
    plan.output = output;
    {
        CEncodeThread encoder(nullptr, static_cast<uint32_t>(getpid()));
        ASSERT_TRUE(StartJob(encoder, plan));
        for (int i = 0; i < 3; ++i) FeedPicture(encoder, plan.width, plan.height, i);
        // The temporary file vanishes under the running job: it cannot be moved into place.
        for (const std::string& name : Leftovers())
            if (name != "movie.mp4") fs::remove(folder_ + "/" + name);
        EXPECT_TRUE(encoder.Stop());
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"movie.mp4"});
    std::ifstream previous(output);
    std::string text;
    std::getline(previous, text);
    EXPECT_EQ(text, "the previous movie");
}

// A job that did not complete keeps nothing, under the output's name or a temporary one: stopped
// before any picture (its sound alone is no movie) or abandoned after pictures (its client went
// away). LastJobEnd tells how each job ended.
TEST_F(EncodeThreadTest, JobsThatDidNotCompleteKeepNothing) {
    using End = CEncodeThread::JobEnd;
    struct Case {
        const char* label;
        int pictures;
        bool abandon;
        End end;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"stopped before any picture", 0, false, End::kNothing, {}},
        {"abandoned after three pictures", 3, true, End::kNothing, {}},
        {"stopped after three pictures", 3, false, End::kWritten, {"movie.mp4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(Output("movie.mp4"));
        JobPlan plan;
        plan.source = test_media::H264Stereo();
        plan.output = Output("movie.mp4");
        plan.audioRate = 48000;
        plan.audioStereo = 1;
        CEncodeThread encoder(nullptr, static_cast<uint32_t>(getpid()));
        ASSERT_TRUE(StartJob(encoder, plan));
        EXPECT_EQ(encoder.LastJobEnd(), End::kNone);
        for (PacketPtr& packet : ReadAllPackets(plan.source)) EXPECT_TRUE(encoder.PostAudioPacket(std::move(packet)));
        for (int i = 0; i < c.pictures; ++i) FeedPicture(encoder, plan.width, plan.height, i);
        EXPECT_TRUE(c.abandon ? encoder.Abandon() : encoder.Stop());
        EXPECT_EQ(encoder.LastJobEnd(), c.end);
        EXPECT_EQ(Leftovers(), c.left);
    }
}

// Refused jobs write nothing, set their event, and the pictures posted for them are still taken
// from the queue, so the producer never waits on a full queue.
TEST_F(EncodeThreadTest, RefusedJobsWriteNothingAndKeepTheQueueMoving) {
    struct Case {
        const char* label;
        std::string name;
        int32_t width, height, rateNum, rateDen;
    };
    const Case cases[] = {
        {"unknown container", "movie.xyz", 160, 120, 25, 1},
        {"missing folder", "no_such_folder/movie.mp4", 160, 120, 25, 1},
        {"no frame rate", "rate.mp4", 160, 120, 0, 1},
        {"no rate denominator", "rate_den.mp4", 160, 120, 25, 0},
        {"picture beyond one Encode item", "large.mp4", 8000, 4000, 25, 1},
        {"rows beyond one Encode item", "tall.mp4", 5760, 2889, 25, 1},
        {"no width", "narrow.mp4", 0, 120, 25, 1},
        {"one column", "column.mp4", 1, 120, 25, 1},
        {"one row", "row.mp4", 160, 1, 25, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        JobPlan plan;
        plan.source = test_media::H264Silent();
        plan.output = Output(c.name);
        plan.width = c.width;
        plan.height = c.height;
        plan.rateNum = c.rateNum;
        plan.rateDen = c.rateDen;
        CEncodeThread encoder(nullptr, static_cast<uint32_t>(getpid()));
        EXPECT_FALSE(StartJob(encoder, plan));
        EXPECT_EQ(encoder.LastJobEnd(), CEncodeThread::JobEnd::kFailed);
        // More pictures than the queue holds (small ones: the producer does not know the job failed).
        for (int i = 0; i < 5; ++i) FeedPicture(encoder, 160, 120, i);
        EXPECT_TRUE(encoder.Stop());
        EXPECT_TRUE(queue_.isEmpty());
        EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
    }
}

// A job started while another runs finishes the first file.
TEST_F(EncodeThreadTest, NewJobFinishesTheRunningOne) {
    CEncodeThread encoder(nullptr, static_cast<uint32_t>(getpid()));
    JobPlan first;
    first.source = test_media::H264Silent();
    first.output = Output("first.mp4");
    ASSERT_TRUE(StartJob(encoder, first));
    for (int i = 0; i < 3; ++i) FeedPicture(encoder, first.width, first.height, i);
    JobPlan second = first;
    second.output = Output("second.mp4");
    ASSERT_TRUE(StartJob(encoder, second));
    for (int i = 0; i < 2; ++i) FeedPicture(encoder, second.width, second.height, i);
    ASSERT_TRUE(encoder.Stop());
    EXPECT_EQ(test_media::ProbeVideo(first.output)["nb_read_frames"], "3");
    EXPECT_EQ(test_media::ProbeVideo(second.output)["nb_read_frames"], "2");
}

// The command thread learns that its requests cannot be handed over.
TEST_F(EncodeThreadTest, PostsFailWhileNoThreadRuns) {
    CEncodeThread encoder(nullptr, static_cast<uint32_t>(getpid()));
    EXPECT_FALSE(encoder.PostWriteFrame());
    EXPECT_FALSE(encoder.PostAudioPacket(MakePacket()));
    EXPECT_FALSE(encoder.PostAudioPacket(nullptr));

    JobPlan plan;
    plan.source = test_media::H264Silent();
    plan.output = Output("movie.mp4");
    ASSERT_TRUE(StartJob(encoder, plan));
    EXPECT_TRUE(encoder.PostAudioPacket(MakePacket()));  // no sound stream: dropped by the thread
    FeedPicture(encoder, plan.width, plan.height, 0);
    ASSERT_TRUE(encoder.Stop());
    EXPECT_FALSE(encoder.Stop());
    EXPECT_FALSE(encoder.PostWriteFrame());
    EXPECT_FALSE(encoder.PostAudioPacket(MakePacket()));
    EXPECT_EQ(test_media::ProbeVideo(plan.output)["nb_read_frames"], "1");
}

}  // namespace
