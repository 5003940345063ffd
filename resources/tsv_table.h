#pragma once
// The tab-separated tables compiled into the program (the string tables, the toolkit's texts):
// one row a line ("\r\n" taken as well), fields separated by tabs; an empty line or one that
// starts with '#' is no row. In a text field "\n" and "\t" stand for a line break and a tab, and
// a backslash before any other character for that character.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace resources {

// Calls `row` with the first `fields` fields of each row, as they stand (the last one takes the
// rest of the line, tabs and all). A row with fewer fields is skipped.
void ForEachTsvRow(std::string_view data, size_t fields, const std::function<void(const std::string_view* field)>& row);

// A text field with its escapes resolved.
std::string UnescapeTsvText(std::string_view text);

}  // namespace resources
