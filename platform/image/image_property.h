#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

// EXIF (TIFF) value types of a property item.
enum PropertyType : uint16_t {
    kPropertyByte = 1,
    kPropertyAscii = 2,
    kPropertyShort = 3,
    kPropertyLong = 4,
    kPropertyRational = 5,
    kPropertyUndefined = 7,
    kPropertySLong = 9,
    kPropertySRational = 10,
};

// Bytes of one value of `type`; 0 for a type this layer does not write.
uint32_t PropertyTypeSize(uint16_t type);

// One picture property (the role of a GDI+ property item): tag, type and the value bytes,
// little-endian. Its count is value.size() / PropertyTypeSize(type).
struct ImageProperty {
    uint16_t id = 0;
    uint16_t type = 0;
    std::vector<uint8_t> value;

    // The text and its terminating NUL.
    static ImageProperty Ascii(uint16_t id, std::string_view text);
    static ImageProperty Short(uint16_t id, uint16_t value);
    static ImageProperty Long(uint16_t id, uint32_t value);
    static ImageProperty Rational(uint16_t id, uint32_t numerator, uint32_t denominator);
    static ImageProperty Undefined(uint16_t id, std::span<const uint8_t> bytes);
};

}  // namespace platform
