/*
 * Forwards the paints and sizes of a child window to one render sink shared by the placeholders.
 * Create leads to WM_CREATE, which runs the owner's callback, so that must be set beforehand.
 * After that WM_PAINT requests a render, and WM_SIZE posts the new size unless a filter stops it.
 */
#include "ui/place_holder.h"

namespace {
CPlaceHolder::RenderSink* g_render_sink = nullptr;
}

void CPlaceHolder::SetRenderSink(RenderSink* sink) { g_render_sink = sink; }

CPlaceHolder::RenderSink* CPlaceHolder::GetRenderSink() { return g_render_sink; }

CPlaceHolder::~CPlaceHolder() {
    if (IsWindow()) DestroyWindow();
}

bool CPlaceHolder::Create(const Rect& rect, platform::ui::Window* parent, int control_id, bool visible) {
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::Child;
    params.parent = parent;
    params.rect = rect;
    params.visible = visible;
    params.control_id = control_id;
    return CreateEx(params);
}

void CPlaceHolder::LockRenderSize(bool lock) {
    // Locks do not nest: one release ends any number of them, and a second release posts nothing.
    if (lock == m_bLockRenderSize) return;
    if (!lock && g_render_sink && IsWindow()) {
        // Sizes skipped while locked are not remembered, so the current one is read from the
        // window.
        const Rect client = GetClientRect();
        g_render_sink->PostSetRenderSize(client.Width(), client.Height());
    }
    m_bLockRenderSize = lock;
}

LRESULT CPlaceHolder::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        const LRESULT result = DefWindowProc(message, wParam, lParam);
        if (m_pfnCallback) m_pfnCallback(this, m_pContext);
        return result;
    }
    case WM_PAINT:
        BeginPaint();  // validates; the render thread draws the view
        if (g_render_sink) g_render_sink->PostRender();
        return 0;
    case WM_SIZE: {
        const LRESULT result = DefWindowProc(message, wParam, lParam);
        const int width = LOWORD(static_cast<uintptr_t>(lParam));
        const int height = HIWORD(static_cast<uintptr_t>(lParam));
        // With the limit at 100, 101 x 101 is posted but 100 x 500 is not. A size that arrives
        // while the window is hidden is dropped, not kept for later.
        if (width > kMinRenderSide && height > kMinRenderSide && !m_bLockRenderSize && IsWindowVisible() && g_render_sink)
            g_render_sink->PostSetRenderSize(width, height);
        return result;
    }
    case WM_ERASEBKGND:
        return 1;
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}
