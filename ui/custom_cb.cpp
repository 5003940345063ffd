/*
 * Runs a drop-down list made of two windows: the closed box and a popup that the box owns. Items,
 * selection and scroll position live in the box; the popup keeps the highlighted item and whether
 * it is open, and calls back into the box to measure, draw, scroll and choose. ShowDropDown
 * notifies the parent, then sizes, places and opens the popup; a release or Enter on an item goes
 * to ChooseFromList, which closes the popup before it reports a change. The parent's handlers run
 * inside these calls, so they see the state set so far and may alter it.
 */
#include "ui/custom_cb.h"

#include <algorithm>

#include "platform/ui/button.h"
#include "platform/ui/screen.h"
#include "ui/ui_text.h"

namespace {

constexpr COLORREF kItemBack = RGB(0x28, 0x28, 0x28);
constexpr COLORREF kItemHighlight = RGB(0x78, 0x78, 0x78);
constexpr COLORREF kTextNormal = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kTextDisabled = RGB(0x78, 0x78, 0x78);
constexpr COLORREF kFrame = RGB(0x5A, 0x5A, 0x5A);
constexpr COLORREF kArrow = RGB(0xC8, 0xC8, 0xC8);
constexpr int kTextIndent = 5;

// Draws a one-pixel frame just inside `rect`.
void DrawFrame(CDC& dc, const Rect& rect, COLORREF colour) {
    dc.FillSolidRect(Rect{rect.left, rect.top, rect.right, rect.top + 1}, colour);
    dc.FillSolidRect(Rect{rect.left, rect.bottom - 1, rect.right, rect.bottom}, colour);
    dc.FillSolidRect(Rect{rect.left, rect.top, rect.left + 1, rect.bottom}, colour);
    dc.FillSolidRect(Rect{rect.right - 1, rect.top, rect.right, rect.bottom}, colour);
}

}  // namespace

// The open list: a popup below the box that holds the mouse capture while it is open, as a
// system drop-down list does, so that a press anywhere else just closes it.
class CCustomCB::DropList : public platform::ui::Window {
public:
    explicit DropList(CCustomCB& box) : box_(box) {}
    ~DropList() override {
        if (IsWindow()) DestroyWindow();
    }

    bool IsOpen() const { return open_; }
    // Expects ShowDropDown to have set the scroll position and the window's place. The highlight
    // starts on the current selection, or on nothing when that is -1.
    void Open() {
        open_ = true;
        hot_ = box_.m_nCurSel;
        ShowWindow(true);
        BringToTop();
        SetFocus();
        // While captured, presses outside the popup arrive here as well, which is how
        // WM_LBUTTONDOWN can close the list.
        SetCapture();
        Invalidate(false);
    }
    void Close() {
        if (!open_) return;
        // Cleared before hiding and releasing, because both can send WM_KILLFOCUS or
        // WM_CAPTURECHANGED back to this window; the nested Close then returns at once and the
        // parent hears CBN_CLOSEUP a single time.
        open_ = false;
        ShowWindow(false);
        if (HasCapture()) ReleaseCapture();
        // Kept last: the parent's handler may destroy the box and this list with it, so Close
        // touches no member afterwards.
        box_.NotifyParent(CBN_CLOSEUP);
    }
    // At least 1, because ItemAt divides by it and MeasureItem can be overridden.
    int RowHeight() const { return std::max(1, box_.MeasureItem()); }
    int VisibleRows() const { return std::min(box_.GetCount(), kMaxVisibleRows); }
    // The item under a client point, or -1.
    int ItemAt(Point client) const {
        // Deflating leaves out the one-pixel frame. With 20-pixel rows and top index 3, y 1 to 20
        // is item 3 and y 21 is item 4.
        if (!GetClientRect().Deflate(1).Contains(client)) return -1;
        const int index = box_.m_nTopIndex + (client.y - 1) / RowHeight();
        return index < box_.GetCount() ? index : -1;
    }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        const Point point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        switch (message) {
        case WM_PAINT:
            Paint();
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_MOUSEMOVE: {
            const int index = ItemAt(point);
            if (index >= 0 && index != hot_) {
                hot_ = index;
                Invalidate(false);
            }
            return 0;
        }
        case WM_LBUTTONDOWN:
            if (!GetClientRect().Contains(point)) Close();
            return 0;
        case WM_LBUTTONUP: {
            // The release of the press that opened the list lands outside it and changes nothing.
            const int index = ItemAt(point);
            if (index >= 0) box_.ChooseFromList(index);
            return 0;
        }
        case WM_MOUSEWHEEL: {
            // Whole notches: +120 scrolls one row up, -240 two rows down.
            const int steps = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
            box_.ScrollTo(box_.m_nTopIndex - steps);
            Invalidate(false);
            return 0;
        }
        case WM_KEYDOWN:
            OnKey(static_cast<uint32_t>(wParam));
            return 0;
        case WM_KILLFOCUS:
            Close();
            break;
        case WM_CAPTURECHANGED:
            // lParam is the window that gains the capture; taking it again here must not close the
            // list.
            if (static_cast<platform::ui::WindowHandle>(lParam) != GetSafeHwnd()) Close();
            return 0;
        default:
            break;
        }
        return DefWindowProc(message, wParam, lParam);
    }

