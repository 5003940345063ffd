#pragma once
// One file compiled into the program (see embed_files.cmake).
#include <cstddef>
#include <string_view>

namespace resources {

struct EmbeddedBlob {
    const char* key;  // the file's identifier: a PNG's number, a string table's language code
    const unsigned char* data;
    size_t size;

    std::string_view Text() const { return {reinterpret_cast<const char*>(data), size}; }
};

// The blob named `key` among `count` blobs; null when there is none.
inline const EmbeddedBlob* FindBlob(const EmbeddedBlob* blobs, size_t count, std::string_view key) {
    for (size_t i = 0; i < count; ++i)
        if (key == blobs[i].key) return &blobs[i];
    return nullptr;
}

}  // namespace resources
