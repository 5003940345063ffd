/*
 * Keeps the lines, the selected index and the first line shown, and paints the rows that fit from
 * these three. Mouse and keyboard input goes through select, which relies on SetCurSel to check
 * the index and scroll, then notifies the parent. The wheel moves the first line shown and leaves
 * the selection alone. Content can be filled in before the window exists, as repaints are
 * requested once there is one.
 */
#include "app/playback/seq_list_box.h"

#include <algorithm>

#include "ui/buffered_paint.h"
#include "ui/ui_text.h"

namespace {

constexpr COLORREF kField = RGB(0x28, 0x28, 0x28);
constexpr COLORREF kSelected = RGB(0x00, 0x9B, 0xFF);
constexpr COLORREF kText = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kDisabledText = RGB(0x78, 0x78, 0x78);
constexpr COLORREF kScrollThumb = RGB(0x78, 0x78, 0x78);
constexpr int kScrollWidth = 6;

}  // namespace

bool CSeqListBox::Create(uint32_t style, const Rect& rect, platform::ui::Window* parent, int id) {
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::Child;
    params.parent = parent;
    params.rect = rect;
    params.visible = (style & WS_VISIBLE) != 0;
    params.disabled = (style & WS_DISABLED) != 0;
    params.control_id = id;
    SetBackgroundColor(kField);
    return CreateEx(params);
}

void CSeqListBox::ResetContent() {
    m_items.clear();
    m_nSel = -1;
    m_nTop = 0;
    if (IsWindow()) Invalidate(false);
}

int CSeqListBox::AddString(const std::string& text) {
    m_items.push_back(text);
    if (IsWindow()) Invalidate(false);
    return GetCount() - 1;
}

std::string CSeqListBox::GetText(int index) const {
    return index >= 0 && index < GetCount() ? m_items[static_cast<size_t>(index)] : std::string();
}

// Counts whole rows: a client height of 100 gives 5, and the last 10 pixels stay empty. At least
// 1, so that a very low box still shows and scrolls a line.
int CSeqListBox::visibleLines() const { return std::max(1, GetClientRect().Height() / kItemHeight); }

void CSeqListBox::scrollTo(int top) {
    // With 12 lines and 5 visible, top stays within 0 to 7. The inner max keeps the upper bound
    // from going negative when all lines fit, which std::clamp does not allow.
    m_nTop = std::clamp(top, 0, std::max(0, GetCount() - visibleLines()));
}

void CSeqListBox::SetCurSel(int index) {
    m_nSel = index >= 0 && index < GetCount() ? index : -1;
    if (m_nSel >= 0) {
        if (m_nSel < m_nTop) scrollTo(m_nSel);
        else if (m_nSel >= m_nTop + visibleLines()) scrollTo(m_nSel - visibleLines() + 1);
    }
    if (IsWindow()) Invalidate(false);
}

Rect CSeqListBox::GetItemRect(int index) const {
    if (index < m_nTop || index >= GetCount() || index >= m_nTop + visibleLines()) return Rect{};
    const int top = (index - m_nTop) * kItemHeight;
    return Rect{0, top, GetClientRect().Width(), top + kItemHeight};
}

void CSeqListBox::select(int index) {
    const int before = m_nSel;
    SetCurSel(index);
    // Compared after SetCurSel, which turns an index out of range into -1; clicking the selected
    // line again or pressing a key in an empty list therefore sends nothing.
    if (m_nSel == before || m_nSel < 0) return;
    if (platform::ui::Window* parent = GetParent())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(GetDlgCtrlID()), LBN_SELCHANGE),
                            static_cast<LPARAM>(GetSafeHwnd()));
}

void CSeqListBox::paint() {
    const bool enabled = IsWindowEnabled();
    PaintBuffered(*this, [&](CDC& dc, const Rect& client) {
        dc.FillSolidRect(client, kField);
        dc.SetBkMode(TRANSPARENT);
        for (int i = m_nTop; i < GetCount() && i < m_nTop + visibleLines(); ++i) {
            Rect row = GetItemRect(i);
            if (i == m_nSel) dc.FillSolidRect(row, kSelected);
            dc.SetTextColor(enabled ? kText : kDisabledText);
            // Indents the text after the highlight is filled, so the highlight spans the full
            // width.
            row.left += 6;
            DrawUIText(dc, m_items[static_cast<size_t>(i)], row, DT_LEFT | DT_VCENTER | DT_SINGLELINE, 0, 0);
        }
        if (GetCount() > visibleLines()) {
            const int height = client.Height();
            // For 12 lines, 5 visible and a height of 90 the thumb is 37 high; at the last scroll
            // position, 7, its top is 53 and it ends exactly at 90.
            const int thumb = std::max(8, height * visibleLines() / GetCount());
            const int top = (height - thumb) * m_nTop / std::max(1, GetCount() - visibleLines());
            dc.FillSolidRect(Rect{client.right - kScrollWidth, top, client.right, top + thumb}, kScrollThumb);
        }
    });
}

LRESULT CSeqListBox::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        // paint fills the whole client area, so erasing first would only add flicker.
        return 1;
    case WM_LBUTTONDOWN: {
        SetFocus();
        const int y = GET_Y_LPARAM(lParam);
        const int index = m_nTop + y / kItemHeight;
        // A negative y has to be ruled out by itself: -5 / 18 truncates to 0 and would hit the
        // first row shown.
        if (y >= 0 && index < GetCount()) select(index);
        return 0;
    }
    case WM_MOUSEWHEEL:
        scrollTo(m_nTop - GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3);
        Invalidate(false);
        return 0;
    case WM_KEYDOWN:
        switch (static_cast<uint32_t>(wParam)) {
        case VK_UP: select(m_nSel < 0 ? 0 : std::max(0, m_nSel - 1)); return 0;
        case VK_DOWN: select(m_nSel < 0 ? 0 : std::min(GetCount() - 1, m_nSel + 1)); return 0;
        case VK_HOME: select(0); return 0;
        case VK_END: select(GetCount() - 1); return 0;
        default: break;
        }
        break;
    default:
        break;
    }
    return Window::WindowProc(message, wParam, lParam);
}
