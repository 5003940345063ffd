/*
 * Makes test media in two ways: FFmpeg runs write real pictures and movies into a cache folder,
 * and builder functions assemble EXIF and MP4 bytes by appending to a vector. MP4 boxes are built
 * from the inside out, because a box states its size before its content: payloads go into Box, and
 * Concat joins the results for the parent. For pictures, the bytes from MakerNoteBuilder::Build
 * travel in ExifFields to BuildExif, and SpliceExif puts that block into a JPEG. The calls share
 * no state except the files on disk.
 */
#include "fixture_writers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace fixture {

std::string MediaDir() {
    const fs::path dir = fs::path(ORVIKA_TEST_BINARY_DIR) / "test-media" / "common_media";
    fs::create_directories(dir);
    return dir.string();
}

std::string ScratchDir(const std::string& name) {
    const fs::path dir = fs::path(ORVIKA_TEST_BINARY_DIR) / "test-scratch" / "common_media" / name;
    // Leftovers of an earlier run go first, so two tests using one name at the same time would
    // delete each other's files.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

std::string Run(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status) *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // This is the raw wait status from pclose, not the bare exit code: on Linux a command that
    // exits with 1 gives 256. Zero still means success, and -1 above means the command could not
    // be started.
    const int rc = ::pclose(pipe);
    if (status) *status = rc;
    return out;
}

std::string GeneratedMedia(const std::string& name, const std::string& ffmpegArgs) {
    const std::string path = MediaDir() + "/" + name;
    // The cache looks at the name alone. New arguments under an old name would return the old
    // file, so whatever changes the content has to show in the name.
    if (fs::exists(path)) return path;
    const std::string ext = fs::path(name).extension().string();
    // The temporary file sits in the same folder so that the rename stays on one file system and
    // replaces the target in one step. The process id keeps parallel runs apart, and the name
    // comes last so that FFmpeg still sees the extension it picks the format from.
    const std::string temp = MediaDir() + "/tmp-" + std::to_string(::getpid()) + "-" + name;
    int status = 0;
    Run("ffmpeg -nostdin -y -v error " + ffmpegArgs + " '" + temp + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << "ffmpeg failed for " << name;
    std::error_code ec;
    // The error code overload keeps a failed rename from throwing. The path is returned even then;
    // a failed FFmpeg run has already been recorded by the EXPECT above, which does not stop the
    // test.
    fs::rename(temp, path, ec);
    return path;
}

std::string TestJpeg(int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    return GeneratedMedia("testsrc2-" + size + ".jpg", "-f lavfi -i testsrc2=s=" + size + " -frames:v 1");
}

std::string TestMp4(const std::string& videoCodec, bool faststart) {
    std::string args = "-f lavfi -i testsrc2=s=320x160:r=30:d=1 -f lavfi -i sine=f=440:r=44100:d=1 -c:v " +
                       videoCodec + " -pix_fmt yuv420p -c:a aac -shortest -metadata creation_time=2020-05-06T07:08:09Z";
    // x265 has its own logger, which FFmpeg's -v option does not silence.
    if (videoCodec == "libx265") args += " -tag:v hvc1 -x265-params log-level=error";
    if (faststart) args += " -movflags +faststart";
    return GeneratedMedia("testsrc2-v2-" + videoCodec + (faststart ? "-faststart" : "") + ".mp4", args);
}

// A file that cannot be opened gives an empty vector, not an error.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string CopyTo(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    return to;
}

// The high byte goes first whatever the host's byte order: 0x0102 is appended as 01 02.
void PutBe16(Bytes& b, uint16_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); }
void PutBe32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }
void PutBe64(Bytes& b, uint64_t v) {
    PutBe32(b, uint32_t(v >> 32));
    PutBe32(b, uint32_t(v));
}
void Put16(Bytes& b, uint16_t v, bool le) {
    if (le) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
    else PutBe16(b, v);
}
void Put32(Bytes& b, uint32_t v, bool le) {
    if (le) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    else PutBe32(b, v);
}
void Append(Bytes& b, std::string_view text) { b.insert(b.end(), text.begin(), text.end()); }

// ---- maker note ----

MakerNoteBuilder& MakerNoteBuilder::Value(uint16_t tag, uint32_t value) {
    // The value is encoded here in the note's byte order, and Build copies these four bytes
    // unchanged.
    Bytes v;
    Put32(v, value, le_);
    Entry e{tag, {v[0], v[1], v[2], v[3]}, -1};
    entries_.push_back(e);
    return *this;
}

