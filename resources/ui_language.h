#pragma once
// The user's interface language, as a Windows language identifier (1033 English, 1041 Japanese).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace resources {

// From the locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG in that order); 1033 when none of the
// supported languages matches, and when the locale that rules messages (LC_ALL, else
// LC_MESSAGES, else LANG) is C or POSIX ("C.UTF-8" still lets LANGUAGE choose, as glibc does).
// Any thread.
uint16_t GetUserDefaultUILanguage();
// Makes GetUserDefaultUILanguage return `language` (0 goes back to the locale): the language the
// user chose in the profile, or a test's. The texts and the interface fonts follow it.
void OverrideUserDefaultUILanguage(uint16_t language);

// The string-table code of a language identifier ("ja" for 1041); "en" for unknown ones.
std::string LanguageCode(uint16_t language);
// The language identifier of a locale name ("ja_JP.UTF-8" -> 1041) or of a string-table code
// ("zh_TW" -> 1028); 0 when not supported.
uint16_t LanguageFromLocale(std::string_view locale);

// The string-table codes of every interface language, English first.
std::vector<std::string> LanguageCodes();

}  // namespace resources
