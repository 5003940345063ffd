/*
 * Checks how an account's name and its two tokens are packed into one binary value, stored in the
 * profile under a number and read back, and how pass phrases set in the profile change the
 * results. Each test first calls UploaderTestEnv, because the profile must lie in the process's
 * own folders before anything touches it. Tests in one process share that profile, so account 1
 * and the key settings are removed by the tests that write them.
 */
#include "uploader/token_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/profile/profile.h"
#include "tests/uploader/uploader_test_env.h"
#include "uploader/launch_token.h"

namespace {

// Reads a little-endian number: 78 56 34 12 gives 0x12345678. The top byte is widened to unsigned
// first, since a byte of 0x80 or more shifted by 24 does not fit a signed int. Four bytes must
// exist from at onwards.
uint32_t U32At(const std::vector<uint8_t>& v, size_t at) {
    return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

TEST(TokenStore, ValueLayoutAndRoundTrip) {
    UploaderTestEnv::UseService("http://127.0.0.1:1");
    const std::string name = "Ann";  // n = 3: La at byte 8
    const std::string access = "ya29.Ä-token/ü";
    const std::string refresh = "1//0g-refresh";
    const std::vector<uint8_t> value = BuildTokenValue(name, access, refresh);
    ASSERT_FALSE(value.empty());
    EXPECT_EQ(value[0], 'A');
    EXPECT_EQ(value[6], 0);
    EXPECT_EQ(value[7], 0);
    const uint32_t la = U32At(value, 8);
    EXPECT_EQ(la, access.size());  // UTF-8 length: RC4 keeps it
    const uint32_t lr = U32At(value, 12 + la);
    EXPECT_EQ(lr, refresh.size());
    // The name takes two bytes a character plus a two-byte zero, then each token follows its
    // four-byte length. Here that is 16 + 13 + 6 + 10 = 45, where 10 is the terminator and both
    // lengths.
    EXPECT_EQ(value.size(), la + lr + 2 * 3 + 10);
    // Enciphered, not in clear; each token starts the key stream afresh.
    EXPECT_NE(std::string(value.begin() + 12, value.begin() + 12 + la), access);
    EXPECT_EQ(EncryptToken("same"), EncryptToken("same"));

    const std::optional<StoredAccount> back = ParseTokenValue(value);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, name);
    EXPECT_EQ(back->accessToken, access);
    EXPECT_EQ(back->refreshToken, refresh);
}

TEST(TokenStore, SaveLoadReplaceAndRefuse) {
    UploaderTestEnv::UseService("http://127.0.0.1:1");
    // An empty refresh token or name is refused and nothing is stored, as the load shows.
    EXPECT_FALSE(SaveTokens(1, "acc", "a1", ""));
    EXPECT_FALSE(SaveTokens(1, "", "a1", "r1"));
    EXPECT_FALSE(LoadTokens(1).has_value());

    ASSERT_TRUE(SaveTokens(1, "acc", "a1", "r1"));
    ASSERT_TRUE(SaveTokens(1, "acc2", "a2", "r2"));
    const std::optional<StoredAccount> account = LoadTokens(1);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->name, "acc2");
    EXPECT_EQ(account->accessToken, "a2");
    EXPECT_EQ(account->refreshToken, "r2");
    // The minus sign counts towards the two-character width, so -1 and 1 get the separate names
    // YT-1 and YT01.
    EXPECT_EQ(TokenValueName(-1), "YT-1");
    ASSERT_TRUE(SaveTokens(-1, "x", "a", "r"));
    platform::Profile profile;
    EXPECT_TRUE(profile.GetBinary(kUploaderSettingsKey, "YT-1").has_value());
    EXPECT_TRUE(profile.GetBinary(kUploaderSettingsKey, "YT01").has_value());
    // The profile holds no token in clear.
    std::ifstream in(profile.FilePath());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("a2"), std::string::npos);

    EXPECT_TRUE(DeleteTokens(1));
    EXPECT_FALSE(DeleteTokens(1));
    EXPECT_FALSE(LoadTokens(1).has_value());
}

TEST(TokenStore, DamagedValuesNeverReadPastTheirEnd) {
    UploaderTestEnv::UseService("http://127.0.0.1:1");
    const std::vector<uint8_t> value = BuildTokenValue("Bo", "access", "refresh");
    // No terminator inside the value: no account.
    EXPECT_FALSE(ParseTokenValue(std::vector<uint8_t>{'B', 0, 'o'}).has_value());
    // Cut anywhere after the name: the name, and only the tokens that fit.
    for (size_t cut = 6; cut < value.size(); ++cut) {
        // The name fills bytes 0 to 5 and the whole value is 6 + 4 + 6 + 4 + 7 = 27 bytes, so no
        // cut from 6 to 26 holds a complete refresh token.
        SCOPED_TRACE(cut);
        const std::optional<StoredAccount> account = ParseTokenValue(std::span(value).first(cut));
        ASSERT_TRUE(account);
        EXPECT_EQ(account->name, "Bo");
        EXPECT_FALSE(account->refreshToken.has_value());
    }
    // Zero-length blocks give the name without tokens.
    const std::vector<uint8_t> empty_blocks = {'Z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::optional<StoredAccount> account = ParseTokenValue(empty_blocks);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->name, "Z");
    // A zero length means no token rather than an empty one.
    EXPECT_FALSE(account->accessToken.has_value());
}

TEST(TokenStore, PassPhraseComesFromTheProfile) {
    UploaderTestEnv::UseService("http://127.0.0.1:1");
    const std::vector<uint8_t> built_in = EncryptToken("token");
    const std::optional<std::string> launch = MakeLaunchToken();
    platform::Profile profile;
    ASSERT_TRUE(profile.SetString(kUploaderSettingsKey, "YTTokenKey", "another-16-bytes"));
    ASSERT_TRUE(profile.SetString(kUploaderSettingsKey, "LaunchKey", "another-16-bytes"));
    EXPECT_NE(EncryptToken("token"), built_in);
    EXPECT_NE(MakeLaunchToken(), launch);
    // Deleting the settings brings the built-in phrases back, and keeps these keys from reaching
    // later tests in the process.
    profile.DeleteValue(kUploaderSettingsKey, "YTTokenKey");
    profile.DeleteValue(kUploaderSettingsKey, "LaunchKey");
    EXPECT_EQ(EncryptToken("token"), built_in);
    EXPECT_EQ(MakeLaunchToken(), launch);
}

TEST(LaunchToken, SixteenUpperHexAndStable) {
    UploaderTestEnv::Root();
    const std::optional<std::string> token = MakeLaunchToken();
    ASSERT_TRUE(token);
    ASSERT_EQ(token->size(), 16u);
    for (char c : *token) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << *token;
    EXPECT_EQ(MakeLaunchToken(), token);
}

}  // namespace
