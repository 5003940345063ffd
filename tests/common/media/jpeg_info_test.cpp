/*
 * Checks how a JPEG becomes an image record, from the EXIF block through the maker note to view
 * kind, gravity, orientation and pose. Most tests describe a photo as ExifFields, let Photo splice
 * the built block into a real JPEG, and read the file back with GetImageInfo. Others hand bytes
 * straight to CExifReader or ParseMakerNote, to reach bad offsets and counts that a whole file
 * would hide. Fixtures are built in both byte orders where decoding matters, and loops reuse one
 * file name, so a picture has to be read before the next is written.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "common/media/exif_reader.h"
#include "common/media/image_info.h"
#include "common/media/maker_note.h"
#include "fixture_writers.h"

using namespace qivutil;
using fixture::Bytes;

namespace {

// A camera photo: testsrc2 JPEG of the given size with the EXIF block spliced in.
std::string Photo(const std::string& dir, const std::string& name, const fixture::ExifFields& exif,
                  int width = 320, int height = 160) {
    // The size arguments pick the JPEG that carries the EXIF block, so the width and height read
    // back come from the picture itself. Calling again with the same name replaces the earlier
    // photo.
    const Bytes base = fixture::ReadFile(fixture::TestJpeg(width, height));
    const std::string path = dir + "/" + name;
    fixture::WriteFile(path, fixture::SpliceExif(base, fixture::BuildExif(exif)));
    return path;
}

// View mode 0 is chosen so that the VR type decides the view kind and gravity is kept. The values
// under 0x311 to 0x316 come back as lens pitch, yaw, roll, centre x, centre y and radius; they all
// differ, and some are negative, so swapped tags or a lost sign would fail a check.
Bytes FullMakerNote(bool le) {
    return fixture::MakerNoteBuilder(le)
        .Value(kNoteViewMode, 0)
        .Value(kNoteVrType, 2)
        .Rationals(kNoteGravity, {{1000, 1000}, {0, 1}, {0, 1}})
        .Rationals(0x311, {{-15, 10}})
        .Rationals(0x312, {{25, 10}})
        .Rationals(0x313, {{-35, 10}})
        .Rationals(0x314, {{12, 1}})
        .Rationals(0x315, {{-7, 1}})
        .Rationals(0x316, {{960, 1}})
        .Value(0x999, 1234)  // unknown tags are passed over
        .AdjustFlag(1)
        .Build();
}

}  // namespace

// Runs the same photo through both byte orders, with the EXIF block and the maker note switched
// together. The expected values are the same in both turns, so any field read without swapping
// fails in one of them.
TEST(JpegInfo, EveryTagInBothByteOrders) {
    const std::string dir = fixture::ScratchDir("jpeg-tags");
    for (bool le : {true, false}) {
        SCOPED_TRACE(le ? "II" : "MM");
        fixture::ExifFields exif;
        exif.littleEndian = le;
        // The three trailing spaces must be gone before the product lookup, which matches whole
        // texts only; otherwise the product would be -1 and the maker note would be left unread.
        exif.model = "VANTO ORVIKA QV110 4K   ";
        exif.dateTime = "2021:03:04 05:06:07";
        exif.makerNote = FullMakerNote(le);
        const std::string path = Photo(dir, le ? "ii.jpg" : "mm.jpg", exif);

        ImageInfo_t info;
        ASSERT_TRUE(GetImageInfo(path.c_str(), &info));
        EXPECT_STREQ(info.model, "VANTO ORVIKA QV110 4K");
        EXPECT_EQ(info.product, kProductQV110_4K);
        EXPECT_EQ(info.modelKnown, 1);
        EXPECT_EQ(info.codecKind, 0);
        EXPECT_EQ(info.width, 320);
        EXPECT_EQ(info.height, 160);
        EXPECT_STREQ(info.fmtText, "");
        EXPECT_EQ(info.year, 2021);
        EXPECT_EQ(info.month, 3);
        EXPECT_EQ(info.day, 4);
        EXPECT_EQ(info.hour, 5);
        EXPECT_EQ(info.minute, 6);
        EXPECT_EQ(info.second, 7);
        EXPECT_EQ(info.viewKind, kViewDualLens);  // mode 0, VR type 2
        EXPECT_EQ(info.gravity, (Gravity_t{{1000, 1000}, {0, 1}, {0, 1}}));
        EXPECT_EQ(info.orientation, 0);  // x > 0 on the 4K model
        EXPECT_EQ(info.lensPitch, (Rational_t{-15, 10}));
        EXPECT_EQ(info.lensYaw, (Rational_t{25, 10}));
        EXPECT_EQ(info.lensRoll, (Rational_t{-35, 10}));
        EXPECT_EQ(info.lensCenterX, (Rational_t{12, 1}));
        EXPECT_EQ(info.lensCenterY, (Rational_t{-7, 1}));
        EXPECT_EQ(info.lensRadius, (Rational_t{960, 1}));
        EXPECT_EQ(info.iadj, 1);
        // A tilted photo gets one levelling pose: (0,-1,0) turned onto (1,0,0).
        ASSERT_EQ(info.pose.count, 1u);
        // Multiplying the row vector (0,-1,0) by the matrix yields minus row 1. The two checks
        // therefore read the x and y of the turned vector, which should be 1 and 0.
        const auto& m = info.pose.matrices[0].m;
        EXPECT_NEAR(-m[1][0], 1.0f, 1e-5f);
        EXPECT_NEAR(-m[1][1], 0.0f, 1e-5f);
    }
}

// Feeds the bare TIFF block to the reader, without a JPEG around it, to check the raw items that
// the record is later filled from.
TEST(JpegInfo, ExifItemsComeBackAsPropertyItems) {
    for (bool le : {true, false}) {
        fixture::ExifFields layout;
        layout.littleEndian = le;
        layout.model = "ORVIKA QV330XR";
        layout.dateTime = "2019:12:31 23:59:58";
        layout.makerNote = FullMakerNote(le);
        const Bytes block = fixture::BuildExif(layout);
        CExifReader exif;
        ASSERT_TRUE(exif.Parse(block.data(), block.size()));
        EXPECT_EQ(exif.LittleEndian(), le);
        const auto model = GetExifItem(exif, kTagModel);
        ASSERT_TRUE(model);
        EXPECT_EQ(model->type, kExifAscii);
        // An EXIF text item counts its closing NUL, so the last byte is left out of the
        // comparison.
        EXPECT_EQ(std::string(model->value.begin(), model->value.end() - 1), "ORVIKA QV330XR");
        const auto note = GetExifItem(exif, kTagMakerNote);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->type, kExifUndefined);
        // The maker note comes back byte for byte in either order. It has its own byte order mark,
        // and decoding it is left to ParseMakerNote.
        EXPECT_EQ(note->value, layout.makerNote);
        EXPECT_TRUE(GetExifItem(exif, kTagDateTime));
        EXPECT_FALSE(GetExifItem(exif, 0x1234));
    }
}

// Ties the gravity in the note to orientation and pose count, and the adjust flag to iadj. Flags 0
// and 1 are taken as they are; 2 and 7 read as -1. Gravity (0,-1,0) is already level and needs no
// pose, while +x gives orientation 0 on the 4K model but 5 on the first one.
TEST(JpegInfo, GravityAndLensAdjustValues) {
    struct {
        const char* name;
        const char* model;
        Gravity_t gravity;
        uint8_t flag;
        int32_t orientation, iadj;
        uint32_t poses;
    } cases[] = {
        {"level gravity gives no pose", "VANTO ORVIKA QV110 4K", {{0, 1}, {-1, 1}, {0, 1}}, 0, 4, 0, 0},
        {"tilted on the 4K model", "VANTO ORVIKA QV110 4K", {{1, 1}, {0, 1}, {0, 1}}, 1, 0, 1, 1},
        {"tilted on the first model", "VANTO ORVIKA QV110", {{1, 1}, {0, 1}, {0, 1}}, 2, 5, -1, 1},
        {"facing down", "ORVIKA QV4400XS 4K", {{0, 1}, {0, 1}, {-1, 1}}, 7, 2, -1, 1},
    };
    const std::string dir = fixture::ScratchDir("jpeg-gravity");
    for (bool le : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (le ? " II" : " MM"));
            fixture::ExifFields exif;
            exif.littleEndian = le;
            exif.model = c.model;
            // The explicit view mode 1 matters: the picture is 320x160, so without it the 2:1
            // aspect rule would apply and reset the gravity under test.
            exif.makerNote = fixture::MakerNoteBuilder(le)
                                 .Value(kNoteViewMode, 1)
                                 .Rationals(kNoteGravity, {c.gravity.x, c.gravity.y, c.gravity.z})
                                 .AdjustFlag(c.flag)
                                 .Build();
            ImageInfo_t info;
            ASSERT_TRUE(GetImageInfo(Photo(dir, "g.jpg", exif).c_str(), &info));
            EXPECT_EQ(info.viewKind, kViewFisheye);
            EXPECT_EQ(info.orientation, c.orientation);
            EXPECT_EQ(info.iadj, c.iadj);
            // The count and the matrix vector have to agree, since code that walks the poses may
            // rely on either.
            EXPECT_EQ(info.pose.count, c.poses);
            EXPECT_EQ(info.pose.matrices.size(), c.poses);
        }
    }
}

// With no maker note the picture size alone decides the view kind, and only for a known model:
// 7680x3840 is equirect for a QV110 but -1 for another camera or an empty model text.
TEST(JpegInfo, AspectRuleWithoutMakerNote) {
    struct {
        int width, height;
        const char* model;
        int32_t viewKind;
    } cases[] = {
        {7680, 3840, "VANTO ORVIKA QV110", kViewEquirect},
        {2000, 2000, "VANTO ORVIKA QV110", kViewFisheye},
        {1920, 1080, "VANTO ORVIKA QV110", kViewFlat},
        {7680, 3840, "SOME OTHER CAMERA", -1},
        {2000, 2000, "", -1},
    };
    const std::string dir = fixture::ScratchDir("jpeg-aspect");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.model);
        fixture::ExifFields exif;
        exif.model = c.model;
        ImageInfo_t info;
        ASSERT_TRUE(GetImageInfo(Photo(dir, "a.jpg", exif, c.width, c.height).c_str(), &info));
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.viewKind, c.viewKind);
        // Only the 2:1 result sets an orientation. Fisheye and flat pictures keep -1 here because
        // no gravity was read, and with default gravity there is no pose either.
        EXPECT_EQ(info.orientation, c.viewKind == kViewEquirect ? 0 : -1);
        EXPECT_EQ(info.gravity, Gravity_t{});
        EXPECT_EQ(info.pose.count, 0u);
        EXPECT_EQ(info.iadj, -1);
    }
}

// The fields carry no date, so the record must get one close to the moment the file is written.
TEST(JpegInfo, DateFromFileWhenExifHasNone) {
    const std::string dir = fixture::ScratchDir("jpeg-date");
    fixture::ExifFields exif;
    exif.model = "VANTO ORVIKA QV110";
    // Must be taken before Photo writes the file, or the lower bound on the year could be later
    // than the file's own date.
    const time_t before = std::time(nullptr);
    const std::string path = Photo(dir, "d.jpg", exif);
    ImageInfo_t info;
    ASSERT_TRUE(GetImageInfo(path.c_str(), &info));
    struct tm local{};
    localtime_r(&before, &local);
    EXPECT_GE(info.year, local.tm_year + 1900);
    // tm_year counts from 1900, so the year of the write is tm_year + 1900. One year more is
    // allowed for a run that crosses New Year between the clock reading and the write.
    EXPECT_LE(info.year, local.tm_year + 1901);
    EXPECT_GE(info.month, 1);
}

// A maker note that lacks its byte order mark makes the whole read fail, but only for a known
// model. Unlike the failures in HostilePictures, this one leaves a partly filled record: the size
// is already in, and the view kind is still -1 because the failure comes before it is resolved.
TEST(JpegInfo, MakerNoteWithoutByteOrderMark) {
    const std::string dir = fixture::ScratchDir("jpeg-nomark");
    fixture::ExifFields exif;
    exif.model = "VANTO ORVIKA QV110";
    exif.makerNote = fixture::MakerNoteBuilder(true).Value(kNoteViewMode, 1).NoMark().Build();
    ImageInfo_t info;
    EXPECT_FALSE(GetImageInfo(Photo(dir, "known.jpg", exif).c_str(), &info));
    EXPECT_EQ(info.width, 320);  // what was read before stays
    EXPECT_EQ(info.viewKind, -1);
    // An unknown model never looks at its maker note.
    exif.model = "OTHER";
    EXPECT_TRUE(GetImageInfo(Photo(dir, "other.jpg", exif).c_str(), &info));
}

// A bad entry in the note is dropped without failing the parse, and the good entries beside it
// still count. So the view mode is read in the first three rows, although the count or the gravity
// offset points outside the note.
TEST(JpegInfo, MakerNoteBounds) {
    struct {
        const char* name;
        Bytes note;
        Gravity_t gravity;
        int32_t viewKind;
    } cases[] = {
        {"count far past the block",
         fixture::MakerNoteBuilder(true).Value(kNoteViewMode, 1).DeclaredCount(0xFFFFFFFF).Build(), Gravity_t{},
         kViewFisheye},
        {"gravity offset outside the note",
         fixture::MakerNoteBuilder(false).Value(kNoteViewMode, 2).Offset(kNoteGravity, 0xFFFFFFF0).Build(),
         Gravity_t{}, kViewFlat},
        {"gravity values running past the end",
         fixture::MakerNoteBuilder(true).Value(kNoteViewMode, 2).Offset(kNoteGravity, 30).Build(), Gravity_t{},
         kViewFlat},
        {"header only: the aspect rule", fixture::MakerNoteBuilder(true).Build(), Gravity_t{}, kViewEquirect},
    };
    for (const auto& c : cases) {
        ImageInfo_t info;
        // Sets up by hand what GetImageInfo would have read from the picture by this point. The
        // size 320x160 is 2:1, which is what the header-only row needs to end up as equirect.
        info.product = kProductQV110;
        info.width = 320;
        info.height = 160;
        MakerNoteValues_t values;
        ASSERT_TRUE(ParseMakerNote(c.note.data(), c.note.size(), info, values)) << c.name;
        EXPECT_EQ(info.gravity, c.gravity) << c.name;
        // Gravity staying at its default is not enough; the flag must also say that none was seen,
        // so that later steps do not take the default for a reading.
        EXPECT_FALSE(values.gravitySeen) << c.name;
        // Has to be set before ResolveViewKind, which answers -1 for an unknown model whatever the
        // note held.
        info.modelKnown = 1;
        ResolveViewKind(info, values.viewMode, values.vrType);
        EXPECT_EQ(info.viewKind, c.viewKind) << c.name;
    }
    // The declared count is cut to the entries the block holds: a cut note loses its last entry.
    Bytes note = fixture::MakerNoteBuilder(true).Value(kNoteViewMode, 1).Value(kNoteVrType, 2).Build();
    // One byte less leaves the second entry incomplete while the count still says two. The first
    // entry is kept, and the VR type stays at -1.
    note.resize(note.size() - 1);
    ImageInfo_t info;
    MakerNoteValues_t values;
    ASSERT_TRUE(ParseMakerNote(note.data(), note.size(), info, values));
    EXPECT_EQ(values.viewMode, 1);
    EXPECT_EQ(values.vrType, -1);
}

// Damage to the JPEG structure itself fails the read and leaves a default record. Damage inside
// the EXIF block is tolerated: the read succeeds and the size still comes from the frame header,
// so those rows expect a width of 320.
TEST(JpegInfo, HostilePictures) {
    const std::string dir = fixture::ScratchDir("jpeg-hostile");
    const Bytes good = fixture::ReadFile(fixture::TestJpeg(320, 160));
    fixture::ExifFields layout;
    layout.model = "VANTO ORVIKA QV110";
    layout.makerNote = FullMakerNote(true);
    const Bytes tiff = fixture::BuildExif(layout);
    const Bytes withExif = fixture::SpliceExif(good, tiff);

    // Overwrites bytes in place and never inserts, so the JPEG segment lengths stay right and the
    // damage is limited to the field aimed at. The offset plus the number of bytes must lie inside
    // the picture.
    auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = withExif;
        size_t i = at;
        for (uint8_t v : bytes) b[i++] = v;
        return b;
    };
    // Comes to 12, on the condition that the EXIF segment directly follows the start marker. From
    // there, +4 is the IFD0 offset and +8 the entry count of IFD0.
    const size_t tiffAt = 2 + 4 + 6;  // SOI, APP1 marker and length, "Exif\0\0"
    Bytes textFile;
    fixture::Append(textFile, "this is a text file, not a picture\n");

    // A segment length includes its own two bytes, so 1 is impossible. The maker note is the last
    // thing in the TIFF block, hence its start is the block size minus the note size, and its
    // entry count sits 8 bytes further on.
    struct {
        const char* name;
        Bytes bytes;
        bool result;
    } cases[] = {
        {"text file named .jpg", textFile, false},
        {"empty file", {}, false},
        {"start marker only", {0xFF, 0xD8}, false},
        {"cut inside the EXIF segment", Bytes(withExif.begin(), withExif.begin() + 40), false},
        {"segment length past the end", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x'}, false},
        {"segment length below 2", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0xC0}, false},
        {"scan before any frame header", Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9}, false},
        {"IFD0 offset outside the block", patched(tiffAt + 4, {0xFF, 0xFF, 0xFF, 0x7F}), true},
        {"IFD0 entry count huge", patched(tiffAt + 8, {0xFF, 0xFF}), true},
        {"bad TIFF byte order", patched(tiffAt, {'X', 'Y'}), true},
        {"maker note count past the block", patched(tiffAt + tiff.size() - layout.makerNote.size() + 8,
                                                    {0xFF, 0xFF, 0xFF, 0xFF}), true},
        {"whole picture intact", withExif, true},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/hostile.jpg";
        fixture::WriteFile(path, c.bytes);
        ImageInfo_t info;
        EXPECT_EQ(GetImageInfo(path.c_str(), &info), c.result) << c.name;
        if (!c.result) {
            EXPECT_EQ(info.width, 0) << c.name;
            EXPECT_EQ(info.codecKind, -1) << c.name;
        } else {
            EXPECT_EQ(info.width, 320) << c.name;
        }
    }
}

// Damages single offsets in a little-endian block, to show that the reader gets to an end and
// loses only the items behind the damaged offset.
TEST(JpegInfo, ExifIfdLoopsAndBadOffsets) {
    fixture::ExifFields layout;
    layout.model = "VANTO ORVIKA QV110";
    layout.makerNote = FullMakerNote(true);
    Bytes tiff = fixture::BuildExif(layout);
    // Entry 1 of IFD0 is the Exif IFD pointer (Model, then the pointer): aim it at IFD0 itself.
    const size_t pointerValue = 8 + 2 + 12 * 1 + 8;
    ASSERT_EQ(tiff[8 + 2 + 12], 0x69);  // 0x8769 little-endian
    // IFD0 starts at offset 8, so the pointer now leads back to the directory being read. A reader
    // that followed it blindly would go round for good.
    tiff[pointerValue] = 8;
    tiff[pointerValue + 1] = tiff[pointerValue + 2] = tiff[pointerValue + 3] = 0;
    CExifReader exif;
    ASSERT_TRUE(exif.Parse(tiff.data(), tiff.size()));
    EXPECT_TRUE(GetExifItem(exif, kTagModel));
    // The maker note is still in the block, but nothing points to the directory that lists it any
    // more.
    EXPECT_FALSE(GetExifItem(exif, kTagMakerNote));
    // Model text stored at an offset past the block is dropped.
    Bytes bad = fixture::BuildExif(layout);
    // The 18 letters and their NUL do not fit the 4-byte value field, so it holds an offset. Its
    // low bytes become 0xFFF0, or 65520, far past the end of the block.
    bad[8 + 2 + 8] = 0xF0;
    bad[8 + 2 + 9] = 0xFF;
    // Parses with the same reader as before, so the Model found in the first block must be
    // forgotten too.
    ASSERT_TRUE(exif.Parse(bad.data(), bad.size()));
    EXPECT_FALSE(GetExifItem(exif, kTagModel));
    EXPECT_TRUE(GetExifItem(exif, kTagMakerNote));
    // A TIFF header takes 8 bytes, so 7 cannot be parsed at all.
    EXPECT_FALSE(exif.Parse(bad.data(), 7));
}
