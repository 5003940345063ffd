#include "engine/jobs/combine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/jobs/job_test_support.h"
#include "tests/engine/jobs/read_packets.h"
#include "tests/engine/jobs/trim_run.h"
#include "tests/engine/test_media.h"

namespace {

TEST(Combine, TotalFramesIsTheSumOfTheStoredCountsOrMinusOneForAnUnreadableInput) {
    const std::string stereo = test_media::H264Stereo();   // 101 frames stored
    const std::string silent = test_media::H264Silent();   // 50
    const std::string counted_by_none = test_media::H264Subtitled();  // Matroska stores no count
    struct Case {
        const char* name;
        std::vector<std::string> inputs;
        int32_t result;
        int64_t total;
    } cases[] = {
        {"one input", {stereo}, 0, 101},
        {"the same input twice", {stereo, stereo}, 0, 202},
        {"two inputs", {stereo, silent}, 0, 151},
        {"an input without a stored count adds nothing", {silent, counted_by_none}, 0, 50},
        {"no input", {}, 0, 0},
        {"a missing input", {stereo, test_media::Dir() + "/no-such-movie.mp4"}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t total = -1;
        EXPECT_EQ(getTotalFrames(c.inputs, &total), c.result);
        if (c.result == 0) EXPECT_EQ(total, c.total);
    }
}

}  // namespace

namespace {

using namespace jobtest;

constexpr double kSoundRate = 48000.0;
constexpr double kPictureRate = 15360.0;  // the time base of libx264's movies at 30 and 60 fps
constexpr double kPacketSeconds = 1024 / kSoundRate;

// The pictures a file shows (ffprobe decodes them, honouring edit lists).
int ShownPictures(const std::string& path) { return std::stoi(test_media::ProbeVideo(path).at("nb_read_frames")); }

// Mean squared difference of two pictures' planes. A picture encoded again at an export's rate
// stays within about 20 of its source here; the pictures next to it in the test clips are 180 and
// more away.
constexpr double kSamePicture = 60;
double PictureDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double total = 0;
    for (size_t i = 0; i < a.size(); ++i) total += (int{a[i]} - int{b[i]}) * (int{a[i]} - int{b[i]});
    return total / static_cast<double>(a.size());
}

struct Progress {
    std::vector<int32_t> values;
    static void Record(void* user, int32_t, int32_t value, int32_t) {
        static_cast<Progress*>(user)->values.push_back(value);
    }
};

int32_t Join(const std::vector<std::string>& inputs, const std::string& output, Progress* progress = nullptr) {
    JoinCallbacks_t callbacks;
    if (progress != nullptr) {
        callbacks.progress = &Progress::Record;
        callbacks.user = progress;
    }
    return fileCombine(inputs, output, callbacks);
}

// Sixty one-second clips as a camera's recording split into parts might give: one picture track,
// copied into each clip, and each clip's own sound (noise of its own, so that no two sound packets
// are alike), encoded on its own (the encoder's priming at its start) and running a few
// milliseconds past the pictures, by 0 to 18 ms. `muxer`: arguments of the clips' muxing.
std::vector<std::string> SplitRecording(const std::string& variant, const std::string& muxer) {
    constexpr int kClips = 60;
    const std::string pictures = test_media::Clip(
        "recording_pictures.mp4", "-f lavfi -i testsrc2=s=64x48:r=30:d=1 -c:v libx264 -g 10 -bf 2 -pix_fmt yuv420p "
                              "-threads 1");
    std::string inputs = "-i '" + pictures + "'";
    std::vector<std::pair<std::string, std::string>> outputs;
    for (int k = 0; k < kClips; ++k) {
        const std::string seconds = std::to_string(1.0 + (k % 7) * 0.003);
        inputs += " -f lavfi -i anoisesrc=d=" + seconds + ":c=pink:r=48000:a=0.3:seed=" + std::to_string(k + 1);
        outputs.emplace_back("recording_" + variant + "_" + std::to_string(k) + ".mp4",
                             "-map 0:v -map " + std::to_string(k + 1) +
                                 ":a -c:v copy -c:a aac -aac_coder fast -ac 2 -threads 1 " + muxer);
    }
    return test_media::ClipsOfOneRun(inputs, outputs);
}

// Times in seconds of a clip's pictures in a file: where the first is shown and where the last ends.
struct PictureSpan {
    double start, end;
};
PictureSpan SpanOf(const std::vector<ProbedPacket>& pictures) {
    int64_t start = INT64_MAX, end = INT64_MIN;
    for (const ProbedPacket& p : pictures) {
        start = std::min(start, p.pts);
        end = std::max(end, p.pts + p.duration);
    }
    return {start / kPictureRate, end / kPictureRate};
}

// The sound packets of clip `k` that it plays with its own pictures: those it does not hide
// itself that reach into its pictures (the first clip of a join also keeps its sound before them).
std::vector<ProbedPacket> SoundWithPictures(const std::vector<ProbedPacket>& clip, size_t k) {
    const PictureSpan span = SpanOf(OfStream(clip, 0));
    std::vector<ProbedPacket> kept;
    for (const ProbedPacket& p : OfStream(clip, 1)) {
        const double start = p.pts / kSoundRate, end = (p.pts + p.duration) / kSoundRate;
        if (start >= span.end || (k > 0 && (p.discard || end <= span.start))) continue;
        kept.push_back(p);
    }
    return kept;
}

// Where each clip's sound lies against its own pictures in `joined`, a join of the clips whose
// packets are `clips`: the time of the first sound packet it plays with its pictures (found by its
// bytes) less the time of its first picture, in seconds; NaN where that packet is missing.
// `picturesPerClip` pictures of each clip follow each other in the join's decoding order. `clips`
// start at clip `firstClip` of the join: a clip alone is a part of the join read as a join of one.
std::vector<double> SoundLeads(const std::vector<std::vector<ProbedPacket>>& clips,
                               const std::vector<ProbedPacket>& joined, size_t picturesPerClip, size_t firstClip = 0) {
    const std::vector<ProbedPacket> pictures = OfStream(joined, 0), sound = OfStream(joined, 1);
    std::vector<double> leads;
    for (size_t k = 0; k < clips.size(); ++k) {
        const std::vector<ProbedPacket> own = SoundWithPictures(clips[k], firstClip + k);
        const auto placed = own.empty() ? sound.end() : std::find_if(sound.begin(), sound.end(), [&](const ProbedPacket& p) {
            return p.hash == own.front().hash;
        });
        if (placed == sound.end() || pictures.size() < (k + 1) * picturesPerClip) {
            leads.push_back(std::nan(""));
            continue;
        }
        const std::vector<ProbedPacket> clipPictures(pictures.begin() + k * picturesPerClip,
                                                     pictures.begin() + (k + 1) * picturesPerClip);
        leads.push_back(placed->pts / kSoundRate - SpanOf(clipPictures).start);
    }
    return leads;
}

}  // namespace

