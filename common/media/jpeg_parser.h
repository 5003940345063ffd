#pragma once
#include <cstdint>
#include <vector>

#include "common/base/os_file.h"

// Reads a JPEG file's markers up to its first scan: picture size from the frame header and the
// EXIF block of the first "Exif\0\0" APP1 segment. Reads only segment headers and those two
// segments, never the picture data.
class CJpegParser {
public:
    // False when the file does not start with SOI or has no frame header before its scan.
    bool Parse(COSFile& file);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // The TIFF block after "Exif\0\0"; empty when the file has none.
    const std::vector<uint8_t>& Exif() const { return exif_; }

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<uint8_t> exif_;
};
