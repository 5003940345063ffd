#pragma once
#include <cstdint>
#include <vector>

#include "platform/image/image_property.h"

namespace platform {

// The property items of a picture to be written (the role of a GDI+ bitmap's property items) and
// the EXIF block they become.
class CImagePropertySet {
public:
    // The largest value one item may hold; an EXIF block must fit one APP1 segment.
    static constexpr size_t kMaxValueBytes = 60000;

    // Adds the item, replacing one with the same id. False (nothing changed) for a type this layer
    // does not write, an empty value or one that is not a whole number of values, a value above
    // kMaxValueBytes, or an id that is an IFD pointer (0x8769, 0x8825, 0xA005: the block makes its
    // own).
    bool Set(const ImageProperty& item);
    const ImageProperty* Find(uint16_t id) const;
    const std::vector<ImageProperty>& Items() const { return items_; }

    // The EXIF block (a little-endian TIFF structure: "II", 42, IFD0 at 8) of the items: TIFF tags
    // in IFD0, EXIF tags (0x829A and above) in an Exif IFD that IFD0 points to, each IFD in
    // ascending tag order, values over 4 bytes after their IFD at even offsets. Empty without items.
    std::vector<uint8_t> BuildExifBlock() const;

private:
    std::vector<ImageProperty> items_;
};

}  // namespace platform
