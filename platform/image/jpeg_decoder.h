#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

// A decoded picture: width x height pixels of 4 bytes (blue, green, red, 255), rows top first,
// 4 x width bytes apart.
struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// Decodes JPEG files held in memory (libjpeg-turbo).
class CJpegDecoder {
public:
    // False (picture emptied, reason in `error`) for data that is not a complete JPEG picture or a
    // picture larger than maxPixels. Any thread; keeps no state.
    static bool Decode(std::span<const uint8_t> data, DecodedImage& image, std::string* error = nullptr,
                       uint64_t maxPixels = uint64_t{1} << 28);
};

}  // namespace platform
