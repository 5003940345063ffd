#pragma once
#include <string>
#include <string_view>

// UTF-16 <-> UTF-8, lossless for any bytes: each byte of a malformed UTF-8 sequence (legal in a
// Linux file name) becomes the lone surrogate U+DC00 + byte and turns back into that byte, so a path
// that went through a UTF-16 field names the same file. Other unpaired surrogates become U+FFFD.
// The conversions never throw.
std::string WideToUtf8(std::u16string_view wide);
std::u16string Utf8ToWide(std::string_view utf8);

// The text as valid UTF-8 for showing it: every malformed sequence becomes U+FFFD.
std::string DisplayText(std::string_view utf8);

// Copies a UTF-8 text into a fixed, terminated UTF-16 field of `capacity` units (cut when longer;
// returns false then), and reads such a field back.
bool CopyToWideField(std::string_view utf8, char16_t* field, size_t capacity);
std::string WideFieldToUtf8(const char16_t* field, size_t capacity);
