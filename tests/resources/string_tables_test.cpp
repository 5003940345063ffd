// The string tables of every interface language against the English one: the same identifiers,
// the same printf conversions and line breaks, the names that stay English, and the script each
// language is written in.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "resources/string_table.h"
#include "resources/ui_language.h"

namespace {

using Table = std::map<uint32_t, std::string>;

std::vector<std::string> OtherLanguages() {
    std::vector<std::string> codes = resources::LanguageCodes();
    codes.erase(codes.begin());  // English
    return codes;
}

// The printf conversions of a text in order ("%s", "%d", "%%").
std::vector<std::string> Conversions(const std::string& text) {
    static const std::regex conversion(R"(%[-+ #0]*(\d+|\*)?(\.(\d+|\*))?(hh|h|ll|l|z|j|t|L)?[diouxXeEfgGcspn%])");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), conversion); it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    return found;
}

size_t Count(const std::string& text, char c) { return static_cast<size_t>(std::count(text.begin(), text.end(), c)); }

// Code points of a UTF-8 text (the tables are valid UTF-8; a bad byte becomes U+FFFD).
std::vector<char32_t> CodePoints(const std::string& text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + static_cast<size_t>(length) > text.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t c = length == 1 ? byte : byte & (0x7F >> length);
        for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3F);
        out.push_back(c);
        i += static_cast<size_t>(length);
    }
    return out;
}

TEST(StringTables, EveryLanguageHasExactlyTheEnglishIdentifiers) {
    const Table english = resources::LoadStringTable("en");
    ASSERT_GT(english.size(), 200u);
    ASSERT_EQ(resources::LanguageCodes().size(), 15u);
    for (const std::string& code : OtherLanguages()) {
        SCOPED_TRACE(code);
        const Table table = resources::LoadStringTable(code);
        ASSERT_FALSE(table.empty()) << "no string table strings/" << code << ".tsv";
        for (const auto& [id, text] : english)
            EXPECT_TRUE(table.count(id)) << code << ".tsv lacks " << id << " (English: \"" << text << "\")";
        for (const auto& [id, text] : table)
            EXPECT_TRUE(english.count(id)) << code << ".tsv has " << id << ", which en.tsv does not";
    }
}

TEST(StringTables, TranslationsKeepConversionsLineBreaksAndNames) {
    const Table english = resources::LoadStringTable("en");
    // Names that stay as they are in every language, where the English text has them.
    const char* const kKept[] = {"ORVIKA", "OrvikaServer", "YouTube", "Wi-Fi", "SNS", "EIS", "VR", "https://"};
    for (const std::string& code : OtherLanguages()) {
        const Table table = resources::LoadStringTable(code);
        for (const auto& [id, text] : table) {
            if (!english.count(id)) continue;
            SCOPED_TRACE(code + " " + std::to_string(id) + ": " + text);
            const std::string& source = english.at(id);
            EXPECT_EQ(Conversions(text), Conversions(source));
            EXPECT_EQ(Count(text, '\n'), Count(source, '\n'));
            EXPECT_EQ(Count(text, '\t'), 0u);
            EXPECT_EQ(text.empty(), source.empty());
            for (const char* name : kKept)
                if (source.find(name) != std::string::npos) EXPECT_NE(text.find(name), std::string::npos) << "lost " << name;
            EXPECT_EQ(text.find("Windows"), std::string::npos);
        }
    }
}

TEST(StringTables, TheAboutBoxNamesLinuxInEveryLanguage) {
    for (const std::string& code : resources::LanguageCodes()) {
        SCOPED_TRACE(code);
        const std::string text = resources::LoadStringTable(code).at(1007);
        EXPECT_NE(text.find("Linux"), std::string::npos) << text;
        EXPECT_NE(text.find("%s"), std::string::npos) << text;
    }
}

// A table holds its own language: the tab captions are translated and written in the language's
// script, so a table copied from English or saved under another language's name shows.
TEST(StringTables, EachTableIsWrittenInItsLanguage) {
    struct Range {
        char32_t first, last;
    };
    const std::vector<Range> latin = {{0x41, 0x5A}, {0x61, 0x7A}, {0xC0, 0x24F}};
    const std::vector<Range> han = {{0x4E00, 0x9FFF}};
    const std::map<std::string, std::vector<Range>> script = {
        {"ja", {{0x3040, 0x30FF}, {0x4E00, 0x9FFF}}}, {"zh_TW", han}, {"zh_CN", han}, {"ko", {{0xAC00, 0xD7A3}}},
        {"ru", {{0x0400, 0x04FF}}}, {"th", {{0x0E00, 0x0E7F}}},
    };
    const Table english = resources::LoadStringTable("en");
    for (const std::string& code : OtherLanguages()) {
        SCOPED_TRACE(code);
        const Table table = resources::LoadStringTable(code);
        for (uint32_t id : {1001u, 1003u, 1005u, 1064u, 1065u}) EXPECT_NE(table.at(id), english.at(id)) << id;
        const auto found = script.find(code);
        const std::vector<Range>& ranges = found == script.end() ? latin : found->second;
        for (uint32_t id : {1001u, 1005u, 1064u}) {
            const std::vector<char32_t> letters = CodePoints(table.at(id));
            const bool in_script = std::all_of(letters.begin(), letters.end(), [&](char32_t c) {
                return c == U' ' || c == U'-' || std::any_of(ranges.begin(), ranges.end(), [c](Range r) { return c >= r.first && c <= r.last; });
            });
            EXPECT_TRUE(in_script) << id << ": " << table.at(id);
        }
    }
    // Simplified and Traditional Chinese are separate tables, not one copied.
    EXPECT_NE(resources::LoadStringTable("zh_CN").at(1006), resources::LoadStringTable("zh_TW").at(1006));
}

// The CJK faces that draw every language have full-width glyphs for the curly quotes, which
// tear a Latin or Cyrillic text apart ("Mac “ verbunden"): those languages use other quotes.
TEST(StringTables, LatinAndCyrillicTablesAvoidFullWidthQuotes) {
    for (const std::string& code : OtherLanguages()) {
        if (code == "ja" || code == "zh_TW" || code == "zh_CN" || code == "ko") continue;
        for (const auto& [id, text] : resources::LoadStringTable(code)) {
            const std::vector<char32_t> letters = CodePoints(text);
            const bool curly = std::any_of(letters.begin(), letters.end(), [](char32_t c) { return c >= 0x2018 && c <= 0x201D; });
            EXPECT_FALSE(curly) << code << " " << id << ": " << text;
        }
    }
}

}  // namespace
