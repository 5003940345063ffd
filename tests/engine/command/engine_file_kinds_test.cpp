// Files as phones and cameras write them, over the pipes: cuts with an edit list, a variable frame
// rate, pictures marked to be shown turned and 10-bit HEVC open, seek and play in one index space
// that agrees with the ffmpeg tool's decoding of the same files; trims and joins keep what players
// need to show the copies the same way.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ipc/pipe_job_bodies.h"
#include "common/ipc/pipe_media_bodies.h"
#include "tests/engine/command/engine_play_run.h"
#include "tests/engine/command/engine_session.h"
#include "tests/engine/test_media.h"

namespace {

using engine_test::Collect;
using engine_test::EngineSession;
using engine_test::Indices;
using engine_test::Open;
using engine_test::PlayRun;
using engine_test::QueuedFrame;
using engine_test::Range;
using engine_test::Start;
using RM = CPipeAccessor::ReplyMsg;

// ffprobe's value of one entry of the first video stream ("stream=nb_frames",
// "stream_side_data=rotation" ...).
std::string ProbeEntry(const std::string& path, const std::string& entry) {
    return engine_test::Probe("-select_streams v:0 -show_entries " + entry + " -of default=nw=1:nk=1", path);
}

// Pictures the ffmpeg tool decodes from the file (edit lists applied).
int64_t ShownPictures(const std::string& path) {
    const std::string count = test_media::ProbeVideo(path)["nb_read_frames"];
    return count.empty() ? -1 : std::atoll(count.c_str());
}

// A fraction as ffprobe writes it ("5120/171") equals {num, den}.
bool SameRate(const std::string& probed, const Fraction64_t& rate) {
    const size_t slash = probed.find('/');
    if (slash == std::string::npos || rate.den == 0) return false;
    const int64_t num = std::atoll(probed.substr(0, slash).c_str());
    const int64_t den = std::atoll(probed.substr(slash + 1).c_str());
    return den != 0 && num * rate.den == rate.num * den;
}

// All pictures of a file as the ffmpeg tool decodes them (turned as the file says), in tight
// planes of `pix_fmt`, cut into pictures.
std::vector<std::vector<uint8_t>> ReferencePictures(const std::string& path, const std::string& pix_fmt,
                                                    size_t picture_bytes) {
    const std::vector<uint8_t> all = test_media::ReferenceFrames(path, pix_fmt);
    std::vector<std::vector<uint8_t>> pictures;
    for (size_t at = 0; at + picture_bytes <= all.size(); at += picture_bytes)
        pictures.emplace_back(all.begin() + static_cast<ptrdiff_t>(at), all.begin() + static_cast<ptrdiff_t>(at + picture_bytes));
    return pictures;
}

// Every frame of a run is of `kind` and shows the reference picture of its index.
void ExpectPicturesOfTheirIndex(const std::vector<QueuedFrame>& frames, int32_t kind,
                                const std::vector<std::vector<uint8_t>>& reference) {
    for (const QueuedFrame& frame : frames) {
        SCOPED_TRACE("frame " + std::to_string(frame.header.frameIndex));
        EXPECT_EQ(frame.header.kind, kind);
        ASSERT_GE(frame.header.frameIndex, 0);
        ASSERT_LT(frame.header.frameIndex, static_cast<int64_t>(reference.size()));
        EXPECT_EQ(engine_test::ComparePlanes(frame, reference[static_cast<size_t>(frame.header.frameIndex)]), "");
    }
}

// Plays `range` of the file from its start: the run shows frames first..last, each of `kind` and
// the reference picture of its index, and ends with `end_result`. The range's answer.
PlayRangeResult_t ExpectPlay(EngineSession& engine, const std::string& path, PlayRange_t range, int64_t first,
                             int64_t last, int32_t end_result, int32_t kind,
                             const std::vector<std::vector<uint8_t>>& reference) {
    const PlayRangeResult_t answer = Open(engine, path, range);
    Start(engine, false);
    const PlayRun run = Collect(engine);
    EXPECT_EQ(run.last_result, end_result);
    EXPECT_EQ(Indices(run.frames), Range(first, last));
    ExpectPicturesOfTheirIndex(run.frames, kind, reference);
    return answer;
}

struct Sought {
    SeekResult_t result{};
    std::optional<QueuedFrame> frame;
};

Sought Seek(EngineSession& engine, int64_t position, int64_t total) {
    Sought sought;
    auto reply = engine.Request(engine.pipe().SeekFrame(position, total), RM::RM_SEEK_FRAME);
    EXPECT_TRUE(reply.has_value());
    if (reply) sought.result = reply->As<SeekResult_t>();
    sought.frame = engine_test::TakeItem(engine.decode());
    return sought;
}

std::filesystem::path JobFolder(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(engine_test::ScratchDir()) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Trims [startNum/startDen, endNum/endDen] of `source` into `output`; true when it finished well.
bool Trim(EngineSession& engine, const std::string& source, const std::string& output, int32_t start_num,
          int32_t start_den, int32_t end_num, int32_t end_den) {
    if (!engine.pipe().TrimStart(source, output, start_num, start_den, end_num, end_den, 0)) return false;
    for (;;) {
        const auto notice = engine.replies().Take(RM::RM_TRIM_NOTIFY);
        if (!notice) return false;
        const TrimNotify_t body = notice->As<TrimNotify_t>();
        if (body.finished == 1) return body.error == 0;
        if (body.error != 0) return false;
    }
}

// Joins `inputs` into `output`; true when it finished well.
bool Join(EngineSession& engine, const std::vector<std::string>& inputs, const std::string& output) {
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!engine.pipe().FcmbStart(i == 0, inputs[i])) return false;
    }
    if (!engine.pipe().FcmbStartWithValue(0, output)) return false;
    for (;;) {
        const auto notice = engine.replies().Take(RM::RM_FCMB_NOTIFY);
        if (!notice) return false;
        const FcmbNotify_t body = notice->As<FcmbNotify_t>();
        if (body.finished == 1) return body.result == 0;
    }
}

