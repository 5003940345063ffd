/*
 * Runs the RC4 key schedule in the constructor, then XORs data with the key stream, carrying i_,
 * j_ and state_ over between calls.
 */
#include "platform/crypto/rc4.h"

#include <utility>

#include "platform/crypto/hash.h"

namespace platform {

Rc4::Rc4(std::span<const uint8_t> key) {
    if (key.empty() || key.size() > 256) return;
    for (size_t n = 0; n < 256; ++n) state_[n] = static_cast<uint8_t>(n);
    uint8_t j = 0;
    for (size_t n = 0; n < 256; ++n) {
        // The key repeats and j wraps at 256. With key {1, 2}, j becomes 0+0+1 = 1, then, after
        // the swap, 1+0+2 = 3.
        j = static_cast<uint8_t>(j + state_[n] + key[n % key.size()]);
        std::swap(state_[n], state_[j]);
    }
    valid_ = true;
}

bool Rc4::Process(std::span<uint8_t> data) {
    if (!valid_) return false;
    for (uint8_t& byte : data) {
        i_ = static_cast<uint8_t>(i_ + 1);
        j_ = static_cast<uint8_t>(j_ + state_[i_]);
        std::swap(state_[i_], state_[j_]);
        byte ^= state_[static_cast<uint8_t>(state_[i_] + state_[j_])];
    }
    return true;
}

std::vector<uint8_t> Rc4::DeriveKeyFromPassPhrase(std::string_view pass_phrase) {
    std::vector<uint8_t> digest = Hash::Digest(Hash::Algorithm::kSha1, pass_phrase);
    if (digest.size() < 16) return {};
    digest.resize(16);
    return digest;
}

}  // namespace platform
