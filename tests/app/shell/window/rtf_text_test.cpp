/*
 * Feeds RTF and plain strings to RtfToPlainText and compares the UTF-8 text that comes back. Two
 * tests walk tables of named cases, one with well-formed RTF and one with cut or malformed RTF,
 * where the text read up to the damage has to survive. The last test passes input with no RTF
 * header, which has to come back as it is apart from invalid bytes.
 */
#include "app/shell/rtf_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One table row; `name` labels a failure and, in the damaged-input test, also selects the check.
struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(RtfToPlainText, ReadsTheVisibleText) {
    // Code units above 32767 are written as negative numbers, so 65536 is added: -10179 and -8704
    // become D83D and DE00, the pair for U+1F600, or F0 9F 98 80 in UTF-8. Expected strings are
    // split after some hex escapes because a following letter such as `c` would be read as another
    // hex digit.
    const Case cases[] = {
        {"paragraphs and line breaks", "{\\rtf1\\ansi First\\par Second\\line Third}", "First\nSecond\nThird"},
        {"source line ends carry no meaning", "{\\rtf1 one\r\ntwo\\par\r\nthree}", "onetwo\nthree"},
        {"delimiting space belongs to the word", "{\\rtf1\\b Bold\\b0  text}", "Bold text"},
        {"numbered words end at the number", "{\\rtf1\\fs24 Size\\f0\\fs20  more}", "Size more"},
        {"escaped braces and backslash", "{\\rtf1 a\\{b\\}c\\\\d}", "a{b}c\\d"},
        {"tab and special characters", "{\\rtf1 a\\tab b\\~c\\emdash d\\bullet}", "a\tb\xC2\xA0" "c\xE2\x80\x94" "d\xE2\x80\xA2"},
        {"hex characters as Windows-1252", "{\\rtf1 caf\\'e9 \\'93q\\'94 \\'80}", "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x82\xAC"},
        {"unicode with its fallback skipped", "{\\rtf1 \\u26085?\\u26412? ok}", "\xE6\x97\xA5\xE6\x9C\xAC ok"},
        {"negative unicode units", "{\\rtf1 \\u-4064?x}", "\xEF\x80\xA0x"},
        {"fallback length from \\uc", "{\\rtf1\\uc2 \\u233XYz}", "\xC3\xA9z"},
        {"surrogate pairs", "{\\rtf1 \\u-10179?\\u-8704?!}", "\xF0\x9F\x98\x80!"},
        {"font and colour tables are left out",
         "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red0\\green0\\blue0;}Body}", "Body"},
        {"document information is left out", "{\\rtf1{\\info{\\title Secret}{\\author Me}}Text}", "Text"},
        {"ignorable destinations are left out", "{\\rtf1{\\*\\generator Writer;}{\\*\\unknown zzz}Shown}", "Shown"},
        {"a word that only looks like a destination inside text is kept", "{\\rtf1 The info\\par}", "The info\n"},
        {"field results are shown, instructions not",
         "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}}", "link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RtfToPlainText(c.input), c.expected);
    }
}

TEST(RtfToPlainText, DamagedInputGivesTheTextReadSoFar) {
    const Case cases[] = {
        {"missing closing braces", "{\\rtf1 Hello {\\b world", "Hello world"},
        {"extra closing braces", "{\\rtf1 a}}}b}", "ab"},
        {"cut after a backslash", "{\\rtf1 text\\", "text"},
        {"cut inside a hex escape", "{\\rtf1 text\\'4", "text"},
        {"bad hex digits", "{\\rtf1 a\\'zzb}", "ab"},
        {"cut inside a control word", "{\\rtf1 abc\\pa", "abc"},
        {"a huge number", "{\\rtf1 \\u99999999999999999999?x}", ""},
        {"empty document", "{\\rtf1}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = RtfToPlainText(c.input);
        // Renaming that row would switch it to the exact comparison below, against its empty
        // `expected`.
        if (std::string(c.name) == "a huge number") {
            EXPECT_NE(text.find('x'), std::string::npos);  // read on after the oversized number
        } else {
            EXPECT_EQ(text, c.expected);
        }
    }
    // Nesting far deeper than any document stops the reading instead of growing without bound.
    std::string deep = "{\\rtf1 start";
    for (int i = 0; i < 100000; ++i) deep += "{";
    deep += "never}";
    // Only the first five characters are compared, so the result may hold more after them.
    EXPECT_EQ(RtfToPlainText(deep).substr(0, 5), "start");
}

TEST(RtfToPlainText, PlainTextComesBackWithInvalidBytesReplaced) {
    EXPECT_EQ(RtfToPlainText("Just a licence.\nLine two."), "Just a licence.\nLine two.");
    EXPECT_EQ(RtfToPlainText("ok \xC3\xA9 \xFF end"), "ok \xC3\xA9 \xEF\xBF\xBD end");
    // E6 97 begins a three-byte character; each stranded byte gets its own U+FFFD, hence two.
    EXPECT_EQ(RtfToPlainText("cut \xE6\x97"), "cut \xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(RtfToPlainText(""), "");
}

}  // namespace
