/*
 * Checks where the platform layer places the documents, temporary, runtime and state folders, and
 * which permissions the folders it creates get. Each case points the environment variables at
 * fixed strings or at scratch folders, calls the function and compares the path, and often the
 * mode on disk. The runtime folder has the most cases, because it must belong to the user, have
 * mode 0700 and not be a link. When its usual name in the temporary folder is taken, a substitute
 * is made and its path is noted in the state folder, so those cases set up both places. Cases that
 * give a folder to another user need root.
 */
#include "platform/base/known_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "tests/platform/base/test_folders.h"

namespace {

// Uses lstat, so a link shows up as a link and not as the folder it points to. A path that cannot
// be examined gives 0, which fails both the folder test and the comparison with 0700.
mode_t ModeOf(const std::string& path) {
    struct stat info{};
    if (lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode;
}

TEST(KnownFolders, DocumentsFromXdgElseHome) {
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string expected;
    };
    // nullopt stands for a variable that is not set, "" for one that is set but empty; both fall
    // back to HOME. A trailing slash on either variable must not show in the result.
    const Case cases[] = {
        {"/data/docs", "/home/u", "/data/docs"},
        {"/data/docs/", "/home/u", "/data/docs"},
        {std::nullopt, "/home/u", "/home/u/Documents"},
        {std::nullopt, "/home/u/", "/home/u/Documents"},
        {"", "/home/u", "/home/u/Documents"},
        {"relative/docs", "/home/u", "/home/u/Documents"},  // XDG paths must be absolute
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ScopedEnvironment xdg("XDG_DOCUMENTS_DIR", c.xdg);
        ScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(platform::DocumentsFolder(), c.expected);
    }
}

TEST(KnownFolders, DocumentsWithoutHomeVariableUsesThePasswordEntry) {
    ScopedEnvironment xdg("XDG_DOCUMENTS_DIR", std::nullopt);
    ScopedEnvironment home("HOME", std::nullopt);
    const std::string documents = platform::DocumentsFolder();
    // "/Documents" has 10 characters. The size is asserted first because size() - 10 would wrap
    // around for a shorter string and make substr throw.
    ASSERT_GE(documents.size(), 10u);
    EXPECT_EQ(documents.substr(documents.size() - 10), "/Documents");
    EXPECT_EQ(documents[0], '/');
}

// In contrast to the documents folder, the result ends in exactly one slash, whether or not TMPDIR
// has one.
TEST(KnownFolders, TempFromTmpdirElseTmp) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"/var/scratch", "/var/scratch/"},
        {"/var/scratch/", "/var/scratch/"},
        {std::nullopt, "/tmp/"},
        {"", "/tmp/"},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(expected);
        ScopedEnvironment tmpdir("TMPDIR", value);
        EXPECT_EQ(platform::TempFolder(), expected);
    }
}

TEST(KnownFolders, RuntimeFolderIsCreatedPrivate) {
    ScratchFolder scratch;
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", scratch.path());
    const mode_t old_mask = umask(0);  // even a permissive umask gives 0700
    const std::string folder = platform::RuntimeFolder();
    // The umask belongs to the whole process, so it is put back before any check can end the case.
    umask(old_mask);
    EXPECT_EQ(folder, scratch.path() + "/orvika");
    EXPECT_TRUE(S_ISDIR(ModeOf(folder)));
    EXPECT_EQ(ModeOf(folder) & 07777, 0700u);
    EXPECT_EQ(platform::RuntimeFolder(), folder);  // found again
}

TEST(KnownFolders, RuntimeFolderOpenToOthersIsMadePrivate) {
    ScratchFolder scratch;
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", scratch.path() + "/");
    const std::string folder = scratch.path() + "/orvika";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // mkdir applies the umask, and under 077 the folder would start out as 0700 with nothing left
    // to correct. chmod ignores the umask and makes sure of 0755.
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(platform::RuntimeFolder(), folder);
    EXPECT_EQ(ModeOf(folder) & 07777, 0700u);
}

