/*
 * Checks how JPEG pictures are saved with Exif and XMP data by writing real files and taking them
 * apart again with the program's readers, a decoder and a small segment walker. Pictures come from
 * Gradient, pass through the save or the bare encoder into a folder of the test's own, and are
 * compared as bytes or as properties. The fixture and the tests share the process-wide TMPDIR
 * variable: SetUp points it into the test's folder, some tests redirect it to make the insertion
 * fail, and TearDown restores it. Full disks are imitated in a forked child, which leaves the test
 * process without a size limit.
 */
#include "common/media/save_jpeg_with_exif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/base/os_file.h"
#include "common/base/version_util.h"
#include "common/media/exif_reader.h"
#include "common/media/image_info.h"
#include "common/media/jpeg_parser.h"
#include "platform/image/jpeg_decoder.h"
#include "platform/image/jpeg_encoder.h"
#include "tests/platform/base/bounded_waits.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty vector, the same as an empty file, so tests that
// care about a missing file ask fs::exists instead.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncation lets a test write the same name again, with shorter contents too, without a tail of
// the earlier bytes.
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A gradient picture as the render thread delivers it (blue, green, red, fourth byte).
std::vector<uint8_t> Gradient(int width, int height) {
    // The cast comes first so that the product is computed in size_t rather than int.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
            // Blue grows with x and green with y, so a shifted or swapped picture shows up in the
            // comparison. For width 256, column 100 gives 100 * 255 / 256 = 99.
            p[0] = static_cast<uint8_t>(x * 255 / width);
            p[1] = static_cast<uint8_t>(y * 255 / height);
            p[2] = 128;
            p[3] = 0;
        }
    }
    return pixels;
}

// One marker segment as found in the file. The length counts its own two bytes but not the two
// marker bytes, so the payload starts at start + 4 and the next segment at start + 2 + length.
struct Segment {
    uint8_t marker;
    size_t start;   // of the marker
    size_t length;  // the length field
};

// The segments from SOI up to the scan.
std::vector<Segment> Segments(const std::vector<uint8_t>& file) {
    std::vector<Segment> segments;
    // The walk starts behind the two SOI bytes, which carry no length field.
    size_t at = 2;
    // Four bytes are needed for marker and length. The walk also ends quietly at a byte other than
    // 0xFF, so callers must check how many segments they got.
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        const size_t length = file[at + 2] << 8 | file[at + 3];
        segments.push_back({file[at + 1], at, length});
        // The scan header is still recorded, but entropy-coded data follows it, which cannot be
        // stepped over by a length field.
        if (file[at + 1] == 0xDA) break;
        at += 2 + length;
    }
    return segments;
}

// Hour, minute and second have one digit here, so the expected text "2026:12:14 09:05:07" also
// proves the zero padding.
const platform::LocalTime kTime{2026, 12, 14, 9, 5, 7, 0};

