#pragma once
// The push button of every window: PNG state pictures (premultiplied) with an optional caption
// drawn over them. Clicks reach the parent as WM_COMMAND (MAKEWPARAM(id, BN_CLICKED), handle).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/button.h"
#include "ui/ui_types.h"

class CBmpButton : public platform::ui::Button {
public:
    struct Param_t {
        const char* text = "";  // caption, UTF-8; empty for none
        int normal = 0;         // PNG identifiers of the state pictures
        int hover = 0;
        int third = 0;
    };

    CBmpButton() = default;
    ~CBmpButton() override;

    // Loads the three pictures; false (no window) when any fails. style: WS_VISIBLE, WS_DISABLED.
    virtual bool Create(const Param_t& param, uint32_t style, const Rect& rect, platform::ui::Window* parent, int id);
    // Size of picture 0 (normal), 1 (hover) or 2 (third); (0, 0) otherwise.
    virtual Size GetImageSize(int which) const;
    virtual void SetTextColors(COLORREF normal, COLORREF hover, COLORREF third);
    virtual void SetTextStyle(int style);
    // Replaces the three pictures (the caption is ignored) and redraws. A picture that cannot be
    // loaded keeps the one it would replace, so the button keeps its face and size.
    virtual void SetImages(const Param_t& param);
    // Likewise for the disabled picture; the text colour is taken in any case.
    virtual void SetDisabledImage(int png_id, COLORREF text_colour);
    // With own_background the button fills its rectangle with `colour` before drawing.
    virtual void SetBkColor(bool own_background, COLORREF colour);
    virtual bool createMemDC(int width, int height);
    // Repaints; without an own background the parent's area beneath is repainted too.
    virtual void Redraw();

    bool IsHovering() const { return m_bHover; }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;
    void DrawItem(const platform::ui::DrawItemInfo& info) override;

protected:
    CImage m_imgNormal;
    CImage m_imgHover;
    CImage m_imgThird;
    CImage m_imgDisabled;
    bool m_bHover = false;
    bool m_bTracking = false;
    bool m_bOwnBk = false;
    CImage m_memBitmap;
    std::unique_ptr<CDC> m_memDC;
    int m_nTextStyle = 0;
    COLORREF m_crTextNormal = RGB(0, 0, 0);
    COLORREF m_crTextHover = RGB(0xFF, 0xFF, 0xFF);
    COLORREF m_crTextThird = RGB(0xFF, 0xFF, 0xFF);
    COLORREF m_crTextDisabled = RGB(0x78, 0x78, 0x78);
    COLORREF m_crBk = RGB(0, 0, 0);
};
