/*
 * Paints a popup of icon cells into a 32-bit surface and turns mouse messages into one chosen
 * item. SetItems picks a layout from the item count, loads its picture, sizes the window to it and
 * fills the slots, from which updateLayer paints everything. Drawing and hit testing both take
 * their cells from GetItemRect, so they agree. WindowProc reports a press at once, or by way of a
 * timer when a double-click callback is set. ShowAt does nothing until there are both a window and
 * items.
 */
#include "ui/balloon.h"

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/ui/screen.h"
#include "resources/string_table.h"
#include "ui/png_resource.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

namespace {

// The margins also serve as the gaps between neighbouring cells, see GetItemRect.
struct Layout {
    int balloon_png;
    int columns;
    int left_margin;
    int top_margin;
};

// Indexed by the result of LayoutForCount. ShowAt also tests for rows 2 and 4 by number, so
// inserting or reordering rows means changing both.
constexpr Layout kLayouts[] = {
    {200, 1, 13, 13}, {566, 1, 15, 15}, {575, 2, 25, 15}, {202, 2, 31, 15},
    {576, 3, 30, 15}, {202, 3, 15, 15}, {203, 4, 15, 15},
};

// Maps a count to a row of kLayouts: 2 items give row 0, 5 give row 3 (two columns), 7 to 9 share
// row 5, and 10 or more take row 6 (four columns).
int LayoutForCount(int count) {
    if (count <= 2) return 0;
    if (count <= 6) return count - 2;
    if (count <= 9) return 5;
    return 6;
}

constexpr uint32_t kLabelFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS;
constexpr int kLabelStyle = 4;

}  // namespace

CBalloon::CBalloon(BalloonCallback callback, void* context) : m_pfnCallback(callback), m_pContext(context) {}

CBalloon::~CBalloon() {
    if (IsWindow()) DestroyWindow();
}

// A callback set here also changes single clicks: WindowProc then holds each one back until the
// double-click time has passed. Null makes them immediate again.
void CBalloon::SetDblClkCallback(BalloonCallback callback, void* context) {
    m_pfnDblClkCallback = callback;
    m_pDblClkContext = context;
}

bool CBalloon::Create(platform::ui::Window* owner) {
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::Popup;
    params.type = platform::ui::WindowType::PopupMenu;
    params.parent = owner;
    params.rect = Rect::FromSize(0, 0, 10, 10);
    params.visible = false;
    params.layered = true;
    if (!CreateEx(params)) return false;
    if (!m_imgBalloon.IsNull()) SetWindowSize(m_imgBalloon.GetSize());  // items given before the window
    return true;
}

bool CBalloon::SetItems(const Item_t* items) {
    if (!items) {
        m_nItemCount = 0;
        m_nLayout = -1;
        m_imgBalloon.Destroy();
        return true;
    }
    // The limit is inclusive so that a full list of 12 can still show its terminator in items[12].
    // Thirteen filled records stop the loop at 13, which is refused.
    int count = 0;
    while (count <= kMaxItems && items[count].image[0] != 0) ++count;
    if (count > kMaxItems) count = 0;  // no terminator among the first 13 records
    if (count == 0) return false;

    const int layout = LayoutForCount(count);
    // Counts that share a layout, such as 7 and 9, keep the loaded picture and the window size.
    // Clearing the items sets the layout to -1, so the next list loads its picture again.
    if (layout != m_nLayout) {
        m_nLayout = layout;
        m_imgBalloon.Destroy();
        if (!LoadPngResource(static_cast<uint32_t>(kLayouts[layout].balloon_png), m_imgBalloon, true)) return false;
        if (IsWindow()) SetWindowSize(m_imgBalloon.GetSize());
    }
    for (int i = 0; i < count; ++i) {
        Slot& slot = m_items[static_cast<size_t>(i)];
        slot.state = 0;
        for (int s = 0; s < 4; ++s) slot.image[s] = items[i].image[s];
        slot.value = items[i].value;
        slot.text_id = items[i].text_id;
    }
    m_nItemCount = count;
    return updateLayer();
}

void CBalloon::ShowAt(Point point) {
    if (m_nItemCount <= 0 || !IsWindow()) return;
    // Distance of the pointer tip from the left edge of the picture. For a point at x = 500 the
    // window starts at 459 in layouts 2 and 4, and at 466 in the others.
    const int offset = (m_nLayout == 2 || m_nLayout == 4) ? 41 : 34;
    SetWindowPos({point.x - offset, point.y});
    ShowWindow(true);
    SetFocus();
    m_nHoverIndex = -1;
    // A click timer left from an earlier showing then finds no item to report.
    m_nPendingIndex = -1;
    updateLayer();
}

