#pragma once
// One file compiled into the program (see embed_files.cmake).
#include <cstddef>

namespace resources {

struct EmbeddedBlob {
    const char* key;  // the file's identifier: a PNG's number, a string table's language code
    const unsigned char* data;
    size_t size;
};

}  // namespace resources
