/*
 * Carries pictures from the render thread to the window. OnPresent copies the pixels under the
 * mutex and posts WM_VIEW_PRESENTED; its handler invalidates the client, and WM_PAINT stretches a
 * copy from LastPicture over it. The client size goes the other way, stored in atomics at WM_SIZE
 * and read by GetClientSize. Mouse messages pass to the parent or to the base class, as
 * m_forwarding says.
 */
#include "app/render/window/presented_view_wnd.h"

#include <cstring>

#include "app/render/render_thread.h"

CPresentedViewWnd::~CPresentedViewWnd() {
    // The pixels and their lock are members: the render thread must be done with them first.
    CRenderThread::ReleaseWindow(this);
}

bool CPresentedViewWnd::GetClientSize(int32_t* width, int32_t* height) const {
    *width = m_nWidth.load();
    *height = m_nHeight.load();
    // False before the first WM_SIZE, and whenever either side is zero.
    return *width > 0 && *height > 0;
}

void CPresentedViewWnd::OnPresent(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride_bytes) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pixels.resize(static_cast<size_t>(width) * height * 4);
        // The rows are copied one by one to drop the source's padding: with width 100 and a stride
        // of 512 bytes, 400 bytes of each row are kept.
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(&m_pixels[static_cast<size_t>(y) * width * 4], pixels + static_cast<size_t>(y) * stride_bytes,
                        static_cast<size_t>(width) * 4);
        m_nPicWidth = width;
        m_nPicHeight = height;
    }
    ++m_nPresents;
    // Posting does not wait for the UI thread. Presents that come faster than paints overwrite
    // each other, and the paint shows the latest.
    PostMessage(WM_VIEW_PRESENTED);
}

CImage CPresentedViewWnd::LastPicture() const {
    CImage picture;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nPicWidth <= 0 || m_nPicHeight <= 0 || !picture.Create(m_nPicWidth, m_nPicHeight, 32)) return picture;
    for (int32_t y = 0; y < m_nPicHeight; ++y)
        std::memcpy(picture.Bits() + static_cast<size_t>(y) * picture.Pitch(),
                    &m_pixels[static_cast<size_t>(y) * m_nPicWidth * 4], static_cast<size_t>(m_nPicWidth) * 4);
    return picture;
}

bool CPresentedViewWnd::forwards(uint32_t message) const {
    switch (m_forwarding) {
    case MouseForwarding::None: return false;
    case MouseForwarding::Presses: return message == WM_LBUTTONDOWN;
    case MouseForwarding::All:
        return message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP ||
               message == WM_LBUTTONDBLCLK;
    }
    return false;
}

LRESULT CPresentedViewWnd::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        // Each paint covers the whole client with the picture (or black): the windows beneath
        // need no painting for a new picture.
        SetOpaquePaint(true);
        break;
    case WM_DESTROY:
        // Before the handle goes, which a present still posts to.
        CRenderThread::ReleaseWindow(this);
        break;
    case WM_SIZE:
        m_nWidth = LOWORD(static_cast<uintptr_t>(lParam));
        m_nHeight = HIWORD(static_cast<uintptr_t>(lParam));
        break;
    case WM_VIEW_PRESENTED: Invalidate(false); return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        if (forwards(message) && GetParent()) {
            // A leave notice comes once per request, so WM_MOUSELEAVE clears the flag and the next
            // forwarded move asks again.
            if (message == WM_MOUSEMOVE && !m_bTrackingLeave) m_bTrackingLeave = TrackMouseEvent(false, true, 0);
            // The way through screen coordinates allows for the view's place in its parent: with
            // the view at (100, 50), its point (10, 5) arrives as (110, 55).
            const Point at = GetParent()->ScreenToClient(ClientToScreen(Point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
            return GetParent()->SendMessage(message, wParam, MAKELPARAM(static_cast<uint32_t>(at.x), static_cast<uint32_t>(at.y)));
        }
        break;
    case WM_MOUSELEAVE:
        m_bTrackingLeave = false;
        if (m_forwarding == MouseForwarding::All && GetParent()) return GetParent()->SendMessage(message, 0, 0);
        break;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        // A copy of its own, so that the mutex is not held while drawing and a present can go on
        // meanwhile.
        const CImage picture = LastPicture();
        if (auto dc = BeginPaint()) {
            const Rect client = GetClientRect();
            if (picture.IsNull()) dc->FillSolidRect(client, RGB(0, 0, 0));
            else dc->StretchBlt(client, picture, Rect{0, 0, picture.Width(), picture.Height()});
        }
        // Not handed on: the place holder would ask for a new rendering, whose present would
        // repaint here again without end.
        return 0;
    }
    default: break;
    }
    return CPlaceHolder::WindowProc(message, wParam, lParam);
}
