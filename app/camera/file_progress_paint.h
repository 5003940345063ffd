#pragma once
#include <string>

#include "ui/ui_types.h"

// The look that the download and delete progress dialogs share: a 320 x 140 client, title band,
// white bar filled in blue, a rounded percentage box and, for downloads, the file counter.
class CFileProgressPaint {
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 140;
    static constexpr Rect kButton{204, 102, 305, 131};
    static constexpr Rect kBar{15, 47, 305, 67};
    static constexpr Rect kPercent{255, 72, 305, 92};
    static constexpr Rect kCounter{200, 72, 250, 92};
    static constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);

    // counter: "%d/%d" text, or empty for none.
    static void Paint(CDC& dc, int titleId, int percentage, const std::string& counter);
};
