#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/media/image_info.h"

// The camera's maker note (EXIF tag 0x927C, UNDEFINED), in TIFF form: a byte-order mark, 42, the
// offset of the entry count (8), a 32-bit entry count, then 12-byte entries {tag, type, count,
// value or offset}; offsets count from the first byte of the note. The cameras write it into their
// photos, the suite into stitched photos and snapshots (MakerNote_t), and the media-information
// reader reads both (qivutil::ParseMakerNote).

// The note the suite writes: little-endian, four entries and the gravity rationals the last one
// points to. Its layout is a file format: the reader takes its offsets from this struct.
struct MakerNote_t {
    struct Entry_t {
        uint16_t tag;
        uint16_t type;
        uint32_t count;
        uint8_t value[4];  // the value, or the offset of the values
    };

    char byteOrder[2];     // "II"
    uint16_t magic;        // 42
    uint32_t countOffset;  // 8
    uint32_t entryCount;   // 4
    Entry_t entries[4];
    int32_t gravity[6];    // 0/1, -1/1, 0/1: the gravity direction of an upright picture
};
static_assert(sizeof(MakerNote_t::Entry_t) == 12);
static_assert(offsetof(MakerNote_t::Entry_t, type) == 2);
static_assert(offsetof(MakerNote_t::Entry_t, count) == 4);
static_assert(offsetof(MakerNote_t::Entry_t, value) == 8);
static_assert(sizeof(MakerNote_t) == 84);
static_assert(offsetof(MakerNote_t, magic) == 2);
static_assert(offsetof(MakerNote_t, countOffset) == 4);
static_assert(offsetof(MakerNote_t, entryCount) == 8);
static_assert(offsetof(MakerNote_t, entries) == 12);
static_assert(offsetof(MakerNote_t, gravity) == 60);

// The maker note handed to SaveJpegWithExif: its bytes (84 for a MakerNote_t).
struct MakerNoteBuf_t {
    std::vector<uint8_t> block;
    int32_t Length() const { return static_cast<int32_t>(block.size()); }
};

// The block with entries 0x030F = viewKindA, 0x0310 = viewKindB (SHORTs), 0x0317 = the effect byte
// (bytes 00 00 00 01 when a picture effect was active), 0x030D = the three gravity rationals.
// A stitched photo uses A = 0, B = 1 (an equirectangular picture).
MakerNote_t MakeMakerNote(uint16_t viewKindA, uint16_t viewKindB, bool effectActive);
std::unique_ptr<MakerNoteBuf_t> MakeMakerNoteBuf(const MakerNote_t& note);

namespace qivutil {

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

// Reads a maker note of the cameras' or of MakerNote_t's layout into `info` (gravity, lens
// parameters, iadj) and `values`; sets orientation from the gravity when one is present. The mark
// "II" makes the values, and the values an entry points to, little-endian; any other makes them
// big-endian; the entry count and each entry's tag, type and count are always little-endian. False
// when the note has neither "II", "MM" nor 42 at byte 2 (nothing read then). Entries beyond the
// note's length are not read, whatever the count says; an entry whose values lie outside the note
// is ignored.
bool ParseMakerNote(const uint8_t* note, size_t length, ImageInfo_t& info, MakerNoteValues_t& values);

}  // namespace qivutil
