/*
 * Implements the base of on-screen buttons whose pictures are drawn as tiles by the render thread.
 * Creation loads pictures through the owner, optionally draws a caption on them, and hands copied
 * pixels to the render thread, which is then addressed by tile id. The holder keeps its own
 * rectangle, visibility and hover flag, and sends changes on as they happen. A holder must be
 * created before it can be moved or hit, and released before it is created again.
 */
#include "app/render/tile_holder.h"

#include <algorithm>
#include <cstring>

#include "app/render/render_thread.h"
#include "common/base/qiv_exception.h"

using platform::ui::Point;

namespace holderutil {

// When there is no render thread or the message is refused, the payload is freed here, so the
// caller must not free it after a failure.
bool Post(uint32_t message, uintptr_t wParam, void (*deleter)(uintptr_t)) {
    CRenderThread* thread = GetRenderThread();
    if (thread && thread->PostMsg(message, wParam)) return true;
    if (deleter && wParam) deleter(wParam);
    return false;
}

// The caller owns the new[] buffer; an empty picture gives null.
uint8_t* CopyOut(const HolderPicture_t& picture) {
    if (picture.pixels.empty()) return nullptr;
    auto* buffer = new uint8_t[picture.pixels.size()];
    std::memcpy(buffer, picture.pixels.data(), picture.pixels.size());
    return buffer;
}

// All-zero pixels are fully transparent. Negative sides count as 0 for the buffer, and widening to
// size_t first keeps the product from overflowing int.
HolderPicture_t Blank(int32_t width, int32_t height) {
    HolderPicture_t picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0) * 4, 0);
    return picture;
}

// Source-over for colours already multiplied by alpha, clipped to dst. With source alpha 128 and
// colour 100 over 200, keep is 127 and the result is 100 + 100 = 200. Adding 127 rounds to
// nearest, and the cap at 255 stops a wrap when a colour exceeds its alpha.
void Blend(HolderPicture_t* dst, const HolderPicture_t& src, int32_t x, int32_t y) {
    for (int32_t row = 0; row < src.height; ++row) {
        const int32_t ty = y + row;
        if (ty < 0 || ty >= dst->height) continue;
        for (int32_t col = 0; col < src.width; ++col) {
            const int32_t tx = x + col;
            if (tx < 0 || tx >= dst->width) continue;
            const uint8_t* s = &src.pixels[(static_cast<size_t>(row) * src.width + col) * 4];
            uint8_t* d = &dst->pixels[(static_cast<size_t>(ty) * dst->width + tx) * 4];
            const int keep = 255 - s[3];
            for (int i = 0; i < 4; ++i) d[i] = static_cast<uint8_t>(std::min(255, s[i] + (d[i] * keep + 127) / 255));
        }
    }
}

// Right and bottom are outside, so tiles that share an edge never both claim a point, and an empty
// rectangle holds none.
bool Contains(const RECT& rect, const Point& pt) {
    return pt.x >= rect.left && pt.x < rect.right && pt.y >= rect.top && pt.y < rect.bottom;
}

