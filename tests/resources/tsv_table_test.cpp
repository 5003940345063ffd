// The reading of the embedded tab-separated tables that the string tables and the toolkit's
// texts share.
#include "resources/tsv_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows Read(std::string_view data, size_t fields) {
    Rows rows;
    resources::ForEachTsvRow(data, fields, [&](const std::string_view* field) {
        rows.emplace_back(field, field + fields);
    });
    return rows;
}

TEST(TsvTable, RowsSkipCommentsEmptyAndShortLinesAndTheLastFieldKeepsItsTabs) {
    const std::string data =
        "# a comment\tthat looks like a row\n"
        "\n"
        "1\tone\r\n"
        "no tab here\n"
        "2\ttwo\tand a tab\n"
        "3\t";  // the last line without its line end, an empty text
    EXPECT_EQ(Read(data, 2), (Rows{{"1", "one"}, {"2", "two\tand a tab"}, {"3", ""}}));
    EXPECT_EQ(Read(data, 3), (Rows{{"2", "two", "and a tab"}}));
    EXPECT_EQ(Read("", 2), Rows{});
}

TEST(TsvTable, TextEscapes) {
    const struct {
        const char* raw;
        const char* text;
    } cases[] = {
        {R"(two\nlines)", "two\nlines"},
        {R"(a\ttab)", "a\ttab"},
        {R"(back\\slash)", "back\\slash"},
        {R"(\"quoted\")", "\"quoted\""},
        {R"(ends in \)", "ends in \\"},  // a lone backslash at the end stays
        {"plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(resources::UnescapeTsvText(c.raw), c.text) << c.raw;
}

}  // namespace
