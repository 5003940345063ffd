/*
 * Collects picture properties and lays them out as one EXIF block. Set admits only items whose
 * type, length and tag the writer can handle, so the writing code divides by the value size
 * without a check of its own. BuildExifBlock first computes the exact size and the offset of the
 * second directory, then fills a zeroed buffer of that size. The sizing helpers and WriteIfd must
 * therefore count and round alike, or writes would run past the buffer.
 */
#include "platform/image/image_property_set.h"

#include <algorithm>

namespace platform {
namespace {

constexpr uint16_t kExifIfdPointer = 0x8769;
constexpr uint16_t kGpsIfdPointer = 0x8825;
constexpr uint16_t kInteropIfdPointer = 0xA005;

bool InExifIfd(uint16_t id) { return id >= 0x829A; }

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A 2-byte entry count, 12 bytes for each entry and the 4-byte offset of the next IFD: 2 entries
// take 30 bytes. The result is even, which keeps the data after it at even offsets.
size_t IfdBytes(size_t entries) { return 2 + 12 * entries + 4; }

// Values of up to 4 bytes sit inside their entry and cost nothing here; a 5-byte value costs 6.
size_t DataBytes(const std::vector<const ImageProperty*>& items) {
    size_t bytes = 0;
    for (const ImageProperty* item : items)
        if (item->value.size() > 4) bytes += (item->value.size() + 1) & ~size_t{1};
    return bytes;
}

// Writes one IFD at `at` with its values after it; `pointer` (tag 0 for none) is one more LONG
// entry pointing to a following IFD. Returns the offset just after the IFD's data.
size_t WriteIfd(std::vector<uint8_t>& out, size_t at, const std::vector<const ImageProperty*>& items,
                uint16_t pointerTag, uint32_t pointerValue) {
    struct Entry {
        uint16_t tag;
        const ImageProperty* item;
    };
    std::vector<Entry> entries;
    for (const ImageProperty* item : items) entries.push_back({item->id, item});
    if (pointerTag != 0) entries.push_back({pointerTag, nullptr});
    // Items arrive in the order they were set, with the pointer entry last. Equal tags cannot meet
    // here, since Set keeps ids unique and refuses the pointer ids.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });

    Put16(out, at, static_cast<uint16_t>(entries.size()));
    size_t data = at + IfdBytes(entries.size());
    size_t entry = at + 2;
    for (const Entry& e : entries) {
        Put16(out, entry, e.tag);
        if (e.item == nullptr) {
            Put16(out, entry + 2, kPropertyLong);
            Put32(out, entry + 4, 1);
            Put32(out, entry + 8, pointerValue);
        } else {
            const std::vector<uint8_t>& value = e.item->value;
            Put16(out, entry + 2, e.item->type);
            Put32(out, entry + 4, static_cast<uint32_t>(value.size() / PropertyTypeSize(e.item->type)));
            if (value.size() <= 4) {
                // The value starts at the field's first byte; what a shorter one leaves over stays
                // 0 from the zeroed buffer.
                std::copy(value.begin(), value.end(), out.begin() + static_cast<ptrdiff_t>(entry + 8));
            } else {
                Put32(out, entry + 8, static_cast<uint32_t>(data));
                std::copy(value.begin(), value.end(), out.begin() + static_cast<ptrdiff_t>(data));
                data += (value.size() + 1) & ~size_t{1};
            }
        }
        entry += 12;
    }
    Put32(out, entry, 0);  // no next IFD
    return data;
}

}  // namespace

bool CImagePropertySet::Set(const ImageProperty& item) {
    const uint32_t size = PropertyTypeSize(item.type);
    // The zero test comes first because the modulo divides by size. A rational of 12 bytes is
    // refused, as 12 % 8 leaves 4.
    if (size == 0 || item.value.empty() || item.value.size() % size != 0 || item.value.size() > kMaxValueBytes) {
        return false;
    }
    if (item.id == kExifIfdPointer || item.id == kGpsIfdPointer || item.id == kInteropIfdPointer) return false;
    auto same = std::find_if(items_.begin(), items_.end(), [&](const ImageProperty& p) { return p.id == item.id; });
    if (same != items_.end()) {
        *same = item;
    } else {
        items_.push_back(item);
    }
    return true;
}

// The result points into items_, so a later Set may change the item or, by growing the vector,
// leave the pointer dangling.
const ImageProperty* CImagePropertySet::Find(uint16_t id) const {
    for (const ImageProperty& item : items_)
        if (item.id == id) return &item;
    return nullptr;
}

std::vector<uint8_t> CImagePropertySet::BuildExifBlock() const {
    if (items_.empty()) return {};
    std::vector<const ImageProperty*> ifd0, exif;
    for (const ImageProperty& item : items_) (InExifIfd(item.id) ? exif : ifd0).push_back(&item);

    const size_t ifd0Entries = ifd0.size() + (exif.empty() ? 0 : 1);
    // With one Short below 0x829A and one Rational above it, IFD0 has 2 entries counting the
    // pointer, so exifAt is 8 + 30 + 0 = 38. The Exif IFD adds 18 + 8, which makes a total of 64.
    const size_t exifAt = 8 + IfdBytes(ifd0Entries) + DataBytes(ifd0);
    const size_t total = exif.empty() ? exifAt : exifAt + IfdBytes(exif.size()) + DataBytes(exif);
    std::vector<uint8_t> out(total, 0);
    out[0] = 'I';
    out[1] = 'I';
    Put16(out, 2, 42);
    Put32(out, 4, 8);
    WriteIfd(out, 8, ifd0, exif.empty() ? 0 : kExifIfdPointer, static_cast<uint32_t>(exifAt));
    if (!exif.empty()) WriteIfd(out, exifAt, exif, 0, 0);
    return out;
}

}  // namespace platform
