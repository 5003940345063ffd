/*
 * Stores account names and tokens as binary profile values and reads them back. SaveTokens checks
 * its input, has BuildTokenValue encipher both tokens and lay out the bytes, and writes them under
 * the name from TokenValueName; LoadTokens takes the reverse path through ParseTokenValue. Both
 * directions meet in Cipher, which gets its key from DeriveTokenKey, so a value can be read only
 * under the pass phrase it was written with. An empty byte vector means failure throughout.
 */
#include "uploader/token_store.h"

#include <cstdio>

#include "common/base/text_util.h"
#include "platform/crypto/rc4.h"
#include "platform/profile/profile.h"
#include "uploader/yt_service_settings.h"

namespace {

// Shared with the main program; a deployment may set its own in the profile (both programs read it there).
constexpr const char* kDefaultTokenPassPhrase = "v7Ly1Vf1Eq0Ud4Xa";

// Writes the low byte first whatever the machine's byte order: 0x00000102 becomes 02 01 00 00.
// GetU32 is its exact reverse.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The caller must pass at least four bytes; nothing is checked here.
uint32_t GetU32(std::span<const uint8_t> bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16 |
           static_cast<uint32_t>(bytes[3]) << 24;
}

// RC4 combines the data with a key stream by XOR, so the same call enciphers and deciphers and the
// length does not change. The stream moves on with each byte, which is why each call needs a new
// Rc4 object. Both callers refuse empty input, so an empty result can only mean failure.
std::vector<uint8_t> Cipher(std::span<const uint8_t> data) {
    const std::vector<uint8_t> key = DeriveTokenKey();
    if (key.empty()) return {};
    std::vector<uint8_t> out(data.begin(), data.end());
    platform::Rc4 rc4(key);
    if (!rc4.Process(out)) return {};
    return out;
}

}  // namespace

std::vector<uint8_t> DeriveTokenKey() {
    platform::Profile profile;
    // The default stands in only for an absent value. One that is present but empty leads to no
    // key, and then tokens can be neither enciphered nor read.
    std::string phrase = profile.GetString(kUploaderSettingsKey, "YTTokenKey").value_or(kDefaultTokenPassPhrase);
    // The pass phrase counts up to its first zero byte.
    phrase = phrase.substr(0, phrase.find('\0'));
    if (phrase.empty()) return {};
    return platform::Rc4::DeriveKeyFromPassPhrase(phrase);
}

std::vector<uint8_t> EncryptToken(std::string_view token) {
    if (token.empty()) return {};
    return Cipher(std::span(reinterpret_cast<const uint8_t*>(token.data()), token.size()));
}

std::optional<std::string> DecryptToken(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    const std::vector<uint8_t> plain = Cipher(bytes);
    if (plain.empty()) return std::nullopt;
    return std::string(plain.begin(), plain.end());
}

// The width is a minimum: 3 gives YT03, 120 gives YT120. The longest int32_t, -2147483648, makes
// 13 characters and a terminator, which fits the buffer.
std::string TokenValueName(int32_t index) {
    char name[16];
    std::snprintf(name, sizeof(name), "YT%02d", index);
    return name;
}

// The size follows from the layout: the name "Al" with tokens of 3 and 5 bytes takes 4 + 2 + 4 + 3
// + 4 + 5 = 22 bytes.
std::vector<uint8_t> BuildTokenValue(std::string_view name, std::string_view access_token, std::string_view refresh_token) {
    const std::vector<uint8_t> access = EncryptToken(access_token);
    const std::vector<uint8_t> refresh = EncryptToken(refresh_token);
    if (access.empty() || refresh.empty()) return {};
    std::vector<uint8_t> value;
    for (char16_t unit : Utf8ToWide(name)) {
        value.push_back(static_cast<uint8_t>(unit));
        value.push_back(static_cast<uint8_t>(unit >> 8));
    }
    value.push_back(0);
    value.push_back(0);
    PutU32(value, static_cast<uint32_t>(access.size()));
    value.insert(value.end(), access.begin(), access.end());
    PutU32(value, static_cast<uint32_t>(refresh.size()));
    value.insert(value.end(), refresh.begin(), refresh.end());
    return value;
}

std::optional<StoredAccount> ParseTokenValue(std::span<const uint8_t> value) {
    std::u16string name;
    size_t at = 0;
    for (;; at += 2) {
        // Checked before each two-byte read, so a name without a terminator ends in nothing
        // instead of a read past the value.
        if (at + 2 > value.size()) return std::nullopt;
        const char16_t unit = static_cast<char16_t>(value[at] | value[at + 1] << 8);
        if (unit == 0) break;
        name += unit;
    }
    at += 2;
    StoredAccount account;
    account.name = WideToUtf8(name);
    // Each block is taken only when its length stays inside the value.
    auto take_block = [&](std::optional<std::string>& token) {
        if (at + 4 > value.size()) return false;
        const uint64_t length = GetU32(value.subspan(at, 4));
        at += 4;
        // Compared with the bytes that remain, not by adding to the offset, so a huge length
        // cannot overflow. The subtraction cannot wrap either, as the check above keeps the offset
        // within the value.
        if (length > value.size() - at) return false;
        // A block of length 0 leaves the token unset but still counts as taken, so the block after
        // it is read.
        token = DecryptToken(value.subspan(at, static_cast<size_t>(length)));
        at += static_cast<size_t>(length);
        return true;
    };
    // The refresh block starts where the access block ends; if the first length is unusable, the
    // second block cannot be found and is not tried.
    if (take_block(account.accessToken)) take_block(account.refreshToken);
    return account;
}

bool SaveTokens(int32_t index, std::string_view name, std::string_view access_token, std::string_view refresh_token) {
    if (name.empty() || access_token.empty() || refresh_token.empty()) return false;
    platform::Profile profile;
    if (!profile.KeyExists(kUploaderSettingsKey)) return false;
    const std::vector<uint8_t> value = BuildTokenValue(name, access_token, refresh_token);
    if (value.empty()) return false;
    return profile.SetBinary(kUploaderSettingsKey, TokenValueName(index), value);
}

std::optional<StoredAccount> LoadTokens(int32_t index) {
    platform::Profile profile;
    const std::optional<std::vector<uint8_t>> value = profile.GetBinary(kUploaderSettingsKey, TokenValueName(index));
    if (!value) return std::nullopt;
    return ParseTokenValue(*value);
}

bool DeleteTokens(int32_t index) {
    platform::Profile profile;
    return profile.DeleteValue(kUploaderSettingsKey, TokenValueName(index));
}
