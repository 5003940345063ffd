#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// Reader of an EXIF block (a TIFF structure: byte-order mark, 42, IFD0). Collects the entries of
// IFD0 and of the Exif IFD it points to (tag 0x8769), as the picture's property items.
// Every offset and count is checked against the block; a broken entry is dropped, never followed.
namespace qivutil {

enum ExifType : uint16_t {
    kExifByte = 1, kExifAscii = 2, kExifShort = 3, kExifLong = 4, kExifRational = 5, kExifSByte = 6,
    kExifUndefined = 7, kExifSShort = 8, kExifSLong = 9, kExifSRational = 10, kExifFloat = 11, kExifDouble = 12,
};

enum ExifTag : uint16_t {
    kTagModel = 0x0110, kTagDateTime = 0x0132, kTagExifIfd = 0x8769, kTagMakerNote = 0x927C,
};

// One property item: the value bytes as stored in the block (in the block's byte order).
struct ExifItem_t {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> value;
};

class CExifReader {
public:
    // Parses the TIFF block (the APP1 data after "Exif\0\0"). False when it has no valid header
    // or IFD0; the items read before a broken entry stay.
    bool Parse(const uint8_t* block, size_t length);

    // The item of `tag`, or null.
    const ExifItem_t* Find(uint16_t tag) const;
    bool LittleEndian() const { return littleEndian_; }
    size_t ItemCount() const { return items_.size(); }

private:
    bool ParseIfd(const uint8_t* block, size_t length, uint32_t offset, bool followExif);

    bool littleEndian_ = true;
    std::map<uint16_t, ExifItem_t> items_;
};

// A heap copy of one property item, or null when the picture has none; the caller owns it.
std::unique_ptr<ExifItem_t> GetExifItem(const CExifReader& picture, uint16_t tag);

}  // namespace qivutil
