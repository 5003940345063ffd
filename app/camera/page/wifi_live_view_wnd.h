#pragma once
// The Wi-Fi page's live-view surface: the viewer's view window (presented pictures, mouse input
// handed on to the page), painted in the page's no-camera colour while no camera is connected.
#include "app/viewer/review_view_wnd.h"

class CWiFiLiveViewWnd : public CReviewViewWnd {
public:
    static constexpr COLORREF kNoCameraColour = RGB(0x28, 0x28, 0x28);

    // True: no camera, paint kNoCameraColour instead of the last picture.
    void SetIdleColour(bool idle) { m_bIdle = idle; }
    bool IsIdle() const { return m_bIdle; }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    bool m_bIdle = true;
};
