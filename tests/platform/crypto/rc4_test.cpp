/*
 * Checks the RC4 stream cipher against known cipher texts, across split calls and with an empty
 * key, and checks how a key is derived from a pass phrase. Processing changes the buffer in place,
 * and a cipher object moves on along its key stream, so deciphering starts with a new object under
 * the same key.
 */
#include "platform/crypto/rc4.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/crypto/hash.h"

namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Takes two digits per byte, so "1021" gives 0x10, 0x21. A last odd digit is dropped, and
// std::stoi throws on text that is not hex.
std::vector<uint8_t> FromHex(std::string_view hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

TEST(Rc4, KnownKeyStreams) {
    struct Case {
        std::vector<uint8_t> key;
        std::vector<uint8_t> plain;
        const char* cipher_hex;
    } cases[] = {
        {Bytes("Key"), Bytes("Plaintext"), "bbf316e8d940af0ad3"},
        {Bytes("Wiki"), Bytes("pedia"), "1021bf0420"},
        {Bytes("Secret"), Bytes("Attack at dawn"), "4543cb48deea40ac797757fb1333"},
        // RFC 6229, 40-bit and 128-bit keys, key stream at offset 0.
        {FromHex("0102030405"), std::vector<uint8_t>(16, 0), "b2396305f03dc027ccc3524a0a1118a8"},
        {FromHex("0102030405060708090a0b0c0d0e0f10"), std::vector<uint8_t>(16, 0), "9ac7cc9a609d1ef7b2932899cde41b97"},
    };
    // Not const, because Process overwrites plain with the cipher text. Where plain is all zeros,
    // the result is the key stream itself.
    for (Case& c : cases) {
        platform::Rc4 cipher(c.key);
        ASSERT_TRUE(cipher.Process(c.plain));
        EXPECT_EQ(c.plain, FromHex(c.cipher_hex));
    }
}

TEST(Rc4, StreamContinuesAcrossCallsAndFreshObjectDeciphers) {
    const std::vector<uint8_t> key = Bytes("pass");
    std::vector<uint8_t> whole = Bytes("a text longer than one call");
    std::vector<uint8_t> pieces = whole;
    platform::Rc4(key).Process(whole);
    platform::Rc4 stream(key);
    // The second call must go on at key stream byte 5; starting over would make the pieces differ
    // from the whole.
    stream.Process(std::span(pieces).first(5));
    stream.Process(std::span(pieces).subspan(5));
    EXPECT_EQ(pieces, whole);
    platform::Rc4(key).Process(pieces);
    EXPECT_EQ(pieces, Bytes("a text longer than one call"));
}

TEST(Rc4, EmptyKeyIsRefused) {
    platform::Rc4 cipher(std::span<const uint8_t>{});
    std::vector<uint8_t> data = Bytes("abc");
    EXPECT_FALSE(cipher.IsValid());
    EXPECT_FALSE(cipher.Process(data));
    EXPECT_EQ(data, Bytes("abc"));
}

TEST(Rc4, PassPhraseKeyIsFirstSixteenBytesOfSha1) {
    const std::vector<uint8_t> key = platform::Rc4::DeriveKeyFromPassPhrase("0123456789ABCDEF");
    std::vector<uint8_t> digest = platform::Hash::Digest(platform::Hash::Algorithm::kSha1, "0123456789ABCDEF");
    // SHA-1 gives 20 bytes; the last 4 are cut off to leave a 128-bit key.
    digest.resize(16);
    EXPECT_EQ(key, digest);
}

}  // namespace