MakerNoteBuilder& MakerNoteBuilder::Rationals(uint16_t tag, std::initializer_list<qivutil::Rational_t> values) {
    // The index is taken before the numbers are appended, so it marks their start within the data
    // area. The position in the note is not known yet, since it moves by 12 with every further
    // entry; Build adds it.
    Entry e{tag, {}, static_cast<int>(data_.size())};
    for (const auto& r : values) {
        Put32(data_, static_cast<uint32_t>(r.num), le_);
        Put32(data_, static_cast<uint32_t>(r.den), le_);
    }
    entries_.push_back(e);
    return *this;
}

// The offset is stored like a plain value, so Build does not move it by the start of the data
// area; the caller counts from wherever the reader does.
MakerNoteBuilder& MakerNoteBuilder::Offset(uint16_t tag, uint32_t offset) { return Value(tag, offset); }

MakerNoteBuilder& MakerNoteBuilder::AdjustFlag(uint8_t flag) {
    Entry e{0x317, {0, 0, 0, 0}, -1};
    // In both byte orders this is the top byte of the 32-bit value: a flag of 1 reads as
    // 0x01000000.
    e.value[le_ ? 3 : 0] = flag;
    entries_.push_back(e);
    return *this;
}

MakerNoteBuilder& MakerNoteBuilder::DeclaredCount(uint32_t count) {
    // The field is a signed 64-bit number, so the full uint32_t range, zero included, stays
    // distinct from -1, which means no override.
    declared_ = count;
    return *this;
}

MakerNoteBuilder& MakerNoteBuilder::NoMark() {
    mark_ = false;
    return *this;
}

Bytes MakerNoteBuilder::Build() const {
    Bytes note;
    Append(note, mark_ ? (le_ ? "II" : "MM") : "XX");
    // Both branches write two bytes, so the header stays 12 bytes long and the offsets hold with
    // or without the mark.
    if (mark_) Put16(note, 42, le_);
    else PutBe16(note, 0);
    Put32(note, 0, true);
    Put32(note, declared_ >= 0 ? static_cast<uint32_t>(declared_) : static_cast<uint32_t>(entries_.size()), true);
    // This uses the real number of entries, not the declared one, so offsets stay right when the
    // count is overridden. Two entries put the data at 12 + 24 = 36, and rationals with index 8
    // are then found at 44.
    const uint32_t dataStart = static_cast<uint32_t>(12 + 12 * entries_.size());
    for (const Entry& e : entries_) {
        Put16(note, e.tag, true);
        Put16(note, e.dataIndex >= 0 ? 10 : 4, true);
        // The count is 1 even for an entry whose data area holds several rationals.
        Put32(note, 1, true);
        if (e.dataIndex >= 0) Put32(note, dataStart + static_cast<uint32_t>(e.dataIndex), le_);
        else note.insert(note.end(), e.value, e.value + 4);
    }
    note.insert(note.end(), data_.begin(), data_.end());
    return note;
}

// ---- EXIF ----

