/*
 * Lets a dialog without a title bar be dragged by its top band. A press there captures the pointer
 * and stores its screen position; the first move afterwards releases the capture and replays the
 * press to the default procedure as one on a caption. A release before any move only ends the
 * capture.
 */
#include "ui/base_dlg.h"

LRESULT CBaseDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    const Point point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_LBUTTONDOWN:
        OnLButtonDown(static_cast<uint32_t>(wParam), point);
        break;
    case WM_MOUSEMOVE:
        OnMouseMove(static_cast<uint32_t>(wParam), point);
        break;
    case WM_LBUTTONUP:
        OnLButtonUp(static_cast<uint32_t>(wParam), point);
        break;
    case WM_ERASEBKGND:
        if (!m_bEraseBackground) return 1;
        break;
    default:
        break;
    }
    // The move loop started from OnMouseMove handles other messages too, and one of them may have
    // destroyed the window.
    if (!IsWindow()) return 0;
    return DefWindowProc(message, wParam, lParam);
}

void CBaseDlg::OnLButtonDown(uint32_t, Point point) {
    if (point.y >= 0 && point.y < kDragBandHeight) {
        m_ptDragStart = ClientToScreen(point);
        SetCapture();
    }
}

void CBaseDlg::OnMouseMove(uint32_t, Point) {
    if (!HasCapture()) return;
    ReleaseCapture();
    // Hand the press over to the system's move loop, which then follows the pointer.
    const LPARAM start = MAKELPARAM(static_cast<uint32_t>(m_ptDragStart.x), static_cast<uint32_t>(m_ptDragStart.y));
    DefWindowProc(WM_NCLBUTTONDOWN, HTCAPTION, start);
    DefWindowProc(WM_MOUSEMOVE, MK_LBUTTON, start);
}

void CBaseDlg::OnLButtonUp(uint32_t, Point) {
    if (HasCapture()) ReleaseCapture();
}
