/*
 * Compresses 32-bit rows into a JPEG in memory, with the caller's application segments ahead of
 * the tables. Encode checks the arguments and owns the C++ containers; EncodeToMalloc does the
 * libjpeg work on plain C state, so that an error jump skips no destructors. The result passes
 * between them as a malloc'ed buffer, which Encode copies into the output vector and frees.
 */
#include "platform/image/jpeg_encoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/image/jpeg_error_manager.h"

namespace platform {
namespace {

// Returns a malloc'ed buffer in *buffer (or null) and its size; message set on failure.
bool EncodeToMalloc(const uint8_t* pixels, int width, int height, size_t stride, int quality,
                    const JpegSegment* segments, size_t segmentCount, unsigned char** buffer,
                    unsigned long* size, char* message) {
    jpeg_compress_struct codec;
    JpegErrorManager errors;
    InstallJpegErrorManager(reinterpret_cast<jpeg_common_struct*>(&codec), errors, false);
    *buffer = nullptr;
    *size = 0;
    if (setjmp(errors.jump)) {
        // The error manager ends with this frame, so its text is copied to the caller's array
        // before returning.
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", errors.message);
        jpeg_destroy_compress(&codec);
        std::free(*buffer);
        *buffer = nullptr;
        return false;
    }
    jpeg_create_compress(&codec);
    jpeg_mem_dest(&codec, buffer, size);
    codec.image_width = static_cast<JDIMENSION>(width);
    codec.image_height = static_cast<JDIMENSION>(height);
    codec.input_components = 4;
    // jpeg_set_defaults derives its settings from the input colour space, so this is set first.
    codec.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&codec);
    jpeg_set_quality(&codec, quality, TRUE);
    // Has to follow jpeg_set_defaults, which would turn the header back on.
    codec.write_JFIF_header = FALSE;
    jpeg_start_compress(&codec, TRUE);
    // libjpeg accepts extra markers only after jpeg_start_compress and before the first scanline.
    for (size_t i = 0; i < segmentCount; ++i) {
        jpeg_write_marker(&codec, segments[i].marker, segments[i].data.data(),
                          static_cast<unsigned int>(segments[i].data.size()));
    }
    while (codec.next_scanline < codec.image_height) {
        // The cast only meets libjpeg's non-const row type; compression reads the rows and does
        // not change them.
        JSAMPROW row = const_cast<JSAMPROW>(pixels + stride * codec.next_scanline);
        jpeg_write_scanlines(&codec, &row, 1);
    }
    jpeg_finish_compress(&codec);
    jpeg_destroy_compress(&codec);
    return true;
}

bool Fail(std::vector<uint8_t>& out, std::string* error, const std::string& reason) {
    out.clear();
    if (error) *error = reason;
    return false;
}

}  // namespace

bool CJpegEncoder::Encode(const uint8_t* pixels, int width, int height, size_t stride, int quality,
                          std::span<const JpegSegment> segments, std::vector<uint8_t>& out, std::string* error) {
    if (pixels == nullptr) return Fail(out, error, "no pixels");
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return Fail(out, error, "picture size out of range");
    // A larger stride is allowed: width 3 needs at least 12, and a stride of 16 skips 4 padding
    // bytes per row.
    if (stride < static_cast<size_t>(width) * 4) return Fail(out, error, "row stride below 4 x width");
    for (const JpegSegment& segment : segments) {
        if (segment.marker < 0xE0 || segment.marker > 0xEF) return Fail(out, error, "segment is not an APPn segment");
        // The segment's 16-bit length field counts its own 2 bytes, which leaves 65535 - 2 = 65533
        // for the data.
        if (segment.data.size() > kMaxSegmentData) return Fail(out, error, "segment too large");
    }
    if (quality < 0) quality = 0;
    if (quality > 100) quality = 100;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {};
    if (!EncodeToMalloc(pixels, width, height, stride, quality, segments.data(), segments.size(), &buffer, &size,
                        message)) {
        return Fail(out, error, std::string("JPEG encoder: ") + message);
    }
    out.assign(buffer, buffer + size);
    std::free(buffer);
    return true;
}

}  // namespace platform
