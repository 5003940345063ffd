#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

// The RC4 stream cipher. Enciphering and deciphering are the same operation; each object keeps
// its place in the key stream, so a fresh object starts the stream again.
class Rc4 {
public:
    // A key of 1 to 256 bytes; an empty key is refused (IsValid false, Process does nothing).
    explicit Rc4(std::span<const uint8_t> key);

    bool IsValid() const { return valid_; }
    // XORs the data in place with the next bytes of the key stream. False for an invalid key.
    bool Process(std::span<uint8_t> data);

    // The key the CryptoAPI derives for a 128-bit RC4 key from a SHA-1 hash of `pass_phrase`
    // without salt: the first 16 bytes of the digest. Empty when hashing fails.
    static std::vector<uint8_t> DeriveKeyFromPassPhrase(std::string_view pass_phrase);

private:
    std::array<uint8_t, 256> state_{};
    uint8_t i_ = 0;
    uint8_t j_ = 0;
    bool valid_ = false;
};

}  // namespace platform
