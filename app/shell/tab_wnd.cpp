/*
 * Draws a row of tabs through a back bitmap and hosts the page windows behind them. WM_CREATE
 * builds the pages, fills m_tabs in the same order as m_pages and selects the first; WM_SIZE
 * remakes the back bitmap and lays out the pages; WM_DESTROY takes it all down. A position on the
 * strip and a tab index differ by m_nFirstVisible: painting and clicks add it, while m_nHover is a
 * position. The camera link's thread reaches the window by a posted message, which keeps the
 * drawing on the UI thread.
 */
#include "app/shell/tab_wnd.h"

#include <algorithm>

#include "app/playback/review_wnd.h"
#include "app/stitch/stitch_wnd.h"
#include "app/camera/page/wifi_ctrl_wnd.h"
#include "app/camera/server_connected.h"
#include "app/camera/wifi_manager.h"
#include "resources/string_table.h"
#include "ui/png_resource.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

namespace {
constexpr COLORREF kBackground = RGB(0x18, 0x18, 0x18);
constexpr COLORREF kStripRow = RGB(0x5B, 0x5B, 0x5B);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kGrey = RGB(0x78, 0x78, 0x78);
constexpr int kTabSelectedPng = 550;
constexpr int kTabFirstPng = 549;
constexpr int kTabOtherPng = 551;
constexpr int kPageMargin = 3;
constexpr int kTabTextInset = 20;

Rect Union(const Rect& a, const Rect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}
}  // namespace

CTabWnd::CTabWnd() = default;

CTabWnd::~CTabWnd() {
    // Destroyed here, while this object is still a whole CTabWnd, so that WM_DESTROY reaches
    // onDestroy. Clearing m_pages afterwards covers pages that are left when there was no window.
    if (IsWindow()) DestroyWindow();
    m_pages.clear();
}

bool CTabWnd::Create(platform::ui::Window* parent) {
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::Child;
    params.parent = parent;
    params.rect = {0, 0, 10, 10};
    params.visible = true;
    params.control_id = kControlId;
    return CreateEx(params);
}

CTabChildWnd* CTabWnd::GetPage(int index) const {
    if (index < 0 || index >= GetTabCount()) return nullptr;
    return m_tabs[static_cast<size_t>(index)].page;
}

int CTabWnd::GetDrawnTabImage(int position) const {
    if (position < 0 || position >= static_cast<int>(m_drawnImages.size())) return 0;
    return m_drawnImages[static_cast<size_t>(position)];
}

void CTabWnd::NotifyFrameMoved() {
    for (auto& page : m_pages) page->OnFrameMoved();
}

bool CTabWnd::CloseAll() {
    for (auto& page : m_pages) page->Close();
    return true;
}

void CTabWnd::NotifyFileCreated(const std::string& path) {
    for (auto& page : m_pages) page->OnFileCreated(path);
}

// A negative index survives the trip: -1 is widened to WPARAM, and the WM_TAB_SELECT handler
// narrows it back through intptr_t to -1, which Select takes as "none".
void CTabWnd::PostSelect(int index) { PostMessage(WM_TAB_SELECT, static_cast<WPARAM>(index)); }

void CTabWnd::GetTabRect(Rect& rect, int position) const {
    rect = Rect{0, 0, kTabWidth, kTabHeight}.Offset(position * kTabStep, 0);
}

int CTabWnd::AddTab(const TabParam_t& param) {
    m_tabs.push_back(param);
    return GetTabCount() - 1;
}

// Whole tabs by width: a client 671 pixels wide gives 2, one of 672 gives 3, and below 224 it is
// 0, which callers have to cope with.
int CTabWnd::GetVisibleTabCount() const { return GetClientRect().Width() / kTabWidth; }

void CTabWnd::showPage(int index, bool shown) {
    CTabChildWnd* page = GetPage(index);
    if (!page) return;
    page->ShowWindow(shown);
    page->Activate(shown);
}

