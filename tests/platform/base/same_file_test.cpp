/*
 * Checks that platform::IsSameFile goes by the file a path leads to, not by spelling or contents,
 * by comparing one scratch file with paths that reach it and paths that don't.
 */
#include "platform/base/same_file.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/platform/base/test_folders.h"

// Every spelling of one file is that file; another file, or a path where nothing is, never is.
TEST(SameFile, EverySpellingOfOneFileIsThatFile) {
    ScratchFolder folder;
    const std::string file = folder.path() + "/movie.mp4";
    const std::string other = folder.path() + "/other.mp4";
    std::ofstream(file) << "picture";
    std::ofstream(other) << "picture";  // the same bytes, another file
    std::filesystem::create_directory(folder.path() + "/sub");
    std::filesystem::create_symlink(file, folder.path() + "/link.mp4");
    // A hard link is a second name for the same inode, so resolving paths to a canonical form
    // would not reveal the match.
    std::filesystem::create_hard_link(file, folder.path() + "/hard.mp4");
    const std::string cwd = std::filesystem::current_path();
    // Lets the relative "movie.mp4" resolve; the working folder belongs to the whole process, so
    // it is put back at the end.
    ASSERT_EQ(chdir(folder.path().c_str()), 0);

    struct Case {
        std::string path;
        bool same;
    };
    const Case cases[] = {
        {file, true},
        {folder.path() + "/./movie.mp4", true},
        {folder.path() + "/sub/../movie.mp4", true},
        {folder.path() + "//movie.mp4", true},
        {"movie.mp4", true},
        {folder.path() + "/link.mp4", true},
        {folder.path() + "/hard.mp4", true},
        {other, false},
        {folder.path() + "/missing.mp4", false},
        {folder.path() + "/Movie.mp4", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Asked in both orders, since the answer must not depend on which side is missing or
        // empty.
        EXPECT_EQ(platform::IsSameFile(c.path, file), c.same);
        EXPECT_EQ(platform::IsSameFile(file, c.path), c.same);
    }
    ASSERT_EQ(chdir(cwd.c_str()), 0);
}
