/*
 * Draws into small off-screen bitmaps through a DC and reads the pixels back. Fills, blends and
 * blits are checked against exact pixel values. Text is checked by the bounding box of its ink,
 * with some slack, because exact glyph shapes depend on the font. Each text test selects the font,
 * colour and background mode before it draws, since DrawText takes these from the DC.
 */
#include <gtest/gtest.h>

#include "platform/ui/dc.h"
#include "tests/platform/ui/ui_test_environment.h"

using namespace platform::ui;

namespace {

// Bounding box of the pixels whose colour differs from `background`.
Rect InkBounds(const Bitmap& bitmap, Bgra background) {
    // Starts inverted so that the first differing pixel sets all four edges; if none differs,
    // right and bottom stay at -1. Right and bottom are exclusive: one ink pixel at (3, 4) gives
    // {3, 4, 4, 5}.
    Rect box{bitmap.Width(), bitmap.Height(), -1, -1};
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const Bgra p = bitmap.GetPixel(x, y);
            // Alpha is left out of the comparison, so only a visible colour change counts as ink.
            if (p.b == background.b && p.g == background.g && p.r == background.r) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    return box;
}

Font TestFont(int height_px = -14) { return Font{"", "Noto Sans CJK JP", 400, height_px}; }

}  // namespace

TEST(DcTest, FillsWriteColourAndLeaveAlphaZeroOn32BitSurfaces) {
    Bitmap with_alpha, opaque;
    ASSERT_TRUE(with_alpha.Create(8, 8, 32));
    ASSERT_TRUE(opaque.Create(8, 8, 24));
    DC(with_alpha).FillSolidRect({2, 2, 6, 6}, RGB(10, 20, 30));
    DC(opaque).FillSolidRect({2, 2, 6, 6}, RGB(10, 20, 30));
    // Bgra lists blue first, so RGB(10, 20, 30) reads back as 30, 20, 10. The 24-bit surface has
    // no alpha channel and reports 255.
    EXPECT_EQ(with_alpha.GetPixel(3, 3), (Bgra{30, 20, 10, 0}));
    EXPECT_EQ(opaque.GetPixel(3, 3), (Bgra{30, 20, 10, 255}));
    EXPECT_EQ(with_alpha.GetPixel(1, 1), (Bgra{0, 0, 0, 0}));  // outside the rectangle
    EXPECT_EQ(with_alpha.GetPixel(6, 6), (Bgra{0, 0, 0, 0}));  // right and bottom edges are outside
}

TEST(DcTest, AlphaBlendComposesPremultipliedSourceOver) {
    struct Case {
        Bgra source;
        uint8_t constant_alpha;
        Bgra expected;
    };
    const Bgra destination{200, 200, 200, 255};
    // Each channel becomes source + destination * (255 - source alpha) / 255, rounded. With
    // constant alpha 128 the opaque red source first scales to red 128 and alpha 128; the
    // destination's 200 scales to 100, giving red 228 and alpha 128 + 127 = 255. In the last case
    // colour 60 is cut to its alpha of 0; added as it stands, it would make 260 and overflow the
    // byte.
    const Case cases[] = {
        {{25, 50, 100, 128}, 255, {25 + 100, 50 + 100, 100 + 100, 128 + 127}},  // d * 127 / 255 rounds to 100
        {{0, 0, 0, 0}, 255, destination},                                      // transparent: unchanged
        {{10, 20, 30, 255}, 255, {10, 20, 30, 255}},                           // opaque: replaced
        {{0, 0, 255, 255}, 128, {100, 100, 228, 255}},                         // constant alpha halves the source
        {{60, 60, 60, 0}, 255, destination},                                   // colour above alpha is clamped
    };
    for (const Case& c : cases) {
        // The casts print numbers; a uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << int(c.source.b) << "," << int(c.source.a) << " ca " << int(c.constant_alpha));
        Bitmap source, target;
        ASSERT_TRUE(source.Create(1, 1, 32));
        ASSERT_TRUE(target.Create(1, 1, 32));
        source.SetPixel(0, 0, c.source);
        target.SetPixel(0, 0, destination);
        EXPECT_TRUE(DC(target).AlphaBlend({0, 0, 1, 1}, source, {0, 0, 1, 1}, c.constant_alpha));
        EXPECT_EQ(target.GetPixel(0, 0), c.expected);
    }
}

TEST(DcTest, BlitsCopyBytesClipAndRefuseBadSourceRectangles) {
    Bitmap source, target;
    ASSERT_TRUE(source.Create(4, 4, 32));
    ASSERT_TRUE(target.Create(4, 4, 32));
    // Blue and green hold each pixel's own x and y, so a copied pixel tells where it came from.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) source.SetPixel(x, y, {uint8_t(x), uint8_t(y), 7, uint8_t(10 * x)});
    DC dc(target);
    // Partly outside the target: the overlap is copied, nothing else is touched.
    EXPECT_TRUE(dc.BitBlt(2, 2, 4, 4, source, 0, 0));
    // Target (3, 3) less the offset (2, 2) is source (1, 1). Its alpha of 10 arrives too, unlike
    // with a solid fill, which leaves alpha at 0.
    EXPECT_EQ(target.GetPixel(3, 3), (Bgra{1, 1, 7, 10}));
    EXPECT_EQ(target.GetPixel(1, 1), (Bgra{0, 0, 0, 0}));
    // A source rectangle that reaches past the 4 by 4 source makes the call fail, whereas a
    // destination that reaches past the target is only clipped.
    EXPECT_FALSE(dc.AlphaBlend({0, 0, 2, 2}, source, {3, 3, 5, 5}));
    EXPECT_FALSE(dc.StretchBlt({0, 0, 2, 2}, source, {0, 0, 8, 8}));
    Bitmap empty;
    // A bitmap on which Create was never called is refused as a source.
    EXPECT_FALSE(dc.BitBlt(0, 0, 1, 1, empty, 0, 0));
}

