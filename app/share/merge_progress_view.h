#pragma once
// The face of the join and create-video progress dialogs (284 x 172): title band, output line,
// progress bar and percent capsule.
#include <string>

#include "ui/ui_types.h"

namespace merge_progress {

inline constexpr int kWidth = 284;
inline constexpr int kHeight = 172;
inline constexpr Rect kBarRect{20, 75, 264, 90};
inline constexpr Rect kPercentBox{215, 95, 270, 120};
inline constexpr Rect kCancelRect{173, 133, 274, 162};
inline constexpr Rect kNoteRect{20, 95, 210, 120};
// Where a line of words goes in place of the note, on up to two lines (it covers kNoteRect).
inline constexpr Rect kLineRect{20, 93, 210, 131};
inline constexpr COLORREF kBarFill = RGB(0, 155, 255);

// Paints the whole face into `dc`: title string `titleId`, "Output……%s" with the output's file
// name, `percent` (0-100) as bar and text, and left of the percentage string `noteId` (none when 0),
// or in its place string `lineId` (none when 0) in kLineRect.
void Paint(CDC& dc, uint32_t titleId, const std::string& outputPath, int percent, uint32_t noteId = 0,
           uint32_t lineId = 0);

// The dialog's place: centred on the parent's window rectangle at kWidth x kHeight.
Rect PlaceOver(const Rect& parent);

}  // namespace merge_progress
