#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Registry type codes of the values the suite stores.
enum class ProfileType : uint32_t {
    kString = 1,  // REG_SZ
    kBinary = 3,  // REG_BINARY
    kDword = 4,   // REG_DWORD
};

// One named value of a profile key. Values of other registry types found in the file are kept
// with their code in `type` and their raw bytes in `bytes`.
struct ProfileValue {
    std::string name;            // "" is the key's default value ("@" in the file)
    uint32_t type = 0;           // a ProfileType code, or another registry type code
    uint32_t dword = 0;          // ProfileType::kDword
    std::string text;            // ProfileType::kString, UTF-8
    std::vector<uint8_t> bytes;  // ProfileType::kBinary and other types

    bool Is(ProfileType t) const { return type == static_cast<uint32_t>(t); }
};

}  // namespace platform
