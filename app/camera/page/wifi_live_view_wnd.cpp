/*
 * While idle, a paint fills the client area and ends there; other messages go to the base class.
 */
#include "app/camera/page/wifi_live_view_wnd.h"

LRESULT CWiFiLiveViewWnd::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT && m_bIdle) {
        if (auto dc = BeginPaint()) dc->FillSolidRect(GetClientRect(), kNoCameraColour);
        return 0;
    }
    return CReviewViewWnd::WindowProc(message, wParam, lParam);
}
