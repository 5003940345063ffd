#include "platform/base/known_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/platform/base/test_folders.h"

namespace {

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
    ASSERT_GE(documents.size(), 10u);
    EXPECT_EQ(documents.substr(documents.size() - 10), "/Documents");
    EXPECT_EQ(documents[0], '/');
}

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
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(platform::RuntimeFolder(), folder);
    EXPECT_EQ(ModeOf(folder) & 07777, 0700u);
}

TEST(KnownFolders, RuntimeFolderRefusesALinkOrAMissingBase) {
    ScratchFolder scratch;
    const std::string target = scratch.path() + "/elsewhere";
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
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_EQ(platform::RuntimeFolder(), "");
}

TEST(KnownFolders, RuntimeFolderWithoutXdgIsPerUserInTmp) {
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", std::nullopt);
    const std::string expected = "/tmp/orvika-" + std::to_string(getuid());
    EXPECT_EQ(platform::RuntimeFolder(), expected);
    EXPECT_TRUE(S_ISDIR(ModeOf(expected)));
    EXPECT_EQ(ModeOf(expected) & 07777, 0700u);
}

TEST(KnownFolders, VolumeSerialNumberIsStable) {
    const uint32_t first = platform::VolumeSerialNumber();
    EXPECT_EQ(platform::VolumeSerialNumber(), first);
}

}  // namespace
