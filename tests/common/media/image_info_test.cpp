/*
 * Pins down the rules that turn raw header values into an image record: model text to product,
 * view mode to view kind, gravity to orientation, and 1904-based seconds to a date. The first
 * tests call those helpers on literal tables. The later ones run GetImageInfo on files in a
 * scratch directory, reusing one record so that leftovers from the previous read would show, and
 * finally check that a copied record owns its data.
 */
#include "common/media/image_info.h"

#include <gtest/gtest.h>

#include <string>

#include "fixture_writers.h"

using namespace qivutil;

// The same model text with or without the leading "VANTO " gives one product, while a change of
// case, a trailing space or a shortened text gives -1. Readers must therefore tidy the text before
// the lookup.
TEST(ImageInfo, ProductTable) {
    struct {
        const char* model;
        int32_t product;
    } cases[] = {
        {"VANTO ORVIKA QV110", 0},
        {"VANTO ORVIKA QV110 4K", 1},
        {"VANTO ORVIKA QV330XR", 2},
        {"ORVIKA QV330XR", 2},
        {"VANTO ORVIKA QV4400XS 4K", 2},
        {"ORVIKA QV4400XS 4K", 2},
        {"vanto orvika qv110", -1},      // case-sensitive
        {"VANTO ORVIKA QV110 ", -1},     // whole text
        {"VANTO ORVIKA QV11", -1},
        {"", -1},
        {nullptr, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(GetProductKind(c.model), c.product) << (c.model ? c.model : "null");
}

// An unknown model gives -1 whatever the rest says. Mode 0 hands the choice to the vr value, 1
// means fisheye, 2 means flat, and other modes, -1 and 65535 included, fall back to width over
// height. There 1990x1000 (1.99) still counts as 2:1 but 1980x1000 (1.98) is flat, and a height of
// 0 gives -1 instead of a division.
TEST(ImageInfo, ViewKindRules) {
    struct {
        int32_t modelKnown, width, height, mode, vr;
        int32_t viewKind;
    } cases[] = {
        {0, 7680, 3840, 1, 0, -1},
        {1, 100, 100, 0, 1, kViewEquirect}, {1, 100, 100, 0, 2, kViewDualLens}, {1, 100, 100, 0, 0, -1},
        {1, 1920, 1080, 1, 9, kViewFisheye}, {1, 100, 100, 2, 0, kViewFlat},
        {1, 7680, 3840, 65535, 65535, kViewEquirect}, {1, 4000, 2000, -1, -1, kViewEquirect},
        {1, 2000, 2000, -1, -1, kViewFisheye}, {1, 1920, 1080, -1, -1, kViewFlat},
        {1, 1980, 1000, 7, 0, kViewFlat}, {1, 1990, 1000, 7, 0, kViewEquirect}, {1, 2010, 1000, 7, 0, kViewEquirect}, {1, 640, 0, 7, 0, -1},
    };
    for (const auto& c : cases) {
        ImageInfo_t info;
        info.modelKnown = c.modelKnown;
        info.width = c.width;
        info.height = c.height;
        // Starts from a tilted, non-default gravity, so a reset by the aspect rule can be told
        // from a value left alone.
        info.gravity = {{1, 1}, {0, 1}, {0, 1}};
        ResolveViewKind(info, c.mode, c.vr);
        EXPECT_EQ(info.viewKind, c.viewKind) << c.width << "x" << c.height << " mode " << c.mode << " vr " << c.vr;
        // Only the 2:1 aspect rule levels the picture.
        const bool aspectEquirect = c.modelKnown && c.mode != 0 && c.mode != 1 && c.mode != 2 && c.viewKind == 2;
        EXPECT_EQ(info.gravity == Gravity_t{}, aspectEquirect);
        EXPECT_EQ(info.orientation, aspectEquirect ? 0 : -1);
    }
}

// Gravity along z gives the same orientation for the three products; along x and y the answer
// depends on the product. All-zero gravity lands on the same results as +y.
TEST(ImageInfo, OrientationRule) {
    struct {
        Gravity_t g;
        int32_t product0, product1, product2;
    } cases[] = {
        {{{0, 1}, {0, 1}, {-1, 1}}, 2, 2, 2},
        {{{0, 1}, {0, 1}, {1, 1}}, 3, 3, 3},
        {{{1, 1}, {0, 1}, {0, 1}}, 5, 0, 4},
        {{{-1, 1}, {0, 1}, {0, 1}}, 4, 1, 5},
        {{{0, 1}, {1, 1}, {0, 1}}, 1, 5, 1},
        {{{0, 1}, {-1, 1}, {0, 1}}, 0, 4, 0},
        {{{0, 0}, {0, 0}, {0, 0}}, 1, 5, 1},  // zero denominators read as 0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetOrientation(c.g, 0), c.product0);
        EXPECT_EQ(GetOrientation(c.g, 1), c.product1);
        EXPECT_EQ(GetOrientation(c.g, 2), c.product2);
    }
}

// 97 years from 1904 hold 25 leap days, so 97 * 365 + 25 = 35430 days, times 86400 is 3061152000.
// Adding 59 days to 1 January reaches 29 February in 2000 but 1 March in 2100.
TEST(ImageInfo, Mp4TimeToDate) {
    struct {
        uint64_t seconds;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {0, 1904, 1, 1, 0, 0, 0},
        {3061152000ull, 2001, 1, 1, 0, 0, 0},         // 97 years of days from 1904
        {3061152000ull - 1, 2000, 12, 31, 23, 59, 59},  // 2000 is a leap year
        {3029529600ull + 59 * 86400ull, 2000, 2, 29, 0, 0, 0},
        {3029529600ull + 60 * 86400ull + 3723, 2000, 3, 1, 1, 2, 3},
        {6185289600ull + 59 * 86400ull, 2100, 3, 1, 0, 0, 0},  // 2100 is not
    };
    for (const auto& c : cases) {
        ImageInfo_t d;
        Mp4TimeToDate(d, c.seconds);
        EXPECT_EQ(d.year, c.year) << c.seconds;
        EXPECT_EQ(d.month, c.month) << c.seconds;
        EXPECT_EQ(d.day, c.day) << c.seconds;
        EXPECT_EQ(d.hour, c.hour);
        EXPECT_EQ(d.minute, c.minute);
        EXPECT_EQ(d.second, c.second);
    }
    // A hostile 64-bit time ends quickly.
    ImageInfo_t d;
    // This is more than 500 billion years, too many to step through one at a time. The year would
    // not fit 32 bits, so just the month is checked.
    Mp4TimeToDate(d, UINT64_MAX);
    EXPECT_GE(d.month, 1);
    EXPECT_LE(d.month, 12);
}

TEST(ImageInfo, ExtensionDispatchAndReset) {
    const std::string dir = fixture::ScratchDir("dispatch");
    const std::string jpeg = fixture::TestJpeg(320, 160);
    const std::string movie = fixture::TestMp4("libx264");
    const std::string upperMovie = fixture::CopyTo(movie, dir + "/clip.MP4");
    const std::string mixedJpeg = fixture::CopyTo(jpeg, dir + "/shot.Jpg");
    const std::string png = fixture::CopyTo(jpeg, dir + "/shot.png");
    const std::string noDot = fixture::CopyTo(jpeg, dir + "/shot");

    ImageInfo_t info;
    ASSERT_TRUE(GetImageInfo(upperMovie.c_str(), &info));
    EXPECT_EQ(info.codecKind, 2);
    ASSERT_TRUE(GetImageInfo(mixedJpeg.c_str(), &info));
    EXPECT_EQ(info.codecKind, 0);
    EXPECT_EQ(info.width, 320);

    // Another extension, or none: false and a default record (the previous result is gone).
    for (const std::string& path : {png, noDot}) {
        // Both files hold valid JPEG bytes, so the refusal comes from the name alone. The width of
        // 320 left by the read before must be back to 0.
        EXPECT_FALSE(GetImageInfo(path.c_str(), &info)) << path;
        EXPECT_EQ(info.codecKind, -1);
        EXPECT_EQ(info.width, 0);
        EXPECT_EQ(info.year, 0);
    }
    EXPECT_FALSE(GetImageInfo(upperMovie.c_str(), nullptr));
    EXPECT_FALSE(GetImageInfo((dir + "/missing.mp4").c_str(), &info));
    EXPECT_FALSE(GetImageInfo((dir + "/missing.jpg").c_str(), &info));

    // The UTF-16 entry point, with a name outside ASCII.
    const std::string named = fixture::CopyTo(movie, dir + "/\xc3\xa9t\xc3\xa9.mp4");
    EXPECT_TRUE(GetImageInfo(u"/nonexistent/\u00e9t\u00e9.mp4", &info) == false);
    // Widening the directory byte by byte is right only while its path is plain ASCII. The
    // accented name matches the UTF-8 bytes used for the copy above.
    const std::u16string wide = std::u16string(dir.begin(), dir.end()) + u"/\u00e9t\u00e9.mp4";
    EXPECT_TRUE(GetImageInfo(wide.c_str(), &info));
    EXPECT_EQ(info.width, 320);
}

TEST(ImageInfo, CopyIsDeep) {
    ImageInfo_t a;
    a.pose.count = 2;
    a.pose.matrices.resize(2);
    a.pose.matrices[1].m[3][1] = 7;
    a.pose.axes[0].count = 1;
    a.pose.axes[0].samples = {{1, 2, 3}};
    a.pose.axes[0].lc = 5;
    ImageInfo_t b;
    // Assignment to an existing record, not construction. The source is changed afterwards, so
    // shared storage would show up as 0 in b.
    b = a;
    a.pose.matrices[1].m[3][1] = 0;
    a.pose.axes[0].samples[0].x = 0;
    EXPECT_EQ(b.pose.matrices[1].m[3][1], 7);
    EXPECT_EQ(b.pose.axes[0].samples[0].x, 1);
    EXPECT_EQ(b.pose.axes[0].lc, 5);
}
