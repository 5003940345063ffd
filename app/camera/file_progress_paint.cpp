/*
 * Draws the complete progress picture into the given device context from back to front, so later
 * shapes cover earlier ones. It keeps no state: each call repaints everything from its arguments.
 */
#include "app/camera/file_progress_paint.h"

#include <algorithm>
#include <cstdio>

#include "resources/string_table.h"
#include "ui/ui_text.h"

void CFileProgressPaint::Paint(CDC& dc, int titleId, int percentage, const std::string& counter) {
    dc.FillSolidRect(Rect{0, 0, kWidth, kHeight}, RGB(0x18, 0x18, 0x18));
    dc.FillSolidRect(Rect{5, 30, kWidth - 5, kHeight - 5}, RGB(0x3C, 0x3C, 0x3C));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kWhite);
    DrawUIText(dc, resources::LoadResString(static_cast<uint32_t>(titleId)), Rect{0, 5, kWidth, 30},
               DT_CENTER | DT_VCENTER | DT_SINGLELINE, 10, 0);
    dc.FillSolidRect(Rect{10, 40, 310, 42}, RGB(0x78, 0x78, 0x78));

    dc.FillSolidRect(kBar, kWhite);
    // Zero or less leaves the bar white.
    if (percentage > 0) {
        const Rect inner{kBar.left + 2, kBar.top + 2, kBar.right - 2, kBar.bottom - 2};
        // The fill lies 2 pixels inside the bar, 286 wide: 50 percent gives 286 * 50 / 100 = 143
        // pixels. Values above 100 fill it completely, though the text below shows the number as
        // passed.
        const int filled = (inner.right - inner.left) * std::min(percentage, 100) / 100;
        dc.FillSolidRect(Rect{inner.left, inner.top, inner.left + filled, inner.bottom}, RGB(0, 155, 255));
    }

    dc.FillRoundRect(kPercent, RGB(0x28, 0x28, 0x28), 20, 20);
    char text[16];
    std::snprintf(text, sizeof(text), "%d%%", percentage);
    DrawUIText(dc, text, kPercent, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 0, 0);
    if (!counter.empty()) DrawUIText(dc, counter, kCounter, DT_RIGHT | DT_VCENTER | DT_SINGLELINE, 0, 0);
}
