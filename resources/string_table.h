#pragma once
// The string table: every visible text of the main program by identifier, in the user's
// language, English where a language lacks a text.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace resources {

// The text (UTF-8) of an identifier in the interface language (GetUserDefaultUILanguage);
// empty when there is none. Any thread.
std::string LoadResString(uint32_t id);
// The text of an identifier with `value` in place of its first "%s" (appended after a blank
// when the text has none).
std::string LoadResString(uint32_t id, std::string_view value);
// Chooses the interface language (texts and fonts) by string-table code ("ja"), as
// OverrideUserDefaultUILanguage does; an unknown code means English.
void SetStringLanguage(std::string_view code);
// The string-table code of the interface language.
std::string StringLanguage();

// One language's own table as stored, without the English fallback: identifier -> text with
// its escapes resolved. Empty for an unknown code.
std::map<uint32_t, std::string> LoadStringTable(std::string_view code);

}  // namespace resources
