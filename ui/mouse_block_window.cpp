/*
 * Covers the main window with a black layered popup that keeps mouse input from it. The cover
 * takes the main window's rectangle once, in Create.
 */
#include "ui/mouse_block_window.h"

bool CMouseBlockWindow::Create(platform::ui::Window* main_window) {
    if (!main_window || !main_window->IsWindow()) return false;
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::Popup;
    params.type = platform::ui::WindowType::Utility;
    params.parent = main_window;
    params.rect = main_window->GetWindowRect();
    params.visible = true;
    if (!CreateEx(params)) return false;
    SetLayeredWindowAttributes(kWindowAlpha);
    return true;
}

// The object frees itself once its window is gone, so it must be allocated with new, and its owner
// must neither delete it afterwards nor use an old pointer to it.
void CMouseBlockWindow::PostNcDestroy() { delete this; }

LRESULT CMouseBlockWindow::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        if (auto dc = BeginPaint()) dc->FillSolidRect(GetClientRect(), RGB(0, 0, 0));
        return 0;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MOUSEWHEEL:
        return 0;  // swallowed: nothing goes on to the windows beneath
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}
