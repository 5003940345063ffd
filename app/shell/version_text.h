#pragma once
// Texts of the string table that show the program's version.
#include <cstdint>
#include <string>

// String `string_id` with its first "%s" replaced by the own file version ("1.8.1.2"). The
// table's text is never used as a printf format, so a translation cannot break it.
std::string FormatVersionText(uint32_t string_id);
