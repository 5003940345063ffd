#pragma once
// Pictures for tests of the JPEG decoder's callers: real JPEGs of a given size, and tiny ones whose
// header claims a huge picture; and a way to run a decode with little address space to spare.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "platform/image/jpeg_encoder.h"
#include "tests/platform/base/bounded_waits.h"

namespace jpeg_test {

// A baseline JPEG of width x height: four flat quarters (blue, green, red, white).
inline std::vector<uint8_t> QuartersJpeg(int width, int height) {
    static const uint8_t kColours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* c = kColours[(y >= height / 2) * 2 + (x >= width / 2)];
            uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 255;
        }
    }
    std::vector<uint8_t> out;
    platform::CJpegEncoder::Encode(pixels.data(), width, height, static_cast<size_t>(width) * 4, 90, {}, out);
    return out;
}

// A 16 x 16 JPEG whose frame header (SOF0) is rewritten to claim width x height: a few hundred
// bytes that a careless decoder answers with width x height x 4 bytes of memory.
inline std::vector<uint8_t> JpegClaiming(int width, int height) {
    std::vector<uint8_t> jpeg = QuartersJpeg(16, 16);
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(width);
            return jpeg;
        }
    }
    return {};
}

// Runs `body` in a child process whose address space may grow by at most `spare_bytes` (enough for
// any bounded decode, far from what a forged header claims). True when the body returned true; a
// failed allocation (std::bad_alloc, not caught) or a crash in the child gives false.
inline bool RunsWithSpareAddressSpace(uint64_t spare_bytes, const std::function<bool()>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        unsigned long long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const uint64_t limit = pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) + spare_bytes;
        const rlimit bound{limit, limit};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &bound) != 0) ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || orvika_test::WaitChild(pid, &status) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace jpeg_test
