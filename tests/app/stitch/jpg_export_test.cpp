/*
 * Checks the export of a stitched picture as a JPEG, from the choice of a size to the finished
 * file. The size tests tie together the dialog's choice, its list entry, the packed item data and
 * the index stored in the project. The name tests run on real files in a temporary folder, because
 * a default name depends on what already exists there. The last test goes the whole way with a
 * fake renderer: record, chosen size and name, export, and the file read back.
 */
#include "app/stitch/jpg_export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/render/render_thread.h"
#include "common/media/maker_note.h"
#include "common/media/image_info.h"
#include "platform/image/jpeg_decoder.h"

namespace fs = std::filesystem;

namespace {

class JpgExportTest : public testing::Test {
protected:
    void SetUp() override {
        // The tests point TMPDIR at their own folder; the next test of this process gets it back.
        if (const char* tmpdir = std::getenv("TMPDIR")) savedTmpdir_ = tmpdir;
        // mkdtemp writes the folder's real name over the six X characters, so it needs a string it
        // can change. The path is built before TMPDIR is redirected.
        std::string pattern = (fs::temp_directory_path() / "orvika-jpgexport-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // The slash is kept because file names are simply appended to folder_.
        folder_ = pattern + "/";
        fs::create_directory(folder_ + "tmp");
        ::setenv("TMPDIR", (folder_ + "tmp").c_str(), 1);
    }
    void TearDown() override {
        // An empty optional means that TMPDIR was not set at all, which is not the same as set to
        // an empty string.
        if (savedTmpdir_) {
            ::setenv("TMPDIR", savedTmpdir_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        fs::remove_all(folder_);
    }
    void Touch(const std::string& name) { std::ofstream(folder_ + name) << "x"; }

    std::string folder_;
    std::optional<std::string> savedTmpdir_;
};

}  // namespace

TEST(JpgExportSizes, ChoicesEntriesAndProjectIndexesAgree) {
    // Choice and project index number the same sizes differently: 3840x1920 is choice 2 but index
    // 0. Choices outside the list, here -1 and 9, fall back to that size.
    struct Case {
        int32_t choice;
        int32_t width, height, index;
        int entry;
    } cases[] = {
        {0, 7680, 3840, 5, 0},
        {1, 5760, 2880, 6, 1},
        {2, 3840, 1920, 0, 2},
        {-1, 3840, 1920, 0, 2},
        {9, 3840, 1920, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        const JpgOutputSize_t size = JpgOutputSize(c.choice);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
        EXPECT_EQ(size.sizeIndex, c.index);
        EXPECT_EQ(JpgSizeEntryFor(c.choice), c.entry);
        const uint32_t data = kJpgSizeEntries[c.entry].itemData;
        EXPECT_EQ(static_cast<int32_t>(data & 0xFFFF), c.width);
        EXPECT_EQ(static_cast<int32_t>(data >> 16), c.height);
        EXPECT_EQ(std::to_string(c.width) + "x" + std::to_string(c.height), kJpgSizeEntries[c.entry].text);
    }
    // Height is in the high 16 bits, width in the low: 0x0F00 is 3840 and 0x1E00 is 7680. Data
    // that matches no entry gives choice 2.
    EXPECT_EQ(JpgSizeChoiceFromItemData(0x0F001E00), 0);
    EXPECT_EQ(JpgSizeChoiceFromItemData(0x0B401680), 1);
    EXPECT_EQ(JpgSizeChoiceFromItemData(0x07800F00), 2);
    EXPECT_EQ(JpgSizeChoiceFromItemData(0x12345678), 2);
}

TEST(JpgExportSizes, RecordOpensOn7680OnlyForSizeIndexZero) {
    ProjectFileData_t project;
    for (int32_t index : {0, 5, 6, 1}) {
        SCOPED_TRACE(index);
        project.output.sizeIndex = index;
        EXPECT_EQ(MakeJpgExportRecord(project, false).sizeChoice, index == 0 ? 0 : 1);
    }
    EXPECT_EQ(MakeJpgExportRecord(project, true).rotationFlag, 1);
    EXPECT_EQ(MakeJpgExportRecord(project, true).outputPath, "");
    project.output.outputFileName = "/v/out.mp4";
    EXPECT_EQ(MakeJpgExportRecord(project, false).outputPath, "/v/out.mp4");
}

TEST(JpgExportMakerNote, WithoutRenderThreadTheEffectCountsAsOff) {
    DeleteRenderThread();
    const std::unique_ptr<MakerNoteBuf_t> buffer = BuildMakerNote();
    // Undone before the first assertion, so that a failure cannot leave the render thread shut
    // down for later tests.
    ResetRenderThreadShutdownForTesting();
    ASSERT_EQ(buffer->Length(), 84);
    EXPECT_EQ(buffer->block, MakeMakerNoteBuf(MakeMakerNote(0, 1, false))->block);
}

TEST_F(JpgExportTest, DefaultNameIsAlwaysOneThatDoesNotExistYet) {
    EXPECT_EQ(DefaultJpgOutputPath("", folder_), folder_ + "NewPhoto.jpg");
    Touch("NewPhoto.jpg");
    EXPECT_EQ(DefaultJpgOutputPath("", folder_), folder_ + "NewPhoto(1).jpg");
    Touch("NewPhoto(1).jpg");
    EXPECT_EQ(DefaultJpgOutputPath("", folder_), folder_ + "NewPhoto(2).jpg");

    // The record's extension goes, whatever it was; an existing "(n)" is not continued.
    EXPECT_EQ(DefaultJpgOutputPath(folder_ + "clip.mp4", "/elsewhere/"), folder_ + "clip.jpg");
    // Both names are taken, so the count goes on behind the whole "clip(3)". The folder argument
    // is not used when the record has a path.
    Touch("clip(3).jpg");
    Touch("clip(3)(1).jpg");
    EXPECT_EQ(DefaultJpgOutputPath(folder_ + "clip(3).jpg", "/elsewhere/"), folder_ + "clip(3)(2).jpg");

    // A dangling link takes its name too.
    fs::create_symlink(folder_ + "nowhere", folder_ + "link.jpg");
    // A check that followed the link would find no file and hand out link.jpg.
    EXPECT_EQ(DefaultJpgOutputPath(folder_ + "link.mp4", ""), folder_ + "link(1).jpg");

    // A dot in a folder name is not an extension.
    fs::create_directory(folder_ + "trip.2026");
    // Cutting at the last dot of the whole path would give "trip.jpg".
    EXPECT_EQ(DefaultJpgOutputPath(folder_ + "trip.2026/pano", ""), folder_ + "trip.2026/pano.jpg");

    // No free name within 259 characters.
    EXPECT_EQ(DefaultJpgOutputPath("/" + std::string(260, 'n') + ".mp4", ""), std::nullopt);
}

TEST_F(JpgExportTest, ExportDrawsInEqRectWritesThePhotoAndStoresTheChoice) {
    std::vector<std::string> calls;
    PhotoExportRenderer renderer;
    int32_t width = 0, height = 0;
    renderer.setRenderSize = [&](int32_t w, int32_t h) {
        width = w;
        height = h;
        calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    };
    renderer.setVrExpMode = [&](int32_t mode) { calls.push_back("mode " + std::to_string(mode)); };
    renderer.render = [&](uint8_t* buffer) {
        calls.push_back("render");
        // Uses the size remembered by setRenderSize, which therefore has to be called before
        // render.
        for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
            buffer[4 * i] = 200;  // blue
            buffer[4 * i + 1] = 40;
            buffer[4 * i + 2] = 10;
        }
    };

    ProjectFileData_t project;
    // Index 5 stands for 7680x3840. The export has to replace it with 0, the index of the chosen
    // 3840x1920.
    project.output.sizeIndex = 5;
    const JpgExport_t record = MakeJpgExportRecord(project, false);
    JpgExport_t chosen = record;
    chosen.sizeChoice = 2;  // 3840x1920
    chosen.outputPath = *DefaultJpgOutputPath(record.outputPath, folder_);
    const auto note = MakeMakerNoteBuf(MakeMakerNote(0, 1, false));
    ASSERT_TRUE(RunStitchedPhotoExport(project, chosen, "VANTO ORVIKA QV110", note.get(), renderer,
                                       {2026, 1, 2, 3, 4, 5, 0}));
    // Mode 0 has to be set before the picture is drawn, and mode 1 follows once it is done.
    EXPECT_EQ(calls, (std::vector<std::string>{"size 3840x1920", "mode 0", "render", "mode 1"}));
    EXPECT_EQ(project.output.sizeIndex, 0);
    EXPECT_EQ(*project.output.outputFileName, folder_ + "NewPhoto.jpg");

    qivutil::ImageInfo_t info;
    ASSERT_TRUE(qivutil::GetImageInfo(chosen.outputPath.c_str(), &info));
    EXPECT_EQ(info.width, 3840);
    EXPECT_EQ(info.height, 1920);
    EXPECT_EQ(info.viewKind, qivutil::kViewEquirect);
    EXPECT_EQ(info.iadj, 0);
    std::ifstream in(chosen.outputPath, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    platform::DecodedImage image;
    ASSERT_TRUE(platform::CJpegDecoder::Decode(bytes, image));
    // The decoded pixels start with blue as well. JPEG is lossy, so the values are only near those
    // drawn.
    EXPECT_NEAR(image.pixels[0], 200, 6);
    EXPECT_NEAR(image.pixels[2], 10, 6);

    // A second export with the default name does not overwrite the first.
    EXPECT_EQ(DefaultJpgOutputPath(*project.output.outputFileName, folder_), folder_ + "NewPhoto(1).jpg");
}