// Gives a test a scratch folder with a "tmp" folder inside. Pictures go beside "tmp" and temporary
// files into it, so leftovers of either kind can be told apart.
class JpegWithExifTest : public testing::Test {
protected:
    void SetUp() override {
        // The tests point TMPDIR at their own folder; the next test of this process gets it back.
        if (const char* tmpdir = std::getenv("TMPDIR")) savedTmpdir_ = tmpdir;
        // temp_directory_path reads TMPDIR, so the folder has to be created before the variable is
        // redirected below. mkdtemp replaces the X characters in place, which is why pattern holds
        // the final path afterwards.
        std::string pattern = (fs::temp_directory_path() / "orvika-jpeg-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        fs::create_directory(folder_ + "/tmp");
        // Each test runs in its own process: the temporary file goes to this test's folder.
        ::setenv("TMPDIR", (folder_ + "/tmp").c_str(), 1);
    }
    void TearDown() override {
        RestoreTmpdir();
        // Gives the owner full access again, so that a test that narrowed the folder's permissions
        // cannot block the removal.
        fs::permissions(folder_, fs::perms::owner_all);
        fs::remove_all(folder_);
    }
    void RestoreTmpdir() {
        // An empty optional means the variable was not set before the test; it is then removed
        // again rather than set to an empty text.
        if (savedTmpdir_) {
            ::setenv("TMPDIR", savedTmpdir_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }
    // Looks at the fixture's own folder even while a test has TMPDIR pointing elsewhere.
    bool TempFolderEmpty() const { return fs::is_empty(folder_ + "/tmp"); }

    // Set by SetUp to the path mkdtemp made, without a trailing slash.
    std::string folder_;
    std::optional<std::string> savedTmpdir_;
};

}  // namespace

TEST(MakerNote, StitchedPhotoBlockByteForByte) {
    const MakerNote_t note = MakeMakerNote(0, 1, true);
    const std::unique_ptr<MakerNoteBuf_t> buffer = MakeMakerNoteBuf(note);
    // 8 bytes of header, a 4-byte entry count and four entries of 12 bytes make 60, where the
    // three rationals of 8 bytes start: 60 + 24 = 84.
    ASSERT_EQ(buffer->Length(), 84);
    const std::vector<uint8_t> expected = {
        'I', 'I', 42, 0, 8, 0, 0, 0, 4, 0, 0, 0,
        0x0F, 0x03, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0,   // view kind A 0
        0x10, 0x03, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,   // view kind B 1
        0x17, 0x03, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1,   // effect on: 00 00 00 01
        0x0D, 0x03, 10, 0, 3, 0, 0, 0, 60, 0, 0, 0, // three SRATIONALs at 60
        0, 0, 0, 0, 1, 0, 0, 0,
        0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0,
        0, 0, 0, 0, 1, 0, 0, 0,
    };
    EXPECT_EQ(buffer->block, expected);
    // The third entry covers bytes 36 to 47 with its value in the last four, so byte 47 is the one
    // the effect flag changes from 1 to 0.
    EXPECT_EQ(MakeMakerNoteBuf(MakeMakerNote(0, 1, false))->block[47], 0);
}

TEST_F(JpegWithExifTest, StitchedPhotoReadsBackWithEveryProperty) {
    const int width = 256, height = 128;
    const std::vector<uint8_t> pixels = Gradient(width, height);
    const std::unique_ptr<MakerNoteBuf_t> note = MakeMakerNoteBuf(MakeMakerNote(0, 1, true));
    const std::string path = PathOf("photo.jpg");
    // The width, 256, needs a second byte in little-endian order, so a swapped byte order would be
    // seen in the size properties below.
    ASSERT_TRUE(SaveJpegWithExif(path, width, height, pixels.data(), "ORVIKA QV330XR", note.get(), kTime));
    EXPECT_TRUE(TempFolderEmpty());

    // The media-information reader sees a known camera's equirectangular, adjusted photo.
    qivutil::ImageInfo_t info;
    ASSERT_TRUE(qivutil::GetImageInfo(path.c_str(), &info));
    EXPECT_EQ(info.width, width);
    EXPECT_EQ(info.height, height);
    EXPECT_STREQ(info.model, "ORVIKA QV330XR");
    EXPECT_EQ(info.product, qivutil::kProductQV330);
    EXPECT_EQ(info.codecKind, 0);
    EXPECT_EQ(info.viewKind, qivutil::kViewEquirect);
    EXPECT_EQ(info.iadj, 1);
    // No gravity is passed to the save, so the reader must report the default value.
    EXPECT_EQ(info.gravity, qivutil::Gravity_t{});
    EXPECT_EQ(info.year, 2026);
    EXPECT_EQ(info.month, 12);
    EXPECT_EQ(info.day, 14);
    EXPECT_EQ(info.hour, 9);
    EXPECT_EQ(info.minute, 5);
    EXPECT_EQ(info.second, 7);

    // The property items, value by value.
    COSFile file;
    ASSERT_TRUE(file.Open(path.c_str(), COSFile::kRead));
    CJpegParser parser;
    ASSERT_TRUE(parser.Parse(file));
    qivutil::CExifReader exif;
    ASSERT_TRUE(exif.Parse(parser.Exif().data(), parser.Exif().size()));
    const FileVersion v = GetOwnFileVersion();
    const std::string software = "ORVIKA Panoscope(Win) v" + std::to_string(v.major) + "." + std::to_string(v.minor) +
                                 "." + std::to_string(v.build) + "." + std::to_string(v.revision);
    // Exif text values include their terminating zero, which std::string leaves out of its range.
    auto text = [](const std::string& s) {
        std::vector<uint8_t> bytes(s.begin(), s.end());
        bytes.push_back(0);
        return bytes;
    };
    // Values are the raw little-endian bytes of the property: width 256 is {0, 1, 0, 0}, and the
    // resolution 72/1 is two 4-byte numbers, 72 and 1.
    struct Row {
        uint16_t tag, type;
        std::vector<uint8_t> value;
    } rows[] = {
        {0x010F, 2, text(kCameraMakerName)},
        {0x0110, 2, text("ORVIKA QV330XR")},
        {0x9000, 7, {'0', '2', '3', '0'}},
        {0x0131, 2, text(software)},
        {0xA002, 4, {0, 1, 0, 0}},
        {0xA003, 4, {128, 0, 0, 0}},
        {0x011A, 5, {72, 0, 0, 0, 1, 0, 0, 0}},
        {0x011B, 5, {72, 0, 0, 0, 1, 0, 0, 0}},
        {0x0213, 3, {2, 0}},
        {0x0128, 3, {2, 0}},
        {0xA000, 7, {'0', '1', '0', '0'}},
        {0x9101, 7, {1, 2, 3, 0}},
        {0xA001, 3, {1, 0}},
        {0x927C, 7, note->block},
        {0x0132, 2, text("2026:12:14 09:05:07")},
    };
    // Comparing the count catches properties nobody listed, which the lookups by tag below would
    // miss: 15 rows and the pointer make 16.
    EXPECT_EQ(exif.ItemCount(), std::size(rows) + 1);  // and the Exif IFD pointer
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tag);
        const qivutil::ExifItem_t* item = exif.Find(row.tag);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->type, row.type);
        EXPECT_EQ(item->value, row.value);
    }

    // The picture itself.
    platform::DecodedImage image;
    ASSERT_TRUE(platform::CJpegDecoder::Decode(ReadAll(path), image));
    ASSERT_EQ(image.width, width);
    // Samples row 64 at three columns. JPEG is lossy, hence the tolerance of 6 per channel; the
    // fourth byte is not picture data and is left out.
    for (int probe : {0, 100, 200}) {
        const size_t at = (static_cast<size_t>(64) * width + probe) * 4;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(image.pixels[at + c], pixels[at + c], 6);
    }
}