private:
    void OnKey(uint32_t key) {
        if (key == VK_ESCAPE) {
            Close();
        } else if (key == VK_RETURN) {
            if (hot_ >= 0) box_.ChooseFromList(hot_);
            else Close();
        } else if ((key == VK_DOWN || key == VK_UP) && box_.GetCount() > 0) {
            // From no highlight both keys reach item 0: down gives 0, up gives -2, which is
            // clamped.
            hot_ = std::clamp(hot_ + (key == VK_DOWN ? 1 : -1), 0, box_.GetCount() - 1);
            if (hot_ < box_.m_nTopIndex) box_.ScrollTo(hot_);
            // Scrolls just enough to make the highlight the last visible row: with 12 rows from
            // top 0, item 12 sets the top to 1.
            if (hot_ >= box_.m_nTopIndex + VisibleRows()) box_.ScrollTo(hot_ - VisibleRows() + 1);
            Invalidate(false);
        }
    }

    void Paint() {
        std::unique_ptr<CDC> dc = BeginPaint();
        if (!dc) return;
        const Rect client = GetClientRect();
        dc->FillSolidRect(client, kItemBack);
        const int height = RowHeight();
        for (int row = 0; row < VisibleRows(); ++row) {
            const int index = box_.m_nTopIndex + row;
            if (index >= box_.GetCount()) break;
            DrawItem_t info;
            info.ctl_id = box_.GetDlgCtrlID();
            info.item_id = index;
            // The open list marks the highlighted row, not the current selection, which stays as
            // it is until a choice is made.
            info.item_state = (index == hot_ ? platform::ui::ODS_SELECTED : 0) |
                              (box_.IsWindowEnabled() ? 0 : platform::ui::ODS_DISABLED);
            info.dc = dc.get();
            info.item_rect = Rect{1, 1 + row * height, client.right - 1, 1 + (row + 1) * height};
            box_.DrawItem(info);
        }
        DrawFrame(*dc, client, kFrame);
    }

    // Outlives this object, since the box's destructor resets m_pList first.
    CCustomCB& box_;
    // An index into the items, not a row on screen, so scrolling leaves it alone.
    int hot_ = -1;
    bool open_ = false;
};

CCustomCB::CCustomCB() = default;

CCustomCB::~CCustomCB() {
    m_pList.reset();
    if (IsWindow()) DestroyWindow();
}

bool CCustomCB::Create(uint32_t style, const Rect& rect, platform::ui::Window* parent, int id) {
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::Child;
    params.parent = parent;
    params.rect = rect;
    params.visible = (style & WS_VISIBLE) != 0;
    params.disabled = (style & WS_DISABLED) != 0;
    params.control_id = id;
    if (!CreateEx(params)) return false;
    m_pList = std::make_unique<DropList>(*this);
    platform::ui::CreateParams list;
    list.kind = platform::ui::WindowKind::Popup;
    list.type = platform::ui::WindowType::PopupMenu;
    list.parent = this;
    // Provisional height of one row plus the frame; ShowDropDown sets the real place before
    // opening.
    list.rect = Rect::FromSize(0, 0, std::max(1, rect.Width()), MeasureItem() + 2);
    list.visible = false;
    if (!m_pList->CreateEx(list)) {
        m_pList.reset();
        DestroyWindow();
        return false;
    }
    return true;
}

// Composes the row in a bitmap at (0, 0) and copies it to item_rect in one step, which avoids
// flicker.
void CCustomCB::DrawItem(const DrawItem_t& info) {
    if (info.ctl_type != ODT_COMBOBOX || !info.dc || info.item_rect.IsEmpty()) return;
    const Rect item = info.item_rect;
    CImage bitmap;
    if (!bitmap.Create(item.Width(), item.Height(), 32)) return;
    CDC mem(bitmap);
    const std::string text = info.item_id != -1 ? GetLBText(info.item_id) : std::string();
    // A focused closed box passes ODS_SELECTED too, yet its row keeps the normal background.
    const bool highlighted = (info.item_state & platform::ui::ODS_SELECTED) && !(info.item_state & ODS_COMBOBOXEDIT);
    const Rect local{0, 0, item.Width(), item.Height()};
    mem.FillSolidRect(local, highlighted ? kItemHighlight : kItemBack);
    mem.SetTextColor((info.item_state & platform::ui::ODS_DISABLED) ? kTextDisabled : kTextNormal);
    mem.SetBkMode(TRANSPARENT);
    DrawUIText(mem, text, Rect{local.left + kTextIndent, local.top, local.right, local.bottom}, DT_VCENTER | DT_SINGLELINE, 0, 0);
    info.dc->BitBlt(item.left, item.top, item.Width(), item.Height(), bitmap, 0, 0);
}

