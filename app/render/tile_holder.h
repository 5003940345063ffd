#pragma once
// Window-side holders of the view's overlay tiles. A window owns one holder per button, label or
// marker that it shows inside the Direct3D view; the holder builds the tile's pictures once, hands
// them to the render thread with the synchronous create-tile message and from then on keeps only the
// tile identifier. It moves, shows and shades the tile with posted render-thread messages and
// hit-tests the mouse positions that its owner forwards in screen coordinates. Owner thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "app/render/dx_tile.h"
#include "app/render/render_messages.h"
#include "platform/ui/draw_text_flags.h"
#include "platform/ui/ui_types.h"

using BOOL = int;
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// One picture as the holders hand it to the renderer: packed premultiplied pixels (bytes blue,
// green, red, alpha), width x 4 bytes a row, top row first.
struct HolderPicture_t {
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
};

// What a holder needs of its owner window: whether the window exists, its geometry, and the
// pictures of its resources (PNG resources premultiplied on black; the progress bar's digit strip).
class CHolderOwner {
public:
    virtual ~CHolderOwner() = default;
    virtual bool HasWindow() const = 0;
    virtual RECT GetClientRect() const = 0;
    virtual RECT GetWindowRect() const = 0;              // on the screen
    virtual platform::ui::Point ClientOrigin() const = 0;  // the client area's top-left on the screen
    // False when the resource cannot be loaded.
    virtual bool LoadPicture(int32_t pngId, HolderPicture_t* out) = 0;
    // The eleven glyphs "0123456789:" in equal cells side by side; false on failure.
    virtual bool BuildDigitStrip(HolderPicture_t* out) = 0;

    // How a caption is drawn: the suite's alpha text, its outlined text, or the file label's
    // outlined Arial.
    enum TextLook { AlphaText, OutlinedText, FileLabelText };
    // The string-table entry; empty when there is none.
    virtual std::string LoadString(int32_t id) = 0;
    // The text's extent in UI font style (-1: the window's own font, as its DC has it).
    virtual platform::ui::Size TextExtent(const std::string& text, int32_t style) = 0;
    // The extent of the text as FileLabelText draws it, its one-pixel outline on each side included.
    virtual platform::ui::Size FileLabelTextExtent(const std::string& text) = 0;
    // Draws text into the picture inside rect (DT_* format, 0x00BBGGRR colour) over what is there.
    virtual bool DrawText(HolderPicture_t* picture, const std::string& text, const RECT& rect, COLORREF colour,
                          uint32_t format, int32_t style, TextLook look) = 0;
};

using HolderClickCB = void (*)(void* context);

namespace holderutil {
// Posts a message to the render thread; the heap record in wParam is freed (with deleter) when there
// is no render thread to take it.
bool Post(uint32_t message, uintptr_t wParam, void (*deleter)(uintptr_t));
template <typename T>
bool PostNew(uint32_t message, const T& value) {
    return Post(message, reinterpret_cast<uintptr_t>(new T(value)), [](uintptr_t p) { delete reinterpret_cast<T*>(p); });
}
// Copies a picture into a render-thread buffer (new uint8_t[]).
uint8_t* CopyOut(const HolderPicture_t& picture);
// A black, fully transparent picture of the given size.
HolderPicture_t Blank(int32_t width, int32_t height);
// Draws a premultiplied picture over dst with its top-left corner at (x, y), clipped to dst.
void Blend(HolderPicture_t* dst, const HolderPicture_t& src, int32_t x, int32_t y);
bool Contains(const RECT& rect, const platform::ui::Point& pt);
RECT Offset(const RECT& rect, int dx, int dy);
}  // namespace holderutil

class CDxTileHolder {
public:
    explicit CDxTileHolder(const char* name) : m_pszName(name) {}
    virtual ~CDxTileHolder() = default;
    CDxTileHolder(const CDxTileHolder&) = delete;
    CDxTileHolder& operator=(const CDxTileHolder&) = delete;

    virtual BOOL Create(CHolderOwner* owner) = 0;
    // Deletes the tile; FALSE without one. The holder is as constructed afterwards.
    virtual BOOL Release();
    virtual BOOL Layout() = 0;
    // Non-zero when the hover state changed and the holder is visible.
    virtual BOOL OnMouseMove(const platform::ui::Point* pt) = 0;
    virtual BOOL OnClick(const platform::ui::Point* pt, HolderClickCB callback, void* context) = 0;
    virtual BOOL OnLButtonUp(const platform::ui::Point* pt);
    // The pointer has left the view without a last move over it: a hovered holder shows its normal
    // picture again. Non-zero when that changed a visible holder.
    virtual BOOL LeaveHover();
    virtual BOOL SetVisible(int show);
    virtual BOOL Enable(int enable);
    virtual RECT GetRect() const { return m_rect; }
    virtual int IsVisible() const { return m_bVisible; }
    virtual CHolderOwner* GetOwner() const;

    uintptr_t GetTile() const { return m_tile; }
    int IsHover() const { return m_bHover; }
    int IsEnabled() const { return m_bEnabled; }
    const char* GetName() const { return m_pszName; }

protected:
    // The tile rectangle on the screen.
    RECT screenRect() const;
    // The common part of every Create: checks the owner, makes the tile from the pictures (index 0
    // normal, 1 hover, 2 pressed or checked, 3 disabled; empty ones are left out), sets m_tile,
    // m_rect (0, 0, w, h) and m_pOwner. The tile carries tileName, or the holder's name. FALSE (owner cleared) when a check fails.
    BOOL createTile(CHolderOwner* owner, const HolderPicture_t* pictures[4], const char* function,
                    const char* tileName = nullptr);
    bool checkOwner(CHolderOwner* owner, const char* function);
    // createTile with pictures loaded from PNG resources (ids of 0 and pictures that cannot be
    // loaded are left out), then Layout.
    BOOL createFromResources(CHolderOwner* owner, const int ids[4], const char* function);
    void moveTile();
    // The click of a plain button: a visible holder hit by pt shows its hover picture, then calls
    // back with the context. FALSE when it was not hit.
    BOOL clickWithHover(const platform::ui::Point* pt, HolderClickCB callback, void* context);
    // Hover of the plain buttons: state 1 entering, 0 leaving.
    BOOL trackHover(const platform::ui::Point* pt);

    CHolderOwner* m_pOwner = nullptr;
    uintptr_t m_tile = 0;
    RECT m_rect;
    int m_bVisible = 1;
    int m_bEnabled = 1;
    int m_bHover = 0;
    const char* m_pszName;
};

// Buttons made of PNG pictures only.
class CBasicTileHolder : public CDxTileHolder {
public:
    using CDxTileHolder::CDxTileHolder;
    BOOL OnMouseMove(const platform::ui::Point* pt) override { return trackHover(pt); }
    BOOL OnClick(const platform::ui::Point* pt, HolderClickCB callback, void* context) override;
    // For the theater-bar buttons that their owner places in a row: left = x, top = (30 - h) / 2 + 10.
    BOOL MoveTo(int x);

protected:
    // Pictures from PNG resources; pressedId and disabledId may be 0. A picture that cannot be
    // loaded is left out.
    BOOL create(CHolderOwner* owner, int normalId, int hoverId, int pressedId, int disabledId);
    // PNG backgrounds of the normal picture's size with the string captionId centred over each in
    // white; pressedId is not used, disabledId may be 0.
    BOOL createEx(CHolderOwner* owner, int captionId, int normalId, int hoverId, int pressedId, int disabledId);
};
