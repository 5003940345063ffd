/*
 * Shows a list of text rows in a popup and reports the clicked row through a callback. Create
 * stores the texts and makes the hidden window; ShowAt then sizes it to the rows, prepares an
 * off-screen bitmap and takes the focus, on which hiding by a click elsewhere depends. Mouse
 * messages move m_nHover and invalidate the rows concerned, and Paint draws the whole menu into
 * the bitmap before copying the part needed. Drawing and hit testing share RowSize, so they agree
 * on where a row lies.
 */
#include "ui/flat_popup_menu.h"

#include "common/base/debug_log.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

namespace {
constexpr uint32_t kRowFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS;
constexpr int kTextIndent = 5;
constexpr COLORREF kPlainRow = RGB(0x3C, 0x3C, 0x3C);
constexpr COLORREF kPlainRowHover = RGB(0x78, 0x78, 0x78);
}  // namespace

CFlatPopupMenu::~CFlatPopupMenu() {
    m_memDC.reset();
    if (IsWindow()) DestroyWindow();
}

bool CFlatPopupMenu::Create(const char* const* texts, int count, platform::ui::Window* owner) {
    ClearItems();
    if (texts)
        for (int i = 0; i < count; ++i) m_items.emplace_back(texts[i] ? texts[i] : "");
    // An existing window is kept. A changed number of rows alters its size only at the next
    // ShowAt.
    if (IsWindow()) return true;
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::Popup;
    params.type = platform::ui::WindowType::PopupMenu;
    params.parent = owner;
    params.rect = Rect::FromSize(0, 0, 10, 10);
    params.visible = false;
    return CreateEx(params);
}

Size CFlatPopupMenu::RowSize() const {
    const Size picture = m_imgRow.GetSize();
    // Both sides must be positive, which also keeps RowFromY from dividing by zero.
    return picture.cx > 0 && picture.cy > 0 ? picture : kPlainRowSize;
}

bool CFlatPopupMenu::ShowAt(Point screen) {
    if (m_items.empty() || !IsWindow()) return false;
    if (m_imgRow.IsNull() || m_imgRowHover.IsNull())
        LogPrint(1, "CFlatPopupMenu::ShowAt", __LINE__, "row picture missing: plain rows\n");
    const Size row = RowSize();
    const bool was_visible = IsWindowVisible();
    const Size size{row.cx, row.cy * GetItemCount()};
    // The bitmap is rebuilt only when the size changes or no buffer exists: four plain rows need
    // 180 x 104. The DC goes before the bitmap it draws on. If the bitmap can't be created,
    // m_memDC stays null, Paint draws nothing and the next ShowAt tries again.
    if (size != GetClientRect().GetSize() || !m_memDC) {
        MoveWindow(Rect::FromSize(screen.x, screen.y, size.cx, size.cy));
        m_memDC.reset();
        m_memBitmap.Destroy();
        if (m_memBitmap.Create(size.cx, size.cy, 32)) m_memDC = std::make_unique<CDC>(m_memBitmap);
    } else {
        SetWindowPos(screen);
    }
    ShowWindow(true);
    BringToTop();
    SetFocus();
    Invalidate(false);
    return was_visible;
}

void CFlatPopupMenu::ClearItems() { m_items.clear(); }

bool CFlatPopupMenu::GetItemRect(int row, Rect* rect) const {
    if (row < 0 || row >= GetItemCount()) return false;
    const Size size = RowSize();
    if (rect) *rect = Rect{0, row * size.cy, size.cx, (row + 1) * size.cy};
    return true;
}

int CFlatPopupMenu::RowFromY(int y) const {
    const int height = RowSize().cy;
    // Tested before dividing, since integer division rounds toward zero: -5 / 26 is 0 and would
    // count as the first row.
    if (y < 0) return -1;
    const int row = y / height;
    return row < GetItemCount() ? row : -1;
}

void CFlatPopupMenu::InvalidateRow(int row) {
    Rect rect;
    if (GetItemRect(row, &rect)) InvalidateRect(rect, false);
}

void CFlatPopupMenu::Paint() {
    std::unique_ptr<CDC> dc = BeginPaint();
    if (!dc || !m_memDC) return;
    CDC& mem = *m_memDC;
    // Row pictures are blended: start from the dark background so that blends do not pile up.
    mem.FillSolidRect(GetClientRect(), RGB(0x18, 0x18, 0x18));
    mem.SetBkMode(TRANSPARENT);
    mem.SetTextColor(RGB(0xFF, 0xFF, 0xFF));
    for (int row = 0; row < GetItemCount(); ++row) {
        Rect rect;
        GetItemRect(row, &rect);
        const bool lit = row == m_nHover;
        const CImage& picture = lit ? m_imgRowHover : m_imgRow;
        if (picture.IsNull())
            mem.FillSolidRect(rect, lit ? kPlainRowHover : kPlainRow);
        else
            DrawImage(mem, picture, rect, true);
        rect.left += kTextIndent;
        DrawUIText(mem, m_items[static_cast<size_t>(row)], rect, kRowFormat, 1, 0);
    }
    const Rect area = PaintRect().Intersect(GetClientRect());
    if (!area.IsEmpty()) dc->BitBlt(area.left, area.top, area.Width(), area.Height(), m_memBitmap, area.left, area.top);
}

LRESULT CFlatPopupMenu::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    const Point point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_MOUSEMOVE: {
        const int row = RowFromY(point.y);
        if (row != m_nHover) {
            // Either row may be -1 here; GetItemRect refuses it, so nothing is invalidated.
            InvalidateRow(m_nHover);
            m_nHover = row;
            InvalidateRow(m_nHover);
        }
        // Leave tracking ends with each WM_MOUSELEAVE, which clears the flag so that the next move
        // asks again. A request that fails leaves it false and is repeated too.
        if (!m_bTracking) m_bTracking = TrackMouseEvent(true, true, 1);
        break;
    }
    case WM_MOUSELEAVE:
        InvalidateRow(m_nHover);
        m_nHover = -1;
        m_bTracking = false;
        break;
    case WM_LBUTTONDOWN: {
        // Below the last row this is -1: the menu still hides, but no callback runs.
        const int row = RowFromY(point.y);
        ShowWindow(false);
        const LRESULT result = DefWindowProc(message, wParam, lParam);
        // Last: the owner may destroy the menu from its callback.
        if (m_pCallback && row >= 0) m_pCallback(row, m_pContext);
        return result;
    }
    case WM_KILLFOCUS: {
        const LRESULT result = DefWindowProc(message, wParam, lParam);
        ShowWindow(false);
        return result;
    }
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}
