#pragma once
// The painted faces that the stitched-export dialogs share: the dark frame with its title band,
// the rounded header boxes, and the progress face of the two export progress dialogs.
#include <string>

#include "ui/ui_types.h"

namespace stitch_export_paint {

inline constexpr COLORREF kBackground = RGB(0x18, 0x18, 0x18);
inline constexpr COLORREF kPanel = RGB(0x3C, 0x3C, 0x3C);
inline constexpr COLORREF kBox = RGB(0x28, 0x28, 0x28);
inline constexpr COLORREF kSeparator = RGB(0x78, 0x78, 0x78);
inline constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
inline constexpr COLORREF kBarFill = RGB(0, 155, 255);

// The progress dialogs' face, 420 x 210.
inline constexpr int kProgressWidth = 420;
inline constexpr int kProgressHeight = 210;
inline constexpr Rect kProgressFileRow{20, 65, 400, 90};
inline constexpr Rect kProgressBar{20, 100, 400, 120};
inline constexpr Rect kProgressPercent{355, 130, 400, 150};
inline constexpr Rect kProgressButton{290, 160, 391, 189};
inline constexpr Rect kProgressNote{20, 125, 345, 155};  // left of the capsule

// Background, the panel inset 5/30/5/5 and the title (string titleId) centred in the top band.
void PaintFrame(CDC& dc, int width, int height, int titleId);
// A header box: rounded (10 x 10) in kBox with its string at left + 10.
void PaintHeader(CDC& dc, const Rect& rect, int stringId);
// "Output……%s" with the part of outputPath after its last '/'.
std::string OutputLine(const std::string& outputPath);
// The whole progress face: frame, separator, file row, the bar filled over percent (nothing
// below 0), the capsule with `percentText` and left of it the line `note` (none when empty).
void PaintProgress(CDC& dc, const std::string& outputPath, int percent, const std::string& percentText,
                   const std::string& note = {});

}  // namespace stitch_export_paint
