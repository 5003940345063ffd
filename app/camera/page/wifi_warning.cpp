#include "app/camera/page/wifi_warning.h"

#include <utility>

#include "app/camera/page/wifi_page_messages.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "ui/png_resource.h"

platform::ui::Window* TopLevelOf(platform::ui::Window* window) {
    while (window && window->GetKind() == platform::ui::WindowKind::Child && window->GetParent())
        window = window->GetParent();
    return window;
}

CWiFiWarning::~CWiFiWarning() {
    if (IsWindow()) DestroyWindow();
    m_pDlg.reset();
    m_memDC.reset();
}

bool CWiFiWarning::Create(platform::ui::Window* page) {
    if (!page || !page->IsWindow()) return false;
    m_pPage = page;
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::Popup;
    params.type = platform::ui::WindowType::Utility;
    params.parent = page;
    params.rect = TopLevelOf(page)->GetWindowRect();
    params.visible = true;
    if (!CreateEx(params)) {
        LogPrint(1, QIV_HERE, "failed to create the warning\n");
        return false;
    }
    SetLayeredWindowAttributes(1);
    ShowWindow(true);
    // The message comes once the veil is on screen: a window manager reads a window's owner when
    // it maps it, and keeps the message above the veil only when it knows the veil by then. The
    // message is not modal: that would block the main window and drop a window manager's request
    // to close it; a click on the veil brings the message back to the top instead.
    m_pDlg = std::make_unique<CWiFiWarnDlg>(this);
    if (m_pDlg->Create()) m_pDlg->ShowWindow(true);
    return true;
}

LRESULT CWiFiWarning::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        const LRESULT result = DefWindowProc(message, wParam, lParam);
        LoadPngResource(CWiFiWarnDlg::kBackgroundPng, m_imgBackground, true);
        const auto* params = reinterpret_cast<const platform::ui::CreateParams*>(lParam);
        const int width = params->rect.Width() > 0 ? params->rect.Width() : 1;
        const int height = params->rect.Height() > 0 ? params->rect.Height() : 1;
        if (m_memBitmap.Create(width, height, 32)) {
            m_memDC = std::make_unique<CDC>(m_memBitmap);
            m_memDC->FillSolidRect(Rect{0, 0, width, height}, RGB(0, 0, 0));
        }
        return result;
    }
    case WM_WIFI_WARN_ANSWER:
        if (m_pPage) m_pPage->PostMessage(WM_WIFI_WARN_ANSWER, wParam);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
        // The veil takes the main window's clicks, except on its close box: closing the program
        // is always possible.
        platform::ui::Window* top = TopLevelOf(m_pPage);
        const Point screen = ClientToScreen(Point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        const bool on_close = top && top->IsWindow() &&
                              top->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(static_cast<uint16_t>(screen.x), static_cast<uint16_t>(screen.y))) == HTCLOSE;
        if (message == WM_LBUTTONDOWN) {
            m_bCloseDown = on_close;
            if (!on_close && m_pDlg && m_pDlg->IsWindow()) m_pDlg->BringToTop();
        } else if (std::exchange(m_bCloseDown, false) && on_close) {
            top->PostMessage(WM_SYSCOMMAND, SC_CLOSE);
        }
        return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
        if (auto dc = BeginPaint()) {
            if (!m_memBitmap.IsNull())
                dc->BitBlt(0, 0, m_memBitmap.Width(), m_memBitmap.Height(), m_memBitmap, 0, 0);
        }
        return 0;
    case WM_DESTROY:
        // Owned windows go before WM_DESTROY; the object goes with the veil.
        if (m_pDlg && m_pDlg->IsWindow()) m_pDlg->DestroyWindow();
        break;
    default: break;
    }
    return DefWindowProc(message, wParam, lParam);
}
