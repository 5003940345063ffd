/*
 * Checks how the input folder setting is settled at start: with nothing stored, a default under
 * the documents folder is created and saved, while a stored value is kept and at most gains a
 * trailing slash.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell/orvika_pc_tool_app.h"
#include "common/base/debug_log_setting.h"
#include "platform/profile/profile.h"
#include "shell_test_support.h"

namespace {

TEST(SettleInputPath, FirstStartMakesTheDocumentsFolderAndStoresIt) {
    shell_test::PrivateUserFolders folders;
    platform::Profile profile;
    const std::string expected = folders.documents().str() + "/ORVIKA_360_VR/";
    EXPECT_EQ(COrvikaPCToolApp::SettleInputPath(profile), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    // A missing key reads as an empty string here, which cannot equal the expected path, so it
    // fails the check.
    EXPECT_EQ(profile.GetString(kSettingsKey, "InputPath").value_or(""), expected);
    // A second start keeps the stored value.
    EXPECT_EQ(COrvikaPCToolApp::SettleInputPath(profile), expected);
}

TEST(SettleInputPath, StoredValuesGetATrailingSlashOnlyWhenTheyLackOne) {
    shell_test::PrivateUserFolders folders;
    platform::Profile profile;
    struct Case {
        const char* stored;
        const char* settled;
    };
    const Case cases[] = {{"/data/videos", "/data/videos/"}, {"/data/videos/", "/data/videos/"}, {"x", "x/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(profile.SetString(kSettingsKey, "InputPath", c.stored));
        // Taken after the test's own write, so a later change of time can only come from settling.
        const auto before = std::filesystem::last_write_time(profile.FilePath());
        EXPECT_EQ(COrvikaPCToolApp::SettleInputPath(profile), c.settled);
        EXPECT_EQ(profile.GetString(kSettingsKey, "InputPath").value_or(""), c.settled);
        // The std::string makes this compare characters, not pointers; of the three cases only
        // "/data/videos/" gets in.
        if (std::string(c.stored) == c.settled) {
            // Already right: the profile is not written.
            EXPECT_EQ(std::filesystem::last_write_time(profile.FilePath()), before);
        }
    }
    // No default folder is made for a stored value.
    EXPECT_FALSE(std::filesystem::exists(folders.documents().str() + "/ORVIKA_360_VR"));
}

}  // namespace
