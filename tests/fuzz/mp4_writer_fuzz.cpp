// The in-place MP4 writers (the spherical box and the camera items): on any file they either
// leave it byte for byte as it was, or succeed; a well-formed file they succeed on stays
// well-formed. The box tree is checked here by a walker of its own, not by the writers' reader.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/media/camera_meta_items.h"
#include "common/media/spherical_v1.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

uint64_t BigEndian(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

bool IsContainer(const uint8_t* type) {
    static const char* const kContainers[] = {"moov", "trak", "mdia", "minf", "stbl", "udta", "edts", "dinf", "mvex"};
    for (const char* name : kContainers) {
        if (std::equal(type, type + 4, name)) return true;
    }
    return false;
}

// True when the boxes of [begin, end) follow each other exactly to `end`, each at least its
// header long, and every container's children do the same within it.
bool WellFormed(const std::vector<uint8_t>& file, uint64_t begin, uint64_t end, int depth) {
    if (depth > 16) return false;
    uint64_t at = begin;
    while (at < end) {
        if (end - at < 8) return false;
        uint64_t size = BigEndian(&file[at], 4), header = 8;
        if (size == 1) {
            if (end - at < 16) return false;
            size = BigEndian(&file[at + 8], 8);
            header = 16;
        } else if (size == 0) {
            if (depth != 0) return false;
            size = end - at;  // to the end of the file
        }
        if (size < header || size > end - at) return false;
        if (IsContainer(&file[at + 4]) && !WellFormed(file, at + header, at + size, depth + 1)) return false;
        at += size;
    }
    return true;
}

bool WellFormed(const std::vector<uint8_t>& file) { return WellFormed(file, 0, file.size(), 0); }

// Runs one writer on a copy of the input and checks what it left.
template <typename Writer>
void CheckWriter(const uint8_t* data, size_t size, bool input_well_formed, Writer write) {
    const fuzz::TempFile copy(data, size, "writer.mp4");
    if (!copy.written()) return;
    const bool succeeded = write(copy.path().c_str());
    const std::vector<uint8_t> after = Bytes(copy.path());
    if (!succeeded) {
        fuzz::Check(after == std::vector<uint8_t>(data, data + size), "a refused file is left as it was");
    } else if (input_well_formed) {
        fuzz::Check(WellFormed(after), "a well-formed file stays well-formed");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool well_formed = WellFormed(std::vector<uint8_t>(data, data + size));
    CheckWriter(data, size, well_formed, [](const char* path) { return InjectSphericalV1(path); });
    // A small item list: an item box as the camera writes them.
    static const uint8_t kItems[] = {0, 0, 0, 16, 'M', 'V', 'R', '1', 1, 2, 3, 4, 5, 6, 7, 8};
    CheckWriter(data, size, well_formed, [](const char* path) { return InsertCameraMetaItems(path, kItems, sizeof kItems); });
    return 0;
}
