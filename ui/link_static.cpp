/*
 * Draws a clickable text as a child window and opens an address on a left click. The text shown is
 * the window text, read again at each paint, and is independent of m_strUrl. A click goes to the
 * opener shared by all links or, when none is set, to the platform's.
 */
#include "ui/link_static.h"

#include "platform/ui/screen.h"
#include "ui/font_resource.h"
#include "ui/ui_text.h"

namespace {

// A function-local static is built on first use, so setting an opener doesn't depend on the
// initialisation order of source files.
CLinkStatic::UrlOpener& Opener() {
    static CLinkStatic::UrlOpener opener;
    return opener;
}

constexpr COLORREF kLinkBack = RGB(0x3C, 0x3C, 0x3C);
constexpr COLORREF kLinkText = RGB(0x00, 0xA6, 0xFB);
constexpr uint32_t kLinkFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

}  // namespace

CLinkStatic::~CLinkStatic() {
    if (IsWindow()) DestroyWindow();
}

bool CLinkStatic::Create(const std::string& text, uint32_t style, const Rect& rect, platform::ui::Window* parent, int id) {
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::Child;
    params.parent = parent;
    params.rect = rect;
    params.visible = (style & WS_VISIBLE) != 0;
    params.disabled = (style & WS_DISABLED) != 0;
    params.control_id = id;
    params.text = text;
    if (!CreateEx(params)) return false;
    SetCursor(platform::ui::CursorShape::Hand);
    return true;
}

void CLinkStatic::DrawItem(CDC& dc, const Rect& item) {
    dc.SetBkColor(kLinkBack);
    dc.SetTextColor(kLinkText);
    // Opaque mode fills the cells behind the letters with kLinkBack; the transparent mode would
    // ignore that colour.
    dc.SetBkMode(OPAQUE);
    DrawUIText(dc, GetWindowText(), item, kLinkFormat, 1, UI_FONT_UNDERLINE);
}

void CLinkStatic::SetUrlOpener(UrlOpener opener) { Opener() = std::move(opener); }

LRESULT CLinkStatic::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        std::unique_ptr<CDC> dc = BeginPaint();
        if (!dc) return 0;
        // Only the text's cells are drawn: the rest shows the window's background, also in
        // repaints that were not asked to erase.
        DefWindowProc(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.get()), 0);
        DrawItem(*dc, GetClientRect());
        return 0;
    }
    case WM_LBUTTONDOWN:
        // The press still reaches the default handling afterwards, with or without an address.
        if (!m_strUrl.empty()) {
            if (Opener()) Opener()(m_strUrl);
            else platform::ui::OpenUrl(m_strUrl);
        }
        break;
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}
