/*
 * Shows a table of rows under a fixed header. Rows, columns, selection and the top index are the
 * shared state; the setters change it and invalidate when a window exists, so the list can be
 * filled before Create. Paint composes the whole client area in memory and asks OnCustomDraw for
 * colours, first for the list and then, if that call agreed, for each row it draws;
 * GetItemTextColor runs the same two stages. A click goes through HitTest in OnLButtonDown, which
 * notifies the parent when the selection changed; changes made by the setters are silent.
 */
#include "ui/custom_list_ctrl.h"

#include <algorithm>

#include "platform/ui/drop_files.h"
#include "ui/ui_text.h"

namespace {

constexpr COLORREF kHeaderBack = RGB(0x3C, 0x3C, 0x3C);
constexpr COLORREF kHeaderText = RGB(0xC8, 0xC8, 0xC8);
constexpr COLORREF kHeaderLine = RGB(0x18, 0x18, 0x18);
constexpr COLORREF kSelectedBack = RGB(0x00, 0x91, 0xDA);
constexpr uint32_t kCellFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
constexpr int kCellIndent = 5;
constexpr int kTextStyle = 1;
// The state bit that does not make a row a problem row.
constexpr uint32_t kHarmlessState = 8;

}  // namespace

CCustomListCtrl::~CCustomListCtrl() {
    // Destroyed here, while the rows and this class's WindowProc still exist for messages sent on
    // the way.
    if (IsWindow()) DestroyWindow();
}

bool CCustomListCtrl::Create(uint32_t style, const Rect& rect, platform::ui::Window* parent, int id) {
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::Child;
    params.parent = parent;
    params.rect = rect;
    params.visible = (style & WS_VISIBLE) != 0;
    params.disabled = (style & WS_DISABLED) != 0;
    params.control_id = id;
    if (!CreateEx(params)) return false;
    // Files dropped on the list arrive as WM_DROPFILES, which WindowProc passes on to the parent.
    DragAcceptFiles(true);
    return true;
}

