/*
 * Checks Base64Encode against fixed pairs, with bytes above 0x7F and by a round trip through a
 * small decoder of its own, so that the encoder is not judged by its own tables.
 */
#include "common/base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Base64Test, EncodesTheRfc4648Vectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(Base64Encode(input), expected);
    }
}

TEST(Base64Test, EncodesHighBytesByTheirUnsignedValue) {
    EXPECT_EQ(Base64Encode("\x80\xFF\xFE"), "gP/+");
    EXPECT_EQ(Base64Encode("\xFF\xFF\xFF"), "////");
    // 0xFB 0xFF splits into 62, 63 and, filled up with two zero bits, 60: '+', '/', '8', then one
    // pad.
    EXPECT_EQ(Base64Encode("\xFB\xFF"), "+/8=");
    // The explicit length is needed, as a plain literal would end at its first zero byte.
    EXPECT_EQ(Base64Encode(std::string("\0\0\0", 3)), "AAAA");
}

// Decodes with the alphabet, to check every byte value in every position of a group.
std::string Decode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        bits = (bits << 6) | static_cast<uint32_t>(alphabet.find(c));
        count += 6;
        // For "Zg", 25 and 32 give 12 bits; the upper 8 are 102, 'f', and the 4 left over are
        // fill.
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

TEST(Base64Test, EveryByteValueRoundTripsAtEveryGroupPosition) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // Dropping 0, 1 or 2 leading bytes moves the rest through the group positions, and the lengths
    // 256, 255 and 254 need two, no and one pad.
    for (size_t shift = 0; shift < 3; ++shift) {
        const std::string input = all.substr(shift);
        const std::string encoded = Base64Encode(input);
        SCOPED_TRACE(shift);
        EXPECT_EQ(encoded.size(), (input.size() + 2) / 3 * 4);
        EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        EXPECT_EQ(Decode(encoded), input);
    }
}

}  // namespace
