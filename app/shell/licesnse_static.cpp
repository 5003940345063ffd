/*
 * Shows a clickable text label: the window text is drawn centred and underlined, and a left press
 * runs the licence dialog over the label for the stored path. The press handler returns only after
 * that dialog has closed.
 */
#include "app/shell/licesnse_static.h"

#include "app/shell/license_dlg.h"
#include "app/shell/shell_modal.h"
#include "ui/font_resource.h"
#include "ui/ui_text.h"

// The window goes while this class's WindowProc and members still exist.
CLicesnseStatic::~CLicesnseStatic() {
    if (IsWindow()) DestroyWindow();
}

bool CLicesnseStatic::Create(const std::string& text, uint32_t style, const Rect& rect, platform::ui::Window* parent, int id) {
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::Child;
    params.parent = parent;
    params.rect = rect;
    // WS_VISIBLE is the only bit of style that has an effect here; other bits are ignored.
    params.visible = (style & WS_VISIBLE) != 0;
    params.control_id = id;
    params.text = text;
    if (!CreateEx(params)) return false;
    SetCursor(platform::ui::CursorShape::Hand);
    return true;
}

void CLicesnseStatic::onPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    const Rect client = GetClientRect();
    dc->FillSolidRect(client, RGB(0x3C, 0x3C, 0x3C));
    dc->SetBkColor(RGB(0x3C, 0x3C, 0x3C));
    dc->SetTextColor(RGB(0x00, 0xA6, 0xFB));
    dc->SetBkMode(OPAQUE);
    DrawUIText(*dc, GetWindowText(), client, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 1, UI_FONT_UNDERLINE);
}

LRESULT CLicesnseStatic::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Reports the background as erased, because onPaint fills the whole client area itself; this
    // avoids a flicker between the two.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        onPaint();
        return 0;
    case WM_LBUTTONDOWN: {
        CLicenseDlg dialog(m_strPath, this);
        RunShellModal(dialog);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}
