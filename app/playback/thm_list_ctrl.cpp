/*
 * Shows media files as a scrolling grid of thumbnails with captions, badges, hover and rubber-band
 * selection. Files enter through Append, Relayout gives the ones that pass the filters a rectangle
 * in content coordinates, and GetScrolledRect shifts those to client coordinates for painting and
 * hit testing. Thumbnails arrive later: a caller asks GetPendingIndexes what is missing and
 * delivers through SetThumbnail. Painting goes through a back buffer that OnSize creates, so
 * nothing is drawn before a usable size has arrived. Changes to filters or order must be followed
 * by a new layout, which Refresh combines with a repaint.
 */
#include "app/playback/thm_list_ctrl.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "common/base/path_util.h"
#include "common/media/image_info.h"
#include "ui/font_resource.h"
#include "ui/png_resource.h"
#include "ui/ui_text.h"

namespace {

// One thumbnail size: the cell width in pixels and the PNG resource ids of the three badges drawn
// at that size.
struct SizeType_t {
    int cellWidth;
    int movie, movie360, photo360;
};
constexpr SizeType_t kSizeTypes[5] = {
    {70, 511, 625, 626}, {105, 512, 627, 628}, {140, 513, 623, 624}, {210, 514, 629, 630}, {280, 515, 631, 632},
};

// An out-of-range type falls back to row 2, the 140 pixel cell, so callers need not check it.
const SizeType_t& TypeRow(int type) { return (type >= 0 && type <= 4) ? kSizeTypes[type] : kSizeTypes[2]; }

int CaptionStyle(int type) { return type == 0 ? 3 : (type == 1 || type == 2) ? 2 : 1; }

bool EqualsNoCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Comparing the sizes first matters because the other overload measures b with strlen, which would
// stop at an embedded zero.
bool EqualsNoCase(const std::string& a, const std::string& b) { return a.size() == b.size() && EqualsNoCase(a, b.c_str()); }

Rect Grown(const Rect& rect, int dx, int dy) { return Rect{rect.left - dx, rect.top - dy, rect.right + dx, rect.bottom + dy}; }

// Edges are half-open, so rectangles that merely touch don't intersect.
bool Intersects(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool ContainsPoint(const Rect& rect, Point pt) {
    return pt.x >= rect.left && pt.x < rect.right && pt.y >= rect.top && pt.y < rect.bottom;
}

}  // namespace

CThmListCtrl::CThmListCtrl() { LoadBadges(2); }

// The elements go first, so a message handled while the window is being destroyed finds an empty
// list.
CThmListCtrl::~CThmListCtrl() {
    m_elements.clear();
    DestroyWindow();
}

bool CThmListCtrl::Create(uint32_t style, const Rect& rect, platform::ui::Window* parent, int id) {
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::Child;
    params.parent = parent;
    params.rect = rect;
    params.visible = (style & WS_VISIBLE) != 0;
    params.control_id = id;
    return CreateEx(params);
}

void CThmListCtrl::SetSelChangeCallback(SelChangeCallback callback, void* context) {
    m_pfnSelChange = callback;
    m_pSelChangeContext = context;
}

void CThmListCtrl::LoadBadges(int type) {
    const SizeType_t& row = TypeRow(type);
    // The old images are dropped before loading, so a badge that fails to load can't linger in the
    // previous size. OnPaint skips a null badge.
    m_badgeMovie = CImage();
    m_badgeMovie360 = CImage();
    m_badgePhoto360 = CImage();
    LoadPngResource(row.movie, m_badgeMovie, true);
    LoadPngResource(row.movie360, m_badgeMovie360, true);
    LoadPngResource(row.photo360, m_badgePhoto360, true);
}

// Cells are twice as wide as high: type 3 gives 210x105.
void CThmListCtrl::SetThumbSize(int type) {
    m_nSizeType = type;
    LoadBadges(type);
    const int width = TypeRow(type).cellWidth;
    const Size size{width, width / 2};
    SetCellSize(&size);
}

// An unchanged size returns early and keeps the wash. The new size is stored even when Relayout
// can't run yet, so it takes effect with the next layout.
void CThmListCtrl::SetCellSize(const Size* size) {
    if (!size || (size->cx == m_cellSize.cx && size->cy == m_cellSize.cy)) return;
    m_wash = CImage();
    if (size->cx > 0 && size->cy > 0 && m_wash.Create(size->cx, size->cy, 32))
        std::memset(m_wash.Bits(), 0xFF, static_cast<size_t>(m_wash.Pitch()) * size->cy);
    m_cellSize = *size;
    if (Relayout(false) && IsWindow()) Invalidate(false);
}

void CThmListCtrl::SetColumns(int columns) {
    if (columns <= 0 || columns == m_nColumns) return;
    // Inverts the column formula in layoutCells: a client width of 1000 and 4 columns give 980 / 4
    // - 5 = 240, and there 980 / 245 is 4 again.
    m_cellSize.cx = (GetClientRect().Width() - 20) / columns - 5;
    m_cellSize.cy = m_cellSize.cx / 2;
    if (Relayout(false) && IsWindow()) Invalidate(false);
}

void CThmListCtrl::SetTypeFilter(int filter) {
    m_nTypeFilter = filter;
    Refresh();
}

void CThmListCtrl::SetAspectFilter(int filter) {
    m_nAspectFilter = filter;
    Refresh();
}

int CThmListCtrl::Append(const std::string& path, bool camera, void* data) {
    // Keeps the count within int: the last accepted element gets index 0x7FFFFFFE and brings the
    // count to 0x7FFFFFFF.
    if (m_elements.size() > 0x7FFFFFFEu) return -1;
    auto element = std::make_unique<Element_t>();
    std::string copy = path;
    // Camera paths are normalised to forward slashes before the split, so folder and PathOf carry
    // them in that form.
    if (camera) std::replace(copy.begin(), copy.end(), '\\', '/');
    if (std::optional<PathParts> parts = SplitPathExt(copy)) {
        element->folder = parts->folder;
        element->name = parts->name;
        element->extension = parts->extension.value_or(std::string());
    } else {
        element->name = copy;
    }
    element->itemData = data;
    // A camera file is not probed through GetImageInfo. Its view kind of -1 keeps the 360 badges
    // off in OnPaint.
    if (camera) {
        element->knownCamera = 1;
        element->viewKind = -1;
    } else {
        qivutil::ImageInfo_t info;
        qivutil::GetImageInfo(path.c_str(), &info, false);
        element->width = info.width;
        element->height = info.height;
        element->viewKind = info.viewKind;
        element->knownCamera = info.modelKnown;
    }
    element->index = static_cast<int32_t>(m_elements.size());
    m_elements.push_back(std::move(element));
    Relayout(true);
    return static_cast<int>(m_elements.size()) - 1;
}

int CThmListCtrl::AddLocalFile(const std::string& path, void* data) { return Append(path, false, data); }
int CThmListCtrl::AddCameraFile(const std::string& path, void* data) { return Append(path, true, data); }

// data may be null, which turns the call into a plain index check.
bool CThmListCtrl::GetItemData(int index, void** data) const {
    if (index < 0 || index >= GetCount()) return false;
    if (data) *data = m_elements[static_cast<size_t>(index)]->itemData;
    return true;
}

bool CThmListCtrl::SetThumbnail(int index, CImage* image) {
    // Ownership is taken before the index check, so the image is freed even when the call returns
    // false. The caller must not touch it afterwards.
    std::unique_ptr<CImage> owned(image);
    if (index < 0 || index >= GetCount()) return false;
    Element_t& element = *m_elements[static_cast<size_t>(index)];
    // A null image still moves the state off 0, so GetPendingIndexes stops reporting an item whose
    // thumbnail could not be made.
    element.state = owned ? 1 : 2;
    element.thumbnail = std::move(owned);
    return true;
}

// Keeps index equal to the position in the vector. Sort with key 0 and the index getters rely on
// this after removals and reordering.
void CThmListCtrl::Renumber() {
    for (size_t i = 0; i < m_elements.size(); ++i) m_elements[i]->index = static_cast<int32_t>(i);
}

// The remaining cells keep their old rectangles until the next Relayout, for example through
// Refresh. A hover index past the new end is cleared so that it can't refer to a missing element.
bool CThmListCtrl::RemoveAt(int index) {
    if (index < 0 || index >= GetCount()) return false;
    m_elements.erase(m_elements.begin() + index);
    if (m_nHover >= GetCount()) m_nHover = -1;
    Renumber();
    return true;
}

bool CThmListCtrl::RemoveSelected() {
    // Runs from the end, because erasing shifts later elements down and a forward loop would skip
    // the one after each removal.
    for (int i = GetCount() - 1; i >= 0; --i)
        if (m_elements[static_cast<size_t>(i)]->selected) RemoveAt(i);
    return true;
}

void CThmListCtrl::RemoveAll() {
    // RemoveAt returns false once the list is empty, which ends the loop.
    while (RemoveAt(0)) {
    }
    if (IsWindow()) Invalidate(false);
}

int CThmListCtrl::GetSelectedCount() const {
    return static_cast<int>(std::count_if(m_elements.begin(), m_elements.end(), [](const auto& e) { return e->selected != 0; }));
}

// No separator is added between folder and name, so folder has to carry its own trailing one. The
// dot before the extension is put back here.
std::string CThmListCtrl::PathOf(const Element_t& element) {
    return element.extension.empty() && element.name.empty() ? element.folder
                                                              : element.folder + element.name + "." + element.extension;
}

// A null vector just counts the selection; otherwise old contents are dropped and the paths follow
// list order. The other list getters treat their argument the same way.
int CThmListCtrl::GetSelectedPaths(std::vector<std::string>* paths) const {
    if (paths) paths->clear();
    int n = 0;
    for (const auto& element : m_elements)
        if (element->selected) {
            ++n;
            if (paths) paths->push_back(PathOf(*element));
        }
    return n;
}

int CThmListCtrl::GetSelectedItemData(std::vector<void*>* data) const {
    if (data) data->clear();
    int n = 0;
    for (const auto& element : m_elements)
        if (element->selected) {
            ++n;
            if (data) data->push_back(element->itemData);
        }
    return n;
}

int CThmListCtrl::GetSelectedIndexes(std::vector<unsigned>* indexes) const {
    if (indexes) indexes->clear();
    int n = 0;
    for (const auto& element : m_elements)
        if (element->selected) {
            ++n;
            if (indexes) indexes->push_back(static_cast<unsigned>(element->index));
        }
    return n;
}

int CThmListCtrl::GetSelectedPositions(std::vector<unsigned>* positions) const {
    if (positions) positions->clear();
    int n = 0;
    for (size_t i = 0; i < m_elements.size(); ++i)
        if (m_elements[i]->selected) {
            ++n;
            if (positions) positions->push_back(static_cast<unsigned>(i));
        }
    return n;
}

// State 0 marks items SetThumbnail hasn't answered yet. The indexes are positions at this moment,
// so a removal or sort before the thumbnail is delivered makes them stale.
int CThmListCtrl::GetPendingIndexes(std::vector<unsigned>* indexes) const {
    if (indexes) indexes->clear();
    int n = 0;
    for (const auto& element : m_elements)
        if (element->state == 0) {
            ++n;
            if (indexes) indexes->push_back(static_cast<unsigned>(element->index));
        }
    return n;
}

int CThmListCtrl::FindPath(const std::string& path) const {
    // Letter case is ignored and the first match wins when a path was added twice.
    for (size_t i = 0; i < m_elements.size(); ++i)
        if (EqualsNoCase(PathOf(*m_elements[i]), path)) return static_cast<int>(i);
    return -1;
}

// Both bounds are inclusive. Names compare by character code, so "Z" sorts before "a".
void CThmListCtrl::QuickSort(int key, bool descending, int low, int high) {
    if (low >= high) return;
    // The order must be strict: elements equal to the pivot stop the scans, which keeps i and j
    // inside the range.
    auto before = [&](const Element_t& a, const Element_t& b) {
        const int order = key == 0 ? (a.index < b.index ? -1 : a.index > b.index ? 1 : 0) : a.name.compare(b.name);
        return descending ? order > 0 : order < 0;
    };
    // Hoare partition around the middle element; equal keys stay where the scans leave them.
    const Element_t* pivot = m_elements[static_cast<size_t>((low + high) / 2)].get();
    int i = low, j = high;
    while (i <= j) {
        while (before(*m_elements[static_cast<size_t>(i)], *pivot)) ++i;
        while (before(*pivot, *m_elements[static_cast<size_t>(j)])) --j;
        if (i <= j) {
            std::swap(m_elements[static_cast<size_t>(i)], m_elements[static_cast<size_t>(j)]);
            ++i;
            --j;
        }
    }
    // Here j is below i; both parts are smaller than the original range, so the recursion ends.
    if (low < j) QuickSort(key, descending, low, j);
    if (i < high) QuickSort(key, descending, i, high);
}

bool CThmListCtrl::Sort(int key, bool descending) {
    if (key != 0 && key != 1) return false;
    if (!m_elements.empty()) QuickSort(key, descending, 0, GetCount() - 1);
    // After renumbering, key 0 stands for the current order rather than the order of arrival:
    // sorting by key 0 descending right after a name sort reverses the names.
    Renumber();
    Refresh();
    return true;
}

void CThmListCtrl::Refresh() {
    if (Relayout(true) && IsWindow()) Invalidate(false);
}

bool CThmListCtrl::Passes(const Element_t& element) const {
    if (m_nTypeFilter == 1 && !EqualsNoCase(element.extension, "mp4")) return false;
    if (m_nTypeFilter == 2 && !EqualsNoCase(element.extension, "jpg")) return false;
    // Items with unknown dimensions pass the aspect filter, since no ratio can be computed for
    // them.
    if (m_nAspectFilter != 0 && element.width > 0 && element.height > 0) {
        // The ratio is a truncated percentage: 1920x1080 gives 177, 4000x3000 gives 133 and 3:2
        // gives 150. The 64-bit product avoids overflow for large widths.
        const int ratio = static_cast<int>(static_cast<int64_t>(element.width) * 100 / element.height);
        switch (m_nAspectFilter) {
        case 1: return ratio == 200;
        case 2: return ratio == 177;
        case 3: return ratio == 133;
        case 4: return ratio == 100;
        case 5: return ratio == 177 || ratio == 133 || ratio == 150;
        default: return true;
        }
    }
    return true;
}

bool CThmListCtrl::Relayout(bool reset) {
    const Rect client = IsWindow() ? GetClientRect() : Rect{};
    const int width = client.Width();
    const int height = client.Height();
    // Without a window, or when not even one cell fits, the previous layout stays and false tells
    // callers there is nothing to repaint.
    if (width <= m_cellSize.cx + 5 || height <= 10) return false;
    if (reset) m_nRows = m_nColumns = m_nContentHeight = 0;
    // Rows that do not fit bring the scroll bar, whose strip the cells then give up.
    layoutCells(width);
    m_bScrollShown = height < m_nContentHeight;
    if (m_bScrollShown && width - CVScrollBar::kWidth > m_cellSize.cx + 5) layoutCells(width - CVScrollBar::kWidth);
    // Positions count half rows: 5 rows give a maximum of 8, which brings the fifth row to the
    // top.
    m_nScrollMax = m_bScrollShown ? m_nRows * 2 - 2 : 0;
    // A filter or removal can shrink the content, so the old position is pulled back into range
    // before the scroll bar receives it.
    m_nScrollPos = std::clamp(m_nScrollPos, 0, m_nScrollMax);
    placeScrollBar();
    return true;
}

// Spreads the leftover width evenly. With width 800 and 140 pixel cells, 780 / 145 gives 5 columns
// and (800 - 700) / 6 a gap of 16, so cells start at 16, 172, 328 and so on.
int CThmListCtrl::layoutCells(int width) {
    const int pitch = m_cellSize.cy + kCaptionBand;
    const int columns = std::max(1, (width - 20) / (m_cellSize.cx + 5));
    const int gap = (width - m_cellSize.cx * columns) / (columns + 1);
    int n = 0;
    for (auto& element : m_elements) {
        // Hidden items get an empty rectangle and don't advance n, so the visible ones close up
        // without holes.
        element->rect = Rect{};
        element->hidden = 0;
        if (!Passes(*element)) {
            element->hidden = 1;
            continue;
        }
        const int left = (n % columns) * (m_cellSize.cx + gap) + gap;
        const int top = (n / columns) * pitch + kTopMargin;
        element->rect = Rect{left, top, left + m_cellSize.cx, top + m_cellSize.cy};
        ++n;
    }
    m_nColumns = columns;
    // Rounds up: 11 visible items in 5 columns need 3 rows.
    m_nRows = (n + columns - 1) / columns;
    m_nContentHeight = m_nRows * pitch;
    return n;
}

void CThmListCtrl::placeScrollBar() {
    if (!IsWindow()) return;
    // The bar is created on first use with a placeholder rectangle; MoveWindow below gives it the
    // real one whenever it is shown.
    if (!m_scrollBar.IsWindow() && !m_scrollBar.Create(this, Rect{0, 0, CVScrollBar::kWidth, 10}, 0)) return;
    const Rect client = GetClientRect();
    if (!m_bScrollShown) {
        m_scrollBar.ShowWindow(false);
        return;
    }
    m_scrollBar.MoveWindow(Rect{client.right - CVScrollBar::kWidth, 0, client.right, client.bottom}, true);
    // A screen shows H / U half rows.
    m_scrollBar.SetScrollInfo(0, m_nScrollMax, std::max(1, client.Height() / std::max(1, GetScrollUnit())), m_nScrollPos);
    m_scrollBar.ShowWindow(true);
}

const CThmListCtrl::Element_t* CThmListCtrl::GetElement(int index) const {
    return index >= 0 && index < GetCount() ? m_elements[static_cast<size_t>(index)].get() : nullptr;
}

// An invalid index yields an empty rectangle, which lets OnMouseMove pass a hover index that is no
// longer in the list.
Rect CThmListCtrl::GetScrolledRect(int index) const {
    const Element_t* element = GetElement(index);
    if (!element) return Rect{};
    const int dy = m_nScrollPos * GetScrollUnit();
    return Rect{element->rect.left, element->rect.top - dy, element->rect.right, element->rect.bottom - dy};
}

// Only the picture area counts as a hit, since the caption lies below the element's rectangle.
// Returns -1 between cells.
int CThmListCtrl::HitTest(Point client) const {
    for (int i = 0; i < GetCount(); ++i) {
        if (m_elements[static_cast<size_t>(i)]->hidden) continue;
        if (ContainsPoint(GetScrolledRect(i), client)) return i;
    }
    return -1;
}

// ---- painting ----

void CThmListCtrl::OnPaint() {
    auto dc = BeginPaint();
    if (!dc || !m_backDC) return;
    const Rect client = GetClientRect();
    const Rect area = PaintRect().Intersect(client);
    m_backDC->FillSolidRect(area, RGB(0, 0, 0));
    if (!m_elements.empty()) {
        m_backDC->SetBkMode(TRANSPARENT);
        for (int i = 0; i < GetCount(); ++i) {
            const Element_t& element = *m_elements[static_cast<size_t>(i)];
            if (element.hidden) continue;
            const Rect rect = GetScrolledRect(i);
            if (rect.bottom <= client.top || rect.top >= client.bottom) continue;
            // Drawn before the picture and 2 pixels larger on each side, so what remains visible
            // is a cyan frame.
            if (element.selected) m_backDC->FillSolidRect(Grown(rect, 2, 2), RGB(0x00, 0xFF, 0xFF));
            if (element.thumbnail && !element.thumbnail->IsNull()) {
                const Rect source{0, 0, element.thumbnail->Width(), element.thumbnail->Height()};
                if (element.thumbnail->BitsPerPixel() == 32) m_backDC->AlphaBlend(rect, *element.thumbnail, source);
                else m_backDC->StretchBlt(rect, *element.thumbnail, source);
            } else {
                m_backDC->FillSolidRect(rect, RGB(0x28, 0x28, 0x28));
            }
            const bool is360 = element.viewKind == 1 || element.viewKind == 2;
            const CImage* badge = nullptr;
            // A flat photo gets no badge; movies get one either way, and 360 photos have their
            // own.
            if (EqualsNoCase(element.extension, "mp4")) badge = is360 ? &m_badgeMovie360 : &m_badgeMovie;
            else if (is360) badge = &m_badgePhoto360;
            if (badge && !badge->IsNull()) {
                const int x = rect.left + (m_cellSize.cx - badge->Width()) / 2;
                const int y = rect.top + (m_cellSize.cy - badge->Height()) / 2;
                m_backDC->AlphaBlend(Rect{x, y, x + badge->Width(), y + badge->Height()}, *badge,
                                     Rect{0, 0, badge->Width(), badge->Height()});
            }
            if (i == m_nHover && !m_wash.IsNull())
                m_backDC->AlphaBlend(rect, m_wash, Rect{0, 0, m_wash.Width(), m_wash.Height()}, 128);
            m_backDC->SetTextColor(i == m_nHover ? RGB(0xFF, 0xFF, 0xFF) : RGB(0x99, 0x99, 0x99));
            const Rect caption{rect.left, rect.bottom, rect.right, rect.bottom + 18};
            DrawUIText(*m_backDC, element.name + "." + element.extension, caption,
                       DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS, CaptionStyle(m_nSizeType), 0);
        }
    }
    if (m_bSelecting) {
        // The mouse is captured while dragging and may leave the window, so the band is clamped to
        // keep its outline on the edge.
        const Rect band{std::clamp(std::min(m_dragStart.x, m_current.x), 0, client.Width()),
                        std::clamp(std::min(m_dragStart.y, m_current.y), 0, client.Height()),
                        std::clamp(std::max(m_dragStart.x, m_current.x), 0, client.Width()),
                        std::clamp(std::max(m_dragStart.y, m_current.y), 0, client.Height())};
        const COLORREF white = RGB(0xFF, 0xFF, 0xFF);
        m_backDC->FillSolidRect(Rect{band.left, band.top, band.right, band.top + 1}, white);
        m_backDC->FillSolidRect(Rect{band.left, band.bottom - 1, band.right, band.bottom}, white);
        m_backDC->FillSolidRect(Rect{band.left, band.top, band.left + 1, band.bottom}, white);
        m_backDC->FillSolidRect(Rect{band.right - 1, band.top, band.right, band.bottom}, white);
    }
    // Copies just the invalid area, the same part that was cleared and redrawn above.
    dc->BitBlt(area.left, area.top, area.Width(), area.Height(), m_backBitmap, area.left, area.top);
}

void CThmListCtrl::OnSize(int cx, int cy) {
    if (cx <= 10 || cy <= 10) return;
    Relayout(true);
    // The DC draws into m_backBitmap, so it has to go before the bitmap is replaced. If Create
    // fails it stays null and OnPaint draws nothing.
    m_backDC.reset();
    m_backBitmap = CImage();
    // Opaque: the screen copy must not carry the alpha that fills leave at 0.
    if (m_backBitmap.Create(cx, cy, 24)) m_backDC = std::make_unique<CDC>(m_backBitmap);
}

// ---- mouse ----

void CThmListCtrl::OnLButtonDown(WPARAM flags, Point point) {
    // With the capture held, moves and the release reach this window even when the pointer leaves
    // it.
    SetCapture();
    m_bSelecting = true;
    m_dragStart = m_current = point;
    const bool ctrl = (flags & MK_CONTROL) != 0;
    for (int i = 0; i < GetCount(); ++i) {
        Element_t& element = *m_elements[static_cast<size_t>(i)];
        const bool hit = !element.hidden && ContainsPoint(GetScrolledRect(i), point);
        // A plain click selects the hit cell and clears the others, so a click on empty space
        // clears everything. With Ctrl only the hit cell toggles.
        if (!ctrl) element.selected = hit;
        else if (hit) element.selected = !element.selected;
    }
}

void CThmListCtrl::OnMouseMove(WPARAM flags, Point point) {
    if (m_bSelecting) {
        m_current = point;
        const Rect band{std::min(m_dragStart.x, point.x), std::min(m_dragStart.y, point.y), std::max(m_dragStart.x, point.x),
                        std::max(m_dragStart.y, point.y)};
        const bool ctrl = (flags & MK_CONTROL) != 0;
        for (int i = 0; i < GetCount(); ++i) {
            Element_t& element = *m_elements[static_cast<size_t>(i)];
            // A band of zero width or height still catches the cells it crosses.
            const Rect probe{band.left, band.top, std::max(band.right, band.left + 1), std::max(band.bottom, band.top + 1)};
            if (!element.hidden && Intersects(GetScrolledRect(i), probe)) element.selected = 1;
            else if (!ctrl) element.selected = 0;
        }
        Invalidate(false);
        return;
    }
    const int hover = HitTest(point);
    if (hover == m_nHover) return;
    const int old = m_nHover;
    m_nHover = hover;
    // Repaints just the cell left and the cell entered. The 18 extra pixels cover the caption,
    // whose colour changes with the hover, and must match its height in OnPaint.
    for (int index : {old, hover})
        if (index >= 0) InvalidateRect(Grown(GetScrolledRect(index), 0, 18), false);
}

void CThmListCtrl::OnLButtonUp() {
    SetFocus();
    if (!m_bSelecting) return;
    m_bSelecting = false;
    Invalidate(false);
    m_dragStart = m_current = Point{0, 0};
    ReleaseCapture();
    // Called last, when the drag state is already reset, so the callback can query the selection.
    // It runs after each completed press, whether or not the selection changed.
    if (m_pfnSelChange) m_pfnSelChange(m_pSelChangeContext);
}

void CThmListCtrl::OnLButtonDblClk(Point point) {
    platform::ui::Window* parent = GetParent();
    if (!parent || !parent->IsWindow()) return;
    const int hit = HitTest(point);
    if (hit < 0) return;
    // Posted rather than sent, so the parent handles it after this handler has returned. It
    // carries the item's position and its knownCamera value.
    parent->PostMessage(WM_THMLIST_DBLCLK, static_cast<WPARAM>(hit), m_elements[static_cast<size_t>(hit)]->knownCamera);
}

// Clamping here lets the wheel and scroll bar handlers pass position plus or minus a step without
// checking the ends.
void CThmListCtrl::SetScrollPos(int position) {
    m_nScrollPos = std::clamp(position, 0, m_nScrollMax);
    m_scrollBar.SetPos(m_nScrollPos);
    Invalidate(false);
}

void CThmListCtrl::OnMouseWheel(int delta) {
    // The band is held in client coordinates; scrolling during a drag would move the cells away
    // beneath its starting point.
    if (m_bSelecting) return;
    SetScrollPos(m_nScrollPos + (delta < 0 ? 1 : -1));
}

void CThmListCtrl::OnVScroll(int code, int position) {
    switch (code) {
    case SB_LINEUP: SetScrollPos(m_nScrollPos - 1); break;
    case SB_LINEDOWN: SetScrollPos(m_nScrollPos + 1); break;
    // A page is 2 half rows, so it moves by one full row of cells.
    case SB_PAGEUP: SetScrollPos(m_nScrollPos - 2); break;
    case SB_PAGEDOWN: SetScrollPos(m_nScrollPos + 2); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: SetScrollPos(position); break;
    case SB_TOP: SetScrollPos(0); break;
    case SB_BOTTOM: SetScrollPos(m_nScrollMax); break;
    default: break;
    }
}

LRESULT CThmListCtrl::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    const Point point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    // Claims the background as erased, which avoids flicker because OnPaint fills the area itself.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: OnPaint(); return 0;
    case WM_SIZE: OnSize(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam))); return 0;
    case WM_LBUTTONDOWN: OnLButtonDown(wParam, point); return 0;
    case WM_MOUSEMOVE: OnMouseMove(wParam, point); return 0;
    case WM_LBUTTONUP: OnLButtonUp(); return 0;
    case WM_LBUTTONDBLCLK: OnLButtonDblClk(point); return 0;
    case WM_MOUSEWHEEL: OnMouseWheel(GET_WHEEL_DELTA_WPARAM(wParam)); return 0;
    // Leaves through break, so the base class still receives the message after the list has
    // scrolled.
    case WM_VSCROLL: OnVScroll(LOWORD(static_cast<uintptr_t>(wParam)), static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(wParam)))); break;
    default: break;
    }
    return platform::ui::Window::WindowProc(message, wParam, lParam);
}
