/*
 * Turns JPEG bytes in memory into BGRA pixels in three libjpeg phases, run in order on one codec
 * object that Decode owns. Each phase sets its own setjmp target, because a jump buffer is valid
 * only while the function that set it is still running. A libjpeg error makes the phase return 0
 * with the text in the shared error manager, and Decode then skips the later phases. The pixel
 * vector and the strings belong to Decode, outside the frames that a jump abandons.
 */
#include "platform/image/jpeg_decoder.h"

#include <cstdio>

#include "platform/image/jpeg_error_manager.h"

namespace platform {
namespace {

// Phase 1 reads the header; phase 2 sets the output scale and reads the output size; phase 3
// decodes into `pixels` (already sized).
int ReadHeader(jpeg_decompress_struct* codec, JpegErrorManager* errors, const uint8_t* data, size_t size) {
    if (setjmp(errors->jump)) return 0;
    // libjpeg reads from this memory without copying it, so the data must stay in place until the
    // last phase is done.
    jpeg_mem_src(codec, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(codec, TRUE) != JPEG_HEADER_OK) return 0;
    return 1;
}

int SetOutput(jpeg_decompress_struct* codec, JpegErrorManager* errors, int denominator, int* width, int* height) {
    if (setjmp(errors->jump)) return 0;
    // jpeg_read_header fills in default output settings, so these have to come after it. The
    // dimensions are then known before decoding starts, which lets Decode size the pixel buffer.
    codec->out_color_space = JCS_EXT_BGRA;
    codec->scale_num = 1;
    codec->scale_denom = static_cast<unsigned int>(denominator);
    jpeg_calc_output_dimensions(codec);
    *width = static_cast<int>(codec->output_width);
    *height = static_cast<int>(codec->output_height);
    return 1;
}

int ReadPixels(jpeg_decompress_struct* codec, JpegErrorManager* errors, uint8_t* pixels, size_t stride) {
    if (setjmp(errors->jump)) return 0;
    jpeg_start_decompress(codec);
    while (codec->output_scanline < codec->output_height) {
        JSAMPROW row = pixels + stride * codec->output_scanline;
        jpeg_read_scanlines(codec, &row, 1);
    }
    jpeg_finish_decompress(codec);
    return 1;
}

bool Fail(DecodedImage& image, std::string* error, const std::string& reason) {
    image = DecodedImage{};
    if (error) *error = reason;
    return false;
}

}  // namespace

int CJpegDecoder::ScaleDenominator(int width, int height, const JpegDecodeLimits& limits) {
    if (limits.fitWidth <= 0 || limits.fitHeight <= 0 || width <= 0 || height <= 0) return 1;
    // The fitted picture is width x s by height x s with s = min(fitWidth / width, fitHeight /
    // height); a denominator d covers it while 1 / d >= s, that is while one side of the picture
    // is at least d times its side of the box.
    int denominator = 1;
    // Whenever one d passes, the smaller ones pass too, so the last success is the largest. A 1000
    // x 3000 picture for a 400 x 400 box passes at 2 and at 4 (3000 >= 1600) but not at 8 (3000 <
    // 3200), giving 4. The products are 64-bit so that a large box cannot overflow them.
    for (int d = 2; d <= 8; d *= 2) {
        if (static_cast<int64_t>(width) >= int64_t{d} * limits.fitWidth ||
            static_cast<int64_t>(height) >= int64_t{d} * limits.fitHeight) {
            denominator = d;
        }
    }
    return denominator;
}

bool CJpegDecoder::Decode(std::span<const uint8_t> data, DecodedImage& image, std::string* error, uint64_t maxPixels) {
    return Decode(data, image, JpegDecodeLimits{maxPixels, 0, 0}, error);
}

bool CJpegDecoder::Decode(std::span<const uint8_t> data, DecodedImage& image, const JpegDecodeLimits& limits,
                          std::string* error) {
    if (data.empty()) return Fail(image, error, "no data");
    jpeg_decompress_struct codec;
    JpegErrorManager errors;
    InstallJpegErrorManager(reinterpret_cast<jpeg_common_struct*>(&codec), errors, true);
    jpeg_create_decompress(&codec);
    bool ok = ReadHeader(&codec, &errors, data.data(), data.size()) != 0;
    std::string reason = ok ? std::string() : std::string("JPEG header: ") + errors.message;
    // Compares the full size from the header, even where a scaled decode would need fewer pixels.
    // The product is taken in 64 bits so that it cannot wrap below the limit.
    if (ok && static_cast<uint64_t>(codec.image_width) * codec.image_height > limits.maxPixels) {
        ok = false;
        reason = "picture too large (" + std::to_string(codec.image_width) + " x " + std::to_string(codec.image_height) + ")";
    }
    int width = 0, height = 0;
    if (ok) {
        const int denominator = ScaleDenominator(static_cast<int>(codec.image_width), static_cast<int>(codec.image_height), limits);
        ok = SetOutput(&codec, &errors, denominator, &width, &height) != 0;
        if (!ok) reason = std::string("JPEG header: ") + errors.message;
    }
    std::vector<uint8_t> pixels;
    if (ok) {
        pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        ok = ReadPixels(&codec, &errors, pixels.data(), static_cast<size_t>(width) * 4) != 0;
        if (!ok) reason = std::string("JPEG data: ") + errors.message;
    }
    // Runs after success and failure alike, since a failed phase returns without freeing the
    // codec.
    jpeg_destroy_decompress(&codec);
    if (!ok) return Fail(image, error, reason);
    image.width = width;
    image.height = height;
    image.pixels = std::move(pixels);
    return true;
}

}  // namespace platform
