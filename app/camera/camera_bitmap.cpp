#include "app/camera/camera_bitmap.h"

CCameraBitmap::CCameraBitmap(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    status_ = platform::CJpegDecoder::Decode(bytes_, image_, &decode_error_) ? Status::kOk : Status::kDecodeFailed;
}
