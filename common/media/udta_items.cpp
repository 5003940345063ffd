/*
 * Scans the items of a "udta" payload and stores the known ones. ReadCameraItems steps from item
 * to item and proves that each lies inside the payload; ReadItem then picks the destination by tag
 * and checks the length that the value needs. Unknown tags and unsuitable lengths leave the
 * earlier values in place, so callers set their defaults beforehand.
 */
#include "common/media/udta_items.h"

#include <cstring>

#include "common/base/debug_log.h"
#include "common/media/byte_order.h"

namespace qivutil {
namespace {

// Numerator first, both signed. A zero denominator is handed on unchanged, so whoever divides has
// to check it.
Rational_t ReadRational(const uint8_t* p) {
    return {static_cast<int32_t>(ReadBe32(p)), static_cast<int32_t>(ReadBe32(p + 4))};
}

// Text items of 1 to 63 bytes (the NUL the writer adds included); longer ones are ignored.
void CopyText(char (&field)[64], const uint8_t* data, size_t length) {
    // 63 is the longest length that leaves room for the terminator, then at field[63]. An empty
    // item keeps the old text.
    if (length < 1 || length > 63) return;
    std::memcpy(field, data, length);
    field[length] = '\0';
}

// Anything but 0 and 1 becomes -1, so a stored FF FF FF FF reads back as -1.
int32_t FlagValue(uint32_t v) { return v == 0 ? 0 : v == 1 ? 1 : -1; }

void ReadPoseOffsets(const uint8_t* data, size_t length, ImageInfo_t& info) {
    // Records are 6 bytes each, and an incomplete one at the end is left out: 20 bytes give three
    // records and 2 unread bytes.
    for (size_t pos = 0; pos + 6 <= length; pos += 6) {
        const uint16_t type = ReadBe16(data + pos);
        const int16_t lc = static_cast<int16_t>(ReadBe16(data + pos + 2));
        const int16_t rs = static_cast<int16_t>(ReadBe16(data + pos + 4));
        LogPrint(1, nullptr, 0, "type:%d lc:%d rs:%d\n", type, lc, rs);
        // The type is used as an index into the axes, so larger numbers are logged and not stored.
        if (type <= 2) {
            info.pose.axes[type].lc = lc;
            info.pose.axes[type].rs = rs;
        }
    }
}

void ReadItem(uint32_t tag, const uint8_t* d, size_t n, bool wantPoses, ImageInfo_t& info,
              CameraItemValues_t& values, PoseTables_t& tables) {
    // The lens tags only choose a target here and share the read after the switch. Every other
    // case must return, because reaching that read with this still null would write through a null
    // pointer.
    Rational_t* lens = nullptr;
    switch (tag) {
    case FourCC("\xa9inf"): CopyText(info.model, d, n); return;
    case FourCC("\xa9" "fmt"): CopyText(info.fmtText, d, n); return;
    case FourCC("tkvr"):
    case FourCC("fwvr"):
        // Exactly ten characters are accepted, without a terminator, which is added at index 10.
        if (n == 10) {
            char* field = tag == FourCC("tkvr") ? info.tkvr : info.fwvr;
            std::memcpy(field, d, 10);
            field[10] = '\0';
        }
        return;
    case FourCC("ptch"): lens = &info.lensPitch; break;
    case FourCC("_yaw"): lens = &info.lensYaw; break;
    case FourCC("roll"): lens = &info.lensRoll; break;
    case FourCC("_cx_"): lens = &info.lensCenterX; break;
    case FourCC("_cy_"): lens = &info.lensCenterY; break;
    case FourCC("rads"): lens = &info.lensRadius; break;
    case FourCC("Lvlm"):
    case FourCC("lvlm"):
        if (n >= 24) {
            info.gravity = {ReadRational(d), ReadRational(d + 8), ReadRational(d + 16)};
            // Set only once values were really taken, so a short item does not count as seen.
            values.gravitySeen = true;
        }
        return;
    case FourCC("iadj"):
        if (n >= 4) info.iadj = FlagValue(ReadBe32(d));
        return;
    case FourCC("EIS "):
    case FourCC("EIS1"):
    case FourCC("_EIS"):
        if (n >= 4) info.eis[0] = ReadBe16(d), info.eis[1] = ReadBe16(d + 2);
        return;
    case FourCC("EIS2"):
        if (n >= 4) info.eis2[0] = ReadBe16(d), info.eis2[1] = ReadBe16(d + 2);
        return;
    case FourCC("m cm"):
        if (n >= 2) values.viewMode = ReadBe16(d);
        return;
    case FourCC("m vr"):
        if (n >= 2) values.vrType = ReadBe16(d);
        return;
    case FourCC("pose"):
        if (wantPoses) ParsePoseItem(d, n, tables);
        return;
    case FourCC("pofs"):
        if (wantPoses) ReadPoseOffsets(d, n, info);
        return;
    default:
        return;
    }
    if (n >= 8) *lens = ReadRational(d);
}

}  // namespace

void ReadCameraItems(const uint8_t* payload, size_t length, uint64_t udtaBoxBytes, bool wantPoses,
                     ImageInfo_t& info, CameraItemValues_t& values, PoseTables_t& tables) {
    size_t pos = 0;
    // pos cannot pass length, because each step is checked against the remainder; the unsigned
    // subtraction therefore does not wrap.
    while (length - pos >= 8) {
        const uint32_t size = ReadBe32(payload + pos);
        // The minimum of 8 keeps size - 8 from wrapping and makes every step advance. Items read
        // before a bad one keep their effect.
        if (size < 8 || size >= udtaBoxBytes || size > length - pos) return;
        ReadItem(ReadBe32(payload + pos + 4), payload + pos + 8, size - 8, wantPoses, info, values, tables);
        pos += size;
    }
}

}  // namespace qivutil
