#pragma once
#include <cstddef>
#include <cstdint>

#include "common/media/image_info.h"

// The camera's maker note (EXIF tag 0x927C, UNDEFINED): a 12-byte header and 12-byte entries.
// The byte-order mark ("II" little-endian, otherwise big-endian) applies to the values and the
// values an entry points to; the entry count and each entry's tag, type and count are always
// little-endian. Offsets count from the first byte of the note.
namespace qivutil {

struct MakerNote_t {
    char byteOrder[2];     // "II" or "MM"
    uint8_t magic[2];      // 42 (little-endian) in notes without a mark
    uint8_t reserved[4];
    uint8_t entryCount[4]; // little-endian
};
static_assert(sizeof(MakerNote_t) == 12);

struct MakerNoteEntry_t {
    uint8_t tag[2];    // little-endian
    uint8_t type[2];   // little-endian
    uint8_t count[4];  // little-endian
    uint8_t value[4];  // value or offset, in the note's byte order
};
static_assert(sizeof(MakerNoteEntry_t) == 12);

enum MakerNoteTag : uint16_t {
    kNoteGravity = 0x30D,   // offset of six int32: x num, x den, y num, y den, z num, z den
    kNoteViewMode = 0x30F,
    kNoteVrType = 0x310,
    kNoteLensPitch = 0x311, // 0x311..0x316: offset of {num, den} for the six lens parameters
    kNoteLensRadius = 0x316,
    kNoteLensAdjust = 0x317,
};

struct MakerNoteValues_t {
    int32_t viewMode = -1;
    int32_t vrType = -1;
    bool gravitySeen = false;
};

// Reads a maker note into `info` (gravity, lens parameters, iadj) and `values`; sets orientation
// from the gravity when one is present. False when the note has no byte-order mark (nothing read
// then). Entries beyond the note's length are not read, whatever the count says; an entry whose
// values lie outside the note is ignored.
bool ParseMakerNote(const uint8_t* note, size_t length, ImageInfo_t& info, MakerNoteValues_t& values);

}  // namespace qivutil
