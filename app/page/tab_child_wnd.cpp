/*
 * Keeps a 32-bit back buffer in step with the client size and copies the invalid part of it to the
 * screen.
 */
#include "app/page/tab_child_wnd.h"

CTabChildWnd::~CTabChildWnd() {
    m_backDC.reset();
    if (IsWindow()) DestroyWindow();
}

bool CTabChildWnd::CreatePage(platform::ui::Window* strip, const std::string& text, int id) {
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::Child;
    params.parent = strip;
    params.rect = {0, 0, 10, 10};
    params.visible = false;
    params.control_id = id;
    params.text = text;
    return CreateEx(params);
}

LRESULT CTabChildWnd::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1;  // pages paint their whole area
    case WM_SIZE: {
        const int cx = LOWORD(static_cast<uintptr_t>(lParam));
        const int cy = HIWORD(static_cast<uintptr_t>(lParam));
        // The DC draws on the bitmap, so it goes before the bitmap is created anew.
        m_backDC.reset();
        // After a zero width or height, or a failed Create, m_backDC stays null, so drawing code
        // has to test it.
        if (cx > 0 && cy > 0 && m_backBitmap.Create(cx, cy, 32)) m_backDC = std::make_unique<CDC>(m_backBitmap);
        OnResize(cx, cy);
        return 0;
    }
    default:
        return DefWindowProc(message, wParam, lParam);
    }
}

void CTabChildWnd::PaintFromBackBuffer() {
    auto dc = BeginPaint();
    if (!dc || m_backBitmap.IsNull()) return;
    // Source and target share coordinates, because the buffer's origin is the client area's.
    const Rect area = PaintRect().Intersect(GetClientRect());
    if (area.IsEmpty()) return;
    dc->BitBlt(area.left, area.top, area.Width(), area.Height(), m_backBitmap, area.left, area.top);
}
