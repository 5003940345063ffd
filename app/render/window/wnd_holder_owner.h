#pragma once
// The owner of tile holders that a view window of the window layer hands to its holders: the
// window's geometry, its PNG resources as premultiplied pictures, the string table, and text in
// the interface fonts drawn into the holders' pictures. UI thread only.
#include <cstdint>
#include <string>

#include "app/render/tile_holder.h"

namespace platform::ui {
class Window;
}

class CWndHolderOwner : public CHolderOwner {
public:
    // The window object must outlive this owner (it may be created and destroyed meanwhile; the
    // holders see it as gone while it has no handle). Null means no window.
    explicit CWndHolderOwner(platform::ui::Window* window) : m_pWnd(window) {}

    platform::ui::Window* GetWnd() const { return m_pWnd; }

    bool HasWindow() const override;
    // Empty rectangles and the point (0, 0) while there is no window.
    RECT GetClientRect() const override;
    RECT GetWindowRect() const override;
    platform::ui::Point ClientOrigin() const override;
    // The PNG resource drawn with its alpha on black, so colours come out premultiplied and the
    // picture's alpha is kept. Logs and returns false when the resource cannot be loaded.
    bool LoadPicture(int32_t pngId, HolderPicture_t* out) override;
    // The progress bar's digits: BuildGlyphStrip(0, 0, out).
    bool BuildDigitStrip(HolderPicture_t* out) override;
    // "0123456789:" in white with a black outline, each centred in one of 11 equal cells on
    // black; a cell is as wide as the widest character plus extraCellWidth and as high as the
    // tallest, in UI font style `style`. False when the style has no font.
    bool BuildGlyphStrip(int32_t style, int32_t extraCellWidth, HolderPicture_t* out);
    std::string LoadString(int32_t id) override;
    // Style -1 measures in the default font of a device context, as a window's DC has it.
    platform::ui::Size TextExtent(const std::string& text, int32_t style) override;
    // Measured in the file label's own font (see DrawText), plus its outline.
    platform::ui::Size FileLabelTextExtent(const std::string& text) override;
    // AlphaText and OutlinedText draw in UI font `style`; FileLabelText draws outlined in Arial of
    // 14 pixels, antialiased, whatever the style. False when the text cannot be drawn (an empty
    // rectangle, a style without a font) or the picture's size does not match its pixels.
    bool DrawText(HolderPicture_t* picture, const std::string& text, const RECT& rect, COLORREF colour,
                  uint32_t format, int32_t style, TextLook look) override;

private:
    platform::ui::Window* m_pWnd;
};