RECT Offset(const RECT& rect, int dx, int dy) {
    return RECT{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

}  // namespace holderutil

BOOL CDxTileHolder::Release() {
    if (m_tile == 0) return FALSE;
    const uintptr_t old = m_tile;
    m_pOwner = nullptr;
    m_tile = 0;
    m_rect = RECT{};
    m_bVisible = 1;
    m_bHover = 0;
    // The payload is the tile id itself, not a pointer, so there is no deleter. It was saved
    // before the fields were cleared.
    holderutil::Post(RTM_RELEASE_TILE, old, nullptr);
    return TRUE;
}

BOOL CDxTileHolder::OnLButtonUp(const Point*) { return FALSE; }

// The return value tells whether something visible changed: a hidden tile still drops its hover
// state but gives FALSE.
BOOL CDxTileHolder::LeaveHover() {
    if (!m_bHover) return FALSE;
    m_bHover = 0;
    CRenderThread::SetTileState(m_tile, 0);
    return m_bVisible;
}

BOOL CDxTileHolder::SetVisible(int show) {
    m_bVisible = show;
    if (m_tile) holderutil::PostNew(RTM_SHOW_TILE, TileShowMsg_t{m_tile, show});
    return TRUE;
}

BOOL CDxTileHolder::Enable(int enable) {
    m_bEnabled = enable;
    CRenderThread::SetTileState(m_tile, enable ? 0 : 3);
    return TRUE;
}

// An owner whose window is gone counts as none, which stops hover and click handling.
CHolderOwner* CDxTileHolder::GetOwner() const { return m_pOwner && m_pOwner->HasWindow() ? m_pOwner : nullptr; }

// m_rect is in client coordinates while the tested points are in screen coordinates: left 10 with
// the client origin at 300 gives 310.
RECT CDxTileHolder::screenRect() const {
    if (!m_pOwner) return m_rect;
    const Point origin = m_pOwner->ClientOrigin();
    return holderutil::Offset(m_rect, origin.x, origin.y);
}

bool CDxTileHolder::checkOwner(CHolderOwner* owner, const char* function) {
    try {
        if (!owner || !owner->HasWindow() || m_pOwner || m_tile) throw SetException(function, __LINE__, 0);
    } catch (const CQivException& e) {
        LogException(e);
        m_pOwner = nullptr;
        return false;
    }
    return true;
}

BOOL CDxTileHolder::createTile(CHolderOwner* owner, const HolderPicture_t* pictures[4], const char* function,
                                 const char* tileName) {
    if (!checkOwner(owner, function)) return FALSE;
    const HolderPicture_t* normal = pictures[0];
    if (!normal || normal->pixels.empty()) {
        LogException(SetException(function, __LINE__, 0));
        m_pOwner = nullptr;
        return FALSE;
    }
    TileSource_t source;
    source.name = tileName ? tileName : m_pszName;
    source.width = normal->width;
    source.height = normal->height;
    uintptr_t id = 0;
    if (GetRenderThread()) {
        // A picture whose size differs from the normal one is left out, since the tile has a
        // single width and height.
        for (int i = 0; i < 4; ++i)
            if (pictures[i] && pictures[i]->width == normal->width && pictures[i]->height == normal->height)
                source.images[i] = holderutil::CopyOut(*pictures[i]);
        source.result = &id;
        id = CRenderThread::CreateTile(&source);
    }
    m_tile = id;
    // The size set here is what Layout and MoveTo read back later; they change only the position.
    m_rect = RECT{0, 0, normal->width, normal->height};
    m_pOwner = owner;
    return TRUE;
}

void CDxTileHolder::moveTile() { CRenderThread::MoveTile(m_tile, &m_rect); }

BOOL CDxTileHolder::trackHover(const Point* pt) {
    if (!GetOwner() || !pt) return 0;
    const bool inside = holderutil::Contains(screenRect(), *pt);
    // Only a crossing of the edge goes further, so moves within the tile send nothing to the
    // render thread.
    if (inside == (m_bHover != 0)) return 0;
    m_bHover = inside ? 1 : 0;
    CRenderThread::SetTileState(m_tile, inside ? 1 : 0);
    return m_bVisible;
}

BOOL CBasicTileHolder::OnClick(const Point* pt, HolderClickCB callback, void* context) {
    if (!m_bVisible || !GetOwner() || !pt || !holderutil::Contains(screenRect(), *pt)) return FALSE;
    if (callback) callback(context);
    return TRUE;
}

BOOL CBasicTileHolder::MoveTo(int x) {
    if (!m_pOwner) return FALSE;
    const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    // Centres the tile in the 30-pixel band that starts at y 10: height 20 gives top 15, height 40
    // gives 5.
    const int top = (30 - h) / 2 + 10;
    m_rect = RECT{x, top, x + w, top + h};
    moveTile();
    return TRUE;
}

BOOL CDxTileHolder::createFromResources(CHolderOwner* owner, const int ids[4], const char* function) {
    // Checked before the owner is used to load pictures; createTile checks again for its other
    // callers.
    if (!checkOwner(owner, function)) return FALSE;
    HolderPicture_t pictures[4];
    const HolderPicture_t* given[4] = {};
    // An id of 0 or a failed load leaves the slot null; only the normal picture is required, which
    // createTile enforces.
    for (int i = 0; i < 4; ++i)
        if (ids[i] != 0 && owner->LoadPicture(ids[i], &pictures[i])) given[i] = &pictures[i];
    if (!createTile(owner, given, function)) return FALSE;
    // The result is ignored because holders placed by their owner return FALSE from Layout.
    Layout();
    return m_pOwner ? TRUE : FALSE;
}

BOOL CBasicTileHolder::create(CHolderOwner* owner, int normalId, int hoverId, int pressedId, int disabledId) {
    const int ids[4] = {normalId, hoverId, pressedId, disabledId};
    return createFromResources(owner, ids, "CBasicTileHolder::create");
}

// The pressed id is not used: its slot stays 0, so a captioned tile gets no pressed picture.
BOOL CBasicTileHolder::createEx(CHolderOwner* owner, int captionId, int normalId, int hoverId, int, int disabledId) {
    static const char kFunction[] = "CBasicTileHolder::createEx";
    if (!checkOwner(owner, kFunction)) return FALSE;
    const std::string caption = owner->LoadString(captionId);
    HolderPicture_t normal;
    if (!owner->LoadPicture(normalId, &normal)) {
        LogException(SetException(kFunction, __LINE__, 0));
        m_pOwner = nullptr;
        return FALSE;
    }
    const RECT whole{0, 0, normal.width, normal.height};
    constexpr uint32_t kFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS;
    HolderPicture_t pictures[4];
    const HolderPicture_t* given[4] = {};
    const int ids[4] = {normalId, hoverId, 0, disabledId};
    for (int i = 0; i < 4; ++i) {
        HolderPicture_t image;
        if (ids[i] == 0 || !owner->LoadPicture(ids[i], &image)) continue;
        // Each picture is redrawn on a canvas of the normal picture's size, so createTile's size
        // test keeps it. A larger image is cropped and a smaller one sits at the top left.
        pictures[i] = holderutil::Blank(normal.width, normal.height);
        holderutil::Blend(&pictures[i], image, 0, 0);
        owner->DrawText(&pictures[i], caption, whole, 0xFFFFFF, kFormat, 0, CHolderOwner::AlphaText);
        given[i] = &pictures[i];
    }
    if (!createTile(owner, given, kFunction)) return FALSE;
    Layout();
    return m_pOwner ? TRUE : FALSE;
}

BOOL CDxTileHolder::clickWithHover(const platform::ui::Point* pt, HolderClickCB callback, void* context) {
    if (!m_bVisible || !GetOwner() || !pt || !holderutil::Contains(screenRect(), *pt)) return FALSE;
    // Shows the hover state before the callback runs, as the callback may release this holder and
    // clear m_tile. m_bHover is left alone, so trackHover still compares with its own last result.
    CRenderThread::SetTileState(m_tile, 1);
    if (callback) callback(context);
    return TRUE;
}
