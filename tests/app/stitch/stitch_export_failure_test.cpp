// The words of a stitched video export that failed: what the user can do about it decides them.
#include "app/stitch/stitch_export_failure.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "resources/string_table.h"
#include "tests/app/stitch/stitch_export_test_support.h"

namespace {

// A disk the run filled is full although it has room again (the engine's part file went).
TEST(StitchExportFailure, TheFolderThenAFullDiskThenTheGeneralFailure) {
    resources::SetStringLanguage("en");
    const std::string output = "/exports/day one/stitched.mp4";
    struct Case {
        const char* what;
        StitchOutputFolderState_t folder;
        std::string message;
    };
    const std::string folderNamed = "The folder \"/exports/day one\" cannot be written. Choose another folder.";
    const std::string diskNamed = "The disk holding the folder \"/exports/day one\" is full. Free some space or choose another folder.";
    const Case cases[] = {
        {"a folder that takes no files", {false, std::nullopt}, folderNamed},
        {"a folder that takes no files on a full disk", {false, uint64_t{0}}, folderNamed},
        {"no room at all", {true, uint64_t{0}}, diskNamed},
        {"less room than a video needs", {true, kStitchExportFullDiskBytes - 1}, diskNamed},
        {"room enough", {true, kStitchExportFullDiskBytes}, "An unknown error occurs."},
        {"room not known", {true, std::nullopt}, "An unknown error occurs."},
        {"room again after the run filled the disk", {true, uint64_t{1} << 40, true}, diskNamed},
        {"room not known after the run filled the disk", {true, std::nullopt, true}, diskNamed},
        {"a folder that takes no files after the run filled the disk", {false, std::nullopt, true}, folderNamed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WarningParam_t box = StitchExportFailureWarning(output, c.folder);
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.message, c.message);
        EXPECT_EQ(box.button_count, 1);
        EXPECT_EQ(box.buttons[0], "Close");
    }
    EXPECT_EQ(StitchExportNoAnswerWarning().message,
              "The media engine (OrvikaServer) did not answer in time. The export was ended and nothing of it was kept.");
}

// What the folder shows is looked at on the disk: a regular file where the folder should be takes
// no files (for any user, root included); an existing folder tells its room.
TEST(StitchExportFailure, TheOutputFolderIsLookedAt) {
    const std::string folder = stitch_export_test::Folder("failure_folder");
    const std::string blocker = folder + "not_a_folder";
    std::ofstream(blocker) << "a file";
    const StitchOutputFolderState_t blocked = LookAtOutputFolder(blocker + "/stitched.mp4");
    EXPECT_FALSE(blocked.takesFiles);
    const StitchOutputFolderState_t open = LookAtOutputFolder(folder + "stitched.mp4");
    EXPECT_TRUE(open.takesFiles);
    ASSERT_TRUE(open.availableBytes.has_value());
    EXPECT_GT(*open.availableBytes, 0u);
}

}  // namespace
