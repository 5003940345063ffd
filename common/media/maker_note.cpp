/*
 * Builds the suite's maker note as a fixed struct, turns it into a byte block, and reads notes of
 * the same layout back. Writer and reader share the struct's offsets, so a change to MakerNote_t
 * alters both the written format and what the reader accepts. The reader takes offsets relative to
 * the note's first byte and checks them against its length.
 */
#include "common/media/maker_note.h"

#include <cstring>

#include "common/media/byte_order.h"

MakerNote_t MakeMakerNote(uint16_t viewKindA, uint16_t viewKindB, bool effectActive) {
    MakerNote_t note{};
    note.byteOrder[0] = 'I';
    note.byteOrder[1] = 'I';
    note.magic = 42;
    note.countOffset = offsetof(MakerNote_t, entryCount);
    note.entryCount = 4;
    note.entries[0] = {qivutil::kNoteViewMode, 3, 1, {}};
    // A SHORT fills the first two value bytes and the other two stay zero, so the reader's 32-bit
    // little-endian read gives the same number: 1 is stored as 01 00 00 00.
    std::memcpy(note.entries[0].value, &viewKindA, 2);
    note.entries[1] = {qivutil::kNoteVrType, 3, 1, {}};
    std::memcpy(note.entries[1].value, &viewKindB, 2);
    // The flag sits in the last value byte, where ParseMakerNote looks for it in an "II" note.
    note.entries[2] = {qivutil::kNoteLensAdjust, 1, 1, {0, 0, 0, static_cast<uint8_t>(effectActive ? 1 : 0)}};
    // Three rationals do not fit in four value bytes, so the entry holds their offset: 12 + 4 * 12
    // = 60.
    const uint32_t rationals = offsetof(MakerNote_t, gravity);
    note.entries[3] = {qivutil::kNoteGravity, 10, 3, {}};
    std::memcpy(note.entries[3].value, &rationals, 4);
    const int32_t gravity[6] = {0, 1, -1, 1, 0, 1};
    std::memcpy(note.gravity, gravity, sizeof gravity);
    return note;
}

std::unique_ptr<MakerNoteBuf_t> MakeMakerNoteBuf(const MakerNote_t& note) {
    auto buffer = std::make_unique<MakerNoteBuf_t>();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&note);
    buffer->block.assign(bytes, bytes + sizeof note);
    return buffer;
}

namespace qivutil {
namespace {

// Where the entries start and how long each is: the same in every note, whatever its byte order.
constexpr size_t kEntriesAt = offsetof(MakerNote_t, entries);
constexpr size_t kEntryBytes = sizeof(MakerNote_t::Entry_t);

bool ReadRationals(const uint8_t* note, size_t length, uint32_t offset, bool le, Rational_t* out, int count) {
    const uint64_t bytes = 8ull * count;
    // The offset is checked first so that length - offset cannot wrap below zero.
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
    // A marked note too short for the entry table still succeeds, with info and values left as the
    // caller set them.
    if (length < kEntriesAt) return true;
    const bool le = note[0] == 'I' && note[1] == 'I';
    const uint32_t declared = ReadLe32(note + offsetof(MakerNote_t, entryCount));
    // Whole entries that the bytes can hold. An 84-byte note has room for (84 - 12) / 12 = 6, so
    // its declared 4 is used and the rationals behind them are not taken for entries.
    const size_t fit = (length - kEntriesAt) / kEntryBytes;
    const size_t count = declared < fit ? declared : fit;

    // Indexed by tag - kNoteLensPitch, so the order must follow the tags: 0x313 selects lensRoll.
    Rational_t* const lens[] = {&info.lensPitch, &info.lensYaw, &info.lensRoll,
                                &info.lensCenterX, &info.lensCenterY, &info.lensRadius};
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* const entry = note + kEntriesAt + i * kEntryBytes;
        const uint8_t* const field = entry + offsetof(MakerNote_t::Entry_t, value);
        const uint16_t tag = ReadLe16(entry + offsetof(MakerNote_t::Entry_t, tag));
        const uint32_t value = Read32(field, le);
        if (tag == kNoteViewMode) {
            values.viewMode = static_cast<int32_t>(value);
        } else if (tag == kNoteVrType) {
            values.vrType = static_cast<int32_t>(value);
        } else if (tag == kNoteGravity) {
            Rational_t g[3];
            if (ReadRationals(note, length, value, le, g, 3)) {
                info.gravity = {g[0], g[1], g[2]};
                // Uses info.product, which the caller must set before parsing.
                info.orientation = GetOrientation(info.gravity, info.product);
                values.gravitySeen = true;
            }
        } else if (tag >= kNoteLensPitch && tag <= kNoteLensRadius) {
            // The result is not needed: an offset outside the note leaves that parameter
            // unchanged.
            ReadRationals(note, length, value, le, lens[tag - kNoteLensPitch], 1);
        } else if (tag == kNoteLensAdjust) {
            const uint8_t flag = le ? field[3] : field[0];
            info.iadj = flag == 0 ? 0 : flag == 1 ? 1 : -1;
        }
    }
    return true;
}

}  // namespace qivutil
