/*
 * Drawing helpers shared by the controls: a rounded fill, an unscaled picture copy and a scaled
 * copy that keeps proportions. They report failure by their result, false or null.
 */
#include "ui/ui_draw.h"

#include <algorithm>

#include "common/base/debug_log.h"

bool FillRoundRect(CDC& dc, const Rect& rect, COLORREF colour) {
    dc.FillRoundRect(rect, colour, 5, 5);
    return true;
}

bool DrawImage(CDC& dc, const CImage& image, const Rect& rect, bool use_alpha) {
    if (image.IsNull()) {
        LogPrint(1, "DrawImage", __LINE__, "image is null\n");
        return false;
    }
    // The picture is cropped, never stretched: a 20x20 image in a 16x30 rectangle draws its left
    // 16x20 part.
    const int width = std::min(rect.Width(), image.Width());
    const int height = std::min(rect.Height(), image.Height());
    if (width <= 0 || height <= 0) return false;
    const Rect source{0, 0, width, height};
    if (use_alpha && image.BitsPerPixel() == 32)
        return dc.AlphaBlend(Rect::FromSize(rect.left, rect.top, width, height), image, source, 255);
    return dc.BitBlt(rect.left, rect.top, width, height, image, 0, 0);
}

std::unique_ptr<CImage> ScaleImageToFit(const CImage& source, Size target) {
    const int W = target.cx, H = target.cy, w = source.Width(), h = source.Height();
    if (source.IsNull() || W <= 0 || H <= 0 || w <= 0 || h <= 0) return nullptr;
    // Proportions are compared as whole percentages. For a 200x100 target (200), a square source
    // (100) becomes 100x100, centred; a 400x100 source (400) becomes 200x50, placed at the bottom.
    const int a = W * 100 / H;
    const int b = w * 100 / h;
    auto scaled = std::make_unique<CImage>();
    if (!scaled->Create(W, H, source.BitsPerPixel())) return nullptr;
    Rect place;
    if (b < a) {
        const int scaled_width = b * H / 100;
        place = Rect::FromSize((W - scaled_width) / 2, 0, scaled_width, H);
    } else {
        // A very wide source can round to height 0 (b > 100 * W); keep one row.
        const int scaled_height = b > 0 ? std::max(1, W * 100 / b) : H;
        place = Rect::FromSize(0, H - scaled_height, W, scaled_height);
    }
    // A source over 100 times taller than wide can round to width 0.
    if (place.IsEmpty()) return nullptr;
    CDC dc(*scaled);
    if (!dc.StretchBlt(place, source, Rect{0, 0, w, h})) return nullptr;
    return scaled;
}
