#pragma once
// The playback notices a viewer pane takes, counted as it takes them, so that a test waits for the
// answer it means (the pause, the frame of a seek) rather than for the position to move.
#include <cstdint>

#include "app/playback/single_review_wnd.h"

namespace playback_test {

struct ViewerNotices {
    int paused = 0;
    int sought = 0;
    int64_t soughtFrame = -1;  // of the last seek answered

    // Call from the pane's WindowProc with every message, before the pane handles it.
    void Take(uint32_t message, WPARAM wParam) {
        if (message == WM_VIEWER_MC_PAUSED) ++paused;
        if (message == WM_VIEWER_MC_SOUGHT) {
            ++sought;
            if (wParam) soughtFrame = reinterpret_cast<const SeekResult_t*>(wParam)->frameIndex;
        }
    }
};

}  // namespace playback_test
