/*
 * Checks how the DebugLog value of the profile becomes a log level, and that anything unusable
 * reads as 0. Each test writes a profile into its own temporary folder and reads it back through
 * ReadDebugLogSetting.
 */
#include "common/base/debug_log_setting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/base/debug_log.h"
#include "platform/profile/profile.h"
#include "test_temp_folder.h"

namespace {

class DebugLogSettingTest : public ::testing::Test {
protected:
    // Must come before any profile is opened, so that the user's own settings are neither read nor
    // changed.
    void SetUp() override { ASSERT_EQ(::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1), 0); }
    void TearDown() override { platform::Profile::SetErrorHandler(nullptr); }
    TestTempFolder config_;
};

TEST_F(DebugLogSettingTest, ReadsTheDwordAsASignedLevel) {
    // Has to run first, while the new folder is still empty.
    EXPECT_EQ(ReadDebugLogSetting(), 0);  // no profile at all

    platform::Profile profile;
    ASSERT_TRUE(profile.SetDword(kSettingsKey, "DebugLog", 2));
    EXPECT_EQ(ReadDebugLogSetting(), 2);
    ASSERT_TRUE(profile.SetDword(kSettingsKey, "DebugLog", 0xFFFFFFFFu));
    EXPECT_EQ(ReadDebugLogSetting(), -1);
    // Registry names ignore case.
    ASSERT_TRUE(profile.SetDword("software\\corvane\\orvikapctool\\settings", "debuglog", 3));
    EXPECT_EQ(ReadDebugLogSetting(), 3);
}

TEST_F(DebugLogSettingTest, AValueOfAnotherTypeReadsAsZero) {
    platform::Profile profile;
    ASSERT_TRUE(profile.SetString(kSettingsKey, "DebugLog", "2"));
    EXPECT_EQ(ReadDebugLogSetting(), 0);
    // These bytes would be 2 as a little-endian number, but the stored type decides.
    ASSERT_TRUE(profile.SetBinary(kSettingsKey, "DebugLog", std::vector<uint8_t>{2, 0, 0, 0}));
    EXPECT_EQ(ReadDebugLogSetting(), 0);
}

TEST_F(DebugLogSettingTest, ADamagedProfileIsReportedInTheLog) {
    const std::string path = platform::Profile::DefaultPath();
    // An ofstream creates no folders, and its failure here would go unnoticed.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "garbage\n";
    const std::string console = config_ / "console.txt";
    ASSERT_TRUE(OpenLogStream(console.c_str()));
    RouteProfileErrorsToLog();
    EXPECT_EQ(ReadDebugLogSetting(), 0);
    // Closed before the file is read, so the whole message is in it.
    CloseLogStream();
    std::stringstream text;
    text << std::ifstream(console).rdbuf();
    EXPECT_NE(text.str().find("Profile: damaged file " + path), std::string::npos) << text.str();
}

}  // namespace
