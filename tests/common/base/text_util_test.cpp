#include "common/base/text_util.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

TEST(TextUtilTest, RoundTripsTextInBothDirections) {
    struct Case {
        const char* utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"", u""},
        {"plain ASCII", u"plain ASCII"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", u"\u65E5\u672C\u8A9E"},        // CJK
        {"\xF0\x9F\x98\x80!", std::u16string{0xD83D, 0xDE00, u'!'}},             // emoji: a surrogate pair
        {"\xF4\x8F\xBF\xBF", std::u16string{0xDBFF, 0xDFFF}},                    // U+10FFFF, the last code point
        {"\xEF\xBF\xBF", std::u16string{0xFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToWide(c.utf8), c.utf16);
        EXPECT_EQ(WideToUtf8(c.utf16), c.utf8);
    }
}

// Malformed bytes, as a Linux file name may hold them, and what the UTF-16 form and the shown form
// make of them.
struct MalformedCase {
    const char* name;
    std::string utf8;
    std::u16string wide;      // each malformed byte b as U+DC00 + b
    std::string displayed;    // each malformed sequence as one U+FFFD
};
const std::string kFffd = "\xEF\xBF\xBD";
const MalformedCase kMalformed[] = {
    {"stray continuation byte", "a\x80z", std::u16string{u'a', 0xDC80, u'z'}, "a" + kFffd + "z"},
    {"byte never used", "\xFF", std::u16string{0xDCFF}, kFffd},
    {"Latin-1 name", "caf\xE9.mp4", std::u16string{u'c', u'a', u'f', 0xDCE9} + u".mp4", "caf" + kFffd + ".mp4"},
    {"overlong slash", "\xC0\xAF", std::u16string{0xDCC0, 0xDCAF}, kFffd + kFffd},
    {"encoded surrogate", "\xED\xA0\x80", std::u16string{0xDCED, 0xDCA0, 0xDC80}, kFffd + kFffd + kFffd},
    {"above U+10FFFF", "\xF4\x90\x80\x80", std::u16string{0xDCF4, 0xDC90, 0xDC80, 0xDC80}, kFffd + kFffd + kFffd + kFffd},
    {"truncated at the end", "\xE6\x97", std::u16string{0xDCE6, 0xDC97}, kFffd},
    {"truncated before ASCII", "\xE6\x97" "A", std::u16string{0xDCE6, 0xDC97, u'A'}, kFffd + "A"},
    {"three bytes of a four-byte sequence", "\xF0\x9F\x98" "A", std::u16string{0xDCF0, 0xDC9F, 0xDC98, u'A'}, kFffd + "A"},
    {"a real U+FFFD stays one", "\xEF\xBF\xBD\xFE", std::u16string{0xFFFD, 0xDCFE}, kFffd + kFffd},
    {"embedded zero kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
};

TEST(TextUtilTest, MalformedBytesSurviveTheTripThroughUtf16) {
    for (const MalformedCase& c : kMalformed) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
        EXPECT_EQ(WideToUtf8(Utf8ToWide(c.utf8)), c.utf8) << "the same bytes, so the same file";
        if (c.utf8.find('\0') != std::string::npos) continue;  // a field ends at its first zero
        char16_t field[32];
        ASSERT_TRUE(CopyToWideField(c.utf8, field, std::size(field)));
        EXPECT_EQ(WideFieldToUtf8(field, std::size(field)), c.utf8);
    }
    // Every byte value at every place of a name.
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(WideToUtf8(Utf8ToWide(all)), all);
}

TEST(TextUtilTest, ShownTextHasReplacementCharactersForMalformedBytes) {
    for (const MalformedCase& c : kMalformed) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DisplayText(c.utf8), c.displayed);
    }
    EXPECT_EQ(DisplayText("caf\xC3\xA9 \xF0\x9F\x98\x80"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
}

TEST(TextUtilTest, UnpairedSurrogatesBecomeReplacementCharacters) {
    // Lone surrogates other than the escaped bytes U+DC80-U+DCFF.
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(WideToUtf8(std::u16string{u'a', 0xD83D}), "a" + fffd);           // high at the end
    EXPECT_EQ(WideToUtf8(std::u16string{0xDE00, u'b'}), fffd + "b");           // lone low
    EXPECT_EQ(WideToUtf8(std::u16string{0xD83D, 0xD83D, 0xDE00}), fffd + "\xF0\x9F\x98\x80");
    EXPECT_EQ(WideToUtf8(std::u16string{0xDC7F, 0xDD00}), fffd + fffd);
}

TEST(TextUtilTest, WideFieldIsCutWithoutSplittingASurrogatePair) {
    char16_t field[4];
    EXPECT_TRUE(CopyToWideField("abc", field, 4));
    EXPECT_EQ(WideFieldToUtf8(field, 4), "abc");

    // "a" + emoji needs 3 units + terminator; with room for 3 the pair must not be split.
    EXPECT_FALSE(CopyToWideField("a\xF0\x9F\x98\x80", field, 3));
    EXPECT_EQ(field[0], u'a');
    EXPECT_EQ(field[1], u'\0');

    EXPECT_FALSE(CopyToWideField("abcdef", field, 4));
    EXPECT_EQ(WideFieldToUtf8(field, 4), "abc");
    EXPECT_FALSE(CopyToWideField("x", field, 0));

    // A field filled to the brim without a terminator is read up to its capacity only.
    const char16_t full[3] = {u'x', u'y', u'z'};
    EXPECT_EQ(WideFieldToUtf8(full, 3), "xyz");
}

}  // namespace
