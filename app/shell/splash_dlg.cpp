/*
 * Shows a picture centred on the primary monitor and ends its own dialog by timer. OnInitDialog
 * loads the picture, sizes the window to it and starts the timer; painting draws the picture with
 * the version text over it, until WM_TIMER ends the dialog with IDOK.
 */
#include "app/shell/splash_dlg.h"

#include "app/shell/version_text.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/ui/screen.h"
#include "ui/png_resource.h"
#include "ui/ui_text.h"

CSplashDlg::~CSplashDlg() {
    if (IsWindow()) DestroyWindow();
}

bool CSplashDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    LoadPngResource(kPicturePng, m_image, false);
    const Rect desktop = platform::ui::GetPrimaryMonitorRect();
    // Without a picture the window keeps its client size. A 600 x 400 picture on a 1920 x 1080
    // monitor at (0, 0) lands at (660, 340).
    const Size size = m_image.IsNull() ? GetClientRect().GetSize() : m_image.GetSize();
    MoveWindow(Rect::FromSize(desktop.left + (desktop.Width() - size.cx) / 2, desktop.top + (desktop.Height() - size.cy) / 2,
                              size.cx, size.cy));
    // The timer first: showing a splash lets the toolkit handle pending events at once (so that it
    // appears before any loop runs), and whatever runs then finds the splash's time already set.
    SetTimer(kTimerId, kShowTimeMs);
    ShowWindow(true);
    return true;
}

void CSplashDlg::onPaint() {
    auto dc = BeginPaint();
    if (!dc) {
        LogPrint(1, QIV_HERE, "Can't create DC\n");
        return;
    }
    const Rect client = GetClientRect();
    if (m_image.IsNull()) {
        LogPrint(1, QIV_HERE, "image is null\n");
        dc->FillSolidRect(client, RGB(0x18, 0x18, 0x18));
    } else {
        dc->BitBlt(0, 0, m_image.Width(), m_image.Height(), m_image, 0, 0);
    }
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(0, 0, 0));
    // An 18 pixel high band, its text right-aligned, 10 pixels from the right and bottom edges.
    DrawUIText(*dc, FormatVersionText(1009), Rect{client.left, client.bottom - 28, client.right - 10, client.bottom - 10},
               DT_RIGHT | DT_VCENTER | DT_SINGLELINE, 9, 0);
}

LRESULT CSplashDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        onPaint();
        return 0;
    case WM_TIMER:
        if (wParam == kTimerId) {
            // A window timer repeats until killed, so it is stopped before the dialog ends.
            KillTimer(kTimerId);
            EndDialog(IDOK);
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}
