#pragma once
// The Wi-Fi Control page. Until the camera link comes, the page is an empty dark area that
// draws its tab with the connection state (never connected yet) and keeps track of what the
// strip told it.
#include "app/shell/tab_child_wnd.h"

class CWiFiCtrlWnd : public CTabChildWnd {
public:
    explicit CWiFiCtrlWnd(platform::ui::Window* strip) : m_pStrip(strip) {}

    bool Close() override;
    void Activate(bool shown) override;
    // The connection icon (PNG 552 connected, 553 not) and the window text, centred together in
    // `rect`; the text white in states 1 and 2, RGB(0x78, 0x78, 0x78) in state 0.
    bool DrawTab(CDC& dc, const Rect& rect, int state) override;
    void OnResize(int cx, int cy) override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    bool IsActive() const { return m_bActive; }
    int GetCloseCount() const { return m_nCloseCount; }
    bool IsConnected() const { return m_bConnected; }

private:
    platform::ui::Window* m_pStrip;
    bool m_bActive = false;
    bool m_bConnected = false;  // no camera link exists yet
    int m_nCloseCount = 0;
};
