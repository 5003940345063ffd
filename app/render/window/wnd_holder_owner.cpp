/*
 * Serves tile holders with what they need from a window: its geometry, pictures from PNG
 * resources, strings, text sizes and drawn text. Holders keep pictures as tightly packed rows of
 * four bytes a pixel, while drawing needs a bitmap, so the work is done on a CImage through a CDC
 * and FromBitmap packs the result. The drawing methods write to the caller's picture only at the
 * end, once everything before has succeeded. Text sizes are measured without a window.
 */
#include "app/render/window/wnd_holder_owner.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/base/qiv_exception.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/png_resource.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

namespace {

// The order here is the order of the cells in the strip: character g starts at g times the cell
// width, so the colon is in cell 10. The count leaves out the string's closing zero.
constexpr char kGlyphs[] = "0123456789:";
constexpr int kGlyphCount = 11;

RECT ToRECT(const Rect& rect) { return RECT{rect.left, rect.top, rect.right, rect.bottom}; }
Rect ToRect(const RECT& rect) { return Rect{rect.left, rect.top, rect.right, rect.bottom}; }

// Guards the row copies in ToBitmap against reading past the buffer: a 10 x 4 picture must hold
// exactly 160 bytes.
bool Matches(const HolderPicture_t& picture) {
    return picture.width > 0 && picture.height > 0 &&
           picture.pixels.size() == static_cast<size_t>(picture.width) * picture.height * 4;
}

// A 32-bit bitmap holding the picture's pixels.
bool ToBitmap(const HolderPicture_t& picture, CImage* bitmap) {
    if (!Matches(picture) || !bitmap->Create(picture.width, picture.height, 32)) return false;
    const size_t row = static_cast<size_t>(picture.width) * 4;
    // Rows are placed by the bitmap's pitch, which may differ from width x 4, while the picture's
    // rows follow each other without gaps.
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(bitmap->Bits() + static_cast<ptrdiff_t>(y) * bitmap->Pitch(), &picture.pixels[y * row], row);
    return true;
}

void FromBitmap(const CImage& bitmap, HolderPicture_t* picture) {
    picture->width = bitmap.Width();
    picture->height = bitmap.Height();
    const size_t row = static_cast<size_t>(picture->width) * 4;
    picture->pixels.resize(row * picture->height);
    for (int y = 0; y < picture->height; ++y)
        std::memcpy(&picture->pixels[y * row], bitmap.Bits() + static_cast<ptrdiff_t>(y) * bitmap.Pitch(), row);
}

// The file label's font: antialiased Arial of 14 pixels.
CFont FileLabelFont() {
    CFont arial;
    arial.face_name = "Arial";
    arial.family = "Arial";
    arial.height_px = -14;
    arial.antialiased = true;
    return arial;
}

// The file label's text: one-pixel black outline around text in `colour`, in the file label's
// font. Each pass draws on a key colour and keeps only the pixels the text changed.
bool DrawFileLabelText(CDC& dc, std::string_view text, const Rect& rect, COLORREF colour, uint32_t format) {
    // One step away from black, so that the black outline can be told from the background. Text in
    // exactly this colour would be taken for background and vanish.
    constexpr COLORREF kKey = RGB(1, 1, 1);
    const CFont arial = FileLabelFont();
    const int width = rect.Width(), height = rect.Height();
    CImage layer;
    if (!layer.Create(width, height, 32)) return false;
    const Rect whole{0, 0, width, height};
    // Refills the one layer from scratch for each colour, so a pass leaves nothing behind for the
    // next. The inner block ends the device context before the pixels are read and changed
    // directly.
    auto makeLayer = [&](COLORREF textColour) {
        {
            CDC work(layer);
            work.SelectFont(&arial);
            work.SetBkMode(TRANSPARENT);
            work.FillSolidRect(whole, kKey);
            work.SetTextColor(textColour);
            work.DrawText(text, whole, format);
            work.SelectFont(nullptr);
        }
        for (int y = 0; y < height; ++y) {
            uint8_t* p = layer.Bits() + static_cast<ptrdiff_t>(y) * layer.Pitch();
            for (int x = 0; x < width; ++x, p += 4) {
                // Key pixels must end as (0, 0, 0, 0): the premultiplied blend adds a source's
                // colour bytes whatever its alpha, and the key would lighten the label.
                if (p[0] == 1 && p[1] == 1 && p[2] == 1) p[0] = p[1] = p[2] = p[3] = 0;
                else p[3] = 0xFF;
            }
        }
    };
    makeLayer(RGB(0, 0, 0));
    bool ok = true;
    static constexpr Point kOffsets[] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    // The black text is blended four times, shifted by one pixel up, down, left and right, which
    // together make the outline. The call stands before "&& ok", so a failed blend is remembered
    // but the remaining ones still run.
    for (const Point offset : kOffsets)
        ok = dc.AlphaBlend(Rect::FromSize(rect.left + offset.x, rect.top + offset.y, width, height), layer, whole) && ok;
    // The coloured text must come last and unshifted, to cover the black inside the outline.
    makeLayer(colour);
    return dc.AlphaBlend(rect, layer, whole) && ok;
}

}  // namespace

bool CWndHolderOwner::HasWindow() const { return m_pWnd && m_pWnd->IsWindow(); }

RECT CWndHolderOwner::GetClientRect() const { return HasWindow() ? ToRECT(m_pWnd->GetClientRect()) : RECT{}; }

RECT CWndHolderOwner::GetWindowRect() const { return HasWindow() ? ToRECT(m_pWnd->GetWindowRect()) : RECT{}; }