// A cut whose edit list hides the first 90 of its 240 samples counts, seeks and plays the 150
// pictures a viewer sees, and a play range covers the frames its answer names.
TEST(EngineFileKinds, EditListedCutCountsSeeksAndPlaysTheShownPictures) {
    const std::string path = test_media::H264EditListed();
    ASSERT_EQ(ProbeEntry(path, "stream=nb_frames"), "240");  // the samples hidden by the edit list are there
    const int64_t shown = ShownPictures(path);
    ASSERT_EQ(shown, 150);
    const auto reference = ReferencePictures(path, "yuv420p", 160 * 120 * 3 / 2);
    ASSERT_EQ(static_cast<int64_t>(reference.size()), shown);

    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    const auto info = engine.SetSource(path);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->kind, 1);
    EXPECT_EQ(info->frameCount, shown);
    const auto first = engine_test::TakeItem(engine.decode());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(engine_test::ComparePlanes(*first, reference.front()), "");

    for (const auto& [position, total, index] : {std::tuple{1, 1, 149}, std::tuple{1, 2, 74}, std::tuple{0, 1, 0}}) {
        SCOPED_TRACE(index);
        const Sought sought = Seek(engine, position, total);
        EXPECT_EQ(sought.result.frameIndex, index);
        EXPECT_EQ(sought.result.lastIndex, shown - 1);
        ASSERT_TRUE(sought.frame.has_value());
        EXPECT_EQ(sought.frame->header.frameIndex, index);
        EXPECT_EQ(engine_test::ComparePlanes(*sought.frame, reference[static_cast<size_t>(index)]), "");
    }

    ExpectPlay(engine, path, {0, 1, 0, 0}, 0, shown - 1, -3, 1, reference);
    const PlayRangeResult_t range = ExpectPlay(engine, path, {1, 3, 2, 3}, 50, 100, -5, 1, reference);
    EXPECT_EQ(range.startIndex, 50);
    EXPECT_EQ(range.endIndex, 100);
    EXPECT_EQ(range.startFrameCount, shown);

    // Backwards from there the hidden pictures stay hidden: the run ends at frame 0.
    constexpr int kBackward1 = 3;  // speed code of one step back
    ASSERT_TRUE(engine.pipe().PlayNextFrame(kBackward1));
    const PlayRun backward = Collect(engine);
    EXPECT_EQ(backward.last_result, -3);
    EXPECT_EQ(Indices(backward.frames), Range(99, 0));
    ExpectPicturesOfTheirIndex(backward.frames, 1, reference);
}