TEST_F(JpegWithExifTest, FileIsSoiExifXmpThenTheEncodersBytes) {
    const int width = 64, height = 32;
    const std::vector<uint8_t> pixels = Gradient(width, height);
    const std::string path = PathOf("layout.jpg");
    ASSERT_TRUE(SaveJpegWithExif(path, width, height, pixels.data(), "m", nullptr, kTime));
    const std::vector<uint8_t> file = ReadAll(path);
    const std::vector<Segment> segments = Segments(file);
    // Exif, XMP and at least one segment of the encoder's own must be there before the entries are
    // indexed.
    ASSERT_GE(segments.size(), 3u);
    ASSERT_EQ(segments[0].marker, 0xE1);
    EXPECT_EQ(std::memcmp(file.data() + segments[0].start + 4, "Exif\0\0", 6), 0);
    ASSERT_EQ(segments[1].marker, 0xE1);
    EXPECT_EQ(segments[1].start, segments[0].start + 2 + segments[0].length);

    const std::string packet = xmp::FormatPacket(width, height);
    const size_t xmpAt = segments[1].start;
    // The 31 bytes beside the packet are the length field (2), the 28-character namespace and its
    // zero (1). Counted from the marker, the namespace is thus at 4, the zero at 32 and the packet
    // at 33.
    EXPECT_EQ(segments[1].length, packet.size() + 31);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + xmpAt + 4), 28), "http://ns.adobe.com/xap/1.0/");
    EXPECT_EQ(file[xmpAt + 32], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + xmpAt + 33), packet.size()), packet);
    EXPECT_EQ(file[xmpAt + 33 + packet.size()], 0xFF);  // no terminating zero: the next marker

    // Without the XMP segment the file is exactly what the encoder makes from the same input.
    std::vector<uint8_t> withoutXmp(file.begin(), file.begin() + static_cast<ptrdiff_t>(xmpAt));
    // Resumes behind the XMP segment: two marker bytes plus its length are skipped.
    withoutXmp.insert(withoutXmp.end(), file.begin() + static_cast<ptrdiff_t>(xmpAt + 2 + segments[1].length), file.end());
    // Takes the payload alone, without marker and length, because the encoder writes those itself
    // around the bytes it is given.
    std::vector<uint8_t> exifSegment(file.begin() + static_cast<ptrdiff_t>(segments[0].start + 4),
                                     file.begin() + static_cast<ptrdiff_t>(segments[1].start));
    const platform::JpegSegment exif[] = {{0xE1, exifSegment}};
    std::vector<uint8_t> encoded;
    // Quality and stride have to match what the save uses, since the comparison is for identical
    // bytes, not for a similar picture.
    ASSERT_TRUE(platform::CJpegEncoder::Encode(pixels.data(), width, height, width * 4,
                                               platform::CJpegEncoder::kDefaultQuality, exif, encoded));
    EXPECT_EQ(withoutXmp, encoded);

    // No maker note given: no MakerNote property, the others are there.
    COSFile reader;
    ASSERT_TRUE(reader.Open(path.c_str(), COSFile::kRead));
    CJpegParser parser;
    ASSERT_TRUE(parser.Parse(reader));
    qivutil::CExifReader items;
    ASSERT_TRUE(items.Parse(parser.Exif().data(), parser.Exif().size()));
    EXPECT_EQ(items.Find(0x927C), nullptr);
    EXPECT_NE(items.Find(0x0132), nullptr);
    EXPECT_NE(items.Find(0xA001), nullptr);
    // One fewer than the 16 of a photo with a maker note: 14 properties and the Exif IFD pointer.
    EXPECT_EQ(items.ItemCount(), 15u);
}