Point CWndHolderOwner::ClientOrigin() const { return HasWindow() ? m_pWnd->ClientToScreen(Point{0, 0}) : Point{}; }

// Each failure is thrown with the resource id, so that one handler logs them all. The output is
// filled last and stays as it was when loading or drawing fails.
bool CWndHolderOwner::LoadPicture(int32_t pngId, HolderPicture_t* out) {
    try {
        if (!out || pngId <= 0) throw SetException("CDxTileHolder::createRGBXBuffer", __LINE__, pngId);
        CImage image;
        if (!LoadPngResource(static_cast<uint32_t>(pngId), image, true) || image.IsNull())
            throw SetException("CDxTileHolder::createRGBXBuffer", __LINE__, pngId);
        CImage canvas;
        if (!canvas.Create(image.Width(), image.Height(), 32))
            throw SetException("CDxTileHolder::createRGBXBuffer", __LINE__, pngId);
        {
            CDC dc(canvas);
            const Rect whole{0, 0, image.Width(), image.Height()};
            dc.FillSolidRect(whole, RGB(0, 0, 0));
            if (!DrawImage(dc, image, whole, true)) throw SetException("CDxTileHolder::createRGBXBuffer", __LINE__, pngId);
        }
        FromBitmap(canvas, out);
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
    return true;
}

bool CWndHolderOwner::BuildDigitStrip(HolderPicture_t* out) { return BuildGlyphStrip(0, 0, out); }

bool CWndHolderOwner::BuildGlyphStrip(int32_t style, int32_t extraCellWidth, HolderPicture_t* out) {
    if (!out) return false;
    const std::unique_ptr<CDC> measure = CDC::ForMeasuring();
    if (!measure) return false;
    Size cell;
    // Every character is measured first, because all cells share the largest width and height. If
    // the largest is 9 x 14 and extraCellWidth is 2, the cells are 11 wide and the strip is 121 x
    // 14.
    for (int g = 0; g < kGlyphCount; ++g) {
        const Size extent = GetUITextExtent(*measure, std::string_view(&kGlyphs[g], 1), style);
        cell.cx = std::max(cell.cx, extent.cx);
        cell.cy = std::max(cell.cy, extent.cy);
    }
    // Tested before the extra width is added, which would otherwise hide a width of zero. A
    // negative extra width counts as zero, so cells never get narrower than their characters.
    if (cell.cx <= 0 || cell.cy <= 0) return false;
    cell.cx += std::max(0, extraCellWidth);
    CImage strip;
    if (!strip.Create(cell.cx * kGlyphCount, cell.cy, 32)) return false;
    {
        CDC dc(strip);
        dc.FillSolidRect(Rect{0, 0, strip.Width(), strip.Height()}, RGB(0, 0, 0));
        for (int g = 0; g < kGlyphCount; ++g)
            if (!DrawOutlinedText(dc, std::string_view(&kGlyphs[g], 1), Rect::FromSize(g * cell.cx, 0, cell.cx, cell.cy),
                                  RGB(0xFF, 0xFF, 0xFF), DT_CENTER | DT_VCENTER | DT_SINGLELINE, style))
                return false;
    }
    FromBitmap(strip, out);
    return true;
}

std::string CWndHolderOwner::LoadString(int32_t id) {
    return id > 0 ? resources::LoadResString(static_cast<uint32_t>(id)) : std::string();
}

platform::ui::Size CWndHolderOwner::TextExtent(const std::string& text, int32_t style) {
    const std::unique_ptr<CDC> dc = CDC::ForMeasuring();
    if (!dc) return {};
    return style < 0 ? dc->GetTextExtent(text) : GetUITextExtent(*dc, text, style);
}

platform::ui::Size CWndHolderOwner::FileLabelTextExtent(const std::string& text) {
    const std::unique_ptr<CDC> dc = CDC::ForMeasuring();
    if (!dc) return {};
    const CFont arial = FileLabelFont();
    dc->SelectFont(&arial);
    const Size extent = dc->GetTextExtent(text);
    // The font is a local object, so it is deselected before it goes out of scope.
    dc->SelectFont(nullptr);
    // An empty extent stays empty instead of becoming a 2 x 2 outline around nothing. Otherwise
    // the outline adds a pixel on each side: 40 x 16 becomes 42 x 18.
    if (extent.cx <= 0 || extent.cy <= 0) return {};
    return Size{extent.cx + 2, extent.cy + 2};
}

// Draws on a bitmap copy of the picture, with the rectangle in the picture's own pixels. The copy
// goes back only after success, so a failed draw leaves the caller's picture unchanged. A look
// that matches no case counts as a failure.
bool CWndHolderOwner::DrawText(HolderPicture_t* picture, const std::string& text, const RECT& rect, COLORREF colour,
                               uint32_t format, int32_t style, TextLook look) {
    CImage canvas;
    if (!picture || !ToBitmap(*picture, &canvas)) return false;
    bool drawn = false;
    {
        CDC dc(canvas);
        const Rect area = ToRect(rect);
        switch (look) {
        case AlphaText:
            drawn = DrawAlphaText(dc, text, area, colour, format, style);
            break;
        case OutlinedText:
            drawn = DrawOutlinedText(dc, text, area, colour, format, style);
            break;
        case FileLabelText:
            drawn = DrawFileLabelText(dc, text, area, colour, format);
            break;
        }
    }
    if (drawn) FromBitmap(canvas, picture);
    return drawn;
}
