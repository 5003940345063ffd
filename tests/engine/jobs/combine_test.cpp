#include "engine/jobs/combine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/jobs/job_test_support.h"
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

int32_t Join(const std::vector<std::string>& inputs, const std::string& output) {
    return fileCombine(inputs, output, JoinCallbacks_t{});
}

}  // namespace

// A recording split into one-second clips, each encoded on its own (its sound starts with the
// encoder's priming and ends in a padded packet): every clip's sound stays where its own pictures
// start, instead of drifting by what each clip's sound outlasts or falls short of its pictures.
TEST(Combine, EveryClipsSoundStartsWithItsOwnPictures) {
    constexpr int kClips = 20;
    struct Case {
        const char* name;
        const char* muxer;
    };
    const Case cases[] = {
        {"priming hidden by an edit list", ""},
        {"no edit list", "-use_editlist 0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> clips;
        for (int k = 0; k < kClips; ++k) {
            // Noise of its own in each clip: no two sound packets are alike.
            clips.push_back(test_media::Clip(
                std::string("split_") + (c.muxer[0] ? "noedit_" : "") + std::to_string(k) + ".mp4",
                "-f lavfi -i testsrc2=s=64x48:r=30:d=1 -f lavfi -i anoisesrc=d=1:c=pink:r=48000:a=0.3:seed=" +
                    std::to_string(k + 1) + " -c:v libx264 -g 10 -bf 2 -pix_fmt yuv420p -c:a aac -ac 2 " + c.muxer));
        }
        Folder folder;
        const std::string output = folder / "joined.mp4";
        ASSERT_EQ(Join(clips, output), kJoinDone);
        EXPECT_EQ(DecodeErrors(output), "");

        const std::vector<ProbedPacket> packets = ProbePackets(output);
        std::vector<int64_t> pictures;
        for (const ProbedPacket& p : OfStream(packets, 0)) pictures.push_back(p.pts);
        std::sort(pictures.begin(), pictures.end());
        ASSERT_EQ(pictures.size(), 30u * kClips);
        for (size_t i = 1; i < pictures.size(); ++i) ASSERT_EQ(pictures[i] - pictures[i - 1], 512) << "at " << i;
        const std::vector<ProbedPacket> sound = OfStream(packets, 1);
        for (size_t i = 1; i < sound.size(); ++i) ASSERT_GT(sound[i].dts, sound[i - 1].dts);

        for (int k = 0; k < kClips; ++k) {
            SCOPED_TRACE("clip " + std::to_string(k));
            // The clip's first sound packet in the join (where the clip before it sounds on, a
            // packet may give way to it), found by its bytes, keeps its place against the clip's
            // first picture.
            const std::vector<ProbedPacket> clipPackets = ProbePackets(clips[k]);
            int64_t ownPicture = INT64_MAX;
            for (const ProbedPacket& p : OfStream(clipPackets, 0)) ownPicture = std::min(ownPicture, p.pts);
            const std::vector<ProbedPacket> own = OfStream(clipPackets, 1);
            auto first = own.begin();
            auto placed = sound.end();
            for (; first != own.end(); ++first) {
                if (first->discard || first->hash.empty()) continue;
                placed = std::find_if(sound.begin(), sound.end(),
                                      [&](const ProbedPacket& p) { return p.hash == first->hash; });
                if (placed != sound.end()) break;
            }
            ASSERT_NE(placed, sound.end());
            EXPECT_LE(first - own.begin(), 2) << "sound left out at the clip's start";
            const double ownLead = first->pts / kSoundRate - ownPicture / kPictureRate;
            EXPECT_NEAR(placed->pts / kSoundRate, pictures[30 * k] / kPictureRate + ownLead, kPacketSeconds);
        }
    }
}