int CCustomCB::AddString(const std::string& text) { return InsertString(-1, text); }

int CCustomCB::InsertString(int index, const std::string& text) {
    if (index < 0 || index > GetCount()) index = GetCount();
    m_items.insert(m_items.begin() + index, Item{text, 0});
    // Keeps the same item selected: inserting at 1 with item 2 selected gives 3. A selection of -1
    // stays, as index is at least 0.
    if (m_nCurSel >= index) ++m_nCurSel;
    if (IsWindow()) Invalidate(false);
    return index;
}

int CCustomCB::DeleteString(int index) {
    if (index < 0 || index >= GetCount()) return static_cast<int>(CB_ERR);
    m_items.erase(m_items.begin() + index);
    if (m_nCurSel == index) m_nCurSel = -1;
    else if (m_nCurSel > index) --m_nCurSel;
    // Fewer items can leave the top index too far down: 13 items scrolled to 1 become 12, and the
    // top returns to 0.
    ScrollTo(m_nTopIndex);
    if (IsWindow()) Invalidate(false);
    return GetCount();
}

void CCustomCB::ResetContent() {
    m_items.clear();
    m_nCurSel = -1;
    m_nTopIndex = 0;
    if (IsWindow()) Invalidate(false);
}

int CCustomCB::SetCurSel(int index) {
    const bool valid = index >= 0 && index < GetCount();
    m_nCurSel = valid ? index : -1;
    if (IsWindow()) Invalidate(false);
    return valid ? index : static_cast<int>(CB_ERR);
}

std::string CCustomCB::GetLBText(int index) const {
    if (index < 0 || index >= GetCount()) return {};
    return m_items[static_cast<size_t>(index)].text;
}

int CCustomCB::SetItemData(int index, uintptr_t data) {
    if (index < 0 || index >= GetCount()) return static_cast<int>(CB_ERR);
    m_items[static_cast<size_t>(index)].data = data;
    return 0;
}

uintptr_t CCustomCB::GetItemData(int index) const {
    if (index < 0 || index >= GetCount()) return static_cast<uintptr_t>(CB_ERR);
    return m_items[static_cast<size_t>(index)].data;
}

void CCustomCB::ShowDropDown(bool show) {
    if (!m_pList || show == GetDroppedState()) return;
    if (!show) {
        m_pList->Close();
        return;
    }
    if (!IsWindowEnabled()) return;
    // Sent before the rows are counted, so that items the parent adds in its handler are included
    // in the height.
    NotifyParent(CBN_DROPDOWN);
    if (!m_pList || !m_pList->IsWindow()) return;  // the parent may have destroyed the box
    // An empty list still opens with one blank row. Three items of 20 pixels give a height of 62,
    // the frame included.
    const int rows = std::max(1, m_pList->VisibleRows());
    const int height = rows * m_pList->RowHeight() + 2;
    const Rect box = GetWindowRect();
    Rect list = Rect::FromSize(box.left, box.bottom, box.Width(), height);
    // Open upwards when the list would leave the bottom of the work area.
    const Rect work = platform::ui::GetWorkArea(box.TopLeft());
    // When there is no room above either, the list stays below.
    if (!work.IsEmpty() && list.bottom > work.bottom && box.top - height >= work.top)
        list = Rect::FromSize(box.left, box.top - height, box.Width(), height);
    if (m_nCurSel >= 0) {
        if (m_nCurSel < m_nTopIndex || m_nCurSel >= m_nTopIndex + rows) ScrollTo(m_nCurSel);
    } else {
        ScrollTo(0);
    }
    m_pList->MoveWindow(list);
    m_pList->Open();
}

bool CCustomCB::GetDroppedState() const { return m_pList && m_pList->IsOpen(); }

platform::ui::Window* CCustomCB::GetDropList() const { return m_pList.get(); }

void CCustomCB::ScrollTo(int top) {
    const int rows = std::min(GetCount(), kMaxVisibleRows);
    // The last valid top still fills the list: 20 items in 12 rows allow 0 to 8, and asking for 15
    // gives 8.
    m_nTopIndex = std::clamp(top, 0, std::max(0, GetCount() - rows));
}