// Answers in two stages: CDDS_PREPAINT asks for calls per row, and CDDS_ITEMPREPAINT may change
// the row's text colour. Rows without a record keep their colour. State 8 masks to 0 and stays
// normal; state 9 leaves 1 and gets the problem colour.
uint32_t CCustomListCtrl::OnCustomDraw(CustomDraw_t& draw) {
    if (draw.draw_stage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (draw.draw_stage == CDDS_ITEMPREPAINT && draw.record && (draw.record->state & ~kHarmlessState) != 0)
        draw.text_colour = kProblemTextColour;
    return CDRF_DODEFAULT;
}

int CCustomListCtrl::InsertColumn(int index, const std::string& heading, int width) {
    if (index < 0 || index > GetColumnCount()) index = GetColumnCount();
    m_columns.insert(m_columns.begin() + index, Column{heading, std::max(0, width)});
    // Existing texts from index on move one column right, so they stay under their headings: a row
    // of a, b with a column inserted at 1 becomes a, empty, b. Shorter rows have nothing to move.
    for (Row& row : m_rows)
        if (static_cast<int>(row.texts.size()) > index) row.texts.insert(row.texts.begin() + index, std::string());
    if (IsWindow()) Invalidate(false);
    return index;
}

int CCustomListCtrl::InsertItem(int index, const std::string& text) {
    if (index < 0 || index > GetItemCount()) index = GetItemCount();
    Row row;
    row.texts.push_back(text);
    m_rows.insert(m_rows.begin() + index, std::move(row));
    if (IsWindow()) Invalidate(false);
    return index;
}

bool CCustomListCtrl::SetItemText(int item, int column, const std::string& text) {
    // Without columns, column 0 is still accepted, matching the single full-width cell that Paint
    // then uses.
    if (item < 0 || item >= GetItemCount() || column < 0 || column >= std::max(1, GetColumnCount())) return false;
    std::vector<std::string>& texts = m_rows[static_cast<size_t>(item)].texts;
    if (static_cast<int>(texts.size()) <= column) texts.resize(static_cast<size_t>(column) + 1);
    texts[static_cast<size_t>(column)] = text;
    if (IsWindow()) Invalidate(false);
    return true;
}

std::string CCustomListCtrl::GetItemText(int item, int column) const {
    if (item < 0 || item >= GetItemCount() || column < 0) return {};
    const std::vector<std::string>& texts = m_rows[static_cast<size_t>(item)].texts;
    return column < static_cast<int>(texts.size()) ? texts[static_cast<size_t>(column)] : std::string();
}

bool CCustomListCtrl::SetItemData(int item, const ItemRecord_t* record) {
    if (item < 0 || item >= GetItemCount()) return false;
    // Keeps the pointer itself, so the record must live as long as the row refers to it; painting
    // reads its state.
    m_rows[static_cast<size_t>(item)].record = record;
    if (IsWindow()) Invalidate(false);
    return true;
}

const CCustomListCtrl::ItemRecord_t* CCustomListCtrl::GetItemData(int item) const {
    if (item < 0 || item >= GetItemCount()) return nullptr;
    return m_rows[static_cast<size_t>(item)].record;
}

bool CCustomListCtrl::DeleteItem(int item) {
    if (item < 0 || item >= GetItemCount()) return false;
    m_rows.erase(m_rows.begin() + item);
    ScrollTo(m_nTopIndex);
    if (IsWindow()) Invalidate(false);
    return true;
}

void CCustomListCtrl::DeleteAllItems() {
    m_rows.clear();
    m_nTopIndex = 0;
    if (IsWindow()) Invalidate(false);
}

bool CCustomListCtrl::SetItemSelected(int item, bool selected) {
    if (item < 0 || item >= GetItemCount()) return false;
    m_rows[static_cast<size_t>(item)].selected = selected;
    if (IsWindow()) Invalidate(false);
    return true;
}

bool CCustomListCtrl::IsItemSelected(int item) const {
    return item >= 0 && item < GetItemCount() && m_rows[static_cast<size_t>(item)].selected;
}

std::vector<int> CCustomListCtrl::GetSelectedItems() const {
    std::vector<int> selected;
    for (int i = 0; i < GetItemCount(); ++i)
        if (m_rows[static_cast<size_t>(i)].selected) selected.push_back(i);
    return selected;
}

Rect CCustomListCtrl::GetItemRect(int item) const {
    if (item < 0 || item >= GetItemCount()) return {};
    const int top = kHeaderHeight + (item - m_nTopIndex) * kRowHeight;
    return Rect{0, top, GetClientRect().right, top + kRowHeight};
}

int CCustomListCtrl::HitTest(Point client) const {
    // The header and the empty space below the last row give -1, which OnLButtonDown treats as no
    // row.
    if (!GetClientRect().Contains(client) || client.y < kHeaderHeight) return -1;
    const int item = m_nTopIndex + (client.y - kHeaderHeight) / kRowHeight;
    return item < GetItemCount() ? item : -1;
}

COLORREF CCustomListCtrl::GetItemTextColor(int item) {
    CustomDraw_t draw;
    draw.text_colour = m_crText;
    draw.text_bk_colour = m_crTextBk;
    if (!(OnCustomDraw(draw) & CDRF_NOTIFYITEMDRAW) || item < 0 || item >= GetItemCount()) return m_crText;
    // From here the same structure goes through the item stage, as Paint does per row, so the
    // answer matches the colour on screen.
    draw.draw_stage = CDDS_ITEMPREPAINT;
    draw.item = item;
    draw.record = m_rows[static_cast<size_t>(item)].record;
    OnCustomDraw(draw);
    return draw.text_colour;
}

void CCustomListCtrl::SetBkColor(COLORREF colour) {
    m_crBk = colour;
    if (IsWindow()) Invalidate(false);
}

void CCustomListCtrl::SetTextColor(COLORREF colour) {
    m_crText = colour;
    if (IsWindow()) Invalidate(false);
}

void CCustomListCtrl::SetTextBkColor(COLORREF colour) {
    m_crTextBk = colour;
    if (IsWindow()) Invalidate(false);
}

int CCustomListCtrl::VisibleRows() const {
    // Counts whole rows; at least 1, even when the window is smaller than its header.
    return std::max(1, (GetClientRect().Height() - kHeaderHeight) / kRowHeight);
}

void CCustomListCtrl::ScrollTo(int top) {
    // Keeps the last page full: 10 items with 4 visible rows allow 0 to 6.
    m_nTopIndex = std::clamp(top, 0, std::max(0, GetItemCount() - VisibleRows()));
}

void CCustomListCtrl::NotifySelectionChanged() {
    platform::ui::Window* parent = GetParent();
    if (!parent) return;
    NMHDR header;
    header.hwndFrom = GetSafeHwnd();
    header.idFrom = static_cast<uintptr_t>(GetDlgCtrlID());
    header.code = LVN_ITEMCHANGED;
    // The header lives on the stack, which is enough because SendMessage returns after the handler
    // has run; the parent must not keep the pointer. It carries no item index, so the new state is
    // read through GetSelectedItems.
    parent->SendMessage(WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

void CCustomListCtrl::Paint() {
    std::unique_ptr<CDC> dc = BeginPaint();
    if (!dc) return;
    const Rect client = GetClientRect();
    if (client.IsEmpty()) return;
    CImage surface;
    if (!surface.Create(client.Width(), client.Height(), 32)) return;
    CDC mem(surface);
    mem.FillSolidRect(client, m_crBk);
    mem.SetBkMode(TRANSPARENT);

    // Column edges; without columns the first column fills the width.
    std::vector<Rect> cells;
    int x = 0;
    for (const Column& column : m_columns) {
        // Left and right alone are used: widths 100 and 60 give 0 to 100 and 100 to 160.
        cells.push_back(Rect{x, 0, x + column.width, 0});
        x += column.width;
    }
    if (cells.empty()) cells.push_back(Rect{0, 0, client.right, 0});

    CustomDraw_t draw;
    draw.text_colour = m_crText;
    draw.text_bk_colour = m_crTextBk;
    const bool item_stages = (OnCustomDraw(draw) & CDRF_NOTIFYITEMDRAW) != 0;
    // One more than the whole rows, for the row cut off at the bottom edge.
    const int last = std::min(GetItemCount(), m_nTopIndex + VisibleRows() + 1);
    for (int item = m_nTopIndex; item < last; ++item) {
        const Row& row = m_rows[static_cast<size_t>(item)];
        // A fresh structure per row keeps one row's colour from reaching the next.
        CustomDraw_t item_draw;
        item_draw.draw_stage = CDDS_ITEMPREPAINT;
        item_draw.item = item;
        item_draw.record = row.record;
        item_draw.text_colour = m_crText;
        item_draw.text_bk_colour = m_crTextBk;
        if (item_stages) OnCustomDraw(item_draw);
        const Rect row_rect = GetItemRect(item);
        // Selection wins over the custom background, but the text colour stays, so a problem row
        // is still recognisable when selected.
        mem.FillSolidRect(row_rect, row.selected ? kSelectedBack : item_draw.text_bk_colour);
        mem.SetTextColor(item_draw.text_colour);
        for (size_t column = 0; column < cells.size() && column < row.texts.size(); ++column) {
            const Rect cell{cells[column].left + kCellIndent, row_rect.top, cells[column].right - kCellIndent, row_rect.bottom};
            DrawUIText(mem, row.texts[column], cell, kCellFormat, kTextStyle, 0);
        }
    }

    mem.FillSolidRect(Rect{0, 0, client.right, kHeaderHeight}, kHeaderBack);
    mem.SetTextColor(kHeaderText);
    for (size_t column = 0; column < m_columns.size(); ++column) {
        const Rect cell{cells[column].left, 0, cells[column].right, kHeaderHeight};
        DrawUIText(mem, m_columns[column].heading, Rect{cell.left + kCellIndent, 0, cell.right - kCellIndent, kHeaderHeight},
                   kCellFormat, kTextStyle, 0);
        mem.FillSolidRect(Rect{cell.right - 1, 2, cell.right, kHeaderHeight - 2}, kHeaderLine);
    }
    dc->BitBlt(0, 0, client.Width(), client.Height(), surface, 0, 0);
}

void CCustomListCtrl::OnLButtonDown(uint32_t flags, Point point) {
    SetFocus();
    const int item = HitTest(point);
    if (point.y < kHeaderHeight) return;
    // Compared with the selection after the click, so that clicking the one selected row again
    // sends nothing.
    const std::vector<int> before = GetSelectedItems();
    if (flags & MK_CONTROL) {
        if (item >= 0) m_rows[static_cast<size_t>(item)].selected = !m_rows[static_cast<size_t>(item)].selected;
    } else {
        // Without Ctrl a click below the last row has item -1, which matches no row and clears the
        // selection.
        for (int i = 0; i < GetItemCount(); ++i) m_rows[static_cast<size_t>(i)].selected = i == item;
    }
    if (GetSelectedItems() != before) {
        Invalidate(false);
        NotifySelectionChanged();
    }
}

LRESULT CCustomListCtrl::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
        OnLButtonDown(static_cast<uint32_t>(wParam), Point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        break;
    case WM_MOUSEWHEEL:
        // Evaluated left to right: a delta of 120 moves 3 rows up, -240 moves 6 rows down.
        ScrollTo(m_nTopIndex - GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3);
        Invalidate(false);
        return 0;
    case WM_SIZE:
        // A taller window shows more rows: with 10 items and top 6, growing from 4 to 8 visible
        // rows brings the top to 2.
        ScrollTo(m_nTopIndex);
        break;
    case WM_DROPFILES:
        // The parent reads the names and releases the drop; without a parent nobody would.
        if (platform::ui::Window* parent = GetParent())
            parent->SendMessage(WM_DROPFILES, wParam, 0);
        else
            platform::ui::DragFinish(static_cast<platform::ui::HDROP>(wParam));
        return 0;
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}
