#include "engine/jobs/trim_thread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>
#include <time.h>

#include "common/base/debug_log.h"
#include "common/media/camera_meta_items.h"
#include "common/media/image_info.h"
#include "common/media/udta_item_writer.h"
#include "engine/jobs/camera_item_list.h"
#include "tests/engine/jobs/job_test_support.h"
#include "tests/engine/jobs/trim_run.h"

using namespace jobtest;

namespace {

const std::string kSphericalUuid("\xff\xcc\x82\x63\xf8\x55\x4a\x93\x88\x14\x58\x7a\x02\x52\x1f\xdd", 16);

void ExpectFinishedWithRisingProgress(const std::vector<TrimNotify_t>& notices) {
    ASSERT_GE(notices.size(), 2u);
    const TrimNotify_t last = notices.back();
    EXPECT_EQ(last.finished, 1);
    EXPECT_EQ(last.error, 0);
    EXPECT_EQ(last.percent, 100);
    EXPECT_EQ(last.maximum, 100);
    int previous = 0;
    for (size_t i = 0; i + 1 < notices.size(); ++i) {
        EXPECT_EQ(notices[i].finished, 0);
        EXPECT_EQ(notices[i].error, 0);
        EXPECT_EQ(notices[i].maximum, 100);
        EXPECT_GT(notices[i].percent, previous);  // each percentage once, never backwards
        EXPECT_LE(notices[i].percent, 100);
        previous = notices[i].percent;
    }
    EXPECT_GE(previous, 90);  // progress runs to the end of the range
}

// A pose item {version 1, rate table 4/1, acceleration table 1/1}; sample k of a table holds k in
// each of its six values.
std::vector<uint8_t> PoseItem(uint32_t frames) {
    std::vector<uint8_t> data;
    jobitems::AppendBe32(data, 1);
    const uint32_t perFrame[2] = {4, 1};
    for (uint32_t type = 0; type < 2; ++type) {
        jobitems::AppendBe32(data, type);
        jobitems::AppendBe32(data, perFrame[type]);
        jobitems::AppendBe32(data, 1);
        jobitems::AppendBe32(data, perFrame[type] * frames);
        for (uint32_t k = 0; k < perFrame[type] * frames; ++k) {
            for (int v = 0; v < 6; ++v) jobitems::AppendBe32(data, k);
        }
    }
    std::vector<uint8_t> item;
    jobitems::AppendItem(item, "pose", data.data(), data.size());
    return item;
}

// The dated clip with camera items of a two-lens-stitched (equirectangular) camera and a pose item.
std::string CameraSource(const Folder& folder) {
    const std::string path = folder / "source.mp4";
    std::filesystem::copy_file(test_media::H264StereoDated(), path);
    qivutil::ImageInfo_t info;
    std::snprintf(info.model, sizeof info.model, "ORVIKA QV330XR");
    std::snprintf(info.fmtText, sizeof info.fmtText, "4K30");
    std::vector<uint8_t> items = qivutil::MakeCameraMetaItems(info, 2, 1, qivutil::FileVersion_t{1, 2, 3, 4});
    const std::vector<uint8_t> pose = PoseItem(101);
    items.insert(items.end(), pose.begin(), pose.end());
    EXPECT_TRUE(InsertCameraMetaItems(path.c_str(), items.data(), items.size()));
    return path;
}

uint32_t Be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

}  // namespace

