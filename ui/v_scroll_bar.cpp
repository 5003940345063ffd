/*
 * Paints a vertical scroll bar and turns mouse input into WM_VSCROLL messages. Paging and dragging
 * leave the stored position alone; it changes only through SetScrollInfo and SetPos. During a drag
 * the thumb is drawn from a separate track position, so it follows the pointer whether or not the
 * parent answers. Drawing and hit testing share one thumb rectangle, and the way back from pixel
 * to position uses the same thumb length.
 */
#include "ui/v_scroll_bar.h"

#include <algorithm>

namespace {

constexpr COLORREF kTrack = RGB(0x2A, 0x2A, 0x2A);
constexpr COLORREF kThumb = RGB(0x78, 0x78, 0x78);
constexpr COLORREF kThumbActive = RGB(0xA8, 0xA8, 0xA8);

}  // namespace

bool CVScrollBar::Create(platform::ui::Window* parent, const Rect& rect, int id) {
    platform::ui::CreateParams params;
    params.parent = parent;
    params.rect = rect;
    params.control_id = id;
    return CreateEx(params);
}

void CVScrollBar::SetScrollInfo(int minimum, int maximum, int page, int position) {
    m_nMin = minimum;
    // A maximum below the minimum collapses to a one-position range, which keeps the bounds of
    // std::clamp in order.
    m_nMax = std::max(minimum, maximum);
    // With a page of at least 1 the divisor in thumbLength stays positive.
    m_nPage = std::max(1, page);
    m_nPos = std::clamp(position, m_nMin, m_nMax);
    if (IsWindow()) Invalidate(false);
}

// Does not notify the parent, so a WM_VSCROLL handler can call it without starting a loop.
void CVScrollBar::SetPos(int position) {
    const int clamped = std::clamp(position, m_nMin, m_nMax);
    if (clamped == m_nPos) return;
    m_nPos = clamped;
    if (IsWindow()) Invalidate(false);
}

int CVScrollBar::thumbLength() const {
    const int track = GetClientRect().Height();
    const int positions = m_nMax - m_nMin + 1;
    // The whole content is the positions plus the rest of the last page. With range 0..90, page 10
    // and a track of 200 pixels, that is 200 * 10 / 100 = 20. The product is taken in 64 bits so
    // that large pages do not overflow.
    const int length = static_cast<int>(static_cast<int64_t>(track) * m_nPage / (positions + m_nPage - 1));
    // On a track shorter than kMinThumb the lower bound shrinks with it, as std::clamp needs
    // ordered bounds.
    return std::clamp(length, std::min(kMinThumb, track), track);
}

Rect CVScrollBar::GetThumbRect() const {
    // Also keeps the division by the range below from meeting zero.
    if (m_nMax <= m_nMin || !IsWindow()) return {};
    const Rect client = GetClientRect();
    const int length = thumbLength();
    const int travel = client.Height() - length;
    const int shown = m_bDragging ? m_nTrackPos : m_nPos;
    // With a travel of 180 and range 0..90, position 45 puts the top at 90.
    const int top = static_cast<int>(static_cast<int64_t>(travel) * (shown - m_nMin) / (m_nMax - m_nMin));
    return Rect{1, top, client.Width() - 1, top + length};
}

// Reverses the calculation of the thumb's top: with a travel of 180 and range 0..90, y = 91 gives
// (91 * 90 + 90) / 180 = 46.
int CVScrollBar::positionAtThumbTop(int y) const {
    const int travel = GetClientRect().Height() - thumbLength();
    if (travel <= 0) return m_nMin;
    // A captured pointer can leave the bar, so y may lie outside the track.
    const int clamped = std::clamp(y, 0, travel);
    // Rounded, so that the thumb lands on the position nearest to where it was dropped.
    return m_nMin + static_cast<int>((static_cast<int64_t>(clamped) * (m_nMax - m_nMin) + travel / 2) / travel);
}

// The position travels in 16 bits of wParam, so it arrives exactly only from 0 to 65535.
void CVScrollBar::notify(int code, int position) {
    if (platform::ui::Window* parent = GetParent())
        parent->SendMessage(WM_VSCROLL, MAKEWPARAM(static_cast<uint32_t>(code), static_cast<uint32_t>(position & 0xFFFF)),
                            static_cast<LPARAM>(GetSafeHwnd()));
}

void CVScrollBar::pageTowards(int y) {
    const Rect thumb = GetThumbRect();
    if (thumb.IsEmpty()) return;
    // Sends the current position, not a target; the parent works out the page step. A point on the
    // thumb sends nothing, which is what stops the repetition.
    if (y < thumb.top) notify(SB_PAGEUP, m_nPos);
    else if (y >= thumb.bottom) notify(SB_PAGEDOWN, m_nPos);
}

void CVScrollBar::onPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    const Rect client = GetClientRect();
    dc->FillSolidRect(client, kTrack);
    const Rect thumb = GetThumbRect();
    if (!thumb.IsEmpty()) dc->FillSolidRect(thumb, m_bDragging ? kThumbActive : kThumb);
}

LRESULT CVScrollBar::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    const Point point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    // onPaint fills the whole client area, so erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: onPaint(); return 0;
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click and has to act like any other
    // press.
    case WM_LBUTTONDBLCLK: {
        const Rect thumb = GetThumbRect();
        if (thumb.IsEmpty()) return 0;
        SetCapture();
        if (point.y >= thumb.top && point.y < thumb.bottom) {
            m_bDragging = true;
            // Keeps the grabbed pixel under the pointer: thumb top 90 and a press at 97 give 7, so
            // moving to 107 asks for top 100.
            m_nGrab = point.y - thumb.top;
            m_nTrackPos = m_nPos;
            Invalidate(false);
        } else {
            m_nPagingY = point.y;
            pageTowards(point.y);
            SetTimer(kRepeatTimer, kRepeatMs);
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (m_bDragging) {
            const int position = positionAtThumbTop(point.y - m_nGrab);
            if (position != m_nTrackPos) {
                m_nTrackPos = position;
                notify(SB_THUMBTRACK, position);
                Invalidate(false);
            }
        } else if (m_nPagingY >= 0) {
            m_nPagingY = point.y;
        }
        return 0;
    case WM_TIMER:
        // Paging goes on while held, until the thumb reaches the held point.
        if (wParam == kRepeatTimer && m_nPagingY >= 0) pageTowards(m_nPagingY);
        return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED: {
        // Capture passing to this same window is no loss, so the gesture goes on.
        if (message == WM_CAPTURECHANGED && static_cast<platform::ui::WindowHandle>(lParam) == GetSafeHwnd()) return 0;
        const bool dragged = m_bDragging;
        const bool paged = m_nPagingY >= 0;
        // Cleared before ReleaseCapture, whose WM_CAPTURECHANGED comes back into this case: it
        // then finds no gesture, and the parent hears of the end once.
        m_bDragging = false;
        m_nPagingY = -1;
        KillTimer(kRepeatTimer);
        if (message == WM_LBUTTONUP && HasCapture()) ReleaseCapture();
        if (dragged) notify(SB_THUMBPOSITION, m_nTrackPos);
        // Read after the parent has handled SB_THUMBPOSITION, so it carries the position the
        // parent has set.
        if (dragged || paged) notify(SB_ENDSCROLL, m_nPos);
        Invalidate(false);
        return 0;
    }
    case WM_MOUSEWHEEL:
        if (platform::ui::Window* parent = GetParent()) return parent->SendMessage(message, wParam, lParam);
        return 0;
    default: break;
    }
    return platform::ui::Window::WindowProc(message, wParam, lParam);
}