void CCustomCB::NotifyParent(uint32_t code) {
    if (platform::ui::Window* parent = GetParent())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(GetDlgCtrlID()), code), static_cast<LPARAM>(GetSafeHwnd()));
}

void CCustomCB::ChooseFromList(int index) {
    const bool changed = index != m_nCurSel;
    // Set before Close, so that a CBN_CLOSEUP handler already reads the new selection.
    m_nCurSel = index;
    Invalidate(false);
    // Read before Close, because the parent may destroy the box while handling CBN_CLOSEUP;
    // CBN_SELCHANGE then goes out only if the handle still leads to this object.
    const platform::ui::WindowHandle self = GetSafeHwnd();
    if (m_pList) m_pList->Close();  // sends CBN_CLOSEUP
    if (changed && platform::ui::Window::FromHandle(self) == this) NotifyParent(CBN_SELCHANGE);
}

void CCustomCB::PaintBox() {
    std::unique_ptr<CDC> dc = BeginPaint();
    if (!dc) return;
    const Rect client = GetClientRect();
    if (client.IsEmpty()) return;
    dc->FillSolidRect(client, kItemBack);
    // In a very narrow box the left edge stops at 1; the item rectangle is then empty and DrawItem
    // returns early.
    const Rect button{std::max(1, client.right - 1 - kDropButtonWidth), 1, client.right - 1, client.bottom - 1};

    DrawItem_t info;
    info.ctl_id = GetDlgCtrlID();
    info.item_id = m_nCurSel;
    info.item_state = ODS_COMBOBOXEDIT | (HasFocus() ? platform::ui::ODS_SELECTED | platform::ui::ODS_FOCUS : 0) |
                      (IsWindowEnabled() ? 0 : platform::ui::ODS_DISABLED);
    info.dc = dc.get();
    info.item_rect = Rect{1, 1, button.left, client.bottom - 1};
    DrawItem(info);

    // The drop button: a small triangle pointing down.
    const COLORREF arrow = IsWindowEnabled() ? kArrow : kTextDisabled;
    const int centre_x = (button.left + button.right) / 2;
    const int top = (button.top + button.bottom) / 2 - 2;
    // The four rows are 7, 5, 3 and 1 pixels wide.
    for (int row = 0; row < 4; ++row)
        dc->FillSolidRect(Rect{centre_x - 3 + row, top + row, centre_x + 4 - row, top + row + 1}, arrow);
    DrawFrame(*dc, client, kFrame);
}

LRESULT CCustomCB::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        PaintBox();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click and must toggle the list too.
    case WM_LBUTTONDBLCLK:
        SetFocus();
        ShowDropDown(!GetDroppedState());
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        Invalidate(false);
        break;
    case WM_KEYDOWN: {
        const auto key = static_cast<uint32_t>(wParam);
        if ((key == VK_DOWN || key == VK_UP) && GetCount() > 0) {
            const int next = std::clamp(m_nCurSel + (key == VK_DOWN ? 1 : -1), 0, GetCount() - 1);
            // At either end the clamped index is unchanged and the parent hears nothing; from no
            // selection both keys choose item 0.
            if (next != m_nCurSel) {
                m_nCurSel = next;
                Invalidate(false);
                NotifyParent(CBN_SELCHANGE);
            }
            return 0;
        }
        break;
    }
    case WM_ENABLE:
        // Closes an open list first; on a closed one this does nothing.
        if (wParam == 0) ShowDropDown(false);
        Invalidate(false);
        break;
    case CB_ADDSTRING:
        return AddString(lParam ? reinterpret_cast<const char*>(lParam) : "");
    case CB_INSERTSTRING:
        // The casts keep a wParam of -1 negative, which InsertString takes as the end.
        return InsertString(static_cast<int>(static_cast<intptr_t>(wParam)), lParam ? reinterpret_cast<const char*>(lParam) : "");
    case CB_DELETESTRING:
        return DeleteString(static_cast<int>(static_cast<intptr_t>(wParam)));
    case CB_RESETCONTENT:
        ResetContent();
        return 0;
    case CB_GETCOUNT:
        return GetCount();
    case CB_GETCURSEL:
        return GetCurSel();
    case CB_SETCURSEL:
        return SetCurSel(static_cast<int>(static_cast<intptr_t>(wParam)));
    case CB_GETITEMDATA:
        return static_cast<LRESULT>(GetItemData(static_cast<int>(static_cast<intptr_t>(wParam))));
    case CB_SETITEMDATA:
        return SetItemData(static_cast<int>(static_cast<intptr_t>(wParam)), static_cast<uintptr_t>(lParam));
    case CB_SHOWDROPDOWN:
        ShowDropDown(wParam != 0);
        return 1;
    case CB_GETDROPPEDSTATE:
        return GetDroppedState() ? 1 : 0;
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}