// The packets of a cut equal those of `ffmpeg -ss S -to E -i SRC -c copy` (sound that ends before
// the first picture, which that tool keeps as discarded pre-roll, aside), with and without B-frames.
TEST(TrimThread, PacketsEqualTheToolsStreamCopy) {
    struct Case {
        const char* name;
        std::string source;
        int32_t startNum, startDen, endNum, endDen;
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {"B-frames and sound", test_media::H264Stereo(), 20, 101, 50, 101, "0.8", "2.0"},
        {"B-frames, end inside a group", test_media::H264Stereo(), 10, 101, 45, 101, "0.4", "1.8"},
        {"no B-frames, no sound", test_media::H264Silent(), 10, 50, 30, 50, "0.4", "1.2"},
        {"first stamp at 3 s", test_media::H264LateStart(), 10, 50, 30, 50, "0.4", "1.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const std::string ours = folder / "ours.mp4";
        const std::string theirs = folder / "theirs.mp4";
        ExpectFinishedWithRisingProgress(RunTrim(MakeJob(c.source, ours, c.startNum, c.startDen, c.endNum, c.endDen)));
        ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -ss " + std::string(c.from) + " -to " + c.to + " -i '" +
                               c.source + "' -c copy '" + theirs + "'").c_str()),
                  0);
        const std::vector<ProbedPacket> our = ProbePackets(ours);
        const std::vector<ProbedPacket> their = ProbePackets(theirs);
        ASSERT_FALSE(our.empty());
        EXPECT_EQ(OfStream(our, 0), OfStream(their, 0));
        EXPECT_EQ(OfStream(our, 0).front().pts, 0);
        std::vector<ProbedPacket> theirSound;
        for (const ProbedPacket& p : OfStream(their, 1)) {
            if (p.pts + p.duration > 0) theirSound.push_back(p);  // playing at or after the first picture
        }
        EXPECT_EQ(OfStream(our, 1), theirSound);
        EXPECT_EQ(folder.FileCount(), 2u);  // no temporary file left
    }
}

TEST(TrimThread, StartBetweenKeyFramesKeepsSoundAndPictureTogether) {
    Folder folder;
    const std::string out = folder / "cut.mp4";
    // 0.5 s lies between the key frames at 0.4 s and 0.8 s: the copy starts at 0.8 s.
    ExpectFinishedWithRisingProgress(RunTrim(MakeJob(test_media::H264Stereo(), out, 50, 404, 3, 4)));
    const std::vector<ProbedPacket> packets = ProbePackets(out);
    const std::vector<ProbedPacket> video = OfStream(packets, 0), sound = OfStream(packets, 1);
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(sound.empty());
    EXPECT_TRUE(video.front().key);
    EXPECT_EQ(video.front().pts, 0);
    // Decoding stamps of the B-frame stream stay before their pictures instead of being clamped.
    EXPECT_LT(video.front().dts, 0);
    for (size_t i = 1; i < video.size(); ++i) EXPECT_GT(video[i].dts, video[i - 1].dts);
    // One offset for both: the sound packet playing at the first picture starts the sound.
    EXPECT_LE(sound.front().pts, 0);
    EXPECT_GT(sound.front().pts, -1024);
    // 12800 ticks per second: 25 frames of 512 from 0.8 s up to 3.03 s (0.75 x 4.04).
    EXPECT_EQ(Probe(out, "stream=time_base")["time_base"], "1/12800");
    EXPECT_NEAR(static_cast<double>(video.back().pts) / 12800.0, 3.03 - 0.8, 0.3);
}

TEST(TrimThread, CarriesShotDateCameraItemsCutPoseAndSphericalBox) {
    setenv("TZ", "UTC", 1);
    tzset();
    Folder folder;
    const std::string source = CameraSource(folder);
    const std::string out = folder / "trimmed.mp4";
    ExpectFinishedWithRisingProgress(RunTrim(MakeJob(source, out, 20, 101, 50, 101, 1)));

    EXPECT_EQ(Probe(out, "format_tags=creation_time")["TAG:creation_time"], "2021-05-06T07:08:09.000000Z");
    qivutil::ImageInfo_t info;
    ASSERT_TRUE(qivutil::GetImageInfo(out.c_str(), &info));
    EXPECT_STREQ(info.model, "ORVIKA QV330XR");
    EXPECT_STREQ(info.fmtText, "4K30");
    EXPECT_EQ(info.viewKind, qivutil::kViewEquirect);
    EXPECT_EQ(info.year, 2021);
    EXPECT_TRUE(FileHasBytes(out, kSphericalUuid));
    EXPECT_FALSE(FileHasBytes(source, kSphericalUuid));

    // The pose tables keep the samples of the copied frames: from frame 20, one frame per packet.
    const size_t copiedFrames = OfStream(ProbePackets(out), 0).size();
    std::vector<uint8_t> payload;
    ASSERT_TRUE(jobitems::ReadUdtaPayload(out, &payload));
    int poseItems = 0;
    std::string sver;
    jobitems::ForEachItem(payload, [&](std::string_view tag, const uint8_t* item, size_t bytes) {
        if (tag == "sver") sver.assign(reinterpret_cast<const char*>(item + 8));
        if (tag != "pose") return;
        ++poseItems;
        jobitems::PoseTables_t tables;
        ASSERT_TRUE(jobitems::ParsePoseItem(item + 8, bytes - 8, &tables));
        const uint32_t perFrame[2] = {4, 1};
        for (int type = 0; type < 2; ++type) {
            SCOPED_TRACE(type);
            const jobitems::PoseTable_t& table = tables.table[type];
            ASSERT_TRUE(table.present);
            EXPECT_EQ(table.perFrameNum, perFrame[type]);
            EXPECT_EQ(table.perFrameDen, 1u);
            EXPECT_EQ(table.count, perFrame[type] * copiedFrames);
            ASSERT_EQ(table.samples.size(), table.count * jobitems::kPoseSampleBytes);
            EXPECT_EQ(Be32(table.samples.data()), perFrame[type] * 20);
            EXPECT_EQ(Be32(&table.samples[table.samples.size() - 4]), perFrame[type] * (20 + copiedFrames) - 1);
        }
    });
    EXPECT_EQ(poseItems, 1);
    EXPECT_EQ(sver.rfind("ORVIKA Panoscope(Win) v", 0), 0u);
}

