#pragma once
// Text in the interface fonts.
#include <cstdint>
#include <string_view>

#include "ui/ui_types.h"

// Draws text in CreateUIFont(style, flags) with the DC's text colour and background; the format
// gains DT_WORDBREAK unless it has DT_SINGLELINE. An unknown style draws in the DC's font.
bool DrawUIText(CDC& dc, std::string_view text, const Rect& rect, uint32_t format, int style, uint32_t flags);

// Draws antialiased text in `colour` onto a surface that carries alpha (a 32-bit memory bitmap),
// as premultiplied pixels with the glyph coverage as alpha; pixels outside the glyphs keep their
// value. False when the work surface cannot be made.
bool DrawAlphaText(CDC& dc, std::string_view text, const Rect& rect, COLORREF colour, uint32_t format, int style);

// Draws text in `colour` with a one-pixel black outline, without antialiasing (text over video).
// False when the style has no font.
bool DrawOutlinedText(CDC& dc, std::string_view text, const Rect& rect, COLORREF colour, uint32_t format, int style);

// Width and height of text in a style's font (flags 0); (0, 0) when the style has no font.
Size GetUITextExtent(CDC& dc, std::string_view text, int style);

// A style whose font draws one line of `text` within `width` pixels: `style` itself when the
// text fits, else the first smaller size of the same weight that fits, down to 10 pixels (the
// smallest one tried when none fits). For captions that a language makes too long for their
// control. `style` itself for a style without smaller sizes or without a font.
int FittingUIStyle(CDC& dc, std::string_view text, int width, int style);
