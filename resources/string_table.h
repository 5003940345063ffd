#pragma once
// The string table: every visible text of the main program by identifier, in the user's
// language, English where a language lacks a text.
#include <cstdint>
#include <string>
#include <string_view>

namespace resources {

// The text (UTF-8) of an identifier in the current language; empty when there is none.
// Any thread.
std::string LoadResString(uint32_t id);
// Chooses the language by string-table code ("ja"); an unknown code means English. The start-up
// language is the user's (GetUserDefaultUILanguage).
void SetStringLanguage(std::string_view code);
std::string StringLanguage();

}  // namespace resources
