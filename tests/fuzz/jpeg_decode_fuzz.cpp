// The JPEG decoder wrapper: any bytes fail cleanly or give a picture of the size the limits
// allow, with its pixels all there.
#include <span>

#include "platform/image/jpeg_decoder.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const platform::JpegDecodeLimits uses[] = {
        {uint64_t{1} << 22, 0, 0},      // whole, at most 4 megapixels
        {uint64_t{1} << 26, 256, 128},  // a thumbnail
    };
    for (const platform::JpegDecodeLimits& limits : uses) {
        platform::DecodedImage image;
        std::string error;
        if (!platform::CJpegDecoder::Decode(std::span<const uint8_t>(data, size), image, limits, &error)) {
            fuzz::Check(image.pixels.empty() && !error.empty(), "a failure empties the picture and says why");
            continue;
        }
        fuzz::Check(image.width > 0 && image.height > 0, "a decoded picture has a size");
        fuzz::Check(static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height) <= limits.maxPixels,
                    "a decoded picture keeps to the limit");
        fuzz::Check(image.pixels.size() == static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4,
                    "every pixel is there");
    }
    return 0;
}
