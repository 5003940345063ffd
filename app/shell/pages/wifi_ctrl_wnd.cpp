/*
 * Shows a plain dark page and draws that page's own tab. OnResize fills the back buffer and
 * WM_PAINT is answered from it, while DrawTab works on the caller's DC and takes its icon from the
 * connection flag.
 */
#include "app/shell/pages/wifi_ctrl_wnd.h"

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "ui/png_resource.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

namespace {
constexpr int kIconGap = 5;
constexpr int kTabTextStyle = 0;
}  // namespace

bool CWiFiCtrlWnd::Close() {
    ++m_nCloseCount;
    LogPrint(1, QIV_HERE, "\n");
    return true;
}

void CWiFiCtrlWnd::Activate(bool shown) { m_bActive = shown; }

bool CWiFiCtrlWnd::DrawTab(CDC& dc, const Rect& rect, int state) {
    CImage icon;
    LoadPngResource(m_bConnected ? 552 : 553, icon, true);
    const std::string text = GetWindowText();
    const Size text_size = GetUITextExtent(dc, text, kTabTextStyle);
    const int icon_width = icon.IsNull() ? 0 : icon.Width();
    const int gap = icon_width > 0 && !text.empty() ? kIconGap : 0;
    // The width is capped at the tab's, so x never falls left of rect.left and a long text ends in
    // an ellipsis. With a tab 100 wide, an icon of 16 and a text of 40, total is 61, the icon
    // starts at 19 and the text at 40.
    const int total = std::min(icon_width + gap + text_size.cx, rect.Width());
    int x = rect.left + (rect.Width() - total) / 2;
    if (!icon.IsNull()) {
        const int y = rect.top + (rect.Height() - icon.Height()) / 2;
        DrawImage(dc, icon, Rect::FromSize(x, y, icon.Width(), icon.Height()), true);
        x += icon_width + gap;
    }
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(state == 0 ? RGB(0x78, 0x78, 0x78) : RGB(0xFF, 0xFF, 0xFF));
    DrawUIText(dc, text, Rect{x, rect.top, rect.right, rect.bottom},
               DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, kTabTextStyle, 0);
    return true;
}

void CWiFiCtrlWnd::OnResize(int, int) {
    if (m_backDC) m_backDC->FillSolidRect(GetClientRect(), RGB(0x18, 0x18, 0x18));
}

LRESULT CWiFiCtrlWnd::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PaintFromBackBuffer();
        return 0;
    }
    return CTabChildWnd::WindowProc(message, wParam, lParam);
}