// The old page is hidden before the new one is shown; GetPage gives null for -1, so showPage skips
// that side. A previous selection of -1 is returned as 0xFFFFFFFF too, the same value as a refused
// index.
uint32_t CTabWnd::Select(int index) {
    if (index >= GetTabCount()) return 0xFFFFFFFFu;
    const int old = m_nSelected;
    m_nSelected = index < 0 ? -1 : index;
    showPage(old, false);
    showPage(m_nSelected, true);
    if (platform::ui::Window* parent = GetParent()) parent->Invalidate(false);
    // The strip draws the selected tab itself; the main window's repaint does not reach it.
    Invalidate(false);
    return static_cast<uint32_t>(old);
}

Rect CTabWnd::pageRect() const {
    Rect client = GetClientRect();
    client.top += kTabHeight;
    return client.Deflate(kPageMargin);
}

void CTabWnd::invalidateVisibleTabs() {
    const int count = std::min(GetTabCount(), GetVisibleTabCount());
    if (count <= 0) return;
    Rect first, last;
    GetTabRect(first, 0);
    GetTabRect(last, count - 1);
    Rect area = Union(first, last);
    // Takes in the gap between the tab row and the page. Three tabs give the area (0, 0) to (640,
    // 31).
    area.bottom += kPageMargin;
    InvalidateRect(area, false);
}

int CTabWnd::onCreate() {
    struct PageEntry {
        uint32_t caption_id;
        int id;
        bool titled;  // the page's window text is its caption
    };
    // The order here is the tab order. onSize compares positions in m_pages with m_nSelected, an
    // index into m_tabs, so both lists must be filled in step.
    static constexpr PageEntry kPages[] = {{1001, kReviewId, false}, {1002, kWiFiCtrlId, true}, {1003, kStitchId, false}};
    for (const PageEntry& entry : kPages) {
        std::unique_ptr<CTabChildWnd> page;
        switch (entry.id) {
        case kReviewId: page = std::make_unique<CReviewWnd>(); break;
        case kWiFiCtrlId: page = std::make_unique<CWiFiCtrlWnd>(this); break;
        default: page = std::make_unique<CStitchWnd>(this); break;
        }
        const std::string caption = resources::LoadResString(entry.caption_id);
        // Returning -1 from WM_CREATE makes the window's creation fail. The page that failed is
        // freed with its unique_ptr; those before it are already in m_pages.
        if (!page->CreatePage(this, entry.titled ? caption : std::string(), entry.id)) return -1;
        CTabChildWnd* raw = page.get();
        m_pages.push_back(std::move(page));
        AddTab({caption, raw});
    }
    Select(0);
    // Stored before the callback is registered, so that a call arriving straight after
    // registration finds a window to post to.
    m_hWndForWiFi.store(GetSafeHwnd());
    m_pWiFi = std::make_unique<CWiFiManager>();
    m_hConnect = m_pWiFi->RegisterConnectSvrCB(&CTabWnd::_connectSvrCBR, this);
    invalidateVisibleTabs();
    return 0;
}

void CTabWnd::_connectSvrCBR(const ServerConnected_t* rec, void* strip) {
    auto* self = static_cast<CTabWnd*>(strip);
    const platform::ui::WindowHandle window = self ? self->m_hWndForWiFi.load() : 0;
    if (!window) return;
    // The copy outlives this call because the message is handled later on the UI thread. A
    // successful post hands it to the WM_TAB_SERVER_CONNECTED handler, which deletes it; after a
    // failed post it is deleted here. A null record still posts an empty one, so the tabs repaint.
    auto* copy = new ServerConnected_t();
    if (rec) copy->Assign(*rec);
    if (!platform::ui::PostMessage(window, WM_TAB_SERVER_CONNECTED, reinterpret_cast<WPARAM>(copy), 0)) delete copy;
}

