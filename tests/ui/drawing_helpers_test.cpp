/*
 * Checks the drawing helpers on small in-memory pictures, where results can be compared pixel by
 * pixel, along with font selection and text measuring. Filled makes a picture of one colour, a
 * helper draws on it through a CDC or converts it, and InkBounds or GetPixel shows what changed.
 * Colours in 32-bit pictures are expected premultiplied once loaded or drawn, while 24-bit ones
 * count as opaque. The UI language override is shared state, so the tests that set it put it back
 * to 0 at their end.
 */
#include <gtest/gtest.h>

#include "resources/ui_language.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/font_resource.h"
#include "ui/png_resource.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

using platform::ui::Bgra;

namespace {

// Smallest box around the pixels that differ from the background, with right and bottom exclusive:
// a single pixel at (3, 4) gives {3, 4, 4, 5}. If none differs, the start value comes back, an
// inverted box {width, height, -1, -1}, which the empty-text test relies on.
Rect InkBounds(const CImage& image, Bgra background) {
    Rect box{image.Width(), image.Height(), -1, -1};
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            if (!(image.GetPixel(x, y) == background)) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}

// In a 24-bit picture the pixel's alpha is not kept; GetPixel then reports 255.
CImage Filled(int width, int height, Bgra pixel, int bits = 32) {
    CImage image;
    image.Create(width, height, bits);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.SetPixel(x, y, pixel);
    return image;
}

}  // namespace

TEST(PremultiplyTest, FollowsTheIntegerRule) {
    struct Case {
        Bgra in, out;
    };
    // Each channel becomes channel * alpha / 255: 200 * 128 / 255 = 100.4 gives 100. In the last
    // case 1 * 254 / 255 = 0.996 gives 0, where rounding would give 1.
    const Case cases[] = {
        {{50, 100, 200, 128}, {25, 50, 100, 128}},
        {{255, 255, 255, 0}, {0, 0, 0, 0}},
        {{7, 8, 9, 255}, {7, 8, 9, 255}},
        {{255, 254, 1, 254}, {254, 253, 0, 254}},  // truncating division
    };
    for (const Case& c : cases) {
        CImage image = Filled(1, 1, c.in);
        PremultiplyImage(image);
        EXPECT_EQ(image.GetPixel(0, 0), c.out);
    }
    CImage opaque = Filled(1, 1, {50, 100, 200, 0}, 24);
    PremultiplyImage(opaque);
    EXPECT_EQ(opaque.GetPixel(0, 0), (Bgra{50, 100, 200, 255}));  // 24-bit pictures are left alone
}

TEST(LoadPngResourceTest, LoadsPremultipliedAndKeepsThePictureWhenTheResourceIsMissing) {
    CImage image;
    ASSERT_TRUE(LoadPngResource(522, image, true));
    EXPECT_EQ(image.GetSize(), (Size{20, 20}));
    ASSERT_EQ(image.BitsPerPixel(), 32);
    // A fully opaque picture would pass the check below whatever the loader did, so the picture
    // must also have transparent pixels.
    bool some_transparent = false;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const Bgra p = image.GetPixel(x, y);
            // Premultiplied means that no colour channel exceeds alpha.
            ASSERT_LE(std::max({p.b, p.g, p.r}), p.a) << x << "," << y;
            some_transparent |= p.a == 0;
        }
    EXPECT_TRUE(some_transparent);
    EXPECT_FALSE(LoadPngResource(99999, image, true));
    EXPECT_EQ(image.GetSize(), (Size{20, 20}));  // the previous picture stays
}

TEST(CreateUIFontTest, StyleTableAndLanguageChooseTheFace) {
    resources::OverrideUserDefaultUILanguage(1041);
    // Styles run from 0 to 12; a number on either side gives no font instead of a default one.
    EXPECT_EQ(CreateUIFont(13, 0), nullptr);
    EXPECT_EQ(CreateUIFont(-1, 0), nullptr);
    auto black = CreateUIFont(12, 0);
    ASSERT_NE(black, nullptr);
    EXPECT_EQ(black->face_name, "NotoSansCJKjp-Black_Subset");
    // Negative as in LOGFONT, where it asks for a character height and not a cell height.
    EXPECT_EQ(black->height_px, -12);
    EXPECT_EQ(black->family, "Noto Sans CJK JP");
    // Installed weights stand in for missing ones: Black gets the heaviest installed face.
    EXPECT_GE(black->weight, CreateUIFont(0, 0)->weight);
    auto flagged = CreateUIFont(6, UI_FONT_UNDERLINE | UI_FONT_NO_ANTIALIAS);
    EXPECT_EQ(flagged->face_name, "NotoSansCJKjp-Medium_Subset");
    EXPECT_EQ(flagged->height_px, -16);
    EXPECT_TRUE(flagged->underline);
    EXPECT_FALSE(flagged->antialiased);
    // Only the flags passed are set; italic was not asked for.
    EXPECT_FALSE(flagged->italic);
    // The next font follows the new language: the jp faces above become tc faces.
    resources::OverrideUserDefaultUILanguage(1033);
    EXPECT_EQ(CreateUIFont(9, 0)->face_name, "NotoSansCJKtc-Bold_Subset");
    EXPECT_EQ(CreateUIFont(9, 0)->family, "Noto Sans CJK TC");
    resources::OverrideUserDefaultUILanguage(0);
}

