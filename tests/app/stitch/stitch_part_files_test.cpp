// What a stitched export that is not kept leaves of the engine's writing: nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/stitch/stitch_export_thread.h"
#include "platform/base/pending_file.h"
#include "tests/app/stitch/stitch_export_test_support.h"

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace

// The engine finishes a stitched file by rewriting its part file whole (the spherical box goes in)
// through a part file of that part file. Should the run be given up just then, the rewrite's own
// commit would bring the part back, and the part's commit would then replace the user's earlier
// file: both part files go, so that neither commit can keep anything.
TEST(StitchPartFiles, ARunThatIsNotKeptTakesTheEnginesRewriteOfItsPartFileToo) {
    setenv("XDG_STATE_HOME", (stitch_export_test::ScratchDir() + "/state").c_str(), 1);
    const std::string folder = stitch_export_test::Folder("part_files");
    const std::string output = folder + "stitched.mp4";
    std::ofstream(output, std::ios::binary) << "the user's earlier file";

    platform::PendingFile part(output);
    ASSERT_TRUE(part.Create());
    std::ofstream(part.TempPath(), std::ios::binary) << "rendered pairs";
    platform::PendingFile rewrite(part.TempPath());
    ASSERT_TRUE(rewrite.Create());
    std::ofstream(rewrite.TempPath(), std::ios::binary) << "rendered pairs with the spherical box";

    EXPECT_EQ(DiscardStitchPartFiles(output), 2);

    // The engine goes on where it stood: neither commit has anything to move.
    EXPECT_FALSE(rewrite.Commit());
    EXPECT_FALSE(part.Commit());
    EXPECT_EQ(ReadText(output), "the user's earlier file");
    EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"stitched.mp4"});
}
