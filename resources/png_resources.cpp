#include "resources/png_resources.h"

#include <cstring>
#include <string>

#include "resources/embedded_blob.h"

extern const resources::EmbeddedBlob kPngBlobs[];
extern const size_t kPngBlobs_count;

namespace resources {
namespace {

std::span<const uint8_t> Find(const char* key) {
    for (size_t i = 0; i < kPngBlobs_count; ++i)
        if (std::strcmp(kPngBlobs[i].key, key) == 0) return {kPngBlobs[i].data, kPngBlobs[i].size};
    return {};
}

}  // namespace

std::span<const uint8_t> FindPngResource(uint32_t id) { return Find(std::to_string(id).c_str()); }
std::span<const uint8_t> ProgramIconPng() { return Find("icon"); }

}  // namespace resources