// Pictures at 30, then 60, then 15 fps: played forwards the index rises by one per picture, each
// picture is the one a seek to its index shows, a range plays what it names, and the frame rate
// is the stream's average as the container gives it.
TEST(EngineFileKinds, VariableRateIndicesRiseByOneAndAgreeWithSeeks) {
    for (const int bframes : {0, 2}) {
        SCOPED_TRACE("B-frames " + std::to_string(bframes));
        const std::string path = test_media::H264VariableRate(bframes);
        const int64_t count = ShownPictures(path);
        ASSERT_EQ(count, 90);
        const auto reference = ReferencePictures(path, "yuv420p", 160 * 120 * 3 / 2);
        ASSERT_EQ(static_cast<int64_t>(reference.size()), count);

        EngineSession engine;
        ASSERT_TRUE(engine.connected());
        const auto info = engine.SetSource(path);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->frameCount, count);
        const std::string average = ProbeEntry(path, "stream=avg_frame_rate");
        EXPECT_NE(average, ProbeEntry(path, "stream=r_frame_rate"));  // the fixture tells them apart
        EXPECT_TRUE(SameRate(average, info->frameRate)) << average << " vs " << info->frameRate.num << "/"
                                                        << info->frameRate.den;
        ASSERT_TRUE(engine_test::TakeItem(engine.decode()).has_value());

        for (const int64_t index : {int64_t{0}, int64_t{29}, int64_t{30}, int64_t{45}, int64_t{59}, int64_t{60},
                                    int64_t{75}, int64_t{89}}) {
            SCOPED_TRACE("seek " + std::to_string(index));
            const Sought sought = Seek(engine, index, count - 1);
            EXPECT_EQ(sought.result.frameIndex, index);
            EXPECT_EQ(sought.result.lastIndex, count - 1);
            ASSERT_TRUE(sought.frame.has_value());
            EXPECT_EQ(engine_test::ComparePlanes(*sought.frame, reference[static_cast<size_t>(index)]), "");
        }

        ExpectPlay(engine, path, {0, 1, 0, 0}, 0, count - 1, -3, 1, reference);
        const PlayRangeResult_t range = ExpectPlay(engine, path, {1, 3, 2, 3}, 30, 60, -5, 1, reference);
        EXPECT_EQ(range.startIndex, 30);
        EXPECT_EQ(range.endIndex, 60);
    }
}

// A display matrix turns every picture the engine delivers as the ffmpeg tool shows the file:
// the source's answer, seeks, playback and the first-frame picture.
TEST(EngineFileKinds, TurnedPicturesArriveUpright) {
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    for (const int degrees : {90, 180, 270}) {
        SCOPED_TRACE(std::to_string(degrees) + " degrees");
        const std::string path = test_media::H264Turned(degrees);
        ASSERT_FALSE(ProbeEntry(path, "stream_side_data=rotation").empty());
        const bool quarter = degrees != 180;
        const int width = quarter ? 96 : 160;
        const int height = quarter ? 160 : 96;
        const auto reference = ReferencePictures(path, "yuv420p", static_cast<size_t>(width * height * 3 / 2));
        ASSERT_EQ(reference.size(), 25u);

        const auto info = engine.SetSource(path);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->width, width);
        EXPECT_EQ(info->height, height);
        const auto first = engine_test::TakeItem(engine.decode());
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(engine_test::ComparePlanes(*first, reference[0]), "");
        const Sought sought = Seek(engine, 1, 2);
        ASSERT_TRUE(sought.frame.has_value());
        EXPECT_EQ(engine_test::ComparePlanes(*sought.frame, reference[12]), "");

        Open(engine, path, {0, 1, 0, 0});
        const PlayStartResult_t start = Start(engine, false);
        EXPECT_EQ(start.width, width);
        EXPECT_EQ(start.height, height);
        const PlayRun run = Collect(engine);
        EXPECT_EQ(Indices(run.frames), Range(0, 24));
        ExpectPicturesOfTheirIndex(run.frames, 1, reference);

        auto reply = engine.Request(engine.pipe().Get1stFrame(path), RM::RM_GET_1ST_FRAME);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->value, 1);
        const auto picture = engine_test::TakeItem(engine.firstFrame());
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->header.width, width);
        EXPECT_EQ(picture->header.height, height);
        const std::vector<uint8_t> bgra = test_media::RunBytes(
            "ffmpeg -nostdin -v error -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt bgra -");
        ASSERT_EQ(picture->data.size(), bgra.size());
        // Both convert the same upright picture; chroma interpolation may differ by a little.
        double total_difference = 0;
        for (size_t i = 0; i < bgra.size(); ++i) total_difference += std::abs(picture->data[i] - bgra[i]);
        EXPECT_LT(total_difference / static_cast<double>(bgra.size()), 3.0);
    }
}

