#pragma once
// The tab strip that fills the main window below its caption row: draws the tabs, creates and
// hosts the three pages (Playback, Wi-Fi Control, STITCH) and shows exactly one of them, the
// selected one. UI thread only, except PostSelect.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/page/tab_child_wnd.h"

class CWiFiManager;
struct ServerConnected_t;

class CTabWnd : public platform::ui::Window {
public:
    static constexpr int kControlId = 2102;
    static constexpr int kTabWidth = 224;
    static constexpr int kTabHeight = 28;
    static constexpr int kTabStep = 208;  // neighbouring tabs overlap by 16 pixels
    static constexpr int kReviewId = 2099;
    static constexpr int kWiFiCtrlId = 2103;
    static constexpr int kStitchId = 2101;

    struct TabParam_t {
        std::string caption;
        CTabChildWnd* page = nullptr;
    };

    CTabWnd();
    ~CTabWnd() override;

    // Creates the strip window as a visible child of the main window; its creation builds the
    // pages and selects the first.
    bool Create(platform::ui::Window* parent);

    virtual void NotifyFrameMoved();
    // Close on every page, in page order; true whatever they return.
    virtual bool CloseAll();
    virtual void NotifyFileCreated(const std::string& path);
    // Any thread.
    virtual void PostSelect(int index);
    // The camera link's connect callback (its "WiFiMgr" thread): posts a copy of the record to the
    // strip as WM_TAB_SERVER_CONNECTED, whose handler repaints the tabs (the Wi-Fi tab shows the
    // connection). Does nothing once the strip's window is gone.
    static void _connectSvrCBR(const ServerConnected_t* rec, void* strip);
    // (0, 0, 224, 28) moved right by position x 208.
    virtual void GetTabRect(Rect& rect, int position) const;
    // Appends a tab; its index.
    virtual int AddTab(const TabParam_t& param);
    // Client width / 224.
    virtual int GetVisibleTabCount() const;
    // Selects a tab (-1: none). Returns the previous selection, or 0xFFFFFFFF without change when
    // index is not below the tab count.
    virtual uint32_t Select(int index);

    int GetSelected() const { return m_nSelected; }
    int GetTabCount() const { return static_cast<int>(m_tabs.size()); }
    int GetFirstVisible() const { return m_nFirstVisible; }
    int GetHover() const { return m_nHover; }
    CTabChildWnd* GetPage(int index) const;
    const std::string& GetCaption(int index) const { return m_tabs.at(static_cast<size_t>(index)).caption; }
    const Rect& GetScrollLeftRect() const { return m_rcScrollLeft; }
    const Rect& GetScrollRightRect() const { return m_rcScrollRight; }
    // The tab image drawn for a visible position in the last paint (549, 550 or 551; 0 none).
    int GetDrawnTabImage(int position) const;

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    int onCreate();
    void onDestroy();
    void onSize(int cx, int cy);
    void onPaint();
    void onLButtonDown(Point point);
    void onMouseMove(Point point);
    void onMouseLeave();
    void invalidateVisibleTabs();
    void showPage(int index, bool shown);
    Rect pageRect() const;

    std::vector<TabParam_t> m_tabs;
    std::vector<std::unique_ptr<CTabChildWnd>> m_pages;
    int m_nFirstVisible = 0;
    int m_nSelected = -1;
    int m_nHover = -1;
    bool m_bTracking = false;
    CImage m_backBitmap;
    std::unique_ptr<CDC> m_backDC;
    Rect m_rcScrollLeft;
    Rect m_rcScrollRight;
    std::vector<int> m_drawnImages;
    // The camera link, followed so that the tabs repaint on every connect and loss.
    std::unique_ptr<CWiFiManager> m_pWiFi;
    uint64_t m_hConnect = 0;
    std::atomic<platform::ui::WindowHandle> m_hWndForWiFi{0};  // for the "WiFiMgr" thread
};
