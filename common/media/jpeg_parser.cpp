/*
 * Walks a JPEG's marker segments from SOI and stops at the first scan, the end of the image or an
 * unusable length. Parse clears the previous results first, so one parser can serve several files
 * in turn. Size and EXIF are gathered in the same pass, since either segment may come first.
 */
#include "common/media/jpeg_parser.h"

#include <cstring>

#include "common/media/byte_order.h"

namespace {

// C4 (DHT), C8 (reserved) and CC (DAC) lie in the same range but carry no picture size.
bool IsFrameHeader(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// TEM and RST0 to RST7 have no length field; reading one would swallow the bytes that follow.
bool IsStandalone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

}  // namespace

bool CJpegParser::Parse(COSFile& file) {
    width_ = height_ = 0;
    exif_.clear();
    uint8_t soi[2];
    if (file.Read(soi, 2) != 2 || soi[0] != 0xFF || soi[1] != 0xD8) return false;
    bool haveFrame = false;
    for (;;) {
        uint8_t byte = 0;
        if (file.Read(&byte, 1) != 1) break;
        if (byte != 0xFF) continue;  // stray bytes between segments
        uint8_t marker = 0xFF;
        // Extra FF bytes may pad a marker; the first other byte is its code.
        while (marker == 0xFF) {
            if (file.Read(&marker, 1) != 1) return haveFrame;
        }
        if (marker == 0x00 || IsStandalone(marker)) continue;
        if (marker == 0xD9 || marker == 0xDA) break;  // end of image, start of scan
        uint8_t lengthBytes[2];
        if (file.Read(lengthBytes, 2) != 2) break;
        const uint16_t length = qivutil::ReadBe16(lengthBytes);
        // The length counts its own two bytes, so 16 means 14 bytes of data.
        if (length < 2) break;
        const int64_t dataBytes = length - 2;
        const int64_t dataStart = file.Tell();
        if (IsFrameHeader(marker) && !haveFrame) {
            uint8_t sof[5];
            if (dataBytes >= 5 && file.Read(sof, 5) == 5) {
                height_ = qivutil::ReadBe16(sof + 1);
                width_ = qivutil::ReadBe16(sof + 3);
                haveFrame = width_ > 0 && height_ > 0;
            }
        } else if (marker == 0xE1 && exif_.empty() && dataBytes > 6) {
            std::vector<uint8_t> data(static_cast<size_t>(dataBytes));
            if (file.Read(data.data(), dataBytes) == dataBytes && std::memcmp(data.data(), "Exif\0\0", 6) == 0) {
                exif_.assign(data.begin() + 6, data.end());
            }
        }
        // Seeking from the segment's start makes it irrelevant how much of it was read above.
        if (file.Seek(dataStart + dataBytes, 0) != dataStart + dataBytes) break;
    }
    return haveFrame;
}