// Trims and joins carry the display matrix over, so that their copies are shown turned too.
TEST(EngineFileKinds, TrimsAndJoinsKeepTheDisplayMatrix) {
    const std::string source = test_media::H264Turned(90);
    const std::string rotation = ProbeEntry(source, "stream_side_data=rotation");
    ASSERT_FALSE(rotation.empty());
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    ASSERT_TRUE(engine.pipe().Subscribe(RM::RM_TRIM_NOTIFY));
    ASSERT_TRUE(engine.pipe().Subscribe(RM::RM_FCMB_NOTIFY));
    const std::filesystem::path folder = JobFolder("turned");

    const std::string trimmed = (folder / "trimmed.mp4").string();
    ASSERT_TRUE(Trim(engine, source, trimmed, 0, 1, 1, 2));
    EXPECT_EQ(ProbeEntry(trimmed, "stream_side_data=rotation"), rotation);
    const std::string joined = (folder / "joined.mp4").string();
    ASSERT_TRUE(Join(engine, {source, source}, joined));
    EXPECT_EQ(ProbeEntry(joined, "stream_side_data=rotation"), rotation);

    // The copy opens upright like its source.
    const auto info = engine.SetSource(trimmed);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->width, 96);
    EXPECT_EQ(info->height, 160);
}

// HEVC Main 10 as phones record it opens as it plays: the source's answer, the first-frame
// picture and playback agree, in full-range 8-bit 4:2:0 converted as the ffmpeg tool converts it.
TEST(EngineFileKinds, TenBitHevcOpensAndPlays) {
    if (!test_media::HasEncoder("libx265")) GTEST_SKIP() << "the ffmpeg tool here has no libx265";
    const std::string path = test_media::Hevc10Bit("hvc1");
    ASSERT_EQ(ProbeEntry(path, "stream=pix_fmt"), "yuv420p10le");
    const auto reference = ReferencePictures(path, "yuvj420p", 160 * 96 * 3 / 2);
    ASSERT_EQ(reference.size(), 50u);

    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    auto first_frame = engine.Request(engine.pipe().Get1stFrame(path), RM::RM_GET_1ST_FRAME);
    ASSERT_TRUE(first_frame.has_value());
    EXPECT_EQ(first_frame->value, 1);
    const auto info = engine.SetSource(path);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->kind, 2);
    EXPECT_EQ(info->width, 160);
    EXPECT_EQ(info->height, 96);
    EXPECT_EQ(info->frameCount, 50);
    EXPECT_EQ(info->frameRate.num * 1, info->frameRate.den * 25);
    const auto first = engine_test::TakeItem(engine.decode());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(engine_test::ComparePlanes(*first, reference[0]), "");

    ExpectPlay(engine, path, {0, 1, 0, 0}, 0, 49, -3, 2, reference);
}