// A phone's cut whose edit list hides 90 of its 240 samples: frames count as a viewer sees them
// (150), so the pose tables of the trim start at the frame the trim's first picture is, as the
// ffmpeg tool decodes both files.
TEST(TrimThread, EditListedSourceCutsThePoseAtTheFramesShown) {
    Folder folder;
    const std::string source = folder / "edit_listed.mp4";
    std::filesystem::copy_file(test_media::H264EditListed(), source);
    qivutil::ImageInfo_t info;
    std::snprintf(info.model, sizeof info.model, "ORVIKA QV330XR");
    std::vector<uint8_t> items = qivutil::MakeCameraMetaItems(info, 1, 0, qivutil::FileVersion_t{1, 2, 3, 4});
    const std::vector<uint8_t> pose = PoseItem(150);
    items.insert(items.end(), pose.begin(), pose.end());
    ASSERT_TRUE(InsertCameraMetaItems(source.c_str(), items.data(), items.size()));
    const std::string out = folder / "trimmed.mp4";
    ExpectFinishedWithRisingProgress(RunTrim(MakeJob(source, out, 1, 10, 9, 10)));

    // Which shown frame of the source the trim's first picture is.
    const size_t picture_bytes = 160 * 120 * 3 / 2;
    const std::vector<uint8_t> shown = test_media::ReferenceFrames(source, "yuv420p");
    ASSERT_EQ(shown.size(), 150 * picture_bytes);
    const std::vector<uint8_t> first = test_media::ReferenceFrame(out, 0, "yuv420p");
    ASSERT_EQ(first.size(), picture_bytes);
    int64_t frame = -1;
    for (size_t n = 0; n < 150 && frame < 0; ++n) {
        if (std::equal(first.begin(), first.end(), shown.begin() + static_cast<ptrdiff_t>(n * picture_bytes)))
            frame = static_cast<int64_t>(n);
    }
    ASSERT_GT(frame, 0);

    const size_t copiedFrames = OfStream(ProbePackets(out), 0).size();
    std::vector<uint8_t> payload;
    ASSERT_TRUE(jobitems::ReadUdtaPayload(out, &payload));
    int poseItems = 0;
    jobitems::ForEachItem(payload, [&](std::string_view tag, const uint8_t* item, size_t bytes) {
        if (tag != "pose") return;
        ++poseItems;
        jobitems::PoseTables_t tables;
        ASSERT_TRUE(jobitems::ParsePoseItem(item + 8, bytes - 8, &tables));
        const uint32_t perFrame[2] = {4, 1};
        for (int type = 0; type < 2; ++type) {
            SCOPED_TRACE(type);
            const jobitems::PoseTable_t& table = tables.table[type];
            ASSERT_TRUE(table.present);
            ASSERT_GT(table.count, 0u);
            EXPECT_EQ(Be32(table.samples.data()), perFrame[type] * frame);
            EXPECT_EQ(table.count, std::min<uint64_t>(perFrame[type] * copiedFrames, perFrame[type] * (150 - frame)));
        }
    });
    EXPECT_EQ(poseItems, 1);
}

