#include "common/media/maker_note.h"

#include <cstring>

#include "common/media/byte_order.h"

namespace qivutil {
namespace {

bool ReadRationals(const uint8_t* note, size_t length, uint32_t offset, bool le, Rational_t* out, int count) {
    const uint64_t bytes = 8ull * count;
    if (offset > length || bytes > length - offset) return false;
    for (int i = 0; i < count; ++i) {
        out[i] = {static_cast<int32_t>(Read32(note + offset + 8 * i, le)),
                  static_cast<int32_t>(Read32(note + offset + 8 * i + 4, le))};
    }
    return true;
}

}  // namespace

bool ParseMakerNote(const uint8_t* note, size_t length, ImageInfo_t& info, MakerNoteValues_t& values) {
    if (note == nullptr || length < 4) return false;
    const bool marked = (note[0] == 'I' && note[1] == 'I') || (note[0] == 'M' && note[1] == 'M') ||
                        ReadLe16(note + 2) == 42;
    if (!marked) return false;
    if (length < sizeof(MakerNote_t)) return true;
    const bool le = note[0] == 'I' && note[1] == 'I';
    MakerNote_t header;
    std::memcpy(&header, note, sizeof header);
    const uint32_t declared = ReadLe32(header.entryCount);
    const size_t fit = (length - sizeof(MakerNote_t)) / sizeof(MakerNoteEntry_t);
    const size_t count = declared < fit ? declared : fit;

    Rational_t* const lens[] = {&info.lensPitch, &info.lensYaw, &info.lensRoll,
                                &info.lensCenterX, &info.lensCenterY, &info.lensRadius};
    for (size_t i = 0; i < count; ++i) {
        MakerNoteEntry_t entry;
        std::memcpy(&entry, note + sizeof(MakerNote_t) + i * sizeof(MakerNoteEntry_t), sizeof entry);
        const uint16_t tag = ReadLe16(entry.tag);
        const uint32_t value = Read32(entry.value, le);
        if (tag == kNoteViewMode) {
            values.viewMode = static_cast<int32_t>(value);
        } else if (tag == kNoteVrType) {
            values.vrType = static_cast<int32_t>(value);
        } else if (tag == kNoteGravity) {
            Rational_t g[3];
            if (ReadRationals(note, length, value, le, g, 3)) {
                info.gravity = {g[0], g[1], g[2]};
                info.orientation = GetOrientation(info.gravity, info.product);
                values.gravitySeen = true;
            }
        } else if (tag >= kNoteLensPitch && tag <= kNoteLensRadius) {
            ReadRationals(note, length, value, le, lens[tag - kNoteLensPitch], 1);
        } else if (tag == kNoteLensAdjust) {
            const uint8_t flag = le ? entry.value[3] : entry.value[0];
            info.iadj = flag == 0 ? 0 : flag == 1 ? 1 : -1;
        }
    }
    return true;
}

}  // namespace qivutil
