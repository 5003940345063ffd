/*
 * Draws the face of the progress dialogs from plain values and computes where the dialog goes. It
 * keeps no state: each call to Paint fills the background first and repaints everything above it,
 * so the caller may pass new values at any time and decide itself which part reaches the screen.
 * Later fills cover earlier ones, which makes the order of the drawing steps matter.
 */
#include "app/share/merge_progress_view.h"

#include <algorithm>
#include <cstdio>

#include "resources/string_table.h"
#include "ui/ui_text.h"

namespace merge_progress {

namespace {

constexpr COLORREF kBackground = RGB(0x18, 0x18, 0x18);
constexpr COLORREF kPanel = RGB(0x3C, 0x3C, 0x3C);
constexpr COLORREF kBox = RGB(0x28, 0x28, 0x28);
constexpr COLORREF kSeparator = RGB(0x78, 0x78, 0x78);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr Rect kOutputLine{20, 45, 264, 70};
constexpr Rect kSeparatorRect{15, 40, 269, 42};

// "Output……%s" filled in; the table's text is a format of one string.
std::string OutputLine(const std::string& outputPath) {
    // A path without a slash is used whole. The name is put in by replacement and not by a printf
    // call, so a percent sign in a file name stays plain text.
    const size_t slash = outputPath.rfind('/');
    const std::string name = slash == std::string::npos ? outputPath : outputPath.substr(slash + 1);
    std::string format = resources::LoadResString(1149);
    const size_t mark = format.find("%s");
    if (mark == std::string::npos) return format;
    return format.replace(mark, 2, name);
}

}  // namespace

void Paint(CDC& dc, uint32_t titleId, const std::string& outputPath, int percent, uint32_t noteId, uint32_t lineId) {
    // Keeps the filled part inside the bar and the text at "100%" or shorter, whatever the caller
    // passes.
    percent = std::clamp(percent, 0, 100);
    const Rect client{0, 0, kWidth, kHeight};
    dc.FillSolidRect(client, kBackground);
    dc.FillSolidRect(Rect{5, 30, kWidth - 5, kHeight - 5}, kPanel);

    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kWhite);
    dc.SetBkColor(kBackground);
    DrawUIText(dc, resources::LoadResString(titleId), Rect{0, 0, kWidth, 30},
               DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, 10, 0);

    dc.FillRoundRect(kPercentBox, kBox, 20, 20);
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", percent);
    dc.SetBkColor(kBox);
    DrawUIText(dc, text, Rect{kPercentBox.left + 10, kPercentBox.top, kPercentBox.right - 10, kPercentBox.bottom},
               DT_RIGHT | DT_VCENTER | DT_SINGLELINE, 0, 0);

    // The waiting line wins over the note, as their rectangles overlap; the note shows again once
    // lineId is 0.
    if (lineId != 0) {
        dc.SetBkColor(kPanel);
        DrawUIText(dc, resources::LoadResString(lineId), kLineRect, DT_LEFT | DT_WORDBREAK, 2, 0);
    } else if (noteId != 0) {
        dc.SetBkColor(kPanel);
        DrawUIText(dc, resources::LoadResString(noteId), kNoteRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS,
                   0, 0);
    }

    dc.FillSolidRect(kBarRect, kWhite);
    const Rect inner = kBarRect.Deflate(2);
    // Multiplied before dividing, as percent / 100 alone would be 0 below 100. The division rounds
    // down: for an inner width of 240, 1 percent fills 2 pixels and 33 percent fills 79.
    const int filled = inner.Width() * percent / 100;
    if (filled > 0) dc.FillSolidRect(Rect{inner.left, inner.top, inner.left + filled, inner.bottom}, kBarFill);

    dc.FillSolidRect(kOutputLine, kBox);
    DrawUIText(dc, OutputLine(outputPath), Rect{kOutputLine.left + 10, kOutputLine.top, kOutputLine.right, kOutputLine.bottom},
               DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, 0, 0);

    dc.FillSolidRect(kSeparatorRect, kSeparator);
}

Rect PlaceOver(const Rect& parent) {
    // For a parent at left 100 with width 800 the dialog starts at 100 + 400 - 142 = 358. A parent
    // smaller than the dialog gives a place that sticks out evenly on both sides.
    return Rect::FromSize(parent.left + parent.Width() / 2 - kWidth / 2, parent.top + parent.Height() / 2 - kHeight / 2,
                          kWidth, kHeight);
}

}  // namespace merge_progress
