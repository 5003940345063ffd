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

// What one use of a picture needs of the decoder.
struct JpegDecodeLimits {
    // A picture whose header claims more pixels than this is refused before any pixel memory is
    // taken: a few forged header bytes must not make the decoder claim gigabytes.
    uint64_t maxPixels = 0;
    // With both above 0, the picture is decoded at the smallest of libjpeg's scales (1/1, 1/2,
    // 1/4, 1/8) whose result still covers the picture fitted into fitWidth x fitHeight with its
    // aspect kept; each side is then ceil(side x scale). A thumbnail of a large photo so costs an
    // eighth of its width and height.
    int fitWidth = 0;
    int fitHeight = 0;
};

// Decodes JPEG files held in memory (libjpeg-turbo).
class CJpegDecoder {
public:
    // False (picture emptied, reason in `error`) for data that is not a complete JPEG picture or a
    // picture larger than limits.maxPixels. Any thread; keeps no state.
    static bool Decode(std::span<const uint8_t> data, DecodedImage& image, const JpegDecodeLimits& limits,
                       std::string* error = nullptr);
    // The whole picture, refused above maxPixels.
    static bool Decode(std::span<const uint8_t> data, DecodedImage& image, std::string* error = nullptr,
                       uint64_t maxPixels = uint64_t{1} << 28);
    // The scale denominator (1, 2, 4 or 8) that Decode uses for a picture of width x height.
    static int ScaleDenominator(int width, int height, const JpegDecodeLimits& limits);
};

}  // namespace platform