TEST(XmpPacket, HoldsTheGPanoPropertiesWithoutWhiteSpace) {
    const std::string packet = xmp::FormatPacket(7680, 3840);
    // rfind with position 0 can match at the very start alone, so this is a test for a prefix.
    EXPECT_EQ(packet.rfind("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>", 0), 0u);
    EXPECT_EQ(packet.substr(packet.size() - 19), "<?xpacket end=\"w\"?>");
    EXPECT_EQ(packet.find('\n'), std::string::npos);
    EXPECT_EQ(packet.find("> <"), std::string::npos);
    // Attributes in their order, each separated by one space.
    const char* ordered[] = {
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"XMP Core 5.5.0\">",
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">",
        "<rdf:Description rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
        "xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\" ",
        "GPano:UsePanoramaViewer=\"True\" GPano:ProjectionType=\"equirectangular\" ",
        "GPano:CroppedAreaImageWidthPixels=\"7680\" GPano:CroppedAreaImageHeightPixels=\"3840\" ",
        "GPano:FullPanoWidthPixels=\"7680\" GPano:FullPanoHeightPixels=\"3840\"/>",
        "</rdf:RDF></x:xmpmeta>",
    };
    size_t at = 0;
    for (const char* part : ordered) {
        // The search goes on behind the previous match, so a part that occurs out of order is
        // reported as not found.
        const size_t found = packet.find(part, at);
        ASSERT_NE(found, std::string::npos) << part;
        at = found + std::strlen(part);
    }
}

