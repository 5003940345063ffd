/*
 * Checks message digests against known values for SHA-1, SHA-256 and MD5, and checks that a
 * message fed in pieces hashes like the whole. The digests are compared as lower-case hex text.
 */
#include "platform/crypto/hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The high half of a byte comes first: 0xa9 gives "a9".
std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

using Algorithm = platform::Hash::Algorithm;

TEST(Hash, KnownDigests) {
    // The 56-character message matters for padding: with the end mark and the 8-byte length it no
    // longer fits one 64-byte block, so SHA-1 needs a second.
    struct Case {
        Algorithm algorithm;
        std::string input;
        const char* digest;
    } cases[] = {
        {Algorithm::kSha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {Algorithm::kSha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {Algorithm::kSha1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {Algorithm::kSha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Algorithm::kMd5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Hex(platform::Hash::Digest(c.algorithm, c.input)), c.digest);
    }
}

TEST(Hash, PiecewiseEqualsWholeAndFinalIsOnce) {
    const std::string text(100000, 'a');
    platform::Hash hash(Algorithm::kSha1);
    // 777 is no multiple of the 64-byte block, so pieces straddle blocks. substr shortens the last
    // one: 128 full pieces, then 544 bytes.
    for (size_t at = 0; at < text.size(); at += 777) ASSERT_TRUE(hash.Update(std::string_view(text).substr(at, 777)));
    const std::vector<uint8_t> digest = hash.Final();
    EXPECT_EQ(digest, platform::Hash::Digest(Algorithm::kSha1, text));
    EXPECT_EQ(digest.size(), platform::Hash::DigestSize(Algorithm::kSha1));
    // A finished hash takes no more data and yields nothing further.
    EXPECT_FALSE(hash.Update(std::string_view("x")));
    EXPECT_TRUE(hash.Final().empty());
}

}  // namespace
