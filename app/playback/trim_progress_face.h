#pragma once
// The face of the trim progress and progress-only dialogs (320 x 120): "Save as" in the title
// band, a progress bar and the "%d%%" capsule.
#include <cstdint>

#include "ui/ui_types.h"

namespace trim_progress {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 120;
inline constexpr Rect kBarRect{20, 40, 300, 55};
inline constexpr Rect kPercentBox{20, 65, 70, 80};
inline constexpr Rect kCloseRect{244, 81, 310, 105};
inline constexpr COLORREF kBarFill = RGB(0, 155, 255);
// Where a line of words goes beside the capsule, on up to three lines, in place of the buttons
// (which the dialog hides while it shows one).
inline constexpr Rect kLineRect{80, 60, 310, 110};

// Paints the whole face into `dc` with `percent` (0-100) as bar and text, and string `lineId` in
// kLineRect (none when 0).
void Paint(CDC& dc, int percent, uint32_t lineId = 0);

}  // namespace trim_progress
