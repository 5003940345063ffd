/*
 * Fills a buffer from OpenSSL's RAND_bytes, whose int length limits one request to INT_MAX bytes.
 */
#include "platform/crypto/random_bytes.h"

#include <openssl/rand.h>

#include <climits>

namespace platform {

bool FillRandomBytes(std::span<uint8_t> out) {
    if (out.size() > static_cast<size_t>(INT_MAX)) return false;
    return out.empty() || RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

}  // namespace platform