Bytes BuildExif(const ExifFields& layout) {
    const bool le = layout.littleEndian;
    struct Entry {
        uint16_t tag, type;
        Bytes value;
    };
    auto ascii = [](const std::string& s) {
        Bytes b(s.begin(), s.end());
        // The closing zero is part of the value and counts in its length, as TIFF asks of ASCII
        // fields.
        b.push_back(0);
        return b;
    };
    std::vector<Entry> ifd0;
    // Entries are added in ascending tag order, which TIFF requires within an IFD.
    if (!layout.model.empty()) ifd0.push_back({0x110, 2, ascii(layout.model)});
    if (!layout.dateTime.empty()) ifd0.push_back({0x132, 2, ascii(layout.dateTime)});
    const bool haveExifIfd = !layout.makerNote.empty();
    if (haveExifIfd) ifd0.push_back({0x8769, 4, {}});

    // An IFD is a 2-byte entry count, 12 bytes per entry and a 4-byte offset of the next IFD.
    auto ifdBytes = [](size_t n) { return 2 + 12 * n + 4; };
    const uint32_t ifd0At = 8;
    // Every position is worked out before anything is written. With model "ABC" (4 bytes, kept
    // inline), a 19-character date (20 bytes) and a maker note, IFD0 takes 42 bytes, so the data
    // starts at 50, the Exif IFD at 70 and the note at 88.
    uint32_t dataAt = static_cast<uint32_t>(ifd0At + ifdBytes(ifd0.size()));
    // Values longer than four bytes go to a data area behind IFD0.
    Bytes data;
    std::vector<uint32_t> offsets;
    for (auto& e : ifd0) {
        // One offset is pushed per entry, also for short values that never use it, so that the
        // index matches ifd0 in the writing loop.
        offsets.push_back(dataAt + static_cast<uint32_t>(data.size()));
        if (e.value.size() > 4) data.insert(data.end(), e.value.begin(), e.value.end());
    }
    const uint32_t exifIfdAt = dataAt + static_cast<uint32_t>(data.size());
    const uint32_t noteAt = static_cast<uint32_t>(exifIfdAt + ifdBytes(1));

    Bytes out;
    Append(out, le ? "II" : "MM");
    Put16(out, 42, le);
    Put32(out, ifd0At, le);
    Put16(out, static_cast<uint16_t>(ifd0.size()), le);
    for (size_t i = 0; i < ifd0.size(); ++i) {
        const Entry& e = ifd0[i];
        Put16(out, e.tag, le);
        Put16(out, e.type, le);
        // The pointer entry carries an empty value, as its target depends on the size of the data
        // area; it is filled in here.
        if (e.tag == 0x8769) {
            Put32(out, 1, le);
            Put32(out, exifIfdAt, le);
            continue;
        }
        Put32(out, static_cast<uint32_t>(e.value.size()), le);
        if (e.value.size() > 4) {
            Put32(out, offsets[i], le);
        } else {
            Bytes v = e.value;
            // Short values sit at the front of the four-byte field in either byte order, with
            // zeros behind them.
            v.resize(4, 0);
            out.insert(out.end(), v.begin(), v.end());
        }
    }
    Put32(out, 0, le);
    out.insert(out.end(), data.begin(), data.end());
    if (haveExifIfd) {
        Put16(out, 1, le);
        Put16(out, 0x927C, le);
        Put16(out, 7, le);
        Put32(out, static_cast<uint32_t>(layout.makerNote.size()), le);
        Put32(out, noteAt, le);
        Put32(out, 0, le);
        out.insert(out.end(), layout.makerNote.begin(), layout.makerNote.end());
    }
    return out;
}