void CTabWnd::onDestroy() {
    // Once the removal returns, the link's thread calls back no more.
    m_hWndForWiFi.store(0);
    // The callback is removed before the manager that would call it goes. The handle was cleared
    // first, so a callback that starts meanwhile returns without posting.
    if (m_pWiFi) {
        if (m_hConnect) m_pWiFi->UnregisterConnectSvrCB(m_hConnect);
        m_hConnect = 0;
        m_pWiFi.reset();
    }
    // First page first; each page's window goes before its object.
    while (!m_pages.empty()) {
        // Taken out of m_pages before its window is destroyed, so that code walking the list
        // during the destruction does not meet this page.
        std::unique_ptr<CTabChildWnd> page = std::move(m_pages.front());
        m_pages.erase(m_pages.begin());
        if (page->IsWindow()) page->DestroyWindow();
    }
    m_tabs.clear();
    m_nSelected = -1;
    // The DC draws on the bitmap, so it goes first; onSize keeps the same order.
    m_backDC.reset();
    m_backBitmap.Destroy();
}

void CTabWnd::onSize(int cx, int cy) {
    m_backDC.reset();
    // With an empty client area or a failed bitmap m_backDC stays null, and onPaint then draws
    // nothing.
    if (cx > 0 && cy > 0 && m_backBitmap.Create(cx, cy, 32)) m_backDC = std::make_unique<CDC>(m_backBitmap);
    const Rect page_rect = pageRect();
    for (int i = 0; i < static_cast<int>(m_pages.size()); ++i) {
        CTabChildWnd& page = *m_pages[static_cast<size_t>(i)];
        page.ShowWindow(i == m_nSelected);
        page.MoveWindow(page_rect, true);
    }
    const int visible = GetVisibleTabCount();
    // Two 20 pixel wide scroll areas follow the last visible tab when the pages do not all fit.
    // With 2 visible that tab ends at 432, so the areas run from 437 to 457 and from 457 to 477.
    // The max covers a strip too narrow for one tab.
    if (visible < static_cast<int>(m_pages.size())) {
        Rect last;
        GetTabRect(last, std::max(visible - 1, 0));
        m_rcScrollLeft = {last.right + 5, last.top, last.right + 25, last.bottom};
        m_rcScrollRight = m_rcScrollLeft.Offset(20, 0);
    } else {
        m_rcScrollLeft = m_rcScrollRight = Rect{};
    }
}

void CTabWnd::onPaint() {
    auto dc = BeginPaint();
    if (!dc || !m_backDC) return;
    CDC& back = *m_backDC;
    const Rect client = GetClientRect();
    back.FillSolidRect(client, kBackground);
    back.FillSolidRect(Rect{client.left, client.top, client.right, client.top + kTabHeight}, kStripRow);
    back.SetBkMode(TRANSPARENT);

    const int count = std::min(GetTabCount(), GetVisibleTabCount());
    m_drawnImages.assign(static_cast<size_t>(std::max(count, 0)), 0);
    for (int i = 0; i < count; ++i) {
        // Position i on the strip shows tab m_nFirstVisible + i: scrolled by one, position 0 shows
        // tab 1. The selection is compared by index, but the first-tab picture and the hover go by
        // position.
        const int index = m_nFirstVisible + i;
        if (index >= GetTabCount()) break;
        const bool selected = index == m_nSelected;
        const int png = selected ? kTabSelectedPng : (i == 0 ? kTabFirstPng : kTabOtherPng);
        Rect tab;
        GetTabRect(tab, i);
        CImage image;
        if (LoadPngResource(static_cast<uint32_t>(png), image, true)) DrawImage(back, image, tab, true);
        m_drawnImages[static_cast<size_t>(i)] = png;

        const TabParam_t& param = m_tabs[static_cast<size_t>(index)];
        const int state = selected ? 1 : (i == m_nHover ? 2 : 0);
        // A page may draw its own tab content, with state 0 plain, 1 selected or 2 hovered; when
        // it returns true the caption is not drawn.
        if (param.page &&
            param.page->DrawTab(back, Rect{tab.left + kTabTextInset, tab.top, tab.right - kTabTextInset, tab.bottom}, state))
            continue;
        back.SetTextColor(state != 0 ? kWhite : kGrey);
        DrawUIText(back, param.caption, Rect{tab.left, tab.top, tab.right - kTabTextInset, tab.bottom},
                   DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, 0, 0);
    }
    // The whole strip was composed in the back bitmap, but just the part that needs painting is
    // copied to the window.
    const Rect area = PaintRect().Intersect(client);
    if (!area.IsEmpty()) dc->BitBlt(area.left, area.top, area.Width(), area.Height(), m_backBitmap, area.left, area.top);
}

