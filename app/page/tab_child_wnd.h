#pragma once
// The base of the tab pages: a child window of the tab strip with a back buffer of its client
// size and the operations through which the strip and the main window drive it. UI thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "ui/ui_types.h"

// Messages the tab strip takes from its pages and from the main window.
// A camera connected or the link was lost: repaint the tabs (the Wi-Fi tab shows the state).
inline constexpr uint32_t WM_TAB_SERVER_CONNECTED = 0x8010;  // WM_APP + 0x10
// wParam: the tab index to select.
inline constexpr uint32_t WM_TAB_SELECT = 0x8011;  // WM_APP + 0x11

class CTabChildWnd : public platform::ui::Window {
public:
    CTabChildWnd() = default;
    ~CTabChildWnd() override;

    // The application is closing: stop the page's work. The strip ignores the result.
    virtual bool Close() { return true; }
    // The main window moved: re-place popups and overlay tiles.
    virtual void OnFrameMoved() {}
    // The strip showed (true) or hid (false) the page.
    virtual void Activate(bool shown) = 0;
    // Draws the page's own tab content into `rect` of the strip's back buffer; state 0 normal,
    // 1 selected, 2 under the mouse. False lets the strip draw the caption.
    virtual bool DrawTab(CDC& dc, const Rect& rect, int state) { return false; }
    // A Merge job wrote a new file (never called with an empty path by the main window).
    virtual void OnFileCreated(const std::string& path) {}
    // Lays out the page's children for a client size.
    virtual void OnResize(int cx, int cy) = 0;

    // Creates the page window as a hidden child of the strip.
    bool CreatePage(platform::ui::Window* strip, const std::string& text, int id);

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    // Copies the back buffer's part of the area to repaint to the screen (WM_PAINT).
    void PaintFromBackBuffer();

    // The back buffer: a picture of the client size and a DC on it; empty before the first
    // WM_SIZE.
    CImage m_backBitmap;
    std::unique_ptr<CDC> m_backDC;
};