TEST(DcTest, RoundRectLeavesCornersAndFillsTheBody) {
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.Create(20, 10, 24));
    DC dc(bitmap);
    dc.FillRoundRect({0, 0, 20, 10}, RGB(255, 0, 0), 5, 5);
    for (Point corner : {Point{0, 0}, Point{19, 0}, Point{0, 9}, Point{19, 9}})
        EXPECT_EQ(bitmap.GetPixel(corner.x, corner.y).r, 0) << corner.x << "," << corner.y;
    // Besides the centre these are points at the middle of each side. Column 19 and row 9 are the
    // last ones filled, as right 20 and bottom 10 are exclusive.
    for (Point inside : {Point{10, 5}, Point{10, 0}, Point{0, 5}, Point{19, 5}, Point{10, 9}})
        EXPECT_EQ(bitmap.GetPixel(inside.x, inside.y).r, 255) << inside.x << "," << inside.y;
}

TEST(DcTest, SingleLineTextIsCentredBothWays) {
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.Create(200, 40, 24));
    DC dc(bitmap);
    const Font font = TestFont();
    dc.SelectFont(&font);
    dc.SetTextColor(RGB(255, 255, 255));
    // With no background drawn, the ink box measures the glyphs alone.
    dc.SetBkMode(TRANSPARENT);
    dc.DrawText("Close", Rect{0, 0, 200, 40}, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    const Rect ink = InkBounds(bitmap, {0, 0, 0, 255});
    ASSERT_FALSE(ink.IsEmpty());
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 100, 3);
    // The vertical slack is wider because "Close" has no descenders, so its ink sits above the
    // middle of the line that is being centred.
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 20, 4);
}

TEST(DcTest, WordEllipsisKeepsOneLineInsideTheRectangle) {
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.Create(200, 40, 24));
    DC dc(bitmap);
    const Font font = TestFont();
    dc.SelectFont(&font);
    dc.SetTextColor(RGB(255, 255, 255));
    dc.SetBkMode(TRANSPARENT);
    const std::string text = "A caption far too long to fit into the button it was given";
    // Drawn without clipping, so that only the ellipsis can keep it inside.
    dc.DrawText(text, Rect{50, 10, 150, 30}, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS | DT_NOCLIP);
    const Rect ink = InkBounds(bitmap, {0, 0, 0, 255});
    EXPECT_GE(ink.left, 50);
    EXPECT_LE(ink.right, 150);
    EXPECT_GE(ink.right, 130);  // filled up to the ellipsis at the end
    // The box is no taller than the 20-pixel rectangle, so the text did not wrap to further lines.
    EXPECT_LE(ink.Height(), 20);
}

TEST(DcTest, WordBreakWrapsAndVerticalCentringNeedsASingleLine) {
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.Create(120, 200, 24));
    DC dc(bitmap);
    const Font font = TestFont();
    dc.SelectFont(&font);
    dc.SetTextColor(RGB(255, 255, 255));
    dc.SetBkMode(TRANSPARENT);
    const std::string text = "one two three four five six seven eight";
    // The width of 120 is the limit for wrapping. DT_CALCRECT draws nothing and writes the size it
    // needs back into this rectangle, so the height may start at 0.
    Rect measured{0, 0, 120, 0};
    const int height = dc.DrawText(text, measured, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_GE(height, 3 * dc.GetTextExtent("Ag").cy);
    EXPECT_EQ(measured.Height(), height);
    EXPECT_LE(measured.Width(), 120);
    // DT_VCENTER without DT_SINGLELINE draws from the top, as Windows does.
    dc.DrawText(text, Rect{0, 0, 120, 200}, DT_WORDBREAK | DT_VCENTER);
    const Rect ink = InkBounds(bitmap, {0, 0, 0, 255});
    // Centred text of height h would start near (200 - h) / 2, which is below 10 only for text
    // taller than 180 pixels.
    EXPECT_LT(ink.top, 10);
    // Two line heights are asked for here, not three as above, because ink leaves out the empty
    // space above the first line and below the last.
    EXPECT_GE(ink.Height(), 2 * dc.GetTextExtent("Ag").cy);
    EXPECT_LE(ink.right, 120);
}

TEST(DcTest, OpaqueBackgroundFillsTheTextCellsOnly) {
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.Create(200, 40, 24));
    DC dc(bitmap);
    const Font font = TestFont();
    dc.SelectFont(&font);
    dc.SetTextColor(RGB(255, 255, 255));
    dc.SetBkColor(RGB(0, 0, 200));
    dc.SetBkMode(OPAQUE);
    dc.DrawText("Hi", Rect{0, 0, 200, 40}, DT_LEFT | DT_TOP | DT_SINGLELINE);
    // Blue 200 can only be the background colour, as the white glyphs have blue 255 and the
    // untouched bitmap 0.
    EXPECT_EQ(bitmap.GetPixel(1, 2).b, 200);    // inside the text's cell
    EXPECT_EQ(bitmap.GetPixel(150, 30).b, 0);   // far away: untouched
}