TEST_F(JpegWithExifTest, InsertionRefusesFilesItCannotWalkAndLeavesThemUnchanged) {
    std::vector<uint8_t> good;
    const std::vector<uint8_t> pixels = Gradient(16, 16);
    // A stride of 64 is 16 pixels of 4 bytes. The file is a valid JPEG, so its refusal below comes
    // from the missing APP1, not from damage.
    ASSERT_TRUE(platform::CJpegEncoder::Encode(pixels.data(), 16, 16, 64, 75, {}, good));  // no APP1 at all
    // Inputs on which the walk from SOI to the first APP1 must give up. For example, 0x10, 0x00
    // announces 4096 bytes in a file of 8, and a length of 1 is impossible because the field
    // counts its own two bytes.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"no SOI", {0xFF, 0xD9, 0xFF, 0xE1, 0, 4, 0, 0}},
        {"scan before any APP1", good},
        {"segment runs past the end", {0xFF, 0xD8, 0xFF, 0xE0, 0x10, 0x00, 1, 2}},
        {"segment length below 2", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xE1, 0, 2}},
        {"ends before APP1", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 1, 2}},
        {"no marker byte", {0xFF, 0xD8, 0x00, 0xE1, 0x00, 0x04, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = PathOf("bad.jpg");
        WriteAll(path, c.bytes);
        EXPECT_FALSE(xmp::_addXMP(path, 16, 16));
        // Comparing the whole contents shows that a refusal happens without a partial write to the
        // picture.
        EXPECT_EQ(ReadAll(path), c.bytes);
        EXPECT_TRUE(TempFolderEmpty());
    }
    EXPECT_FALSE(xmp::_addXMP(PathOf("missing.jpg"), 16, 16));
    // A failed insertion must not create the file as a side effect of opening it.
    EXPECT_FALSE(fs::exists(PathOf("missing.jpg")));
}

