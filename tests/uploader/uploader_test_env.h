#pragma once
// Every uploader test process gets its own profile, temporary, Documents and runtime folders, and
// the service settings point at a fake service when one is given.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/profile/profile.h"
#include "uploader/yt_service_settings.h"

class UploaderTestEnv {
public:
    static const std::string& Root() {
        static const std::string root = [] {
            std::string pattern = (std::filesystem::temp_directory_path() / "uploader-test-XXXXXX").string();
            if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
            for (const char* sub : {"/config", "/tmp", "/docs", "/run"}) std::filesystem::create_directories(pattern + sub);
            setenv("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
            setenv("TMPDIR", (pattern + "/tmp").c_str(), 1);
            setenv("XDG_DOCUMENTS_DIR", (pattern + "/docs").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (pattern + "/run").c_str(), 1);
            return pattern;
        }();
        return root;
    }

    // Makes the settings key exist and points both service URLs at `base_url`.
    static void UseService(const std::string& base_url, const std::string& client_id = "123456789012-abc.apps.test",
                           const std::string& client_secret = "secret-of-24-characters!") {
        Root();
        platform::Profile profile;
        profile.SetString(kUploaderSettingsKey, "YTAuthURL", base_url);
        profile.SetString(kUploaderSettingsKey, "YTApiURL", base_url);
        profile.SetString(kUploaderSettingsKey, "YTClientId", client_id);
        profile.SetString(kUploaderSettingsKey, "YTClientSecret", client_secret);
    }

    static std::string TempFile(const std::string& name) { return Root() + "/tmp/" + name; }
    // A file of the per-user runtime folder, where the private hand-off files live.
    static std::string RuntimeFile(const std::string& name) { return Root() + "/run/orvika/" + name; }

};

// Every test of a program that includes this header runs in those folders, never the user's own.
class UploaderFoldersEnvironment : public ::testing::Environment {
public:
    void SetUp() override { UploaderTestEnv::Root(); }
    // Each test process makes its own folders; leave none behind in the shared temporary folder.
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(UploaderTestEnv::Root(), ignored);
    }
};
inline ::testing::Environment* const kUploaderFolders = ::testing::AddGlobalTestEnvironment(new UploaderFoldersEnvironment);
