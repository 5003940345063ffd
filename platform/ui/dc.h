#pragma once
// A device context: the drawing state (text colour, background colour and mode, font) and the
// drawing operations of the kit, on a memory bitmap or, during WM_PAINT, on a window.
//
// On 32-bit memory bitmaps the fills and text behave as the classic 2-D interface does on a
// 32-bit DIB: they set the colour bytes of the pixels they touch and leave alpha 0 there, so that
// callers can compute alpha themselves. Blits copy bytes; AlphaBlend composes premultiplied
// source-over. On a window the alpha byte is meaningless and drawing is opaque.
// A DC is used on the UI thread only and must not outlive its target.
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/ui/bitmap.h"
#include "platform/ui/draw_text_flags.h"
#include "platform/ui/font.h"
#include "platform/ui/ui_types.h"

namespace platform::ui {

class DC {
public:
    // A memory DC with `bitmap` selected. The bitmap must stay alive and keep its size while the
    // DC lives.
    explicit DC(Bitmap& bitmap);
    ~DC();
    DC(const DC&) = delete;
    DC& operator=(const DC&) = delete;

    // A DC for measuring text only (drawing on it has no visible effect).
    static std::unique_ptr<DC> ForMeasuring();

    COLORREF SetTextColor(COLORREF colour);  // returns the previous value
    COLORREF GetTextColor() const;
    COLORREF SetBkColor(COLORREF colour);
    int SetBkMode(int mode);  // TRANSPARENT or OPAQUE; returns the previous mode
    // Selects a font for text and returns the one selected before (null: the default font).
    // The DC keeps the pointer: the font must live while selected.
    const Font* SelectFont(const Font* font);
    const Font* GetFont() const { return font_; }

    void FillSolidRect(const Rect& rect, COLORREF colour);
    // Rounded rectangle without outline, corner ellipse ellipse_width x ellipse_height.
    void FillRoundRect(const Rect& rect, COLORREF colour, int ellipse_width, int ellipse_height);

    // Copies width x height pixels of `source` from (source_x, source_y) to (x, y).
    bool BitBlt(int x, int y, int width, int height, const Bitmap& source, int source_x, int source_y);
    // Copies a source rectangle into a destination rectangle, scaled with smoothing (halftone).
    bool StretchBlt(const Rect& destination, const Bitmap& source, const Rect& source_rect);
    // Per-pixel source-over blend of a premultiplied 32-bit source (24-bit sources are opaque),
    // scaled to the destination; the constant alpha scales the whole source. False when the source
    // rectangle lies outside the source.
    bool AlphaBlend(const Rect& destination, const Bitmap& source, const Rect& source_rect,
                    uint8_t constant_alpha = 255);

    // Draws UTF-8 text in the selected font with DT_* format flags; returns the height of the
    // drawn text. With DT_CALCRECT nothing is drawn and `rect` gets the text's bounds.
    int DrawText(std::string_view text, Rect& rect, uint32_t format);
    int DrawText(std::string_view text, const Rect& rect, uint32_t format) {
        Rect copy = rect;
        return DrawText(text, copy, format);
    }
    // Width and height of one line of text in the selected font.
    Size GetTextExtent(std::string_view text) const;

    struct Impl;
    explicit DC(std::unique_ptr<Impl> impl);
    Impl* impl() const { return impl_.get(); }

private:
    std::unique_ptr<Impl> impl_;
    const Font* font_ = nullptr;
    COLORREF text_colour_ = RGB(0, 0, 0);
    COLORREF bk_colour_ = RGB(0xFF, 0xFF, 0xFF);
    int bk_mode_ = OPAQUE;
};

}  // namespace platform::ui
