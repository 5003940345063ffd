#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

// A message digest (the CryptoAPI hash-object role): feed data with Update, take the digest once
// with Final. One thread at a time.
class Hash {
public:
    enum class Algorithm { kMd5, kSha1, kSha256 };

    explicit Hash(Algorithm algorithm);
    ~Hash();
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    // False when the hash could not be set up or Final was already called.
    bool Update(std::span<const uint8_t> data);
    bool Update(std::string_view text);
    // The digest (16, 20 or 32 bytes); empty on failure or when called a second time.
    std::vector<uint8_t> Final();

    static size_t DigestSize(Algorithm algorithm);
    // One-shot digest of `data`; empty on failure.
    static std::vector<uint8_t> Digest(Algorithm algorithm, std::span<const uint8_t> data);
    static std::vector<uint8_t> Digest(Algorithm algorithm, std::string_view text);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
