/*
 * Derives pipe paths and the lock name from the same base and eight-digit hexadecimal identifier.
 */
#include "common/ipc/pipe_name.h"

#include <cstdio>

#include "platform/base/known_folders.h"

std::string BuildPipeName(bool inbound, const std::string& base, uint32_t identifier) {
    const std::string folder = platform::RuntimeFolder();
    if (folder.empty()) return std::string();
    char suffix[16];
    // Identifier 0x1A inbound gives 0000001AIB: ten characters and a terminator, within the 16
    // bytes.
    std::snprintf(suffix, sizeof(suffix), "%08X%s", identifier, inbound ? "IB" : "OB");
    return folder + "/" + base + suffix;
}

std::string BuildPipeLockName(const std::string& base, uint32_t identifier) {
    char id[16];
    std::snprintf(id, sizeof(id), "%08X", identifier);
    return base + id;
}
