// The stitched-video export's choices without the window: offered sizes, default names, the
// project's size index and the STITCH_START job.
#include "app/stitch/stitch_export_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/base/text_util.h"
#include "tests/app/stitch/stitch_export_test_support.h"

namespace {

std::vector<std::string> Texts(const std::vector<StchExportSize_t>& list) {
    std::vector<std::string> texts;
    for (const StchExportSize_t& entry : list) texts.push_back(StchExportSizeText(entry));
    return texts;
}

TEST(StitchExportSettings, SizesOfferedFollowTheNarrowerSource) {
    struct Case {
        int minWidth;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {1071, {"720x360"}},
        {1072, {"1920x960", "1440x720", "720x360"}},
        {1440, {"2880x1440", "1920x960", "1440x720", "720x360"}},
        // Sources 2880 and 1920 wide: the list of the narrower one.
        {std::min(2880, 1920), {"2880x1440", "1920x960", "1440x720", "720x360"}},
        {2048, {"3840x1920", "3840x1920(MPEG4 Part2)", "2880x1440", "1920x960", "1440x720", "720x360"}},
        {2880, {"5760x2880(MPEG4 Part2)", "3840x1920", "3840x1920(MPEG4 Part2)", "2880x1440", "1920x960", "1440x720", "720x360"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minWidth);
        EXPECT_EQ(Texts(StchExportSizeList(c.minWidth)), c.texts);
    }
    const std::vector<StchExportSize_t> list = StchExportSizeList(2880);
    EXPECT_EQ(list[0].size, 0x0B401680u);
    EXPECT_EQ(list[0].codec, kExportCodecMpeg4Part2);
    EXPECT_EQ(list[1].codec, kExportCodecH264);
    // The first entry of a size is chosen; a size not in the list selects the first entry.
    EXPECT_EQ(StchExportSizeSelection(list, PackExportSize(3840, 1920)), 1);
    EXPECT_EQ(StchExportSizeSelection(list, PackExportSize(1000, 500)), 0);
}

TEST(StitchExportSettings, ProjectSizeIndexAndChosenSizeGoBothWays) {
    for (int32_t index : {0, 1, 2, 3, 6}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(VideoExportIndexOfSize(VideoExportSizeOfIndex(index)), index);
    }
    // Index 5 (a photo size) and anything unknown give 720 x 360, which stores index 4.
    EXPECT_EQ(VideoExportSizeOfIndex(5), PackExportSize(720, 360));
    EXPECT_EQ(VideoExportSizeOfIndex(-3), PackExportSize(720, 360));
    EXPECT_EQ(VideoExportIndexOfSize(PackExportSize(720, 360)), 4);
    EXPECT_FALSE(VideoExportIndexOfSize(PackExportSize(7680, 3840)).has_value());
}

TEST(StitchExportSettings, DefaultNameNeverNamesAFileThatExists) {
    const std::string folder = stitch_export_test::Folder("default_names");
    // No record: the input folder and the base name.
    EXPECT_EQ(FreeExportOutputPath("", folder, "NewVideo", "mp4", 259), folder + "NewVideo.mp4");
    // The record's name loses its extension, not the dot of a folder.
    std::filesystem::create_directories(folder + "a.b");
    EXPECT_EQ(FreeExportOutputPath(folder + "a.b/clip.mov", "/elsewhere/", "NewVideo", "mp4", 259), folder + "a.b/clip.mp4");
    EXPECT_EQ(FreeExportOutputPath(folder + "a.b/clip", "", "NewVideo", "mp4", 259), folder + "a.b/clip.mp4");
    // Taken names are stepped over.
    std::ofstream(folder + "NewVideo.mp4") << "x";
    std::ofstream(folder + "NewVideo(1).mp4") << "x";
    EXPECT_EQ(FreeExportOutputPath("", folder, "NewVideo", "mp4", 259), folder + "NewVideo(2).mp4");
    // A name longer than the field holds gives nothing rather than a cut name.
    EXPECT_FALSE(FreeExportOutputPath("", folder + std::string(300, 'd') + "/", "NewVideo", "mp4", 259).has_value());
}

TEST(StitchExportSettings, JobCarriesTheChoices) {
    const std::string path = "/tmp/out/stitched.mp4";
    const auto job = MakeStitchJob(path, {PackExportSize(3840, 1920), kExportCodecMpeg4Part2}, -1, 1, 10, 100, 90, 100);
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->codecFlag, 1);
    EXPECT_EQ(WideFieldToUtf8(job->outputPath, kPipePathChars), path);
    EXPECT_EQ(job->width, 3840);
    EXPECT_EQ(job->height, 1920);
    // "No sound" is one 32-bit -1.
    int32_t audio = 0;
    std::memcpy(&audio, reinterpret_cast<const uint8_t*>(&*job) + 532, sizeof audio);
    EXPECT_EQ(audio, -1);
    EXPECT_EQ(job->iadj, 1);
    EXPECT_EQ(job->start.num, 10);
    EXPECT_EQ(job->start.den, 100);
    EXPECT_EQ(job->end.num, 90);
    EXPECT_EQ(job->end.den, 100);

    const auto h264 = MakeStitchJob(path, {PackExportSize(720, 360), kExportCodecH264}, 1, 0, 0, 1, 1, 1);
    ASSERT_TRUE(h264.has_value());
    EXPECT_EQ(h264->codecFlag, 0);
    EXPECT_EQ(h264->audioSource, 1);
    EXPECT_EQ(h264->iadj, 0);

    EXPECT_FALSE(MakeStitchJob("", {PackExportSize(720, 360), 2}, 0, 0, 0, 1, 1, 1).has_value());
    EXPECT_FALSE(MakeStitchJob("/" + std::string(259, 'x'), {PackExportSize(720, 360), 2}, 0, 0, 0, 1, 1, 1).has_value());
}

}  // namespace
