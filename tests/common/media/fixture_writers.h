#pragma once
// Writers of test media: JPEGs with a chosen EXIF block and maker note, MP4 boxes built by hand,
// and FFmpeg-generated pictures and movies cached in the build folder.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/media/image_info.h"

namespace fixture {

using Bytes = std::vector<uint8_t>;

// Folder for generated media under the build folder (created on first use).
std::string MediaDir();
// A scratch folder for one test (names are unique per test), emptied when made.
std::string ScratchDir(const std::string& name);

// Runs `ffmpeg -y -v error <args> <out>` once and caches the result as MediaDir()/name. Safe when
// several test processes ask at once (written under a unique name, then renamed).
std::string GeneratedMedia(const std::string& name, const std::string& ffmpegArgs);
// testsrc2 picture of the given size as JPEG.
std::string TestJpeg(int width, int height);
// One second of testsrc2 320x160 at 30 fps plus a 440 Hz sine at 44100 Hz. codec: "libx264",
// "libx265" (tagged hvc1) or "mpeg4". faststart puts the index first.
std::string TestMp4(const std::string& videoCodec, bool faststart = false);

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);
std::string CopyTo(const std::string& from, const std::string& to);
// Runs a shell command; returns its standard output; `status` gets the exit status.
std::string Run(const std::string& command, int* status = nullptr);

void PutBe16(Bytes& b, uint16_t v);
void PutBe32(Bytes& b, uint32_t v);
void PutBe64(Bytes& b, uint64_t v);
void Put16(Bytes& b, uint16_t v, bool le);
void Put32(Bytes& b, uint32_t v, bool le);
void Append(Bytes& b, std::string_view text);

// A camera maker note: header {"II"/"MM", 42, 0, entry count (little-endian)}, 12-byte entries
// {tag, type, count (little-endian), value in the note's byte order} and a data area after them.
class MakerNoteBuilder {
public:
    explicit MakerNoteBuilder(bool littleEndian) : le_(littleEndian) {}
    MakerNoteBuilder& Value(uint16_t tag, uint32_t value);
    // Stores the rationals in the data area; the entry holds their offset.
    MakerNoteBuilder& Rationals(uint16_t tag, std::initializer_list<qivutil::Rational_t> values);
    // An entry pointing at `offset` (which may lie outside the note).
    MakerNoteBuilder& Offset(uint16_t tag, uint32_t offset);
    // Lens-adjust flag byte placed where the reader takes it for this byte order.
    MakerNoteBuilder& AdjustFlag(uint8_t flag);
    MakerNoteBuilder& DeclaredCount(uint32_t count);  // overrides the real entry count
    MakerNoteBuilder& NoMark();                         // "XX" and no 42
    Bytes Build() const;

private:
    struct Entry {
        uint16_t tag;
        uint8_t value[4];
        int dataIndex;  // -1 none, else offset into data_
    };
    bool le_;
    bool mark_ = true;
    int64_t declared_ = -1;
    std::vector<Entry> entries_;
    Bytes data_;
};

struct ExifFields {
    bool littleEndian = true;
    std::string model;     // empty: no Model tag
    std::string dateTime;  // empty: no DateTime tag
    Bytes makerNote;       // empty: no Exif IFD / MakerNote
};
// A TIFF block: IFD0 (Model, DateTime, Exif IFD pointer) and an Exif IFD with the maker note.
Bytes BuildExif(const ExifFields& layout);
// A copy of a JPEG with an APP1 "Exif\0\0" segment holding `tiff` right after SOI.
Bytes SpliceExif(const Bytes& jpeg, const Bytes& tiff);

// MP4 boxes.
Bytes Box(std::string_view type, const Bytes& payload);
Bytes LargeBox(std::string_view type, const Bytes& payload);  // size 1 + 64-bit size
Bytes Concat(std::initializer_list<Bytes> parts);
// Payloads of the boxes the reader looks at.
Bytes MvhdPayload(uint32_t creationTime);
Bytes MdhdPayload(uint32_t timeScale, uint32_t duration);
Bytes VisualStsdPayload(std::string_view code, uint16_t width, uint16_t height);
Bytes AudioStsdPayload(uint16_t channels, uint16_t bits, uint32_t rate16_16);
Bytes StszPayload(uint32_t sampleCount);
Bytes SttsPayload(std::initializer_list<std::pair<uint32_t, uint32_t>> countDelta, int32_t declaredEntries = -1);
// A small movie: mdat, then moov {mvhd, video trak, sound trak, udta {items}}.
struct MovieLayout {
    uint32_t creationTime = 0;
    std::string code = "avc1";
    uint16_t width = 1920, height = 960;
    uint32_t timeScale = 30000, duration = 300300, sampleCount = 300, sampleDelta = 1001;
    Bytes udtaItems;
    bool sound = true;
};
Bytes BuildMovie(const MovieLayout& layout);

// The data of a "pose" item: 4 skipped bytes, then tables {type, perFrameNum, perFrameDen, count,
// count x (x, y, z) rationals with denominator 1000}.
struct PoseTableData {
    uint32_t type, num, den;
    std::vector<qivutil::Vec3_t> samples;
};
Bytes PoseItemData(const std::vector<PoseTableData>& tables);

}  // namespace fixture
