/*
 * Serialises camera values into one growing byte list of tagged items. The typed methods lay out
 * their value big-endian in a small buffer and pass it to AddRaw, which alone appends to the list
 * and writes the item header. MakeCameraMetaItems drives one writer through a fixed series of
 * items and returns a copy of the bytes.
 */
#include "common/media/udta_item_writer.h"

#include <cstdio>
#include <cstring>

#include "common/media/byte_order.h"

void CUdtaItemWriter::AddRaw(std::string_view tag, const void* data, size_t bytes) {
    uint8_t header[8];
    // The size counts the header as well: a two-byte value is stored with size 10.
    qivutil::WriteBe32(header, static_cast<uint32_t>(bytes + 8));
    // A tag shorter than four characters is filled up with spaces, and a longer one is cut.
    for (size_t i = 0; i < 4; ++i) header[4 + i] = i < tag.size() ? static_cast<uint8_t>(tag[i]) : ' ';
    bytes_.insert(bytes_.end(), header, header + 8);
    const auto* p = static_cast<const uint8_t*>(data);
    // With no data the pointer is not used, so it may be null.
    if (bytes != 0) bytes_.insert(bytes_.end(), p, p + bytes);
}

void CUdtaItemWriter::AddText(std::string_view tag, std::string_view text) {
    std::vector<uint8_t> data(text.begin(), text.end());
    // The terminator is part of the item's data: a five-character text gives 6 data bytes and size
    // 14.
    data.push_back(0);
    AddRaw(tag, data.data(), data.size());
}

void CUdtaItemWriter::AddU16(std::string_view tag, uint16_t value) {
    uint8_t data[2];
    qivutil::WriteBe16(data, value);
    AddRaw(tag, data, sizeof data);
}

void CUdtaItemWriter::AddI32(std::string_view tag, int32_t value) {
    uint8_t data[4];
    // The cast keeps the bit pattern, so -1 is stored as FF FF FF FF.
    qivutil::WriteBe32(data, static_cast<uint32_t>(value));
    AddRaw(tag, data, sizeof data);
}

void CUdtaItemWriter::AddRational(std::string_view tag, const qivutil::Rational_t& value) {
    uint8_t data[8];
    qivutil::WriteBe32(data, static_cast<uint32_t>(value.num));
    qivutil::WriteBe32(data + 4, static_cast<uint32_t>(value.den));
    AddRaw(tag, data, sizeof data);
}

void CUdtaItemWriter::AddGravity(std::string_view tag, const qivutil::Gravity_t& g) {
    uint8_t data[24];
    const qivutil::Rational_t parts[3] = {g.x, g.y, g.z};
    for (int i = 0; i < 3; ++i) {
        // Each axis takes 8 bytes, numerator first: x at 0, y at 8, z at 16. The reader accepts
        // this item only with all 24 bytes.
        qivutil::WriteBe32(data + 8 * i, static_cast<uint32_t>(parts[i].num));
        qivutil::WriteBe32(data + 8 * i + 4, static_cast<uint32_t>(parts[i].den));
    }
    AddRaw(tag, data, sizeof data);
}

namespace qivutil {

std::vector<uint8_t> MakeCameraMetaItems(const ImageInfo_t& source, int32_t jobType, int32_t iadj,
                                         const FileVersion_t& version) {
    char software[96];
    std::snprintf(software, sizeof software, "ORVIKA Panoscope(Win) v%d.%d.%d.%d", version.major, version.minor,
                  version.build, version.revision);
    CUdtaItemWriter w;
    // The tag is split into two literals because 'f' is a hexadecimal digit and would otherwise be
    // taken into the \xa9 escape. The length limit keeps the read inside the 64-byte field even
    // without a terminator.
    w.AddText("\xa9" "fmt", std::string_view(source.fmtText, strnlen(source.fmtText, 63)));
    w.AddText("\xa9inf", std::string_view(source.model, strnlen(source.model, 63)));
    w.AddU16("m cm", jobType == 1 ? 1 : jobType == 2 ? 0 : 2);
    w.AddU16("m vr", jobType == 2 ? 1 : 0);
    w.AddGravity("Lvlm", source.gravity);
    w.AddRational("ptch", source.lensPitch);
    w.AddRational("_yaw", source.lensYaw);
    w.AddRational("roll", source.lensRoll);
    w.AddRational("_cx_", source.lensCenterX);
    w.AddRational("_cy_", source.lensCenterY);
    w.AddRational("rads", source.lensRadius);
    w.AddI32("iadj", iadj);
    w.AddText("sver", software);
    return w.Bytes();
}

}  // namespace qivutil
