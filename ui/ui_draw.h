#pragma once
// Fills and pictures.
#include <memory>

#include "ui/ui_types.h"

// Fills `rect` with rounded corners (corner ellipse 5 x 5) in `colour`, without outline.
bool FillRoundRect(CDC& dc, const Rect& rect, COLORREF colour);

// Draws `image` at the rectangle's top-left corner, at most at the rectangle's size, from the
// image's top-left corner without stretching. With use_alpha a 32-bit image is blended per pixel
// (premultiplied source-over); otherwise its pixels are copied. False (logged "image is null")
// for an empty image.
bool DrawImage(CDC& dc, const CImage& image, const Rect& rect, bool use_alpha);

// A new target-sized picture of the source's depth holding the source scaled with its aspect
// ratio kept: a narrower source is centred horizontally, a wider one sits at the bottom. The
// margins stay zero. Null for an empty source or a zero size.
std::unique_ptr<CImage> ScaleImageToFit(const CImage& source, Size target);
