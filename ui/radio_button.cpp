/*
 * Draws a picture and a caption into an off-screen bitmap and copies the result to the button.
 * Create loads both pictures before it makes the window; WM_CREATE and WM_SIZE then fit the bitmap
 * to the button. The mouse messages keep the hover flag and ask for repaints, and DrawItem chooses
 * the picture from that flag and the check state. Only SetCheck changes the check state, so a
 * click leaves it alone until the parent responds.
 */
#include "ui/radio_button.h"

#include "ui/png_resource.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

namespace {
constexpr uint32_t kCaptionFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS;
}

CRadioButton::~CRadioButton() {
    m_memDC.reset();
    if (IsWindow()) DestroyWindow();
}

bool CRadioButton::Create(const Param_t& param, uint32_t style, const Rect& rect, platform::ui::Window* parent, int id) {
    if (!LoadPngResource(static_cast<uint32_t>(param.checked), m_imgChecked, true)) return false;
    if (!LoadPngResource(static_cast<uint32_t>(param.unchecked), m_imgUnchecked, true)) return false;
    // Set before the window exists, so that its first paint already has the right background.
    m_crBk = param.background;
    if (!Button::Create(param.text ? param.text : "", rect, parent, id, (style & WS_VISIBLE) != 0)) return false;
    if (style & WS_DISABLED) EnableWindow(false);
    return true;
}

int CRadioButton::SetCheck(int check) {
    const int previous = m_nCheck;
    // The value is stored as given: drawing treats any nonzero value as checked, while GetCheck
    // returns the exact number.
    m_nCheck = check;
    if (IsWindow()) Invalidate(false);
    return previous;
}

void CRadioButton::SetTextColors(COLORREF unchecked, COLORREF checked) {
    // No repaint is requested here; new colours show from the next paint on.
    m_crTextUnchecked = unchecked;
    m_crTextChecked = checked;
}

Size CRadioButton::GetBoxSize() const { return {m_imgChecked.Width() + kGap, m_imgChecked.Height()}; }

void CRadioButton::SetHoverImages(int hover_checked, int hover_unchecked) {
    // Both are dropped first, so an identifier of 0 leaves no hover picture and DrawItem uses the
    // normal one.
    m_imgHoverChecked.Destroy();
    m_imgHoverUnchecked.Destroy();
    if (hover_checked != 0) LoadPngResource(static_cast<uint32_t>(hover_checked), m_imgHoverChecked, true);
    if (hover_unchecked != 0) LoadPngResource(static_cast<uint32_t>(hover_unchecked), m_imgHoverUnchecked, true);
}

bool CRadioButton::createMemDC(int width, int height) {
    m_memDC.reset();
    m_memBitmap.Destroy();
    // On failure m_memDC stays null, and DrawItem then draws nothing.
    if (!m_memBitmap.Create(width, height, 32)) return false;
    m_memDC = std::make_unique<CDC>(m_memBitmap);
    return true;
}

LRESULT CRadioButton::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        const LRESULT result = DefWindowProc(message, wParam, lParam);
        const auto* params = reinterpret_cast<const platform::ui::CreateParams*>(lParam);
        if (params) createMemDC(params->rect.Width(), params->rect.Height());
        return result;
    }
    case WM_SIZE: {
        const LRESULT result = DefWindowProc(message, wParam, lParam);
        createMemDC(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
        return result;
    }
    case WM_MOUSEMOVE:
        // Asks for hover and leave messages once per visit. The flag takes the call's result, so a
        // refused request is tried again on the next move, and WM_MOUSELEAVE clears it for the
        // next visit.
        if (!m_bTracking) m_bTracking = TrackMouseEvent(true, true, 1);
        break;
    case WM_MOUSEHOVER:
        m_bHover = true;
        Invalidate(false);
        return 0;
    case WM_MOUSELEAVE:
        m_bHover = false;
        m_bTracking = false;
        Invalidate(false);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}

void CRadioButton::DrawItem(const platform::ui::DrawItemInfo& info) {
    if (info.ctl_type != platform::ui::ODT_BUTTON || !info.dc || !m_memDC) return;
    const Rect item = info.item_rect;
    CDC& mem = *m_memDC;
    mem.FillSolidRect(item, m_crBk);

    const CImage* picture = m_nCheck != 0 ? &m_imgChecked : &m_imgUnchecked;
    if (m_bHover) {
        const CImage& hover = m_nCheck != 0 ? m_imgHoverChecked : m_imgHoverUnchecked;
        // A state without a hover picture keeps its normal one under the mouse.
        if (!hover.IsNull()) picture = &hover;
    }
    // In an item 30 high at the origin, a 20 x 20 picture lands at 5, 5 and the caption starts at
    // 5 + 20 + 5 = 30.
    const Rect box = Rect::FromSize(item.left + kGap, item.top + (item.Height() - picture->Height()) / 2,
                                    picture->Width(), picture->Height());
    DrawImage(mem, *picture, box, true);

    const std::string caption = GetWindowText();
    if (!caption.empty()) {
        const bool disabled = (info.item_state & platform::ui::ODS_DISABLED) != 0;
        // Disabled takes precedence over the check state.
        const COLORREF colour = disabled ? m_crTextDisabled : m_nCheck != 0 ? m_crTextChecked : m_crTextUnchecked;
        const Rect text{box.right + kGap, item.top, item.right, item.bottom};
        // A caption too long in the user's language is drawn smaller before it is elided.
        DrawAlphaText(mem, caption, text, colour, kCaptionFormat, FittingUIStyle(mem, caption, text.Width(), 0));
    }
    // Copying the finished picture in one step keeps the background fill from flashing on screen.
    info.dc->BitBlt(0, 0, item.Width(), item.Height(), m_memBitmap, 0, 0);
}
