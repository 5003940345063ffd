#pragma once
// Test side of the upload and account dialogs: the uploader's own folders for this process (its
// profile, temporary and Documents folders), stored accounts, typing into the text fields, and
// the folder for screenshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ui/rich_edit_field.h"
#include "app/share/yt_account_slots.h"
#include "common/base/text_util.h"
#include "platform/profile/profile.h"
#include "tests/uploader/uploader_test_env.h"
#include "uploader/token_store.h"
#include "uploader/yt_service_settings.h"

namespace accounts_test {

inline constexpr const char* kClientId = "123456789012-abc.apps.test";
inline constexpr const char* kClientSecret = "secret-of-24-characters!";

// Empty slots, no default, service settings pointing at `base_url`.
inline void ResetAccounts(const std::string& base_url = "http://127.0.0.1:1") {
    UploaderTestEnv::UseService(base_url, kClientId, kClientSecret);
    platform::Profile profile;
    for (int slot = 0; slot < kYtAccountSlots; ++slot) DeleteTokens(slot);
    profile.DeleteValue(kUploaderSettingsKey, "DefaultYT");
}

inline void StoreAccount(int slot, const std::string& name) {
    ASSERT_TRUE(SaveTokens(slot, name, "access-" + name, "refresh-" + name));
}

inline std::string StoredName(int slot) {
    const std::optional<StoredAccount> account = LoadTokens(slot);
    return account ? account->name : std::string("<none>");
}

// Types text as the keyboard does: one WM_CHAR per UTF-16 unit.
inline void Type(CRichEditField& edit, const std::string& text) {
    for (char16_t unit : Utf8ToWide(text)) edit.SendMessage(WM_CHAR, unit, 1);
}

inline std::string OutputDir() {
    const std::string path = std::string(ORVIKA_TEST_BINARY_DIR) + "/tests/output/app_share";
    std::filesystem::create_directories(path);
    return path;
}

}  // namespace accounts_test
