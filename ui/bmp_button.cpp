/*
 * Draws a button from pictures for its normal, hover and disabled states, with a caption on top.
 * Mouse tracking in WindowProc sets m_bHover and asks for a repaint; DrawItem then composes
 * picture and text in m_memBitmap and puts the result on the screen. That bitmap is rebuilt on
 * creation and on each size change, and without it nothing is drawn. A button with no background
 * of its own is blended over its parent, so Redraw makes the parent repaint as well.
 */
#include "ui/bmp_button.h"

#include <utility>

#include "ui/png_resource.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

namespace {
constexpr uint32_t kCaptionFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS;
}

CBmpButton::~CBmpButton() {
    // The DC draws into m_memBitmap, so it has to go before the bitmap does.
    m_memDC.reset();
    if (IsWindow()) DestroyWindow();
}

// Loads the three pictures before making the window, so a missing one fails the call with no
// window left behind. Of style only WS_VISIBLE and WS_DISABLED have an effect.
bool CBmpButton::Create(const Param_t& param, uint32_t style, const Rect& rect, platform::ui::Window* parent, int id) {
    if (!LoadPngResource(static_cast<uint32_t>(param.normal), m_imgNormal, true)) return false;
    if (!LoadPngResource(static_cast<uint32_t>(param.hover), m_imgHover, true)) return false;
    if (!LoadPngResource(static_cast<uint32_t>(param.third), m_imgThird, true)) return false;
    if (!Button::Create(param.text ? param.text : "", rect, parent, id, (style & WS_VISIBLE) != 0)) return false;
    if (style & WS_DISABLED) EnableWindow(false);
    return true;
}

Size CBmpButton::GetImageSize(int which) const {
    switch (which) {
    case 0: return m_imgNormal.GetSize();
    case 1: return m_imgHover.GetSize();
    case 2: return m_imgThird.GetSize();
    default: return {};
    }
}

void CBmpButton::SetTextColors(COLORREF normal, COLORREF hover, COLORREF third) {
    m_crTextNormal = normal;
    m_crTextHover = hover;
    m_crTextThird = third;
}

void CBmpButton::SetTextStyle(int style) { m_nTextStyle = style; }

namespace {

// Replaces picture with the one of png_id; a picture that cannot be loaded leaves it as it was.
bool ReplacePicture(int png_id, CImage& picture) {
    CImage loaded;
    if (!LoadPngResource(static_cast<uint32_t>(png_id), loaded, true)) return false;
    picture = std::move(loaded);
    return true;
}

}  // namespace

void CBmpButton::SetImages(const Param_t& param) {
    // Each picture is replaced only by one that loaded: a missing picture must not leave the
    // button without a face or a size (it could never be clicked again).
    bool changed = ReplacePicture(param.normal, m_imgNormal);
    // With |= each picture is tried whatever came before; a short-circuiting || would skip the
    // rest after the first success.
    changed |= ReplacePicture(param.hover, m_imgHover);
    changed |= ReplacePicture(param.third, m_imgThird);
    if (changed) Redraw();
}

void CBmpButton::SetDisabledImage(int png_id, COLORREF text_colour) {
    m_crTextDisabled = text_colour;
    if (ReplacePicture(png_id, m_imgDisabled)) Redraw();
}

void CBmpButton::SetBkColor(bool own_background, COLORREF colour) {
    m_bOwnBk = own_background;
    m_crBk = colour;
    Redraw();
}

// The old DC is dropped before its bitmap, and the new one is made only once the new bitmap
// exists. On failure m_memDC stays null, which DrawItem checks.
bool CBmpButton::createMemDC(int width, int height) {
    m_memDC.reset();
    m_memBitmap.Destroy();
    if (!m_memBitmap.Create(width, height, 32)) return false;
    m_memDC = std::make_unique<CDC>(m_memBitmap);
    return true;
}

void CBmpButton::Redraw() {
    if (!IsWindow()) return;
    platform::ui::Window* parent = GetParent();
    // Blending onto the button's old pixels would let the previous face show through, so the
    // parent must first repaint the area beneath, given here in its own client coordinates.
    if (parent && !m_bOwnBk)
        parent->InvalidateRect(parent->ScreenToClient(GetWindowRect()), false);
    else
        Invalidate(false);
}

LRESULT CBmpButton::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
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
        // One tracking request lasts until the pointer leaves. WM_MOUSELEAVE clears the flag so
        // that the next entry asks again, and a request that failed is repeated on the next move.
        if (!m_bTracking) m_bTracking = TrackMouseEvent(true, true, 1);
        break;
    case WM_MOUSEHOVER:
        m_bHover = true;
        Redraw();
        return 0;
    case WM_MOUSELEAVE:
        m_bHover = false;
        m_bTracking = false;
        Redraw();
        return 0;
    case WM_ERASEBKGND:
        // Reports the background as already erased, so that no default fill appears under the
        // button.
        return 1;
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}

void CBmpButton::DrawItem(const platform::ui::DrawItemInfo& info) {
    if (info.ctl_type != platform::ui::ODT_BUTTON || !info.dc || !m_memDC) return;
    const Rect item = info.item_rect;
    CDC& mem = *m_memDC;
    if (m_bOwnBk) mem.FillSolidRect(item, m_crBk);

    const bool disabled = (info.item_state & platform::ui::ODS_DISABLED) != 0;
    // Disabled wins over hover, for the picture here and for the caption colour below. If the
    // chosen picture is empty, the caption is still drawn.
    const CImage& picture = disabled ? m_imgDisabled : m_bHover ? m_imgHover : m_imgNormal;
    // The picture is blended only when a solid colour lies beneath it. Otherwise its own alpha is
    // needed in m_memBitmap for the final AlphaBlend.
    if (!picture.IsNull()) DrawImage(mem, picture, item, m_bOwnBk);

    const std::string caption = GetWindowText();
    if (!caption.empty()) {
        const COLORREF colour = disabled ? m_crTextDisabled : m_bHover ? m_crTextHover : m_crTextNormal;
        // A caption too long for the button in its language is drawn smaller before it is elided.
        DrawAlphaText(mem, caption, item, colour, kCaptionFormat, FittingUIStyle(mem, caption, item.Width(), m_nTextStyle));
    }

    // A plain copy is enough where nothing of the parent should show through: over an own
    // background, without a picture, or with one that has no alpha channel.
    if (m_bOwnBk || picture.IsNull() || picture.BitsPerPixel() != 32) {
        info.dc->BitBlt(0, 0, item.Width(), item.Height(), m_memBitmap, 0, 0);
    } else {
        // Lay the button over what the parent painted beneath it.
        const Rect source{0, 0, std::min(picture.Width(), m_memBitmap.Width()), std::min(picture.Height(), m_memBitmap.Height())};
        // The source is limited to what both the picture and the buffer hold. The constant 255
        // adds no fading, leaving transparency to the alpha of each pixel.
        info.dc->AlphaBlend(Rect{0, 0, item.Width(), item.Height()}, m_memBitmap, source, 255);
    }
}
