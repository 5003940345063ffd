/*
 * Decodes the received JPEG once, in the constructor, within the size limits of its use, and
 * records the outcome as a status.
 */
#include "app/camera/camera_bitmap.h"

platform::JpegDecodeLimits CCameraBitmap::LimitsFor(Use use) {
    constexpr uint64_t kMaxPixels = uint64_t{1} << 26;
    return use == Use::kThumbnail ? platform::JpegDecodeLimits{kMaxPixels, 256, 128}
                                  : platform::JpegDecodeLimits{kMaxPixels, 3840, 1920};
}

CCameraBitmap::CCameraBitmap(std::vector<uint8_t> bytes, Use use) : bytes_(std::move(bytes)) {
    // Decodes from bytes_, since the parameter has been moved from.
    status_ = platform::CJpegDecoder::Decode(bytes_, image_, LimitsFor(use), &decode_error_) ? Status::kOk
                                                                                                : Status::kDecodeFailed;
}
