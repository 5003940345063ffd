/*
 * Checks how a path is split into its parts and how a free file name is found next to files that
 * exist. The splitting tests are tables of plain strings and need nothing on disk, while the
 * MakeUniqueFileName tests create real files and folders first, because the result depends on what
 * is there. Both groups meet at the length limit, which applies to the path given and also to the
 * numbered name that would be returned.
 */
#include "common/base/path_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "test_temp_folder.h"

namespace {

TEST(PathUtilTest, SplitPathExtFindsTheExtensionOnlyInTheFileName) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        std::optional<std::string> extension;
    };
    const Case cases[] = {
        {"/v/a.mp4", "/v/", "a", "mp4"},
        {"/v.d/a", "/v.d/", "a", std::nullopt},           // the dot of the folder is no extension
        {"/v.d/a.b/clip", "/v.d/a.b/", "clip", std::nullopt},
        {"/v/a.tar.gz", "/v/", "a.tar", "gz"},
        {"a.mp4", "", "a", "mp4"},
        {"/v/", "/v/", "", std::nullopt},
        {"/v/a.", "/v/", "a", ""},
        {"", "", "", std::nullopt},
        {"/v/\xE6\x97\xA5.jpg", "/v/", "\xE6\x97\xA5", "jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<PathParts> parts = SplitPathExt(c.path);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->folder, c.folder);
        EXPECT_EQ(parts->name, c.name);
        // Compares optionals, so a missing extension and an empty one are different results:
        // "/v/a." must give "", but "/v/" must give nullopt.
        EXPECT_EQ(parts->extension, c.extension);
    }
}

TEST(PathUtilTest, SplitPathKeepsTheWholeFileName) {
    const std::pair<const char*, PathSplit> cases[] = {
        {"/v.d/a.mp4", {"/v.d/", "a.mp4"}},
        {"a", {"", "a"}},
        {"/a/b/", {"/a/b/", ""}},
        {"/", {"/", ""}},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        const std::optional<PathSplit> split = SplitPath(path);
        ASSERT_TRUE(split);
        EXPECT_EQ(split->folder, expected.folder);
        EXPECT_EQ(split->file_name, expected.file_name);
    }
}

TEST(PathUtilTest, PathsMustBeShorterThanMaxPathCharacters) {
    // The slash and 258 letters make 259 characters, the longest path accepted; one more "x" makes
    // 260 and each function must return nothing.
    const std::string longest = "/" + std::string(258, 'x');
    EXPECT_TRUE(SplitPathExt(longest));
    EXPECT_TRUE(SplitPath(longest));
    EXPECT_FALSE(SplitPathExt(longest + "x"));
    EXPECT_FALSE(SplitPath(longest + "x"));
    EXPECT_FALSE(MakeUniqueFileName(longest + "x"));
    // Characters, not bytes: 200 CJK characters are 600 bytes but fit.
    std::string cjk = "/";
    for (int i = 0; i < 200; ++i) cjk += "\xE6\x97\xA5";
    EXPECT_TRUE(SplitPathExt(cjk));
}

class MakeUniqueFileNameTest : public ::testing::Test {
protected:
    // Files live in a folder whose name has a dot, as camera folders often do.
    void SetUp() override {
        folder_ = temp_ / "clips.v1";
        ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    }
    std::string In(const std::string& name) const { return folder_ + "/" + name; }
    void Touch(const std::string& name) const { std::ofstream(In(name)) << "x"; }

    TestTempFolder temp_;
    std::string folder_;
};

TEST_F(MakeUniqueFileNameTest, ReturnsTheFirstFreeNumberedName) {
    struct Case {
        const char* name;
        std::vector<std::string> existing;
        const char* expected;
    };
    // A number already in the name is counted on from, so a taken "a(3).mp4" gives "a(4).mp4". A
    // plain name starts at (1), but brackets without a number are replaced starting at (0). The
    // number goes before the last dot only, hence "c.tar(1).gz".
    const Case cases[] = {
        {"a.mp4", {}, "a.mp4"},
        {"a.mp4", {"a.mp4"}, "a(1).mp4"},
        {"a.mp4", {"a.mp4", "a(1).mp4"}, "a(2).mp4"},
        {"a(3).mp4", {"a(3).mp4"}, "a(4).mp4"},
        {"a(3).mp4", {"a(3).mp4", "a(4).mp4", "a(5).mp4"}, "a(6).mp4"},
        {"a(x).mp4", {"a(x).mp4"}, "a(0).mp4"},
        {"a(x).mp4", {"a(x).mp4", "a(0).mp4"}, "a(1).mp4"},
        {"noext", {"noext"}, "noext(1)"},
        {"b(2)", {"b(2)"}, "b(3)"},
        {"c.tar.gz", {"c.tar.gz"}, "c.tar(1).gz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps files made for one case from taking names that another
        // expects to be free.
        TestTempFolder case_folder;
        for (const std::string& name : c.existing) std::ofstream(case_folder / name) << "x";
        EXPECT_EQ(MakeUniqueFileName(case_folder / c.name), case_folder / c.expected);
    }
}

TEST_F(MakeUniqueFileNameTest, ADotInTheFolderNameIsNotTheExtension) {
    Touch("clip");
    // Taking the last dot of the whole path would put the number into the folder name "clips.v1"
    // instead of after "clip".
    EXPECT_EQ(MakeUniqueFileName(In("clip")), In("clip(1)"));
}

TEST_F(MakeUniqueFileNameTest, AnExistingFolderIsTaken) {
    ASSERT_EQ(::mkdir(In("shots").c_str(), 0700), 0);
    EXPECT_EQ(MakeUniqueFileName(In("shots")), In("shots(1)"));
}

TEST_F(MakeUniqueFileNameTest, GivesNothingWhenNoFreeNameFitsMaxPath) {
    // Exactly 259 characters: the path fits, a numbered variant would not.
    const std::string name(259 - folder_.size() - 1 - 4, 'n');
    // The name's length leaves room for the slash and the four characters of ".mp4". Adding "(1)"
    // would make 262 characters, over the limit, so the result must be empty rather than a cut
    // name.
    const std::string path = In(name + ".mp4");
    ASSERT_EQ(path.size(), 259u);
    std::ofstream(path) << "x";
    EXPECT_FALSE(MakeUniqueFileName(path));
}

}  // namespace
