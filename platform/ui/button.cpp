/*
 * Turns mouse messages into clicks. A press sets pressed_ and takes the capture, so that the
 * release arrives here even outside the button; only a release inside the client area after a
 * press notifies the parent. Drawing is left to DrawItem, which receives the current state as
 * flags.
 */
#include "platform/ui/button.h"

#include "platform/ui/window_impl.h"

namespace platform::ui {

bool Button::Create(const std::string& text, const Rect& rect, Window* parent, int control_id, bool visible) {
    CreateParams params;
    params.kind = WindowKind::Child;
    params.parent = parent;
    params.rect = rect;
    params.visible = visible;
    params.control_id = control_id;
    params.text = text;
    return CreateEx(params);
}

LRESULT Button::ClassProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click; treating it as a press lets it
    // click too.
    case WM_LBUTTONDBLCLK:
        pressed_ = true;
        SetCapture();
        Invalidate(false);
        return 0;
    case WM_LBUTTONUP: {
        const bool was_pressed = pressed_;
        // Cleared before ReleaseCapture, so that a WM_CAPTURECHANGED it causes finds no press to
        // cancel.
        pressed_ = false;
        if (HasCapture()) ReleaseCapture();
        Invalidate(false);
        const Point at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (was_pressed && GetClientRect().Contains(at) && GetParent())
            GetParent()->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(GetDlgCtrlID()), BN_CLICKED), static_cast<LPARAM>(GetSafeHwnd()));
        return 0;
    }
    case WM_CAPTURECHANGED:
        // lParam names the window gaining the capture; the press is dropped only if that is not
        // this button.
        if (pressed_ && static_cast<WindowHandle>(lParam) != GetSafeHwnd()) {
            pressed_ = false;
            Invalidate(false);
        }
        return 0;
    case WM_PAINT: {
        std::unique_ptr<DC> dc = BeginPaint();
        if (!dc) return 0;
        DrawItemInfo info;
        info.ctl_type = ODT_BUTTON;
        info.ctl_id = GetDlgCtrlID();
        info.item_state = (pressed_ ? ODS_SELECTED : 0) | (IsWindowEnabled() ? 0 : ODS_DISABLED) | (HasFocus() ? ODS_FOCUS : 0);
        info.dc = dc.get();
        info.item_rect = GetClientRect();
        DrawItem(info);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;  // owner-drawn: the item paints everything it wants
    default:
        return Window::ClassProc(message, wParam, lParam);
    }
}

}  // namespace platform::ui
