#pragma once
// The two-state picture button used for check boxes and radio choices: a checked or unchecked
// picture (optionally a hover picture of each) followed by a caption. The button never changes its
// own state: a click reaches the parent as WM_COMMAND (MAKEWPARAM(id, BN_CLICKED), handle) and the
// parent sets the state with SetCheck. UI thread only.
#include <cstdint>
#include <memory>

#include "platform/ui/button.h"
#include "ui/ui_types.h"

class CRadioButton : public platform::ui::Button {
public:
    struct Param_t {
        const char* text = "";                // caption, UTF-8; empty for none
        COLORREF background = RGB(0, 0, 0);  // fills the whole button before drawing
        int checked = 0;                      // PNG identifiers of the two pictures
        int unchecked = 0;
    };

    // Room between the picture and the caption, and before the picture.
    static constexpr int kGap = 5;

    CRadioButton() = default;
    ~CRadioButton() override;

    // Loads the checked and unchecked pictures; false (no window) when either fails.
    // style: WS_VISIBLE, WS_DISABLED.
    virtual bool Create(const Param_t& param, uint32_t style, const Rect& rect, platform::ui::Window* parent, int id);
    // Sets the state and repaints; returns the previous state.
    virtual int SetCheck(int check);
    virtual int GetCheck() const { return m_nCheck; }
    virtual void SetTextColors(COLORREF unchecked, COLORREF checked);
    // Width of the checked picture plus kGap, and its height: the room before the caption.
    virtual Size GetBoxSize() const;
    // Hover pictures of the checked and unchecked state; 0 for none.
    virtual void SetHoverImages(int hover_checked, int hover_unchecked);
    virtual bool createMemDC(int width, int height);

    bool IsHovering() const { return m_bHover; }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;
    void DrawItem(const platform::ui::DrawItemInfo& info) override;

protected:
    CImage m_imgChecked;
    CImage m_imgUnchecked;
    CImage m_imgHoverChecked;
    CImage m_imgHoverUnchecked;
    CImage m_memBitmap;
    std::unique_ptr<CDC> m_memDC;
    int m_nCheck = 0;
    bool m_bHover = false;
    bool m_bTracking = false;
    COLORREF m_crTextUnchecked = RGB(0xFF, 0xFF, 0xFF);
    COLORREF m_crTextChecked = RGB(0xFF, 0xFF, 0xFF);
    COLORREF m_crTextDisabled = RGB(0x78, 0x78, 0x78);
    COLORREF m_crBk = RGB(0, 0, 0);
};
