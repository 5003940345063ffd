/*
 * Draws and measures text in numbered interface styles, asking for the style's font on every call.
 * Plain text goes straight to the caller's DC. The alpha and outlined variants first render into a
 * temporary 32-bit layer, rewrite its pixels as premultiplied colour with alpha, and then blend
 * that layer onto the target. The style fitter measures through the same extent function that
 * callers use and walks down a table of smaller sizes.
 */
#include "ui/ui_text.h"

#include <iterator>

#include "ui/font_resource.h"

namespace {

// Differs from pure black because the outline pass draws its text in RGB(0, 0, 0), which must
// survive the key test.
constexpr COLORREF kOutlineKey = RGB(0x01, 0x01, 0x01);

// The next smaller style of the same weight, or -1: Regular 14, 12, 11, 10; Medium 16, 14;
// Bold 18, 14, 12.
constexpr int kSmallerStyle[] = {1, 2, 3, -1, -1, -1, 7, -1, -1, 10, 11, -1, -1};

uint32_t WithWordBreak(uint32_t format) { return (format & DT_SINGLELINE) ? format : format | DT_WORDBREAK; }

// Draws `text` in `colour` on the key colour and turns the result into a blendable layer: text
// pixels opaque, key pixels fully transparent.
void MakeOutlineLayer(CImage& layer, const CFont& font, std::string_view text, COLORREF colour, uint32_t format) {
    CDC dc(layer);
    dc.SelectFont(&font);
    dc.SetBkMode(OPAQUE);
    dc.SetBkColor(kOutlineKey);
    // Covers the whole layer, so a second call on the same layer wipes the text of the first.
    dc.FillSolidRect(Rect{0, 0, layer.Width(), layer.Height()}, kOutlineKey);
    dc.SetTextColor(colour);
    dc.DrawText(text, Rect{0, 0, layer.Width(), layer.Height()}, format);
    for (int y = 0; y < layer.Height(); ++y) {
        uint8_t* p = layer.Bits() + static_cast<ptrdiff_t>(y) * layer.Pitch();
        for (int x = 0; x < layer.Width(); ++x, p += 4) {
            // An exact match works only with a font made without antialiasing: blended edge pixels
            // would miss the key and come out opaque.
            const bool key = p[0] == 0x01 && p[1] == 0x01 && p[2] == 0x01;
            // Key pixels become (0, 0, 0, 0) rather than keeping their colour at alpha 0: a
            // premultiplied blend adds a source's colour bytes, which would lighten the target.
            if (key) p[0] = p[1] = p[2] = p[3] = 0;
            else p[3] = 0xFF;
        }
    }
}

}  // namespace

bool DrawUIText(CDC& dc, std::string_view text, const Rect& rect, uint32_t format, int style, uint32_t flags) {
    const std::unique_ptr<CFont> font = CreateUIFont(style, flags);
    const CFont* previous = font ? dc.SelectFont(font.get()) : dc.GetFont();
    dc.DrawText(text, rect, WithWordBreak(format));
    // The earlier font goes back before `font` is destroyed at the return, so the DC never keeps a
    // dead one.
    dc.SelectFont(previous);
    return true;
}

bool DrawAlphaText(CDC& dc, std::string_view text, const Rect& rect, COLORREF colour, uint32_t format, int style) {
    const int width = rect.Width(), height = rect.Height();
    CImage layer;
    if (!layer.Create(width, height, 32)) return false;
    {
        // The block ends the work DC before the pixels are read and the layer serves as a blend
        // source.
        CDC work(layer);
        // Black text on white makes darkness the measure of glyph coverage.
        work.FillSolidRect(Rect{0, 0, width, height}, RGB(0xFF, 0xFF, 0xFF));
        work.SetTextColor(RGB(0, 0, 0));
        work.SetBkMode(TRANSPARENT);
        const std::unique_ptr<CFont> font = CreateUIFont(style, 0);
        if (font) work.SelectFont(font.get());
        work.DrawText(text, Rect{0, 0, width, height}, WithWordBreak(format));
        // `font` is declared after `work` and so is destroyed first; it has to be deselected by
        // then.
        work.SelectFont(nullptr);
    }
    const uint8_t red = GetRValue(colour), green = GetGValue(colour), blue = GetBValue(colour);
    for (int y = 0; y < height; ++y) {
        uint8_t* p = layer.Bits() + static_cast<ptrdiff_t>(y) * layer.Pitch();
        for (int x = 0; x < width; ++x, p += 4) {
            // Averaging the three channels gives one coverage value: white gives 0, black 255, and
            // a pixel of 155, 155, 155 gives 100. A red of 200 then becomes 200 * 100 / 255 = 78.
            const int coverage = 255 - (p[0] + p[1] + p[2]) / 3;
            const float factor = coverage / 255.0f;
            p[0] = static_cast<uint8_t>(blue * factor);
            p[1] = static_cast<uint8_t>(green * factor);
            p[2] = static_cast<uint8_t>(red * factor);
            p[3] = static_cast<uint8_t>(coverage);
        }
    }
    return dc.AlphaBlend(Rect::FromSize(rect.left, rect.top, width, height), layer, Rect{0, 0, width, height}, 255);
}

bool DrawOutlinedText(CDC& dc, std::string_view text, const Rect& rect, COLORREF colour, uint32_t format, int style) {
    const std::unique_ptr<CFont> font = CreateUIFont(style, UI_FONT_NO_ANTIALIAS);
    if (!font) return false;
    const int width = rect.Width(), height = rect.Height();
    CImage layer;
    if (!layer.Create(width, height, 32)) return false;
    const Rect whole{0, 0, width, height};
    // The format is passed on unchanged here, so wrapped text needs DT_WORDBREAK from the caller.
    MakeOutlineLayer(layer, *font, text, RGB(0, 0, 0), format);
    static constexpr Point kOffsets[] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    // Each blend stands before `&& ok`, so one failed pass is remembered but does not skip the
    // later ones.
    bool ok = true;
    for (const Point offset : kOffsets)
        ok = dc.AlphaBlend(Rect::FromSize(rect.left + offset.x, rect.top + offset.y, width, height), layer, whole, 255) && ok;
    // The coloured text goes on last, over the middle of the four shifted black copies.
    MakeOutlineLayer(layer, *font, text, colour, format);
    return dc.AlphaBlend(Rect::FromSize(rect.left, rect.top, width, height), layer, whole, 255) && ok;
}

Size GetUITextExtent(CDC& dc, std::string_view text, int style) {
    const std::unique_ptr<CFont> font = CreateUIFont(style, 0);
    if (!font) return {};
    const CFont* previous = dc.SelectFont(font.get());
    const Size size = dc.GetTextExtent(text);
    dc.SelectFont(previous);
    return size;
}

int FittingUIStyle(CDC& dc, std::string_view text, int width, int style) {
    if (style < 0 || style >= static_cast<int>(std::size(kSmallerStyle))) return style;
    // Each table chain ends in -1, for example 0, 1, 2, 3, so the loop ends even when nothing
    // fits.
    int chosen = style;
    while (GetUITextExtent(dc, text, chosen).cx > width && kSmallerStyle[chosen] >= 0) chosen = kSmallerStyle[chosen];
    return chosen;
}
