#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/image/jpeg_decoder.h"

// A picture that came from the camera (thumbnail, screennail, photo or first movie frame): the
// bytes as received and their decoding. It is made whether or not the bytes decode, so that the
// receiver learns of a failed decode from Status rather than from a missing picture.
class CCameraBitmap {
public:
    enum class Status { kOk, kDecodeFailed };
    // What the picture is for, which bounds how large it is decoded (LimitsFor).
    enum class Use {
        kThumbnail,  // a thumbnail of the browser, fitted into 256 x 128
        kStill,      // the viewer's still picture: a screennail or a movie's first frame
    };
    // Both refuse pictures above 64 megapixels (any camera's photo is far smaller) before decoding;
    // a thumbnail is decoded at a scale still covering 256 x 128, a still one covering 3840 x 1920.
    static platform::JpegDecodeLimits LimitsFor(Use use);

    CCameraBitmap(std::vector<uint8_t> bytes, Use use);

    Status GetStatus() const { return status_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    // Blue, green, red, 255 per pixel, rows top first; empty when the decode failed.
    const platform::DecodedImage& Image() const { return image_; }
    int Width() const { return image_.width; }
    int Height() const { return image_.height; }
    const std::string& DecodeError() const { return decode_error_; }

private:
    std::vector<uint8_t> bytes_;
    platform::DecodedImage image_;
    Status status_ = Status::kDecodeFailed;
    std::string decode_error_;
};