TEST(KnownFolders, RuntimeFolderRefusesALinkOrAMissingBase) {
    ScratchFolder scratch;
    const std::string target = scratch.path() + "/elsewhere";
    // The target is a private folder of the same user, so being a link is the only ground for
    // refusing it.
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), (scratch.path() + "/orvika").c_str()), 0);
    {
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", scratch.path());
        EXPECT_EQ(platform::RuntimeFolder(), "");
    }
    {
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", scratch.path() + "/missing");
        EXPECT_EQ(platform::RuntimeFolder(), "");
    }
}

TEST(KnownFolders, RuntimeFolderOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    ScratchFolder scratch;
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", scratch.path());
    const std::string folder = scratch.path() + "/orvika";
    // The mode is already the wanted 0700, which leaves the owner as the only thing wrong.
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_EQ(platform::RuntimeFolder(), "");
}

TEST(KnownFolders, RuntimeFolderWithoutXdgIsPerUserInTmp) {
    ScratchFolder state_home;
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnvironment tmpdir("TMPDIR", std::nullopt);
    // Points the state folder at a scratch folder as well, so that a note about a substitute
    // folder could not reach the user's real one.
    ScopedEnvironment state("XDG_STATE_HOME", state_home.path());
    const std::string expected = "/tmp/orvika-" + std::to_string(getuid());
    EXPECT_EQ(platform::RuntimeFolder(), expected);
    EXPECT_TRUE(S_ISDIR(ModeOf(expected)));
    EXPECT_EQ(ModeOf(expected) & 07777, 0700u);
}

// Without XDG_RUNTIME_DIR, in a temporary folder where anyone may create names.
class RuntimeFolderFallback : public ::testing::Test {
protected:
    // The usual name, with the user id as suffix: for user 1000 it ends in /orvika-1000.
    std::string Fixed() const { return temp_.path() + "/orvika-" + std::to_string(getuid()); }
    std::string Note() const { return state_.path() + "/Corvane/OrvikaPCTool/runtime-folder"; }

    // Members are built in the order of declaration, and the variables below read the paths of
    // these two folders, so the folders have to stay first.
    ScratchFolder temp_;
    ScratchFolder state_;
    ScopedEnvironment runtime_{"XDG_RUNTIME_DIR", std::nullopt};
    ScopedEnvironment tmpdir_{"TMPDIR", temp_.path()};
    ScopedEnvironment state_home_{"XDG_STATE_HOME", state_.path()};
};

TEST_F(RuntimeFolderFallback, TheUsualNameWhenItIsFree) {
    EXPECT_EQ(platform::RuntimeFolder(), Fixed());
    EXPECT_EQ(ModeOf(Fixed()) & 07777, 0700u);
    EXPECT_NE(access(Note().c_str(), F_OK), 0);  // no note needed
}

// Another user made the usual name first (a folder of theirs, a link, a file): the programs get a
// private folder of their own instead, all the same one, and never the taken one.
TEST_F(RuntimeFolderFallback, ATakenNameGivesAPrivateFolderFoundAgainThroughTheNote) {
    struct Planting {
        const char* what;
        std::function<void(const std::string&)> plant;
        bool needs_root;
    };
    // Lies beside the usual name and does not start with it, so the cleanup in the loop leaves it
    // in place for the link case.
    const std::string elsewhere = temp_.path() + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0777), 0);
    const Planting plantings[] = {
        {"another user's folder", [](const std::string& path) {
             ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
             ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
         }, true},
        {"a link to a folder open to all", [&](const std::string& path) {
             ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
         }, false},
        {"a file", [](const std::string& path) { std::fclose(std::fopen(path.c_str(), "w")); }, false},
    };
    for (const Planting& planting : plantings) {
        if (planting.needs_root && geteuid() != 0) continue;
        SCOPED_TRACE(planting.what);
        // The stars stand outside the quotes so that the shell expands them. The first pattern
        // removes the planted name and also substitutes with a suffix, the second removes the
        // note. A note left from the round before would lead straight to the old substitute, and
        // no new one would be made.
        std::system(("rm -rf '" + Fixed() + "'* '" + state_.path() + "'/*").c_str());
        planting.plant(Fixed());
        platform::FolderProblem problem;
        const std::string folder = platform::RuntimeFolder(&problem);
        ASSERT_FALSE(folder.empty()) << problem.folder << ": " << problem.reason;
        // rfind from position 0 can only match at the start, so this is a prefix test: the
        // substitute is the usual name, a dash and some further text.
        EXPECT_EQ(folder.rfind(Fixed() + "-", 0), 0u) << folder;
        struct stat info{};
        ASSERT_EQ(lstat(folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, geteuid());
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(platform::RuntimeFolder(), folder);  // found again, as the other programs find it
        std::ifstream note(Note());
        std::string line;
        ASSERT_TRUE(std::getline(note, line));
        EXPECT_EQ(line, folder);
    }
}