TEST_F(JpegWithExifTest, InsertionMovesTheRestByteForByteAndReplacesAStaleTempFile) {
    // A file whose rest is larger than one 512 KiB block.
    std::vector<uint8_t> bytes = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0xAA, 0xBB, 0xFF, 0xE1, 0x00, 0x06, 1, 2, 3, 4};
    // The prefix is SOI, an APP0 of 6 bytes and an APP1 of 8, so the packet belongs at offset 16,
    // right behind the APP1.
    const size_t insertAt = bytes.size();
    // Neighbouring bytes differ, so a rest moved by one byte too many or too few fails the
    // comparison. With 0x80000 + 1234 bytes, a full block and a partial one have to be moved.
    for (size_t i = 0; i < 0x80000 + 1234; ++i) bytes.push_back(static_cast<uint8_t>(i * 31 + 7));
    const std::string path = PathOf("big.jpg");
    WriteAll(path, bytes);
    // Stands for a temporary file left by an interrupted run; its three bytes must not turn up in
    // the result.
    WriteAll(folder_ + "/tmp/" + xmp::kTempFileName, {'o', 'l', 'd'});

    ASSERT_TRUE(xmp::_addXMP(path, 100, 50));
    const std::vector<uint8_t> file = ReadAll(path);
    const std::string packet = xmp::FormatPacket(100, 50);
    // The file grows by the packet and 33 bytes: the marker (2) and the 31 bytes that the length
    // field adds to the packet.
    ASSERT_EQ(file.size(), bytes.size() + 2 + 31 + packet.size() - 2 + 2);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(insertAt), file.begin()));
    EXPECT_EQ(file[insertAt], 0xFF);
    EXPECT_EQ(file[insertAt + 1], 0xE1);
    EXPECT_EQ(static_cast<size_t>(file[insertAt + 2] << 8 | file[insertAt + 3]), packet.size() + 31);
    EXPECT_TRUE(std::equal(bytes.begin() + static_cast<ptrdiff_t>(insertAt), bytes.end(),
                           file.begin() + static_cast<ptrdiff_t>(insertAt + 2 + packet.size() + 31)));
    EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(JpegWithExifTest, InsertionNeverWritesThroughALinkNorWithoutATempFolder) {
    std::vector<uint8_t> bytes;
    const std::vector<uint8_t> pixels = Gradient(16, 16);
    // A minimal APP1 gives the insertion its place, so the refusals below are due to the temporary
    // file or folder.
    const platform::JpegSegment exif[] = {{0xE1, {'E', 'x', 'i', 'f', 0, 0}}};
    ASSERT_TRUE(platform::CJpegEncoder::Encode(pixels.data(), 16, 16, 64, 75, exif, bytes));
    const std::string path = PathOf("photo.jpg");
    WriteAll(path, bytes);

    // Another file planted under the temporary name through a link is neither written nor removed.
    const std::string victim = PathOf("victim.txt");
    WriteAll(victim, {'k', 'e', 'e', 'p'});
    fs::create_symlink(victim, folder_ + "/tmp/" + xmp::kTempFileName);
    EXPECT_FALSE(xmp::_addXMP(path, 16, 16));
    EXPECT_EQ(ReadAll(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(ReadAll(path), bytes);
    // fs::remove takes away the link itself and leaves its target alone.
    fs::remove(folder_ + "/tmp/" + xmp::kTempFileName);

    // A temporary folder that does not exist.
    ::setenv("TMPDIR", (folder_ + "/gone").c_str(), 1);
    EXPECT_FALSE(xmp::_addXMP(path, 16, 16));
    EXPECT_EQ(ReadAll(path), bytes);

    // A temporary folder path that leaves no room for the file name within MAX_PATH.
    ::setenv("TMPDIR", ("/" + std::string(255, 'd')).c_str(), 1);
    EXPECT_FALSE(xmp::_addXMP(path, 16, 16));
    EXPECT_EQ(ReadAll(path), bytes);
}

TEST_F(JpegWithExifTest, APictureThatCannotBeWrittenGivesFalseAndNoFile) {
    const std::vector<uint8_t> pixels = Gradient(16, 16);
    // Three separate causes follow: a width of zero, a target folder that does not exist and a
    // null pixel pointer. Each must be answered with false rather than a crash.
    EXPECT_FALSE(SaveJpegWithExif(PathOf("zero.jpg"), 0, 16, pixels.data(), "m", nullptr, kTime));
    EXPECT_FALSE(fs::exists(PathOf("zero.jpg")));
    EXPECT_FALSE(SaveJpegWithExif(PathOf("none/x.jpg"), 16, 16, pixels.data(), "m", nullptr, kTime));
    EXPECT_FALSE(SaveJpegWithExif(PathOf("null.jpg"), 16, 16, nullptr, "m", nullptr, kTime));
    EXPECT_FALSE(fs::exists(PathOf("null.jpg")));
    EXPECT_TRUE(TempFolderEmpty());
}

namespace {

// Runs `body` in a child process whose files may not grow beyond `limitBytes` (the way a full disk
// fails a write), and returns its exit code.
int RunWithFileSizeLimit(rlim_t limitBytes, const std::function<int()>& body) {
    // The limit cannot be raised again by an ordinary process once the hard value is lowered, so
    // it is set in a child. Memory is copied by the fork: the body can report back through its
    // exit code and the files it writes, while a failed expectation inside it would be lost.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write beyond the limit returns an error instead of killing the
        // process, which is what lets the code under test handle the failure.
        const rlimit limit{limitBytes, limitBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Leaves without running exit handlers or flushing stdio buffers inherited from the
        // parent, which would otherwise print output twice.
        std::_Exit(body());
    }
    int status = 0;
    if (orvika_test::WaitChild(child, &status) != child) return -1;
    // A child ended by a signal gives -1, which cannot be confused with an exit code of 0 to 255.
    // Callers expecting 0 therefore reject a crash as well.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(JpegWithExifTest, AFailedRewriteGivesTheFileItsBytesBack) {
    std::vector<uint8_t> bytes;
    const std::vector<uint8_t> pixels = Gradient(64, 64);
    const platform::JpegSegment exif[] = {{0xE1, {'E', 'x', 'i', 'f', 0, 0}}};
    ASSERT_TRUE(platform::CJpegEncoder::Encode(pixels.data(), 64, 64, 256, 75, exif, bytes));
    const std::string path = PathOf("full.jpg");
    WriteAll(path, bytes);
    // Room for the file as it is and its rest in the temporary file, not for the grown file.
    const int code = RunWithFileSizeLimit(bytes.size() + 100, [&] { return xmp::_addXMP(path, 64, 64) ? 1 : 0; });
    // The new segment is far longer than the 100 spare bytes, so the grown file cannot fit. Zero
    // means that the insertion returned false in an orderly way.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadAll(path), bytes);
    EXPECT_TRUE(TempFolderEmpty());

    // A picture that does not fit is not left half-written under its name.
    const std::string photo = PathOf("photo.jpg");
    // 300 bytes are less than the XMP packet alone, so this save must fail whatever size the
    // encoded picture has.
    const int saved = RunWithFileSizeLimit(300, [&] {
        return SaveJpegWithExif(photo, 64, 64, pixels.data(), "m", nullptr, kTime) ? 1 : 0;
    });
    EXPECT_EQ(saved, 0);
    EXPECT_FALSE(fs::exists(photo));
}

// A picture saved over an earlier file replaces it only once whole. When it cannot be made whole (a
// write that fails as on a full disk, an XMP packet that cannot be inserted) the earlier file stays
// byte for byte and no hidden file is left beside it; a whole one takes the earlier file's place and
// its permissions.
TEST_F(JpegWithExifTest, ASaveOntoAnEarlierFileReplacesItOnlyWhenWhole) {
    const std::vector<uint8_t> pixels = Gradient(64, 64);
    // A single repeated value that is no JPEG start makes old and new contents easy to tell apart.
    const std::vector<uint8_t> earlier(4000, 0x5A);
    const std::string photo = PathOf("small.jpg");
    const auto names = [&] {
        std::vector<std::string> found;
        // directory_iterator also yields names that begin with a dot, so a hidden leftover appears
        // in the list. Its order is unspecified, hence the sort.
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    };
    struct Case {
        const char* name;
        PictureProjection projection;
        bool diskFull;
        bool noTempFolder;  // for the XMP insertion
    };
    const Case cases[] = {
        {"a write that fails", PictureProjection::Flat, true, false},
        {"a write that fails, panorama", PictureProjection::Equirectangular, true, false},
        {"an XMP packet that cannot be inserted", PictureProjection::Equirectangular, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written by the parent, outside the size limit, so the 4000 bytes are in place even for
        // the cases that allow 300.
        WriteAll(photo, earlier);
        ::setenv("TMPDIR", (folder_ + (c.noTempFolder ? "/gone" : "/tmp")).c_str(), 1);
        const auto save = [&] { return SaveJpegWithExif(photo, 64, 64, pixels.data(), "m", nullptr, kTime, c.projection) ? 1 : 0; };
        // The child inherits TMPDIR through the fork, so the setting above holds on both paths.
        // The case without a temporary folder needs no limit and runs in this process.
        EXPECT_EQ(c.diskFull ? RunWithFileSizeLimit(300, save) : save(), 0);
        EXPECT_EQ(ReadAll(photo), earlier);
        EXPECT_EQ(names(), (std::vector<std::string>{"small.jpg", "tmp"}));
        EXPECT_TRUE(TempFolderEmpty());
    }

    ::setenv("TMPDIR", (folder_ + "/tmp").c_str(), 1);
    // Mode 0640 differs from the usual 0644 or 0600 of a new file, so finding it afterwards shows
    // that it was carried over from the earlier one.
    fs::permissions(photo, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(SaveJpegWithExif(photo, 64, 64, pixels.data(), "m", nullptr, kTime));
    const std::vector<uint8_t> saved = ReadAll(photo);
    ASSERT_GE(saved.size(), 2u);
    // The SOI bytes replace the 0x5A filling, which shows that the new picture really took the
    // name.
    EXPECT_EQ(saved[0], 0xFF);
    EXPECT_EQ(saved[1], 0xD8);
    EXPECT_EQ(fs::status(photo).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(names(), (std::vector<std::string>{"small.jpg", "tmp"}));
}
