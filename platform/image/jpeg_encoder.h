#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

// One application segment written right after SOI: marker 0xE0..0xEF and the data after the
// segment's length field.
struct JpegSegment {
    uint8_t marker = 0xE1;
    std::vector<uint8_t> data;
};

// Encodes 32-bit pictures as baseline JPEG (libjpeg-turbo, 4:2:0) into memory. No JFIF header is
// written: the file is SOI, the given segments in order, then the tables and the scan.
class CJpegEncoder {
public:
    static constexpr int kDefaultQuality = 75;
    static constexpr int kMaxSide = 65500;
    static constexpr size_t kMaxSegmentData = 65533;

    // pixels: width x height pixels of 4 bytes (blue, green, red, a fourth byte that is ignored),
    // rows top first, `stride` bytes apart. False (out emptied, reason in `error`) for sides out of
    // 1..kMaxSide, a stride below 4 x width, no pixels, a segment that is not APPn or has more than
    // kMaxSegmentData bytes, or a failure inside the codec. Any thread; keeps no state.
    static bool Encode(const uint8_t* pixels, int width, int height, size_t stride, int quality,
                       std::span<const JpegSegment> segments, std::vector<uint8_t>& out, std::string* error = nullptr);
};

}  // namespace platform
