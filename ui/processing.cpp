/*
 * Shows a translucent black popup with a turning spinner, an optional text line and an optional
 * cancel button. Show creates the window, and its WM_CREATE starts the timer, loads the spinner
 * strip and builds the back buffer and the button, so SetCancel has to come first. A timer tick
 * advances the frame and invalidates just the spinner's square; onPaint composes the picture in
 * the memory DC and copies it over in one step. The layout runs downwards: centred spinner, text
 * below it, button below the text.
 */
#include "ui/processing.h"

#include "ui/png_resource.h"
#include "ui/ui_text.h"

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
    // The DC draws into m_memBitmap, so it goes before the bitmap does. If the new bitmap cannot
    // be created, m_memDC stays null and onPaint falls back to a plain black fill.
    m_memDC.reset();
    m_memBitmap.Destroy();
    if (m_memBitmap.Create(width, height, 32)) m_memDC = std::make_unique<CDC>(m_memBitmap);
}

void CProcessing::SetText(const std::string& text) {
    if (text == m_strText) return;
    m_strText = text;
    // The text band's place does not depend on the text, so repainting it alone also removes the
    // old line.
    if (IsWindow()) InvalidateRect(textRect(), false);
}

void CProcessing::SetCancel(const std::string& caption, platform::ui::Window* notify, uint32_t message) {
    m_strCancel = caption;
    m_pNotify = notify;
    m_nCancelMessage = message;
}

Rect CProcessing::textRect() const {
    const Rect client = GetClientRect();
    const Rect frame = frameRect();
    // In a client area 300 high with 61-pixel frames, the spinner spans 119 to 180, the text 192
    // to 216, and the button starts at 228.
    return Rect{0, frame.bottom + kGap, client.Width(), frame.bottom + kGap + kTextHeight};
}

void CProcessing::placeCancel() {
    if (!m_btnCancel.IsWindow()) return;
    const Size size = m_btnCancel.GetImageSize(0);
    const int left = (GetClientRect().Width() - size.cx) / 2;
    m_btnCancel.MoveWindow(Rect::FromSize(left, textRect().bottom + kGap, size.cx, size.cy), true);
}

Rect CProcessing::frameRect() const {
    // The strip is one frame wide, so its width is the side of a square frame. Without a picture
    // the side is 0 and the rectangle shrinks to the centre point.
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
        // Frames are stacked from top to bottom: frame 3 starts at row 3 * 61 = 183.
        m_memDC->BitBlt(frame.left, frame.top, side, side, m_imgSpinner, 0, side * m_nFrame);
    }
    if (!m_strText.empty()) {
        m_memDC->SetBkMode(TRANSPARENT);
        m_memDC->SetTextColor(RGB(0xFF, 0xFF, 0xFF));
        DrawUIText(*m_memDC, m_strText, textRect(), DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, 0, 0);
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
        // The notify window, not the caption, decides whether a button is made.
        if (m_pNotify != nullptr) {
            CBmpButton::Param_t button;
            button.text = m_strCancel.c_str();
            button.normal = 269;
            button.hover = button.third = 270;
            // The 10 x 10 rectangle is provisional; placeCancel gives the button its picture's
            // size and position.
            if (m_btnCancel.Create(button, WS_VISIBLE, Rect{0, 0, 10, 10}, this, kCancelId)) {
                m_btnCancel.SetTextColors(RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF));
                placeCancel();
            }
        }
        return result;
    }
    case WM_COMMAND:
        // Posted, so that the owner may end the overlay outside this window's own handling.
        if (LOWORD(wParam) == kCancelId && HIWORD(wParam) == BN_CLICKED && m_pNotify != nullptr && m_pNotify->IsWindow())
            m_pNotify->PostMessage(m_nCancelMessage);
        return 0;
    case WM_SIZE: {
        const LRESULT result = DefWindowProc(message, wParam, lParam);
        const int width = LOWORD(static_cast<uintptr_t>(lParam));
        const int height = HIWORD(static_cast<uintptr_t>(lParam));
        // The buffer is rebuilt only when the size really differs, but the button is placed again
        // each time.
        if (width != m_memBitmap.Width() || height != m_memBitmap.Height()) createMemDC(width, height);
        placeCancel();
        return result;
    }
    case WM_TIMER:
        if (wParam != kSpinTimer) break;
        // Wraps from frame 7 back to 0.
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
