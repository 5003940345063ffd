/*
 * Checks which image properties a CImagePropertySet accepts and the exact bytes of the Exif block
 * it builds from them. Blocks are examined twice: by hand with the little-endian helpers, which
 * follow the TIFF layout of an 8-byte header and 12-byte directory entries, and through
 * CExifReader, which must return the items that went in. The helpers do not check bounds, so a
 * test has to know that an offset is valid before it reads there.
 */
#include "platform/image/image_property_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/media/exif_reader.h"

using platform::CImagePropertySet;
using platform::ImageProperty;

namespace {

// Low byte first: the bytes 0x10, 0x01 give 0x0110.
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is widened before the shift, because a value of 0x80 or more shifted by 24 does
    // not fit in an int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Tags of the IFD at `offset`, in stored order.
std::vector<uint16_t> IfdTags(const std::vector<uint8_t>& block, size_t offset) {
    std::vector<uint16_t> tags;
    const uint16_t count = Le16(block, offset);
    // A directory is a 2-byte count followed by 12-byte entries that start with their tag, so
    // entry i is at offset + 2 + 12 * i.
    for (uint16_t i = 0; i < count; ++i) tags.push_back(Le16(block, offset + 2 + 12 * i));
    return tags;
}

}  // namespace

TEST(ImagePropertySet, RefusesItemsItCannotWrite) {
    // Values must be whole elements: 3 bytes are one and a half shorts, 12 bytes one and a half
    // rationals. The three pointer tags are refused even though they are well formed, as they hold
    // offsets that only make sense inside a finished block.
    struct Case {
        const char* name;
        ImageProperty item;
    } cases[] = {
        {"unknown type", {0x0110, 8, {1, 2}}},
        {"empty value", {0x0110, platform::kPropertyAscii, {}}},
        {"short with odd bytes", {0x0128, platform::kPropertyShort, {1, 2, 3}}},
        {"rational with 12 bytes", {0x011A, platform::kPropertyRational, std::vector<uint8_t>(12)}},
        {"oversized value", {0x927C, platform::kPropertyUndefined, std::vector<uint8_t>(CImagePropertySet::kMaxValueBytes + 1)}},
        {"exif pointer", platform::ImageProperty::Long(0x8769, 26)},
        {"gps pointer", platform::ImageProperty::Long(0x8825, 26)},
        {"interop pointer", platform::ImageProperty::Long(0xA005, 26)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImagePropertySet set;
        EXPECT_FALSE(set.Set(c.item));
        EXPECT_TRUE(set.Items().empty());
        // A set without items builds nothing at all, not even a bare TIFF header.
        EXPECT_TRUE(set.BuildExifBlock().empty());
    }
}

TEST(ImagePropertySet, SameIdReplacesTheItemInPlace) {
    CImagePropertySet set;
    ASSERT_TRUE(set.Set(ImageProperty::Ascii(0x0110, "first")));
    ASSERT_TRUE(set.Set(ImageProperty::Short(0x0128, 2)));
    ASSERT_TRUE(set.Set(ImageProperty::Ascii(0x0110, "second")));
    // Two items after three calls, with the replaced one still at index 0: an update keeps its
    // place in the order.
    ASSERT_EQ(set.Items().size(), 2u);
    EXPECT_EQ(set.Items()[0].id, 0x0110);
    // Building the string from a bare pointer relies on the terminating zero being stored in the
    // value.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(set.Find(0x0110)->value.data())), "second");
    EXPECT_EQ(set.Find(0x9999), nullptr);
}

TEST(ImagePropertySet, BlockSplitsTiffAndExifTagsSortedAndReadsBack) {
    CImagePropertySet set;
    // Given out of order, as a caller may: the block sorts each IFD.
    ASSERT_TRUE(set.Set(ImageProperty::Ascii(0x0110, "VANTO ORVIKA QV110")));
    ASSERT_TRUE(set.Set(ImageProperty::Ascii(0x010F, "Maker")));
    ASSERT_TRUE(set.Set(ImageProperty::Undefined(0x9000, std::vector<uint8_t>{'0', '2', '3', '0'})));
    ASSERT_TRUE(set.Set(ImageProperty::Long(0xA002, 7680)));
    ASSERT_TRUE(set.Set(ImageProperty::Rational(0x011A, 72, 1)));
    ASSERT_TRUE(set.Set(ImageProperty::Short(0x0128, 2)));
    const std::vector<uint8_t> note{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0};  // odd length: padded
    ASSERT_TRUE(set.Set(ImageProperty::Undefined(0x927C, note)));
    ASSERT_TRUE(set.Set(ImageProperty::Ascii(0x0132, "2026:12:14 16:30:05")));

    const std::vector<uint8_t> block = set.BuildExifBlock();
    ASSERT_GE(block.size(), 8u);
    EXPECT_EQ(block[0], 'I');
    EXPECT_EQ(block[1], 'I');
    EXPECT_EQ(Le16(block, 2), 42);
    // Fatal, because the checks below read the first directory at offset 8.
    ASSERT_EQ(Le32(block, 4), 8u);
    // Five of the eight items land here, in ascending order. The sixth tag, 0x8769, was never set
    // by the caller; the builder adds it to point at the directory with the other three.
    EXPECT_EQ(IfdTags(block, 8), (std::vector<uint16_t>{0x010F, 0x0110, 0x011A, 0x0128, 0x0132, 0x8769}));

    // The pointer entry leads to the Exif IFD, which starts at an even offset.
    const size_t pointerEntry = 8 + 2 + 12 * 5;
    // As the highest tag, the pointer is the sixth entry, at 8 + 2 + 60 = 70. Inside an entry the
    // type is at +2, the count at +4 and the value or offset at +8.
    EXPECT_EQ(Le16(block, pointerEntry + 2), platform::kPropertyLong);
    const uint32_t exifAt = Le32(block, pointerEntry + 8);
    EXPECT_EQ(exifAt % 2, 0u);
    EXPECT_EQ(IfdTags(block, exifAt), (std::vector<uint16_t>{0x9000, 0x927C, 0xA002}));
    for (size_t offset : {size_t{8}, size_t{exifAt}}) {
        for (uint16_t i = 0; i < Le16(block, offset); ++i) {
            const size_t e = offset + 2 + 12 * i;
            // Up to 4 bytes sit in the entry itself; longer values are stored elsewhere, and TIFF
            // wants their offset even. The four bytes of 0x9000 stay inline, while a rational
            // takes 8 and the 11-byte note needs an offset. The 64-bit product cannot overflow.
            const uint64_t bytes = uint64_t{platform::PropertyTypeSize(Le16(block, e + 2))} * Le32(block, e + 4);
            if (bytes > 4) {
                EXPECT_EQ(Le32(block, e + 8) % 2, 0u) << "tag " << Le16(block, e);
            }
        }
    }

    qivutil::CExifReader reader;
    ASSERT_TRUE(reader.Parse(block.data(), block.size()));
    for (const ImageProperty& item : set.Items()) {
        SCOPED_TRACE(item.id);
        const qivutil::ExifItem_t* read = reader.Find(item.id);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->type, item.type);
        EXPECT_EQ(read->value, item.value);
        // The count comes from the real length, so the padding after the 11-byte note must not
        // show: it reads back as 11, and the rational as 8 / 8 = 1.
        EXPECT_EQ(read->count, item.value.size() / platform::PropertyTypeSize(item.type));
    }
}

TEST(ImagePropertySet, OnlyTiffTagsMakeNoExifIfd) {
    CImagePropertySet set;
    ASSERT_TRUE(set.Set(ImageProperty::Short(0x0213, 2)));
    const std::vector<uint8_t> block = set.BuildExifBlock();
    EXPECT_EQ(IfdTags(block, 8), (std::vector<uint16_t>{0x0213}));
    // Header, entry count, one entry and the 4-byte offset of the next directory: 26 bytes, with
    // no pointer entry and no second directory.
    EXPECT_EQ(block.size(), 8u + 2 + 12 + 4);
    EXPECT_EQ(Le16(block, 8 + 2 + 8), 2);  // the short sits in the first bytes of its value field
}
