#pragma once
// Helpers shared by the fuzz targets.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// A target's own check failed: the input found a fault. Prints why and aborts, so that libFuzzer
// keeps the input and the replay run fails.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void Check(bool holds, const char* what) {
    if (!holds) Fail(what);
}

// A file holding the input under the temporary folder, removed when the object ends.
class TempFile {
public:
    TempFile(const uint8_t* data, size_t size, const char* name) {
        const char* folder = std::getenv("TMPDIR");
        path_ = std::string(folder && *folder ? folder : "/tmp") + "/orvika-fuzz-" + std::to_string(::getpid()) + "-" + name;
        if (FILE* f = std::fopen(path_.c_str(), "wb")) {
            written_ = std::fwrite(data, 1, size, f) == size;
            written_ = std::fclose(f) == 0 && written_;
        }
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }
    bool written() const { return written_; }

private:
    std::string path_;
    bool written_ = false;
};

}  // namespace fuzz