// Each failed step throws to the single handler below, which logs it and returns false. Without a
// window that happens at once, but items already stored stay for a later call.
bool CBalloon::updateLayer() {
    try {
        if (!IsWindow()) throw SetException("CBalloon::updateLayer", __LINE__, 0);
        const Rect window = GetWindowRect();
        CImage surface;
        if (!surface.Create(window.Width(), window.Height(), 32)) throw SetException("CBalloon::updateLayer", __LINE__, 0);
        CDC dc(surface);
        if (!DrawImage(dc, m_imgBalloon, Rect{0, 0, window.Width(), window.Height()}, false))
            throw SetException("CBalloon::updateLayer", __LINE__, 0);
        for (int i = 0; i < m_nItemCount; ++i) {
            const Slot& slot = m_items[static_cast<size_t>(i)];
            Rect cell;
            GetItemRect(i, &cell);
            // The state indexes the four pictures of the slot, hence the range check.
            if (slot.state >= 0 && slot.state <= 3) DrawIcon(dc, cell.TopLeft(), slot.image[slot.state]);
            if (slot.text_id != 0) {
                // Labels are wider than their cells: 38 + 2 * 30 = 98 pixels, in a strip 14 high
                // directly below the icon.
                const Rect label{cell.left - 30, cell.bottom, cell.right + 30, cell.bottom + 14};
                DrawAlphaText(dc, resources::LoadResString(static_cast<uint32_t>(slot.text_id)), label, RGB(0, 0, 0), kLabelFormat,
                              kLabelStyle);
            }
        }
        if (!UpdateLayeredWindow(surface, window.TopLeft())) throw SetException("CBalloon::updateLayer", __LINE__, 0);
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
    return true;
}

// The picture is loaded on every call. An identifier of 0 or less draws nothing, so an item
// without a picture for its current state shows only its label.
void CBalloon::DrawIcon(CDC& dc, Point top_left, int png_id) {
    CImage picture;
    if (png_id <= 0 || !LoadPngResource(static_cast<uint32_t>(png_id), picture, true)) return;
    DrawImage(dc, picture, Rect::FromSize(top_left.x, top_left.y, picture.Width(), picture.Height()), true);
}

void CBalloon::GetItemRect(int index, Rect* rect) const {
    if (!rect || m_nLayout < 0) return;
    const Layout& layout = kLayouts[m_nLayout];
    const int h = layout.left_margin;
    const int v = layout.top_margin;
    // Example for layout 2 (two columns, margins 25 and 15): item 3 is in column 1, row 1, so left
    // = 25 + 63 = 88 and top = 15 + 5 + 53 = 73.
    const int left = h + (h + kCellSize) * (index % layout.columns);
    const int top = v + 5 + (v + kCellSize) * (index / layout.columns);
    *rect = Rect{left, top, left + kCellSize, top + kCellSize};
}

void CBalloon::updateHover(Point point) {
    int hovered = -1;
    for (int i = 0; i < m_nItemCount; ++i) {
        Rect cell;
        GetItemRect(i, &cell);
        const bool inside = cell.Contains(point);
        // Every slot is rewritten, so the item that the pointer left goes dark in the same pass.
        m_items[static_cast<size_t>(i)].state = inside ? 1 : 0;
        if (inside) hovered = i;
    }
    if (hovered != m_nHoverIndex) {
        m_nHoverIndex = hovered;
        updateLayer();
    }
}

// An index outside the list, such as -1, is reported with the value -1. The value is read before
// anything else, while the slots are sure to exist.
void CBalloon::hideAndReport(BalloonCallback callback, void* context, int index) {
    const int value = (index >= 0 && index < m_nItemCount) ? m_items[static_cast<size_t>(index)].value : -1;
    ShowWindow(false);
    // The owner may destroy the balloon inside its callback: nothing of this object is touched after.
    if (callback) callback(index, value, context);
}

LRESULT CBalloon::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_MOUSEMOVE:
        updateHover({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        break;
    case WM_LBUTTONDOWN:
        // A press where no move was reported first (the balloon appeared under a resting pointer)
        // still picks the item under it.
        updateHover({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // With a double-click callback the press only notes its item and starts the timer. Either
        // the timer reports that item as a click, or a second press in time reports it as a double
        // click.
        if (m_pfnDblClkCallback) {
            m_nPendingIndex = m_nHoverIndex;
            SetTimer(kClickTimer, platform::ui::GetDoubleClickTimeMs());
        } else if (m_nHoverIndex >= 0) {
            // Returns straight after the report, because DefWindowProc would use an object that
            // the callback may have destroyed.
            hideAndReport(m_pfnCallback, m_pContext, m_nHoverIndex);
            return 0;
        }
        break;
    case WM_TIMER:
        if (wParam == kClickTimer) {
            // The timer is stopped and the pending item cleared before the report, since neither
            // may be touched after it.
            KillTimer(kClickTimer);
            if (m_nPendingIndex >= 0) {
                const int pending = m_nPendingIndex;
                m_nPendingIndex = -1;
                hideAndReport(m_pfnCallback, m_pContext, pending);
                return 0;
            }
        }
        break;
    case WM_LBUTTONDBLCLK: {
        KillTimer(kClickTimer);
        // If the first press hit no item, this is -1 and the callback receives -1 for both index
        // and value.
        const int pending = m_nPendingIndex;
        m_nPendingIndex = -1;
        hideAndReport(m_pfnDblClkCallback, m_pDblClkContext, pending);
        return 0;
    }
    case WM_KILLFOCUS: {
        const LRESULT result = DefWindowProc(message, wParam, lParam);
        // Hides directly instead of through hideAndReport, so losing the focus does not itself
        // call a callback.
        ShowWindow(false);
        return result;
    }
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}