Bytes SpliceExif(const Bytes& jpeg, const Bytes& tiff) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), {0xFF, 0xE1});
    // The segment length counts its own two bytes and the six of the identifier but not the FF E1
    // marker. It has 16 bits, so `tiff` may hold at most 65527 bytes.
    PutBe16(out, static_cast<uint16_t>(2 + 6 + tiff.size()));
    out.insert(out.end(), {'E', 'x', 'i', 'f', 0, 0});
    out.insert(out.end(), tiff.begin(), tiff.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// ---- MP4 ----

Bytes Box(std::string_view type, const Bytes& payload) {
    Bytes b;
    // The size includes the 8 header bytes, so an empty payload gives a box of size 8. The type
    // must be four characters long, or the header would shift.
    PutBe32(b, static_cast<uint32_t>(payload.size() + 8));
    Append(b, type);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes LargeBox(std::string_view type, const Bytes& payload) {
    Bytes b;
    PutBe32(b, 1);
    Append(b, type);
    // The header is 16 bytes here: the 32-bit size, the type and this 64-bit size.
    PutBe64(b, payload.size() + 16);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes MvhdPayload(uint32_t creationTime) {
    Bytes p;
    PutBe32(p, 0);
    // Creation and modification time get the same value; the time scale of 1000 and duration of
    // 10000 after them make 10 seconds.
    PutBe32(p, creationTime);
    PutBe32(p, creationTime);
    PutBe32(p, 1000);
    PutBe32(p, 10000);
    p.resize(100, 0);
    return p;
}

Bytes MdhdPayload(uint32_t timeScale, uint32_t duration) {
    Bytes p;
    PutBe32(p, 0);
    PutBe32(p, 0);
    PutBe32(p, 0);
    PutBe32(p, timeScale);
    PutBe32(p, duration);
    PutBe32(p, 0);
    return p;
}

Bytes VisualStsdPayload(std::string_view code, uint16_t width, uint16_t height) {
    Bytes entry(8 + 16, 0);  // reserved, data reference index, pre-defined and reserved
    // This is the low byte of the big-endian data reference index, which becomes 1.
    entry[7] = 1;
    PutBe16(entry, width);
    PutBe16(entry, height);
    // The fixed fields of a visual sample entry take 78 bytes; the ones after the height stay
    // zero.
    entry.resize(78, 0);
    Bytes p;
    PutBe32(p, 0);
    PutBe32(p, 1);
    const Bytes box = Box(code, entry);
    p.insert(p.end(), box.begin(), box.end());
    return p;
}

Bytes AudioStsdPayload(uint16_t channels, uint16_t bits, uint32_t rate16_16) {
    Bytes entry(8 + 8, 0);
    entry[7] = 1;
    PutBe16(entry, channels);
    PutBe16(entry, bits);
    PutBe32(entry, 0);
    PutBe32(entry, rate16_16);
    Bytes p;
    PutBe32(p, 0);
    PutBe32(p, 1);
    const Bytes box = Box("mp4a", entry);
    p.insert(p.end(), box.begin(), box.end());
    return p;
}

Bytes StszPayload(uint32_t sampleCount) {
    Bytes p;
    PutBe32(p, 0);
    // A nonzero common sample size means that no table of single sizes follows, so the count ends
    // the payload.
    PutBe32(p, 1000);
    PutBe32(p, sampleCount);
    return p;
}

Bytes SttsPayload(std::initializer_list<std::pair<uint32_t, uint32_t>> countDelta, int32_t declaredEntries) {
    Bytes p;
    PutBe32(p, 0);
    // A declared count of zero or more is written as given, even if it disagrees with the pairs
    // that follow.
    PutBe32(p, declaredEntries >= 0 ? static_cast<uint32_t>(declaredEntries) : static_cast<uint32_t>(countDelta.size()));
    for (const auto& [count, delta] : countDelta) {
        PutBe32(p, count);
        PutBe32(p, delta);
    }
    return p;
}

Bytes BuildMovie(const MovieLayout& s) {
    const Bytes videoStbl = Box("stbl", Concat({Box("stsd", VisualStsdPayload(s.code, s.width, s.height)),
                                                 Box("stts", SttsPayload({{s.sampleCount, s.sampleDelta}})),
                                                 Box("stsz", StszPayload(s.sampleCount))}));
    const Bytes videoTrak =
        Box("trak", Box("mdia", Concat({Box("mdhd", MdhdPayload(s.timeScale, s.duration)),
                                        Box("minf", videoStbl)})));
    Bytes soundTrak;
    if (s.sound) {
        // The rate is 16.16 fixed point, hence the shift. The 47 samples of 1024 ticks come to
        // 48128, about one second at 48000.
        const Bytes stbl = Box("stbl", Concat({Box("stsd", AudioStsdPayload(2, 16, 48000u << 16)),
                                                Box("stts", SttsPayload({{47, 1024}})), Box("stsz", StszPayload(47))}));
        soundTrak = Box("trak", Box("mdia", Concat({Box("mdhd", MdhdPayload(48000, 48000)), Box("minf", stbl)})));
    }
    // Without sound, soundTrak is empty and Concat adds nothing for it. The udta box is written
    // even when it has no items.
    const Bytes moov = Box("moov", Concat({Box("mvhd", MvhdPayload(s.creationTime)), videoTrak, soundTrak,
                                           Box("udta", s.udtaItems)}));
    return Concat({Box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0}), Box("mdat", Bytes(64, 0xAB)), moov});
}

Bytes PoseItemData(const std::vector<PoseTableData>& tables) {
    Bytes p(4, 0);
    for (const PoseTableData& t : tables) {
        PutBe32(p, t.type);
        PutBe32(p, t.num);
        PutBe32(p, t.den);
        PutBe32(p, static_cast<uint32_t>(t.samples.size()));
        for (const auto& v : t.samples) {
            for (float c : {v.x, v.y, v.z}) {
                // Rounding to thousandths and going through int32_t keeps the sign in two's
                // complement: -0.5 becomes -500, written as FF FF FE 0C.
                PutBe32(p, static_cast<uint32_t>(static_cast<int32_t>(std::lround(c * 1000))));
                PutBe32(p, 1000);
            }
        }
    }
    return p;
}

}  // namespace fixture
