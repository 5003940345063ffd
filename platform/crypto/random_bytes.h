#pragma once
#include <cstdint>
#include <span>

namespace platform {

// Fills `out` from the system's cryptographically secure generator (for secrets such as the
// sign-in's state and code verifier). False when the generator failed; `out` is then unusable.
bool FillRandomBytes(std::span<uint8_t> out);

}  // namespace platform
