/*
 * Builds metadata values as raw little-endian bytes, so the result does not depend on the host's
 * byte order, and gives the unit size by which a byte length becomes a value count.
 */
#include "platform/image/image_property.h"

namespace platform {
namespace {

// Lowest byte first: 0x0112 with 2 bytes is appended as 12 01.
void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

uint32_t PropertyTypeSize(uint16_t type) {
    switch (type) {
    case kPropertyByte:
    case kPropertyAscii:
    case kPropertyUndefined: return 1;
    case kPropertyShort: return 2;
    case kPropertyLong:
    case kPropertySLong: return 4;
    case kPropertyRational:
    case kPropertySRational: return 8;
    default: return 0;
    }
}

// The NUL is part of the value: "Hi" gives 3 bytes and so a count of 3. Empty text still gives one
// byte, so CImagePropertySet::Set does not refuse it as empty.
ImageProperty ImageProperty::Ascii(uint16_t id, std::string_view text) {
    ImageProperty item{id, kPropertyAscii, std::vector<uint8_t>(text.begin(), text.end())};
    item.value.push_back(0);
    return item;
}

ImageProperty ImageProperty::Short(uint16_t id, uint16_t value) {
    ImageProperty item{id, kPropertyShort, {}};
    PutLe(item.value, value, 2);
    return item;
}

ImageProperty ImageProperty::Long(uint16_t id, uint32_t value) {
    ImageProperty item{id, kPropertyLong, {}};
    PutLe(item.value, value, 4);
    return item;
}

ImageProperty ImageProperty::Rational(uint16_t id, uint32_t numerator, uint32_t denominator) {
    ImageProperty item{id, kPropertyRational, {}};
    PutLe(item.value, numerator, 4);
    PutLe(item.value, denominator, 4);
    return item;
}

ImageProperty ImageProperty::Undefined(uint16_t id, std::span<const uint8_t> bytes) {
    return ImageProperty{id, kPropertyUndefined, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

}  // namespace platform
