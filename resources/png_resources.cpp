/*
 * Finds compiled-in pictures by text key, turning a number into its decimal digits first. The
 * spans point straight at the embedded data, so nothing is copied or freed.
 */
#include "resources/png_resources.h"

#include <string>

#include "resources/embedded_blob.h"

extern const resources::EmbeddedBlob kPngBlobs[];
extern const size_t kPngBlobs_count;

namespace resources {
namespace {

std::span<const uint8_t> Find(std::string_view key) {
    const EmbeddedBlob* blob = FindBlob(kPngBlobs, kPngBlobs_count, key);
    if (blob == nullptr) return {};
    return {blob->data, blob->size};
}

}  // namespace

std::span<const uint8_t> FindPngResource(uint32_t id) { return Find(std::to_string(id)); }
std::span<const uint8_t> ProgramIconPng() { return Find("icon"); }

}  // namespace resources