TEST(LoadFontResourceTest, RegistersKnownFontsOnly) {
    // A known id gives a positive handle, which is handed back to RemoveFontResource. An unknown
    // one gives 0, which may be passed there too, so a caller need not test for it.
    const int handle = LoadFontResource(0x88);
    EXPECT_GT(handle, 0);
    RemoveFontResource(handle);
    EXPECT_EQ(LoadFontResource(0x99), 0);
    RemoveFontResource(0);  // nothing to do
}

TEST(DrawImageTest, BlendsOrCopiesByFlagAndDepth) {
    CImage target = Filled(4, 4, {100, 100, 100, 255});
    // Already premultiplied, as the blend adds the source colour unscaled and weights only the
    // target, by 255 - 128 = 127. The sum 20 + 49.8 is rounded to 70.
    CImage half = Filled(2, 2, {20, 20, 20, 128});
    CDC dc(target);
    EXPECT_TRUE(DrawImage(dc, half, Rect{0, 0, 2, 2}, true));
    EXPECT_EQ(target.GetPixel(0, 0), (Bgra{70, 70, 70, 255}));   // 20 + 100 * 127 / 255
    // The rectangle is 8 x 8 and reaches past the 4 x 4 target, but the 2 x 2 picture is not
    // stretched. Without blending the source alpha of 128 lands in the target as it is.
    EXPECT_TRUE(DrawImage(dc, half, Rect{2, 2, 10, 10}, false));  // copies, at most the picture's size
    EXPECT_EQ(target.GetPixel(3, 3), (Bgra{20, 20, 20, 128}));
    CImage opaque = Filled(1, 1, {20, 20, 20, 0}, 24);
    EXPECT_TRUE(DrawImage(dc, opaque, Rect{0, 3, 1, 4}, true));  // 24-bit: an opaque copy
    EXPECT_EQ(target.GetPixel(0, 3), (Bgra{20, 20, 20, 255}));
    EXPECT_FALSE(DrawImage(dc, CImage(), Rect{0, 0, 1, 1}, true));
}

TEST(FillRoundRectTest, FillsWithoutTheCorners) {
    CImage target = Filled(10, 10, {0, 0, 0, 255}, 24);
    CDC dc(target);
    EXPECT_TRUE(FillRoundRect(dc, Rect{0, 0, 10, 10}, RGB(0, 0xFF, 0)));
    EXPECT_EQ(target.GetPixel(0, 0).g, 0);
    EXPECT_EQ(target.GetPixel(5, 5).g, 0xFF);
    // The middle of the top edge is filled, so the shape reaches the rectangle's border and only
    // the corners are cut.
    EXPECT_EQ(target.GetPixel(5, 0).g, 0xFF);
}

TEST(ScaleImageToFitTest, KeepsTheAspectRatio) {
    struct Case {
        Size source;
        Rect content;  // where the picture lands in 256 x 128
    };
    // The scale is the smaller of the two ratios. 400 x 100 takes 256 / 400, giving a height of 64
    // that starts at 128 - 64 = 64. 100 x 400 takes 128 / 400, giving a width of 32 that starts at
    // (256 - 32) / 2 = 112.
    const Case cases[] = {
        {{400, 100}, Rect::FromSize(0, 64, 256, 64)},   // wider: at the bottom
        {{100, 400}, Rect::FromSize(112, 0, 32, 128)},  // narrower: centred
        {{512, 256}, Rect::FromSize(0, 0, 256, 128)},   // same ratio: fills
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source.cx << "x" << c.source.cy);
        CImage source = Filled(c.source.cx, c.source.cy, {200, 150, 100, 255}, 24);
        std::unique_ptr<CImage> scaled = ScaleImageToFit(source, {256, 128});
        ASSERT_NE(scaled, nullptr);
        EXPECT_EQ(scaled->GetSize(), (Size{256, 128}));
        EXPECT_EQ(scaled->BitsPerPixel(), 24);
        // The uncovered part is black and the source has no black, so the ink box is exactly where
        // the picture landed.
        EXPECT_EQ(InkBounds(*scaled, {0, 0, 0, 255}), c.content);
    }
    CImage source = Filled(4, 4, {1, 1, 1, 255});
    // A target without width and a source without pixels both give null, which callers have to
    // check for.
    EXPECT_EQ(ScaleImageToFit(source, {0, 10}), nullptr);
    EXPECT_EQ(ScaleImageToFit(CImage(), {10, 10}), nullptr);
}