// Trims and joins of HEVC keep the sample entry's tag: "hvc1" stays "hvc1" (some players refuse
// "hev1"), and "hev1", whose parameter sets may come in band, stays "hev1".
TEST(EngineFileKinds, HevcTrimsAndJoinsKeepTheSampleEntryTag) {
    if (!test_media::HasEncoder("libx265")) GTEST_SKIP() << "the ffmpeg tool here has no libx265";
    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    ASSERT_TRUE(engine.pipe().Subscribe(RM::RM_TRIM_NOTIFY));
    ASSERT_TRUE(engine.pipe().Subscribe(RM::RM_FCMB_NOTIFY));
    for (const std::string tag : {"hvc1", "hev1"}) {
        SCOPED_TRACE(tag);
        const std::string source = test_media::Hevc10Bit(tag);
        ASSERT_EQ(ProbeEntry(source, "stream=codec_tag_string"), tag);
        const std::filesystem::path folder = JobFolder("hevc_" + tag);

        const std::string trimmed = (folder / "trimmed.mp4").string();
        ASSERT_TRUE(Trim(engine, source, trimmed, 1, 4, 3, 4));
        EXPECT_EQ(ProbeEntry(trimmed, "stream=codec_tag_string"), tag);
        EXPECT_GE(ShownPictures(trimmed), 20);
        const std::string joined = (folder / "joined.mp4").string();
        ASSERT_TRUE(Join(engine, {source, source}, joined));
        EXPECT_EQ(ProbeEntry(joined, "stream=codec_tag_string"), tag);
        EXPECT_EQ(ShownPictures(joined), 100);
    }
}

}  // namespace

namespace {

// Presentation indices of a 30 fps file's key frames, as ffprobe lists its video packets.
std::vector<int64_t> KeyFrameIndices30(const std::string& path) {
    const std::string text = engine_test::Probe("-select_streams v:0 -show_entries packet=pts_time,flags -of csv=p=0",
                                                path);
    std::vector<int64_t> keys;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(begin, end - begin);
        const size_t comma = line.find(',');
        if (comma != std::string::npos && line.find('K', comma) != std::string::npos)
            keys.push_back(std::llround(std::atof(line.substr(0, comma).c_str()) * 30));
        begin = end + 1;
    }
    return keys;
}

}  // namespace

// Open groups of pictures (libx265's default): after a seek to any frame, Play goes on with the
// very next frame, also from the frames shown just before a key frame that is decoded ahead of
// them, and a play range starting there starts at its first frame; each picture as the ffmpeg
// tool decodes it.
TEST(EngineFileKinds, OpenGopHevcPlaysOnFromTheFrameAfterASeek) {
    if (!test_media::HasEncoder("libx265")) GTEST_SKIP() << "the ffmpeg tool here has no libx265";
    const std::string path = test_media::HevcOpenGop();
    const auto reference = ReferencePictures(path, "yuv420p", 160 * 96 * 3 / 2);
    ASSERT_EQ(reference.size(), 120u);
    const std::vector<int64_t> keys = KeyFrameIndices30(path);
    ASSERT_GE(keys.size(), 2u);
    const int64_t key = keys[1];
    ASSERT_GT(key, 10);

    EngineSession engine;
    ASSERT_TRUE(engine.connected());
    const auto info = engine.SetSource(path);
    ASSERT_TRUE(info.has_value());
    ASSERT_EQ(info->frameCount, 120);
    ASSERT_TRUE(engine_test::TakeItem(engine.decode()).has_value());
    ASSERT_TRUE(engine.Request(engine.pipe().SetPlayRange(0, 0, 0, 0), RM::RM_SET_PLAY_RANGE).has_value());

    std::vector<int64_t> sought_frames = {10};
    for (int64_t k = key - 6; k <= key; ++k) sought_frames.push_back(k);
    for (const int64_t k : sought_frames) {
        SCOPED_TRACE("seek to " + std::to_string(k) + ", key frame " + std::to_string(key));
        const Sought sought = Seek(engine, k, 119);
        ASSERT_EQ(sought.result.frameIndex, k);
        ASSERT_TRUE(sought.frame.has_value());
        EXPECT_EQ(engine_test::ComparePlanes(*sought.frame, reference[static_cast<size_t>(k)]), "");
        Start(engine, true);
        const PlayRun run = Collect(engine, 3);
        EXPECT_EQ(Indices(run.frames), Range(k + 1, k + 3));
        ExpectPicturesOfTheirIndex(run.frames, 1, reference);
        ASSERT_TRUE(engine.pipe().PlayStop());
        ASSERT_TRUE(engine.replies().Take(RM::RM_PLAY_STOP).has_value());
        engine.replies().Clear();
    }

    // A range that starts among those frames plays from its first frame.
    const int64_t first = key - 2;
    const PlayRangeResult_t range = ExpectPlay(engine, path, {static_cast<int32_t>(first), 120, 0, 0}, first, 119, -3,
                                               1, reference);
    EXPECT_EQ(range.startIndex, first);
}