// A trim from 0 of a movie cut without re-encoding, whose edit list hides the pictures before its
// first shown one (no key frame): the trim starts at that first picture, as the ffmpeg tool's
// stream copy does. Both files hold the same pictures and decode to the same frames, from the
// source's first shown frame on.
TEST(TrimThread, ATrimFromTheStartOfAnEditListedMovieBeginsAtItsFirstPicture) {
    Folder folder;
    const std::string source = test_media::H264EditListed();  // 150 shown pictures at 60 fps
    const std::string ours = folder / "ours.mp4";
    const std::string theirs = folder / "theirs.mp4";
    ExpectFinishedWithRisingProgress(RunTrim(MakeJob(source, ours, 0, 150, 97, 150)));
    const std::string to = std::to_string(97.0 / 60.0);
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -ss 0 -to " + to + " -i '" + source + "' -c copy '" + theirs +
                           "'").c_str()),
              0);
    EXPECT_EQ(OfStream(ProbePackets(ours), 0), OfStream(ProbePackets(theirs), 0));

    const size_t picture_bytes = 160 * 120 * 3 / 2;
    const std::vector<uint8_t> our_frames = test_media::ReferenceFrames(ours, "yuv420p");
    const std::vector<uint8_t> their_frames = test_media::ReferenceFrames(theirs, "yuv420p");
    EXPECT_EQ(our_frames.size() / picture_bytes, their_frames.size() / picture_bytes);
    EXPECT_GE(our_frames.size() / picture_bytes, 97u);
    ASSERT_GE(our_frames.size(), picture_bytes);
    ASSERT_GE(their_frames.size(), picture_bytes);
    EXPECT_TRUE(std::equal(our_frames.begin(), our_frames.begin() + picture_bytes, their_frames.begin()));
    EXPECT_TRUE(test_media::ReferenceFrame(source, 0, "yuv420p") ==
                std::vector<uint8_t>(our_frames.begin(), our_frames.begin() + picture_bytes))
        << "the trim does not start at the source's first picture";
}

