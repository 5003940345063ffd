#include "ui/processing.h"

#include "ui/png_resource.h"

CProcessing::~CProcessing() {
    if (IsWindow()) {
        KillTimer(kSpinTimer);
        DestroyWindow();
    }
    m_memDC.reset();
}

bool CProcessing::Show(const Rect& screen_rect, platform::ui::Window* owner) {
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::Popup;
    params.type = platform::ui::WindowType::Utility;
    params.parent = owner;
    params.rect = screen_rect;
    params.visible = true;
    if (!CreateEx(params)) return false;
    SetLayeredWindowAttributes(kWindowAlpha);
    ShowWindow(true);
    return true;
}

void CProcessing::createMemDC(int width, int height) {
    m_memDC.reset();
    m_memBitmap.Destroy();
    if (m_memBitmap.Create(width, height, 32)) m_memDC = std::make_unique<CDC>(m_memBitmap);
}

Rect CProcessing::frameRect() const {
    const int side = m_imgSpinner.Width();
    const Rect client = GetClientRect();
    return Rect::FromSize((client.Width() - side) / 2, (client.Height() - side) / 2, side, side);
}

void CProcessing::onPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    const Rect client = GetClientRect();
    if (!m_memDC) {
        dc->FillSolidRect(client, RGB(0, 0, 0));
        return;
    }
    m_memDC->FillSolidRect(client, RGB(0, 0, 0));
    if (!m_imgSpinner.IsNull()) {
        const int side = m_imgSpinner.Width();
        const Rect frame = frameRect();
        m_memDC->BitBlt(frame.left, frame.top, side, side, m_imgSpinner, 0, side * m_nFrame);
    }
    dc->BitBlt(0, 0, client.Width(), client.Height(), m_memBitmap, 0, 0);
}

LRESULT CProcessing::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        const LRESULT result = DefWindowProc(message, wParam, lParam);
        SetTimer(kSpinTimer, kFrameIntervalMs);
        LoadPngResource(kSpinnerPng, m_imgSpinner, true);  // without it only the dark overlay shows
        const auto* params = reinterpret_cast<const platform::ui::CreateParams*>(lParam);
        if (params) createMemDC(params->rect.Width(), params->rect.Height());
        return result;
    }
    case WM_SIZE: {
        const LRESULT result = DefWindowProc(message, wParam, lParam);
        const int width = LOWORD(static_cast<uintptr_t>(lParam));
        const int height = HIWORD(static_cast<uintptr_t>(lParam));
        if (width != m_memBitmap.Width() || height != m_memBitmap.Height()) createMemDC(width, height);
        return result;
    }
    case WM_TIMER:
        if (wParam != kSpinTimer) break;
        m_nFrame = (m_nFrame + 1) % kFrameCount;
        if (!m_imgSpinner.IsNull()) InvalidateRect(frameRect(), false);
        return 0;
    case WM_PAINT:
        onPaint();
        return 0;
    case WM_ERASEBKGND:
        return 1;  // the paint covers the whole client area
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}
