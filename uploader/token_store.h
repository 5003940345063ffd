#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The stored video-service accounts: one binary profile value "YT%02d" per account index under
// the settings key, laid out little-endian as
//   account name (UTF-16, terminated) | u32 La | La bytes access token | u32 Lr | Lr bytes refresh token
// with both tokens as RC4-enciphered UTF-8. The RC4 key is the first 16 bytes of the SHA-1 of the
// token pass phrase, the profile value "YTTokenKey" (16 characters; a built-in default when
// absent, which both programs share). Every token is enciphered with a fresh key stream.

// The RC4 key of the token pass phrase; empty when none can be made (an empty pass phrase).
std::vector<uint8_t> DeriveTokenKey();

// The enciphered UTF-8 form of a token; empty on failure (an empty token included).
std::vector<uint8_t> EncryptToken(std::string_view token);
// The token back; nothing for empty input or when no key can be made.
std::optional<std::string> DecryptToken(std::span<const uint8_t> bytes);

// "YT%02d" of an index (YT-1 for -1, as the account index of a job without one formats).
std::string TokenValueName(int32_t index);

struct StoredAccount {
    std::string name;
    std::optional<std::string> accessToken;   // none when its block is empty or unreadable
    std::optional<std::string> refreshToken;
};

// The value's bytes for an account; empty when a token cannot be enciphered.
std::vector<uint8_t> BuildTokenValue(std::string_view name, std::string_view access_token, std::string_view refresh_token);
// Takes a value apart. Nothing when the name has no terminator inside the value; a token whose
// length runs past the value's end is left out (the name is still given).
std::optional<StoredAccount> ParseTokenValue(std::span<const uint8_t> value);

// Writes the account under "YT%02d". False, writing nothing, when any text is empty or the
// settings key does not exist (it is opened, never created), or when the write failed.
bool SaveTokens(int32_t index, std::string_view name, std::string_view access_token, std::string_view refresh_token);
// Reads the account of an index; nothing when the key or value is missing or unreadable.
std::optional<StoredAccount> LoadTokens(int32_t index);
// Removes the account of an index; false when there was none or the write failed.
bool DeleteTokens(int32_t index);
