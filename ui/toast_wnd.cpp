/*
 * Shows a text as a layered popup whose picture is drawn once, when the window is created.
 * ShowNotice ends the previous window, stores lifetime, text and rectangle, and calls Create;
 * WM_CREATE then leads to onCreate, which draws the picture, hands it to the window and starts the
 * lifetime timer. The values must be stored before Create, because later changes do not redraw an
 * open notice. The timer destroys only the window, so the object can show another notice.
 */
#include "ui/toast_wnd.h"

#include "common/base/qiv_exception.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

namespace {
constexpr platform::ui::Bgra kKeyColour{0xFF, 0x00, 0xFF, 0x00};  // RGB(0xFF, 0x00, 0xFF)
constexpr uint32_t kTextFormat = DT_CENTER | DT_VCENTER;           // centred both ways, wrapped
}  // namespace

CToastWnd::~CToastWnd() {
    if (IsWindow()) DestroyWindow();
}

bool CToastWnd::Create(platform::ui::Window* owner) {
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::Popup;
    params.type = platform::ui::WindowType::Notification;
    params.parent = owner;
    params.rect = m_rcWindow;
    params.visible = true;
    params.layered = true;
    return CreateEx(params);
}

bool CToastWnd::ShowNotice(platform::ui::Window* owner, const std::string& text, const Rect& rect, int lifetime_ms) {
    // This comes before the test for empty text, so an empty text still takes down the current
    // notice.
    if (IsWindow()) DestroyWindow();
    if (text.empty()) return false;
    SetLifeTime(lifetime_ms);
    SetText(text);
    SetRect(rect);
    return Create(owner);
}

void CToastWnd::DrawToast(CDC& dc, const std::string& text, int width, int height) {
    CImage picture;
    if (!picture.Create(width, height, 32)) return;
    {
        CDC mem(picture);
        // The key colour goes down first; wherever it is left after the body and text are drawn,
        // the pixel lies outside the rounded body.
        mem.FillSolidRect(Rect{0, 0, width, height}, RGB(0xFF, 0x00, 0xFF));
        FillRoundRect(mem, Rect{0, 0, width, height}, RGB(0, 0, 0));
        mem.SetBkMode(TRANSPARENT);
        DrawAlphaText(mem, text, Rect{0, 0, width, height}, RGB(0xFF, 0xFF, 0xFF), kTextFormat, 0);
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            platform::ui::Bgra pixel = picture.GetPixel(x, y);
            if (pixel.b == kKeyColour.b && pixel.g == kKeyColour.g && pixel.r == kKeyColour.r) {
                picture.SetPixel(x, y, platform::ui::Bgra{0, 0, 0, 0});  // a fully transparent corner
                continue;
            }
            // Setting the top bit gives at least half opacity and keeps stronger values: 0x00
            // becomes 0x80, 0x30 becomes 0xB0 and 0xFF stays.
            pixel.a |= 0x80;
            picture.SetPixel(x, y, pixel);
        }
    }
    dc.AlphaBlend(Rect{0, 0, width, height}, picture, Rect{0, 0, width, height}, 255);
}

void CToastWnd::onCreate() {
    try {
        const Rect window = GetWindowRect();
        CImage surface;
        if (!surface.Create(window.Width(), window.Height(), 32)) throw SetException("CToastWnd::OnCreate", __LINE__, 0);
        {
            CDC dc(surface);
            DrawToast(dc, m_strText, window.Width(), window.Height());
        }
        if (!UpdateLayeredWindow(surface, window.TopLeft())) throw SetException("CToastWnd::OnCreate", __LINE__, 0);
    } catch (const CQivException& e) {
        LogException(e);
    }
    // Started even when drawing failed, so that the window still ends by itself.
    if (m_nLifeTime > 0) SetTimer(kLifeTimer, static_cast<uint32_t>(m_nLifeTime));
}

LRESULT CToastWnd::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        const LRESULT result = DefWindowProc(message, wParam, lParam);
        onCreate();
        return result;
    }
    case WM_TIMER: {
        const LRESULT result = DefWindowProc(message, wParam, lParam);
        if (wParam == kLifeTimer) DestroyWindow();
        return result;
    }
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}