void CTabWnd::onLButtonDown(Point point) {
    const int visible = GetVisibleTabCount();
    const int count = std::min(GetTabCount(), visible);
    auto repaintTabs = [&] {
        if (count <= 0) return;
        Rect first, last;
        GetTabRect(first, 0);
        GetTabRect(last, count - 1);
        Rect area = Union(first, last);
        area.bottom += kPageMargin;
        InvalidateRect(area, false);
    };
    if (m_rcScrollLeft.Contains(point)) {
        // Already at the first tab: the step is taken back, and nothing needs repainting.
        if (--m_nFirstVisible < 0) {
            m_nFirstVisible = 0;
            return;
        }
        repaintTabs();
        return;
    }
    if (m_rcScrollRight.Contains(point)) {
        // With 3 tabs and 2 visible, the first click moves to 1 (1 + 2 is not above 3). The next
        // would give 2 + 2, so the value goes back to 3 - 2 = 1 without a repaint.
        if (++m_nFirstVisible + visible > GetTabCount()) {
            m_nFirstVisible = std::max(GetTabCount() - visible, 0);
            return;
        }
        repaintTabs();
        return;
    }
    for (int i = 0; i < count; ++i) {
        Rect tab;
        GetTabRect(tab, i);
        // Neighbouring tabs share 16 pixels and the lower position is tested first: a click at x =
        // 215 lies in positions 0 and 1 and goes to 0.
        if (!tab.Contains(point)) continue;
        const int index = m_nFirstVisible + i;
        if (index >= GetTabCount() || index == m_nSelected) return;
        const int old = m_nSelected;
        m_nSelected = index;
        repaintTabs();
        showPage(old, false);
        showPage(index, true);
        return;
    }
}

void CTabWnd::onMouseMove(Point point) {
    int hover = -1;
    for (int i = 0; i < GetTabCount(); ++i) {
        Rect tab;
        GetTabRect(tab, i);
        if (tab.Contains(point)) {
            hover = i;
            break;
        }
    }
    // Repaints just the tab that lost the hover and the one that gained it; a move within the same
    // tab costs nothing.
    if (hover != m_nHover) {
        Rect rect;
        if (m_nHover >= 0) {
            GetTabRect(rect, m_nHover);
            InvalidateRect(rect, false);
        }
        if (hover >= 0) {
            GetTabRect(rect, hover);
            InvalidateRect(rect, false);
        }
        m_nHover = hover;
    }
    // Leave notices are asked for once and m_bTracking remembers it; onMouseLeave clears the flag,
    // because a notice is used up when it arrives.
    if (hover >= 0 && !m_bTracking) m_bTracking = TrackMouseEvent(false, true, 0);
}

void CTabWnd::onMouseLeave() {
    m_bTracking = false;
    if (m_nHover < 0) return;
    Rect rect;
    GetTabRect(rect, m_nHover);
    InvalidateRect(rect, false);
    m_nHover = -1;
}

LRESULT CTabWnd::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    const Point point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_CREATE:
        return onCreate();
    case WM_DESTROY:
        onDestroy();
        break;
    case WM_SIZE:
        onSize(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
        return 0;
    case WM_ERASEBKGND:
        // Reported as erased: onPaint covers the client area from the back bitmap, and a separate
        // erase would flicker.
        return 1;
    case WM_PAINT:
        onPaint();
        return 0;
    case WM_LBUTTONDOWN:
        onLButtonDown(point);
        return 0;
    case WM_MOUSEMOVE:
        onMouseMove(point);
        return 0;
    case WM_MOUSELEAVE:
        onMouseLeave();
        return 0;
    case WM_TAB_SERVER_CONNECTED:
        // The record posted by _connectSvrCBR belongs to this handler. Its content is not read
        // here; its arrival is the signal to repaint.
        delete reinterpret_cast<ServerConnected_t*>(wParam);
        invalidateVisibleTabs();
        return 0;
    case WM_TAB_SELECT:
        Select(static_cast<int>(static_cast<intptr_t>(wParam)));
        return 0;
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}