// A noted folder that is gone (a reboot emptied /tmp) or is not ours any more is not used.
TEST_F(RuntimeFolderFallback, ANoteNamingNoPrivateFolderIsIgnored) {
    // This call also creates the folder in which the note lies. Without it the ofstream below
    // could not open its file, and the case would pass with no note at all.
    ASSERT_FALSE(platform::StateFolder().empty());
    // Nothing is ever created at this path, so the note names a folder that does not exist.
    const std::string gone = temp_.path() + "/orvika-gone";
    std::ofstream(Note()) << gone << "\n";
    EXPECT_EQ(platform::RuntimeFolder(), Fixed());
    if (geteuid() != 0) return;
    const std::string theirs = temp_.path() + "/orvika-theirs";
    ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    // Opening the stream empties the note, so the new path replaces the old one as its first line.
    // The usual folder exists since the call above and has to be found again in spite of the note.
    std::ofstream(Note()) << theirs << "\n";
    EXPECT_EQ(platform::RuntimeFolder(), Fixed());
}

// With the name taken and no state folder to keep a note in, there is no runtime folder, and the
// problem names the taken folder.
TEST_F(RuntimeFolderFallback, NoFolderWhenTheNameIsTakenAndNoNoteCanBeKept) {
    // A plain file takes the usual name, which needs no root and accounts for the "not a folder"
    // expected in the reason.
    std::fclose(std::fopen(Fixed().c_str(), "w"));
    const std::string not_a_folder = state_.path() + "/file";
    std::fclose(std::fopen(not_a_folder.c_str(), "w"));
    // Overrides the fixture's value for this case. No folder can be made below a regular file, not
    // even by root, so there is no place for a note.
    ScopedEnvironment state_home("XDG_STATE_HOME", not_a_folder);
    platform::FolderProblem problem;
    EXPECT_EQ(platform::RuntimeFolder(&problem), "");
    EXPECT_EQ(problem.folder, Fixed());
    EXPECT_NE(problem.reason.find("not a folder"), std::string::npos) << problem.reason;
}

TEST(KnownFolders, StateFolderFromXdgElseHomeIsCreatedPrivate) {
    ScratchFolder scratch;
    {
        // The state folder itself is missing at first, so the levels in between have to be created
        // as well; the topmost one is checked for 0700 like the last. The trailing slash must not
        // be doubled in the result.
        ScopedEnvironment state("XDG_STATE_HOME", scratch.path() + "/state/");
        const std::string folder = platform::StateFolder();
        EXPECT_EQ(folder, scratch.path() + "/state/Corvane/OrvikaPCTool");
        EXPECT_EQ(ModeOf(folder) & 07777, 0700u);
        EXPECT_EQ(ModeOf(scratch.path() + "/state") & 07777, 0700u);
    }
    {
        ScopedEnvironment state("XDG_STATE_HOME", "relative");  // XDG paths must be absolute
        ScopedEnvironment home("HOME", scratch.path() + "/home");
        EXPECT_EQ(platform::StateFolder(), scratch.path() + "/home/.local/state/Corvane/OrvikaPCTool");
    }
}

TEST(KnownFolders, VolumeSerialNumberIsStable) {
    // The number depends on the machine, so only its being the same on a second call can be
    // checked.
    const uint32_t first = platform::VolumeSerialNumber();
    EXPECT_EQ(platform::VolumeSerialNumber(), first);
}

}  // namespace