// A recording split into clips, each encoded on its own (its sound starts with the encoder's
// priming and runs past its pictures): every clip's sound keeps its place against its own
// pictures, as FFmpeg's concat demuxer keeps it, instead of drifting by what each clip's sound
// outlasts its pictures. Where one clip's sound runs into the next clip's, what lies beyond its
// own pictures gives way: the next clip keeps its first packet, and no sound a clip plays with its
// own pictures is lost.
TEST(Combine, EveryClipsSoundStartsWithItsOwnPictures) {
    struct Case {
        const char* name;
        const char* variant;
        const char* muxer;
    };
    const Case cases[] = {
        {"priming hidden by an edit list", "edit", ""},
        // The pictures then start two frames late (their B-frames' delay) while the sound starts
        // at once: each clip's sound begins before its pictures.
        {"no edit list", "noedit", "-use_editlist 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> clips = SplitRecording(c.variant, c.muxer);
        Folder folder;
        const std::string output = folder / "joined.mp4";
        ASSERT_EQ(Join(clips, output), kJoinDone);
        EXPECT_EQ(DecodeErrors(output), "");
        const std::string list = folder / "list.txt";
        {
            std::ofstream listing(list);
            for (const std::string& clip : clips) listing << "file '" << clip << "'\n";
        }
        const std::string concat = folder / "concat.mp4";
        test_media::Run("ffmpeg -nostdin -v error -threads 1 -f concat -safe 0 -i '" + list + "' -c copy '" + concat +
                        "'");

        const std::vector<ProbedPacket> packets = ReadPackets(output);
        std::vector<int64_t> pictures;
        for (const ProbedPacket& p : OfStream(packets, 0)) pictures.push_back(p.pts);
        std::sort(pictures.begin(), pictures.end());
        ASSERT_EQ(pictures.size(), 30u * clips.size());
        for (size_t i = 1; i < pictures.size(); ++i) ASSERT_EQ(pictures[i] - pictures[i - 1], 512) << "at " << i;
        const std::vector<ProbedPacket> sound = OfStream(packets, 1);
        for (size_t i = 1; i < sound.size(); ++i) ASSERT_GT(sound[i].dts, sound[i - 1].dts) << "at " << i;

        std::vector<std::vector<ProbedPacket>> clipPackets;
        for (const std::string& clip : clips) clipPackets.push_back(ReadPackets(clip));
        const std::vector<double> ours = SoundLeads(clipPackets, packets, 30);
        const std::vector<double> theirs = SoundLeads(clipPackets, ReadPackets(concat), 30);
        std::vector<double> alone;
        for (size_t k = 0; k < clips.size(); ++k) alone.push_back(SoundLeads({clipPackets[k]}, clipPackets[k], 30, k)[0]);
        std::set<std::string> joinedSound;
        for (const ProbedPacket& p : sound) joinedSound.insert(p.hash);
        // The join's own edit list places its start in whole milliseconds: all of its sound moves
        // by that against its pictures when read back.
        const double startShift = ours[0] - alone[0];
        EXPECT_LT(std::fabs(startShift), 0.001);
        int64_t lost = 0;
        for (size_t k = 0; k < clips.size(); ++k) {
            SCOPED_TRACE("clip " + std::to_string(k));
            // The oracle keeps every clip's place to within a millisecond; we keep it to a sample.
            EXPECT_NEAR(theirs[k], alone[k], 0.001);
            EXPECT_NEAR(ours[k] - startShift, alone[k], 1 / kSoundRate);
            for (const ProbedPacket& p : SoundWithPictures(clipPackets[k], k)) lost += joinedSound.count(p.hash) == 0;
        }
        EXPECT_EQ(lost, 0);
    }
}

// A later input that hides pictures by its edit list (a cut made without re-encoding, or a trim
// from its start) shows in the join exactly what it shows alone: the pictures of the join are
// encoded again, and the progress says so. The result decodes cleanly in FFmpeg.
TEST(Combine, PicturesALaterInputHidesStayHidden) {
    Folder folder;
    const std::string plain = test_media::H264Sixty();  // 240 pictures
    const std::string trimmed = folder / "trimmed.mp4";
    const std::vector<TrimNotify_t> trim = RunTrim(MakeJob(test_media::H264EditListed(), trimmed, 0, 1, 1, 1));
    ASSERT_FALSE(trim.empty());
    ASSERT_EQ(trim.back().finished, 1);
    struct Case {
        const char* name;
        std::string later;
    };
    const Case cases[] = {
        {"a cut made by the ffmpeg tool", test_media::H264EditListed()},
        {"a trim from the start of that cut", trimmed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(FileHasBytes(c.later, "elst"));
        const int plainShown = ShownPictures(plain), laterShown = ShownPictures(c.later);
        ASSERT_EQ(laterShown, 150);
        const std::string output = folder / "joined.mp4";
        Progress progress;
        ASSERT_EQ(Join({plain, c.later}, output, &progress), kJoinDone);
        EXPECT_EQ(DecodeErrors(output), "");
        EXPECT_EQ(ShownPictures(output), plainShown + laterShown);
        ASSERT_FALSE(progress.values.empty());
        EXPECT_TRUE(std::all_of(progress.values.begin(), progress.values.end(),
                                [](int32_t v) { return v == kJoinProgressReencoding; }));
        // The pictures at the boundary: the plain clip's last, then the later input's first shown
        // one (not the hidden one before it, nor its second).
        const std::vector<uint8_t> boundary = test_media::ReferenceFrame(output, plainShown, "yuv420p");
        EXPECT_LT(PictureDifference(boundary, test_media::ReferenceFrame(c.later, 0, "yuv420p")), kSamePicture);
        EXPECT_GT(PictureDifference(boundary, test_media::ReferenceFrame(plain, 89, "yuv420p")), 2 * kSamePicture);
        EXPECT_GT(PictureDifference(boundary, test_media::ReferenceFrame(c.later, 1, "yuv420p")), 2 * kSamePicture);
        EXPECT_LT(PictureDifference(test_media::ReferenceFrame(output, plainShown - 1, "yuv420p"),
                                    test_media::ReferenceFrame(plain, plainShown - 1, "yuv420p")),
                  kSamePicture);
        std::filesystem::remove(output);
    }
}

// Two clips of the same size and rate whose encoders used other settings (other SPS and PPS): the
// join encodes their pictures again and the result decodes cleanly in FFmpeg.
TEST(Combine, PicturesCodedWithOtherParametersDecodeAfterTheJoin) {
    const std::string sound = " -f lavfi -i sine=f=440:r=48000:d=2 -c:a aac -ac 2";
    const std::string a = test_media::Clip("params_a.mp4", std::string(test_media::kVideo) + ":d=2" + sound +
                                                               " -c:v libx264 -g 10 -bf 2 -refs 3 -pix_fmt yuv420p");
    const std::string b = test_media::Clip("params_b.mp4", std::string(test_media::kVideo) + ":d=2" + sound +
                                                               " -c:v libx264 -g 25 -bf 0 -refs 1 -profile:v baseline "
                                                               "-pix_fmt yuv420p");
    Folder folder;
    const std::string output = folder / "joined.mp4";
    Progress progress;
    ASSERT_EQ(Join({a, b}, output, &progress), kJoinDone);
    EXPECT_EQ(DecodeErrors(output), "");
    EXPECT_EQ(ShownPictures(output), 100);
    ASSERT_FALSE(progress.values.empty());
    EXPECT_EQ(progress.values.front(), kJoinProgressReencoding);
    EXPECT_LT(PictureDifference(test_media::ReferenceFrame(output, 50, "yuv420p"),
                                test_media::ReferenceFrame(b, 0, "yuv420p")),
              kSamePicture);
}

// Inputs that can be copied are copied: the output's pictures are the inputs' packets, byte for
// byte, as the ffmpeg tool's concat demuxer copies them.
TEST(Combine, InputsThatCanBeCopiedAreCopied) {
    const std::string a = test_media::H264Stereo(), b = test_media::H264StereoShort();
    Folder folder;
    const std::string output = folder / "joined.mp4";
    Progress progress;
    ASSERT_EQ(Join({a, b, a}, output, &progress), kJoinDone);
    EXPECT_TRUE(std::all_of(progress.values.begin(), progress.values.end(), [](int32_t v) { return v == 0; }));
    std::vector<std::string> expected;
    for (const std::string& input : {a, b, a}) {
        for (const ProbedPacket& p : OfStream(ProbePackets(input), 0)) expected.push_back(p.hash);
    }
    std::vector<std::string> joined;
    for (const ProbedPacket& p : OfStream(ProbePackets(output), 0)) joined.push_back(p.hash);
    EXPECT_EQ(joined, expected);

    const std::string list = folder / "list.txt";
    std::ofstream(list) << "file '" << a << "'\nfile '" << b << "'\nfile '" << a << "'\n";
    const std::string concat = folder / "concat.mp4";
    test_media::Run("ffmpeg -nostdin -v error -f concat -safe 0 -i '" + list + "' -c copy '" + concat + "'");
    // The ffmpeg tool's concat gives the same pictures at the same times (its key frames carry
    // their parameter sets again, so their bytes differ).
    const auto sortedPts = [](const std::string& path) {
        std::vector<int64_t> pts;
        for (const ProbedPacket& p : OfStream(ProbePackets(path), 0)) pts.push_back(p.pts);
        std::sort(pts.begin(), pts.end());
        const int64_t first = pts.empty() ? 0 : pts.front();
        for (int64_t& t : pts) t -= first;
        return pts;
    };
    EXPECT_EQ(sortedPts(output), sortedPts(concat));
}

// The first input's hidden pictures stay hidden by the output's own edit list, which may hide the
// start of its track: such a join is still a copy.
TEST(Combine, TheFirstInputsHiddenPicturesStayHiddenInACopy) {
    Folder folder;
    const std::string first = test_media::H264EditListed(), plain = test_media::H264Sixty();
    const std::string output = folder / "joined.mp4";
    Progress progress;
    ASSERT_EQ(Join({first, plain}, output, &progress), kJoinDone);
    EXPECT_TRUE(std::all_of(progress.values.begin(), progress.values.end(), [](int32_t v) { return v == 0; }));
    EXPECT_EQ(DecodeErrors(output), "");
    EXPECT_EQ(ShownPictures(output), ShownPictures(first) + ShownPictures(plain));
    EXPECT_LT(PictureDifference(test_media::ReferenceFrame(output, 0, "yuv420p"),
                                test_media::ReferenceFrame(first, 0, "yuv420p")),
              1.0);
    EXPECT_LT(PictureDifference(test_media::ReferenceFrame(output, 150, "yuv420p"),
                                test_media::ReferenceFrame(plain, 0, "yuv420p")),
              1.0);
}
