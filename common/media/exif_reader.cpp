/*
 * Parses an EXIF block into a map from tag to item. Parse settles the byte order that all later
 * reads depend on, then ParseIfd copies the entries of IFD0 and of the Exif IFD into the same map.
 * The values are copies, so the block may go after Parse returns, but a pointer from Find does not
 * survive the next Parse.
 */
#include "common/media/exif_reader.h"

#include "common/media/byte_order.h"

namespace qivutil {
namespace {

uint32_t TypeBytes(uint16_t type) {
    switch (type) {
    case kExifByte: case kExifAscii: case kExifSByte: case kExifUndefined: return 1;
    case kExifShort: case kExifSShort: return 2;
    case kExifLong: case kExifSLong: case kExifFloat: return 4;
    case kExifRational: case kExifSRational: case kExifDouble: return 8;
    // Size 0 for an unknown type makes ParseIfd skip the entry.
    default: return 0;
    }
}

}  // namespace

bool CExifReader::Parse(const uint8_t* block, size_t length) {
    items_.clear();
    if (block == nullptr || length < 8) return false;
    if (block[0] == 'I' && block[1] == 'I') {
        littleEndian_ = true;
    } else if (block[0] == 'M' && block[1] == 'M') {
        littleEndian_ = false;
    } else {
        return false;
    }
    if (Read16(block + 2, littleEndian_) != 42) return false;
    return ParseIfd(block, length, Read32(block + 4, littleEndian_), true);
}

bool CExifReader::ParseIfd(const uint8_t* block, size_t length, uint32_t offset, bool followExif) {
    if (offset < 8 || offset > length || length - offset < 2) return false;
    const uint16_t declared = Read16(block + offset, littleEndian_);
    // A declared count beyond the block is cut to the whole entries that fit: with 50 bytes from
    // the offset on, (50 - 2) / 12 gives 4.
    const size_t fit = (length - offset - 2) / 12;
    const size_t count = declared < fit ? declared : fit;
    uint32_t exifOffset = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = block + offset + 2 + 12 * i;
        ExifItem_t item;
        item.tag = Read16(e, littleEndian_);
        item.type = Read16(e + 2, littleEndian_);
        item.count = Read32(e + 4, littleEndian_);
        const uint64_t bytes = uint64_t{TypeBytes(item.type)} * item.count;
        if (bytes == 0) continue;
        const uint8_t* value = e + 8;
        // A value of up to 4 bytes sits in the entry itself; a longer one is reached by an offset
        // from the block's start.
        if (bytes > 4) {
            const uint32_t at = Read32(e + 8, littleEndian_);
            if (at > length || bytes > length - at) continue;
            value = block + at;
        }
        item.value.assign(value, value + bytes);
        if (item.tag == kTagExifIfd && followExif && bytes == 4) exifOffset = Read32(value, littleEndian_);
        // A repeated tag replaces the earlier item, so the Exif IFD, parsed after IFD0, wins over
        // it.
        items_.insert_or_assign(item.tag, std::move(item));
    }
    // The Exif IFD is followed once, never back into the IFD that pointed to it.
    if (exifOffset != 0 && exifOffset != offset) ParseIfd(block, length, exifOffset, false);
    return true;
}

const ExifItem_t* CExifReader::Find(uint16_t tag) const {
    const auto it = items_.find(tag);
    return it == items_.end() ? nullptr : &it->second;
}

std::unique_ptr<ExifItem_t> GetExifItem(const CExifReader& picture, uint16_t tag) {
    const ExifItem_t* item = picture.Find(tag);
    return item ? std::make_unique<ExifItem_t>(*item) : nullptr;
}

}  // namespace qivutil