TEST(DrawAlphaTextTest, EmptyTextChangesNothingAndTextCarriesCoverageAsAlpha) {
    const Bgra background{10, 20, 30, 40};
    CImage target = Filled(120, 30, background);
    CDC dc(target);
    EXPECT_TRUE(DrawAlphaText(dc, "", Rect{0, 0, 120, 30}, RGB(255, 255, 255), 0x40025, 0));
    // The inverted box means that no pixel changed, alpha included. Drawing nothing still counts
    // as success.
    EXPECT_EQ(InkBounds(target, background), (Rect{120, 30, -1, -1}));

    // Starts fully transparent, so the alpha found afterwards comes from the text alone.
    CImage layer = Filled(120, 30, {0, 0, 0, 0});
    CDC layer_dc(layer);
    EXPECT_TRUE(DrawAlphaText(layer_dc, "Upload", Rect{0, 0, 120, 30}, RGB(0xFF, 0x80, 0x00), 0x40025, 0));
    const Rect ink = InkBounds(layer, {0, 0, 0, 0});
    ASSERT_FALSE(ink.IsEmpty());
    // The text is centred in 120 pixels; the tolerance allows for uneven space beside the first
    // and last glyph.
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 60, 3);
    bool solid = false;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x) {
            const Bgra p = layer.GetPixel(x, y);
            ASSERT_LE(p.r, p.a);  // premultiplied
            ASSERT_EQ(p.b, 0);    // the colour has no blue
            // Somewhere inside a stroke the coverage is complete, and there the colour must arrive
            // exactly.
            solid |= p.a == 255 && p.r == 0xFF && p.g == 0x80;
        }
    EXPECT_TRUE(solid);
}

TEST(DrawOutlinedTextTest, OutlinesInBlackAndLeavesTheRestUntouched) {
    // Neither black nor white, so outline, fill and untouched pixels can be told apart.
    const Bgra background{0x18, 0x18, 0x18, 0xFF};
    CImage target = Filled(100, 30, background);
    CDC dc(target);
    EXPECT_TRUE(DrawOutlinedText(dc, "III", Rect{10, 5, 90, 25}, RGB(0xFF, 0xFF, 0xFF), 0x25, 10));
    int white = 0, black = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x) {
            const Bgra p = target.GetPixel(x, y);
            if (p == Bgra{0xFF, 0xFF, 0xFF, 0xFF}) ++white;
            else if (p == Bgra{0, 0, 0, 0xFF}) ++black;
            else ASSERT_EQ(p, background) << x << "," << y;  // no grey: no antialiasing, no tint
        }
    EXPECT_GT(white, 10);
    EXPECT_GT(black, 10);
    // Style 13 does not exist, so there is no font to draw with and the call fails.
    EXPECT_FALSE(DrawOutlinedText(dc, "x", Rect{0, 0, 10, 10}, 0, 0x25, 13));
}

TEST(GetUITextExtentTest, MeasuresInTheStyleFont) {
    auto dc = CDC::ForMeasuring();
    // Only relations between sizes are checked, since exact pixel widths depend on the installed
    // fonts.
    const Size small = GetUITextExtent(*dc, "Close", 4);
    const Size large = GetUITextExtent(*dc, "Close", 5);
    EXPECT_GT(small.cx, 0);
    EXPECT_GT(large.cx, small.cx);
    EXPECT_GT(large.cy, small.cy);
    EXPECT_EQ(GetUITextExtent(*dc, "Close", 13), (Size{0, 0}));
}

TEST(FittingUIStyleTest, StepsDownTheSizesOfOneWeight) {
    // Fixes the font face, so all widths below are measured in the same one.
    resources::OverrideUserDefaultUILanguage(1033);
    auto dc = CDC::ForMeasuring();
    const std::string text = "Benutzerdefiniert";
    const int regular14 = GetUITextExtent(*dc, text, 0).cx, regular12 = GetUITextExtent(*dc, text, 1).cx;
    const int regular11 = GetUITextExtent(*dc, text, 2).cx, regular10 = GetUITextExtent(*dc, text, 3).cx;
    // The cases need strictly falling widths: regular14 - 1 leads to style 1 only if style 1 is at
    // least one pixel narrower.
    ASSERT_GT(regular14, regular12);
    ASSERT_GT(regular12, regular11);
    ASSERT_GT(regular11, regular10);
    struct Case {
        int style;
        int width;
        int expected;
    };
    // Widths come from measuring, not from constants. With regular11, styles 0 and 1 are too wide
    // and style 2 fits exactly, so an exact fit counts. The search stays within one weight, and a
    // style with no smaller size or an unknown number comes back unchanged.
    const Case cases[] = {
        {0, regular14, 0},      // fits as it is
        {0, regular14 - 1, 1},  // one pixel short: the next size
        {0, regular11, 2},      {0, regular10, 3},
        {0, regular10 - 1, 3},  // nothing fits: the smallest size tried, which the caller elides
        {1, regular12 - 1, 2},  // a smaller start style steps down from there
        {4, 1, 4},              // 9 pixels: nothing smaller
        {9, GetUITextExtent(*dc, text, 10).cx, 10},  // Bold 18 to Bold 14, not to a Regular face
        {12, 1, 12},            // Black has one size
        {13, 1, 13},            // no such style
        {-1, 1, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(FittingUIStyle(*dc, text, c.width, c.style), c.expected) << c.style << " " << c.width;
    resources::OverrideUserDefaultUILanguage(0);
}
