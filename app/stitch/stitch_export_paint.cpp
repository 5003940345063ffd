/*
 * Draws the dark faces of the export dialogs into a DC the caller supplies and keeps no state of
 * its own. PaintProgress builds on PaintFrame and OutputLine and paints from back to front, so a
 * fill has to come before the text that stands on it. PaintFrame also sets the text mode and
 * colour, which PaintProgress does not set again for its own texts.
 */
#include "app/stitch/stitch_export_paint.h"

#include <algorithm>

#include "resources/string_table.h"
#include "ui/ui_text.h"

namespace stitch_export_paint {

void PaintFrame(CDC& dc, int width, int height, int titleId) {
    dc.FillSolidRect(Rect{0, 0, width, height}, kBackground);
    dc.FillSolidRect(Rect{5, 30, width - 5, height - 5}, kPanel);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kWhite);
    dc.SetBkColor(kBackground);
    DrawUIText(dc, resources::LoadResString(static_cast<uint32_t>(titleId)), Rect{0, 0, width, 30},
               DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS, 10, 0);
}

void PaintHeader(CDC& dc, const Rect& rect, int stringId) {
    dc.FillRoundRect(rect, kBox, 10, 10);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kWhite);
    dc.SetBkColor(kBox);
    DrawUIText(dc, resources::LoadResString(static_cast<uint32_t>(stringId)), Rect{rect.left + 10, rect.top, rect.right, rect.bottom},
               DT_LEFT | DT_VCENTER | DT_SINGLELINE, 0, 0);
}

std::string OutputLine(const std::string& outputPath) {
    const size_t slash = outputPath.rfind('/');
    // With no slash the whole string is the name: "/out/clip.mp4" and "clip.mp4" both give
    // "clip.mp4".
    const std::string name = slash == std::string::npos ? outputPath : outputPath.substr(slash + 1);
    std::string format = resources::LoadResString(1149);
    const size_t mark = format.find("%s");
    // A string without the mark is shown as it is, without the name.
    if (mark == std::string::npos) return format;
    return format.replace(mark, 2, name);
}

void PaintProgress(CDC& dc, const std::string& outputPath, int percent, const std::string& percentText,
                   const std::string& note) {
    PaintFrame(dc, kProgressWidth, kProgressHeight, 1072);
    dc.FillSolidRect(Rect{15, 40, 405, 42}, kSeparator);

    dc.FillSolidRect(kProgressFileRow, kBox);
    dc.SetBkColor(kBox);
    DrawUIText(dc, OutputLine(outputPath), Rect{kProgressFileRow.left + 10, kProgressFileRow.top, kProgressFileRow.right, kProgressFileRow.bottom},
               DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS, 0, 0);

    dc.FillSolidRect(kProgressBar, kWhite);
    const Rect inner = kProgressBar.Deflate(2);
    // Multiplying before dividing keeps the whole-number result from dropping to 0: an inner width
    // of 376 at 50 percent gives 376 * 50 / 100 = 188. The clamp keeps the fill inside the bar for
    // values outside 0 to 100.
    const int filled = inner.Width() * std::clamp(percent, 0, 100) / 100;
    if (filled > 0) dc.FillSolidRect(Rect{inner.left, inner.top, inner.left + filled, inner.bottom}, kBarFill);

    // A capsule: the rectangle with half-circle ends.
    dc.FillRoundRect(kProgressPercent, kBox, kProgressPercent.Height(), kProgressPercent.Height());
    DrawUIText(dc, percentText, kProgressPercent, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 12, 0);

    if (!note.empty()) {
        dc.SetBkColor(kPanel);
        // A smaller size where a language makes the line too long for the room left of the capsule.
        const int style = FittingUIStyle(dc, note, kProgressNote.Width(), 0);
        DrawUIText(dc, note, kProgressNote, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, style, 0);
    }
}

}  // namespace stitch_export_paint
