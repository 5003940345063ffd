#include "common/base/text_util.h"

#include <gtest/gtest.h>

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

TEST(TextUtilTest, InvalidUtf8BecomesReplacementCharacters) {
    const std::u16string fffd(1, 0xFFFD);
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string expected;
    };
    const Case cases[] = {
        {"stray continuation byte", "a\x80z", u"a" + fffd + u"z"},
        {"byte never used", "\xFF", fffd},
        {"overlong slash", "\xC0\xAF", fffd + fffd},
        {"encoded surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"truncated at the end", "\xE6\x97", fffd},
        {"truncated before ASCII", "\xE6\x97" "A", fffd + u"A"},
        {"embedded zero kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToWide(c.utf8), c.expected);
    }
}

TEST(TextUtilTest, UnpairedSurrogatesBecomeReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(WideToUtf8(std::u16string{u'a', 0xD83D}), "a" + fffd);           // high at the end
    EXPECT_EQ(WideToUtf8(std::u16string{0xDE00, u'b'}), fffd + "b");           // lone low
    EXPECT_EQ(WideToUtf8(std::u16string{0xD83D, 0xD83D, 0xDE00}), fffd + "\xF0\x9F\x98\x80");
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
