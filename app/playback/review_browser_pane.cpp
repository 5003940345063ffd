/*
 * Paints the pane solid black and claims background erasing as done; other messages go to the base
 * window.
 */
#include "app/playback/review_browser_pane.h"

LRESULT CReviewBrowserPane::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        if (auto dc = BeginPaint()) dc->FillSolidRect(PaintRect(), RGB(0, 0, 0));
        return 0;
    }
    if (message == WM_ERASEBKGND) return 1;
    return platform::ui::Window::WindowProc(message, wParam, lParam);
}
