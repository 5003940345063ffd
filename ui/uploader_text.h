#pragma once
// Text drawing of the uploader, in its own nine font styles.
#include <cstdint>
#include <string_view>

#include "ui/ui_types.h"

// Draws text with the uploader's style 0..8 (any other style draws in the DC's current font).
// Without DT_SINGLELINE the text is first broken into lines that fit the rectangle's width,
// breaking after blanks, full stops, commas, semicolons, colons and the ideographic full stop and
// comma; each line ends in CR LF. The DC's colours and modes are the caller's; only the font is
// changed and restored. Returns true.
bool DrawUploaderText(CDC& dc, std::string_view text, const Rect& rect, uint32_t format, int style);

// The line-broken text that DrawUploaderText draws, measured with the DC's selected font.
std::string BreakUploaderText(CDC& dc, std::string_view text, int width);
