#pragma once
// Texts that do not fit the rectangle they are drawn in: DC::DrawText reports each one to an
// observer, so that a test can render every dialog in every language and list what was cut,
// elided or spilled.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/ui_types.h"

namespace platform::ui {

struct TextOverflow {
    std::string text;  // UTF-8, as given to DrawText
    Rect rect;         // the rectangle it was drawn in
    // The size the whole text needs: one line's width for single-line text; for wrapped text
    // its widest line and the bottom of its glyphs, laid out at the rectangle's width.
    Size needed;
    uint32_t format = 0;  // the DT_* format word
};

// A text overflows when it is wider than its rectangle (a single line that is elided or cut, a
// word longer than a wrapped line), or when the glyphs of wrapped text reach outside it (more
// lines than it holds). Measuring calls (DT_CALCRECT) and empty texts are not reported. The observer runs on the drawing thread; null stops the reports. Any thread.
void SetTextOverflowObserver(std::function<void(const TextOverflow&)> observer);

// For DC::DrawText: true while an observer is set, and the report itself.
bool TextOverflowObserved();
void ReportTextOverflow(const TextOverflow& overflow);

}  // namespace platform::ui
