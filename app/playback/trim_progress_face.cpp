/*
 * Draws the dialog face from the values passed in and keeps no state between calls. Later fills
 * cover earlier ones, so frame and body must come before the bar, the capsule and their texts.
 */
#include "app/playback/trim_progress_face.h"

#include <cstdio>

#include "resources/string_table.h"
#include "ui/ui_text.h"

namespace trim_progress {

namespace {

constexpr COLORREF kFrame = RGB(0x18, 0x18, 0x18);
constexpr COLORREF kBody = RGB(0x3C, 0x3C, 0x3C);
constexpr COLORREF kCapsule = RGB(0x28, 0x28, 0x28);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);

}  // namespace

void Paint(CDC& dc, int percent, uint32_t lineId) {
    const Rect client{0, 0, kWidth, kHeight};
    dc.FillSolidRect(client, kFrame);
    dc.FillSolidRect(Rect{5, 30, kWidth - 5, kHeight - 5}, kBody);
    dc.SetTextColor(kWhite);
    dc.SetBkMode(TRANSPARENT);
    DrawUIText(dc, resources::LoadResString(1067), Rect{0, 0, kWidth, 30}, DT_CENTER | DT_VCENTER | DT_WORDBREAK, 9, 0);

    dc.FillSolidRect(kBarRect, kWhite);
    const Rect inner{kBarRect.left + 2, kBarRect.top + 2, kBarRect.right - 2, kBarRect.bottom - 2};
    // Integer division rounds down: the inner bar is 276 pixels wide, so 50 fills 138 pixels, 1
    // fills 2, and 0 skips the fill.
    const int filled = inner.Width() * percent / 100;
    if (filled > 0) dc.FillSolidRect(Rect::FromSize(inner.left, inner.top, filled, inner.Height()), kBarFill);

    dc.FillRoundRect(Rect{20, 65, 36, 81}, kCapsule, 16, 16);
    dc.FillRoundRect(Rect{54, 65, 70, 81}, kCapsule, 16, 16);
    // Bridges the two discs from centre to centre, so that they read as one capsule behind the
    // percentage.
    dc.FillSolidRect(Rect{27, 65, 63, 80}, kCapsule);
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", percent);
    dc.SetBkColor(kCapsule);
    DrawUIText(dc, text, kPercentBox, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 1, 0);

    if (lineId != 0) {
        dc.SetBkColor(kBody);
        DrawUIText(dc, resources::LoadResString(lineId), kLineRect, DT_LEFT | DT_WORDBREAK, 2, 0);
    }
}

}  // namespace trim_progress
