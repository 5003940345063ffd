#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The camera maker note written into stitched photos and snapshots (EXIF tag 0x927C): an 84-byte
// little-endian TIFF-form block whose offsets count from its first byte. The media-information
// reader (qivutil::ParseMakerNote) reads it back, so the layout is a file format.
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
static_assert(sizeof(MakerNote_t) == 84);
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

// The stitch page's maker note of a stitched photo: view kinds 0 and 1, the effect byte from the
// render thread (RTM_IS_EFFECT_ACTIVE; no render thread counts as no effect). UI thread.
std::unique_ptr<MakerNoteBuf_t> BuildMakerNote();