// Only the picture and its sound are copied, wherever they are and whatever else the file holds.
TEST(TrimThread, OtherTracksAreLeftOut) {
    struct Case {
        const char* name;
        std::string source;
        const char* streams;
    };
    const Case cases[] = {
        {"sound first, second sound and subtitles", test_media::H264SoundFirstExtraTracks(), "video\naudio,48000\n"},
        {"Matroska with subtitles, no frame count", test_media::H264Subtitled(), "video\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const std::string out = folder / "cut.mp4";
        ExpectFinishedWithRisingProgress(RunTrim(MakeJob(c.source, out, 2, 10, 8, 10)));
        const std::string streams = test_media::Run("ffprobe -v error -show_entries stream=codec_type,sample_rate "
                                                    "-of csv=p=0 '" + out + "'");
        EXPECT_EQ(streams, c.streams);
        EXPECT_GT(OfStream(ProbePackets(out), 0).size(), 10u);
    }
}

// A source cut short after the range still holds all of it: that trim is made (one whose range
// runs into the cut fails, above).
TEST(TrimThread, ASourceCutShortAfterTheRangeStillTrims) {
    Folder folder;
    const std::string out = folder / "cut.mp4";
    ExpectFinishedWithRisingProgress(RunTrim(MakeJob(test_media::H264StereoCutShort(), out, 0, 1, 1, 4)));
    EXPECT_EQ(DecodeErrors(out), "");
    EXPECT_GE(OfStream(ProbePackets(out), 0).size(), 25u);
}

// A trim that cannot be made sends the failed notice, leaves nothing new in the folder and keeps
// a file that was already under the output's name; where the source is at fault the log names it
// and the reason.
TEST(TrimThread, FailuresSendTheFailedNoticeAndLeaveNoFile) {
    // Stamps beyond what a file may hold, in the file or in microseconds (2^56 ticks of 1/12800 s),
    // after the start (they make the movie's duration) or before it (only its packets hold them).
    const std::string farOff = test_media::H264StampsJumpingBy(int64_t{0x7FF0000000000000});
    const std::string farInMicroseconds = test_media::H264StampsJumpingBy(int64_t{1} << 56);
    const std::string farBack = test_media::H264StampsJumpingBy(-(int64_t{1} << 62) - (int64_t{1} << 61));
    const std::string farBackInMicroseconds = test_media::H264StampsJumpingBy(-(int64_t{1} << 56));
    const std::string noPicture = test_media::H264NoPictureShown(), noSound = test_media::H264NoSoundShown();
    const std::string soundFromItsEnd = test_media::H264SoundEditFromItsEnd(0);
    struct Case {
        const char* name;
        std::string source;
        int32_t startNum, startDen, endNum, endDen;
        std::string logged;  // in the log of the trim, when given
    };
    const Case cases[] = {
        {"no key frame inside the range", test_media::H264Stereo(), 44, 404, 76, 404, ""},
        {"missing source", "/no/such/file.mp4", 0, 1, 1, 1, ""},
        {"zero denominator", test_media::H264Stereo(), 0, 0, 1, 1, ""},
        {"end before start", test_media::H264Stereo(), 3, 4, 1, 4, ""},
        {"negative start", test_media::H264Stereo(), -1, 4, 1, 4, ""},
        {"source cut short inside its media", test_media::H264StereoCutShort(), 0, 1, 1, 1, ""},
        {"stamps near the end of their range", farOff, 0, 1, 1, 1,
         "cannot trim " + farOff + ": its time stamps are out of range"},
        {"stamps beyond the range in microseconds", farInMicroseconds, 0, 1, 1, 1,
         "cannot trim " + farInMicroseconds + ": its time stamps are out of range"},
        {"stamps far before the start", farBack, 0, 1, 1, 1,
         "cannot trim " + farBack + ": its time stamps are out of range"},
        {"stamps far before the start in microseconds", farBackInMicroseconds, 0, 1, 1, 1,
         "cannot trim " + farBackInMicroseconds + ": its time stamps are out of range"},
        {"no picture shown", noPicture, 0, 1, 1, 1, "cannot trim " + noPicture + ": its edit list hides all of its pictures"},
        {"all sound hidden", noSound, 0, 1, 1, 1, "cannot trim " + noSound + ": its edit list hides all of its sound"},
        {"sound edit list from the end of the stored sound", soundFromItsEnd, 0, 1, 1, 1,
         "cannot trim " + soundFromItsEnd + ": its edit list hides all of its sound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        // A file already under the output name stays as it was.
        std::ofstream(folder / "out.mp4") << "earlier movie";
        const std::string log_path = folder / "log.txt";
        ASSERT_TRUE(OpenLogStream(log_path.c_str()));
        const std::vector<TrimNotify_t> notices =
            RunTrim(MakeJob(c.source, folder / "out.mp4", c.startNum, c.startDen, c.endNum, c.endDen));
        CloseLogStream();
        const std::string log = FileBytes(log_path);
        std::filesystem::remove(log_path);
        ASSERT_FALSE(notices.empty());
        const TrimNotify_t last = notices.back();
        EXPECT_EQ(last.finished, 0);
        EXPECT_EQ(last.error, -1);
        EXPECT_EQ(last.percent, -1);
        EXPECT_EQ(last.maximum, 100);
        EXPECT_EQ(folder.FileCount(), 1u);  // no temporary file left
        std::stringstream kept;
        kept << std::ifstream(folder / "out.mp4").rdbuf();
        EXPECT_EQ(kept.str(), "earlier movie");
        if (!c.logged.empty()) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
    }
    // An output folder that does not exist.
    const std::vector<TrimNotify_t> notices = RunTrim(MakeJob(test_media::H264Stereo(), "/no/such/dir/o.mp4", 0, 1, 1, 2));
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().error, -1);
}

// A trim whose output names its source, however spelled, fails at once with the failed notice
// and the source stays as it was; nothing else is left in the folder.
TEST(TrimThread, AnOutputThatNamesTheSourceIsRefused) {
    Folder folder;
    const std::string source = folder / "source.mp4";
    std::filesystem::copy_file(test_media::H264Stereo(), source);
    const std::string bytes = FileBytes(source);
    for (const auto& [what, output] : SpellingsOf(folder, "source.mp4")) {
        SCOPED_TRACE(what);
        const size_t files = folder.FileCount();
        const std::vector<TrimNotify_t> notices = RunTrim(MakeJob(source, output, 1, 4, 3, 4));
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices.back().finished, 0);
        EXPECT_EQ(notices.back().error, -1);
        EXPECT_TRUE(FileBytes(source) == bytes) << "the source was changed";
        EXPECT_EQ(folder.FileCount(), files);
    }
}

// Every notice names the TRIM_START it is about. One that comes while a trim runs fails that trim
// with a notice naming it, and nothing of that trim is left; the new job's notices then name the
// new job: an abort (a job without range) its failure, another trim its progress and its end. An
// abort with no trim running is answered with its own failure alone.
TEST(TrimThread, NoticesNameTheJobTheyAreAbout) {
    {
        SCOPED_TRACE("an abort with no trim running");
        TrimJob_t abort{};
        abort.jobId = 77;
        const std::vector<TrimNotify_t> notices = RunTrim(abort);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].error, -1);
        EXPECT_EQ(notices[0].jobId, 77);
    }
    for (const bool byAbort : {true, false}) {
        SCOPED_TRACE(byAbort ? "replaced by an abort" : "replaced by another trim");
        Folder folder;
        const TrimJob_t running = MakeJob(test_media::H264Stereo(), folder / "first.mp4", 0, 1, 1, 1);
        TrimJob_t next = MakeJob(test_media::H264Stereo(), folder / "second.mp4", 1, 4, 3, 4);
        if (byAbort) {
            const int32_t id = next.jobId;
            next = TrimJob_t{};
            next.jobId = id;
        }
        ASSERT_NE(running.jobId, next.jobId);
        // The running trim is held in its first notice (its first progress) until the next
        // TRIM_START waits in its queue.
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false, released = false;
        FakePipeWrite sink;
        sink.SetHook([&](const PipeMsg_t&) {
            std::unique_lock<std::mutex> lock(mutex);
            if (held) return;
            held = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(120), [&] { return released; });
        });
        CTrimThread trim(&sink);
        ASSERT_TRUE(trim.Start(nullptr));
        ASSERT_TRUE(SendRequest(trim, NewRequest(TRIM_START, 1, &running, sizeof running)));
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(120), [&] { return held; }));
        }
        PipeMsg_t* request = NewRequest(TRIM_START, 2, &next, sizeof next);
        if (!trim.PostMsg(kEngRequest, reinterpret_cast<uintptr_t>(request))) {
            delete request;
            ADD_FAILURE() << "the next TRIM_START was not posted";
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        changed.notify_all();
        // Two ends: the running trim's, then the next job's.
        const std::vector<PipeMsg_t> records = sink.WaitUntil([](const std::vector<PipeMsg_t>& sent) {
            return std::count_if(sent.begin(), sent.end(), [](const PipeMsg_t& r) {
                       const TrimNotify_t n = BodyOf<TrimNotify_t>(r);
                       return n.finished == 1 || n.error != 0;
                   }) >= 2;
        });
        std::vector<TrimNotify_t> notices;
        for (const PipeMsg_t& record : records) notices.push_back(BodyOf<TrimNotify_t>(record));

        // The running trim's progress, then its failure, both naming it; then only the next job's.
        size_t i = 0;
        for (; i < notices.size() && notices[i].error == 0; ++i) {
            EXPECT_EQ(notices[i].jobId, running.jobId);
            EXPECT_EQ(notices[i].finished, 0);
        }
        EXPECT_GE(i, 1u);
        ASSERT_LT(i, notices.size());
        EXPECT_EQ(notices[i].jobId, running.jobId);
        EXPECT_EQ(notices[i].error, -1);
        for (++i; i < notices.size(); ++i) EXPECT_EQ(notices[i].jobId, next.jobId);
        const TrimNotify_t last = notices.back();
        ASSERT_EQ(last.jobId, next.jobId);
        if (byAbort) {
            EXPECT_EQ(last.error, -1);
            EXPECT_EQ(folder.FileCount(), 0u);
        } else {
            EXPECT_EQ(last.finished, 1);
            EXPECT_EQ(last.error, 0);
            EXPECT_EQ(folder.FileCount(), 1u);
            EXPECT_TRUE(std::filesystem::exists(folder / "second.mp4"));
        }
    }
}
