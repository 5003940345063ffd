/*
 * Maps a 16-bit value to a horizontal pixel position and back, and lets the mouse change it.
 * XFromValue places the knob and markers for both painting and hit testing, and PosFromX turns the
 * mouse position into a value. A press chooses what is dragged, moves update the values and post a
 * message to the parent, and a release or loss of capture ends the drag. Painting goes through a
 * memory surface that is replaced on each WM_SIZE. SetMarker caps at the current maximum, so the
 * range has to be set before the markers.
 */
#include "ui/seek_bar.h"

#include <algorithm>

#include "common/base/qiv_exception.h"
#include "ui/png_resource.h"
#include "ui/ui_draw.h"

namespace {

constexpr COLORREF kDisabledTrack = RGB(0x28, 0x28, 0x28);
constexpr COLORREF kProgressFill = RGB(0x00, 0x9B, 0xFF);

// Clamps without assuming minimum <= maximum (a reversed range yields the minimum).
uint16_t ClampValue(int value, uint16_t minimum, uint16_t maximum) {
    // The minimum is tested last so that it wins: in the reversed range 10..5, the value 7 first
    // drops to 5 and then rises to 10.
    if (value > maximum) value = maximum;
    if (value < minimum) value = minimum;
    return static_cast<uint16_t>(value);
}

}  // namespace

// The out marker starts at the default maximum, so the two markers span the whole range 0..100.
CSeekBar::CSeekBar() { m_markers[1].value = 100; }

CSeekBar::~CSeekBar() {
    // The drawing context is released before the window and before the bitmap it draws on.
    m_memDC.reset();
    if (IsWindow()) DestroyWindow();
}

bool CSeekBar::Create(const Param_t& param, uint32_t style, const Rect& rect, platform::ui::Window* parent, int id) {
    try {
        if (!LoadPngResource(static_cast<uint32_t>(param.knob), m_imgKnob, true)) throw SetException(QIV_HERE, param.knob);
        if (param.markers) {
            // The order matches m_markers: index 0 is the in marker, index 1 the out marker.
            const int32_t ids[2] = {param.in_marker, param.out_marker};
            for (int i = 0; i < 2; ++i)
                if (ids[i] != -1 && !LoadPngResource(static_cast<uint32_t>(ids[i]), m_markers[i].image, true))
                    throw SetException(QIV_HERE, ids[i]);
        }
        platform::ui::CreateParams params;
        params.kind = platform::ui::WindowKind::Child;
        params.parent = parent;
        params.rect = rect;
        params.visible = (style & WS_VISIBLE) != 0;
        params.disabled = (style & WS_DISABLED) != 0;
        params.control_id = id;
        if (!CreateEx(params)) throw SetException(QIV_HERE, 0);
        if (!createMemDC(rect.Width(), rect.Height())) {
            // Create must not report failure and leave a live window behind.
            DestroyWindow();
            throw SetException(QIV_HERE, 0);
        }
        m_bMarkers = param.markers != 0;
        m_bProgress = param.progress != 0;
        m_crTrack = param.track;
        m_crBk = param.background;
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}

void CSeekBar::SetRange(uint16_t minimum, uint16_t maximum) {
    m_nMin = minimum;
    m_nMax = maximum;
    // Shrinking 0..100 to 0..50 moves a knob at 80 to 50. The parent gets no message about it and
    // has to ask GetPos.
    m_nPos = ClampValue(m_nPos, m_nMin, m_nMax);
    for (Marker_t& marker : m_markers) marker.value = ClampValue(marker.value, m_nMin, m_nMax);
}

void CSeekBar::SetPos(uint16_t pos) {
    m_nPos = pos;
    if (IsWindow()) Invalidate(false);
}

void CSeekBar::SetMarker(bool in_marker, uint16_t value) {
    if (!m_bMarkers) return;
    m_markers[in_marker ? 0 : 1].value = std::min(value, m_nMax);
    if (IsWindow()) Invalidate(false);
}

void CSeekBar::GetMarker(bool in_marker, uint16_t* value_and_max) const {
    if (!m_bMarkers || !value_and_max) return;
    value_and_max[0] = m_markers[in_marker ? 0 : 1].value;
    value_and_max[1] = m_nMax;
}

int CSeekBar::XFromValue(uint16_t v) const {
    const int32_t width = GetClientRect().Width() - 2 * kMargin;
    // An empty or reversed range would divide by zero or by a negative number; everything then
    // sits at the start of the track.
    if (m_nMax <= m_nMin || width <= 0) return 0;
    // In a client 220 pixels wide the track has 200 pixels, so value 25 of 0..100 lies at offset
    // 50. The product is formed in 32 bits, as it soon exceeds 16.
    return static_cast<uint16_t>(width * (static_cast<int32_t>(v) - m_nMin) / (m_nMax - m_nMin));
}

Rect CSeekBar::GetKnobRect() const {
    Rect knob;
    // The knob is centred on its value: at offset 50 a knob 12 pixels wide spans 54 to 66, around
    // x = 60.
    knob.left = XFromValue(m_nPos) - m_imgKnob.Width() / 2 + kMargin;
    knob.right = knob.left + m_imgKnob.Width();
    if (m_bMarkers) {
        // The knob's row begins below the taller marker picture, which keeps the two hit areas
        // apart.
        knob.top = std::max(m_markers[0].image.Height(), m_markers[1].image.Height());
        knob.bottom = knob.top + m_imgKnob.Height();
    } else {
        knob.bottom = GetClientRect().bottom;
        knob.top = knob.bottom - m_imgKnob.Height();
    }
    return knob;
}

Rect CSeekBar::GetMarkerRect(int marker) const {
    if (marker < 0 || marker > 1) return {};
    const Marker_t& m = m_markers[marker];
    Rect r;
    // The in marker ends at its value's x and the out marker begins there, so the pictures stay
    // side by side even when both values are close.
    r.left = XFromValue(m.value) + kMargin - (marker == 0 ? m.image.Width() : 0);
    r.right = r.left + m.image.Width();
    r.top = 0;
    r.bottom = m.image.Height();
    return r;
}

uint16_t CSeekBar::PosFromX(int x) const {
    if (x < kMargin) return m_nMin;
    const int32_t track = GetClientRect().Width() - 2 * kMargin;
    // A bar no wider than its margins has no track to divide by.
    if (track <= 0) return m_nMin;
    // The inverse of XFromValue: with a 200 pixel track and 0..100, x = 60 gives 50 * 100 / 200 =
    // 25. Division rounds down, so on a short track several values share one pixel and cannot all
    // be reached by mouse.
    const auto value = static_cast<uint16_t>(m_nMin + (x - kMargin) * (static_cast<int32_t>(m_nMax) - m_nMin) / track);
    return ClampValue(value, m_nMin, m_nMax);
}

bool CSeekBar::createMemDC(int width, int height) {
    m_memDC.reset();
    m_memBitmap.Destroy();
    // A bar laid out later may be created empty: it gets its surface with its first size.
    if (width <= 0 || height <= 0) return true;
    if (!m_memBitmap.Create(width, height, 32)) return false;
    m_memDC = std::make_unique<CDC>(m_memBitmap);
    return true;
}

void CSeekBar::Paint() {
    std::unique_ptr<CDC> dc = BeginPaint();
    if (!dc || !m_memDC) return;
    CDC& mem = *m_memDC;
    const Rect client = GetClientRect();
    mem.FillSolidRect(client, m_crBk);

    const Rect knob = GetKnobRect();
    const int centre_y = knob.top + m_imgKnob.Height() / 2;
    // Three rows around the knob's centre: centre_y 16 gives rows 15, 16 and 17.
    const Rect track{kMargin, centre_y - 1, client.Width() - kMargin, centre_y + 2};
    if (!IsWindowEnabled()) {
        mem.FillSolidRect(track, kDisabledTrack);
    } else {
        mem.FillSolidRect(track, m_crTrack);
        if (m_bMarkers)
            for (int i = 0; i < 2; ++i) DrawImage(mem, m_markers[i].image, GetMarkerRect(i), true);
        // The fill ends at the knob's centre, and the knob is drawn afterwards to cover that edge.
        if (m_bProgress) mem.FillSolidRect(Rect{track.left, track.top, knob.left + knob.Width() / 2, track.bottom}, kProgressFill);
        DrawImage(mem, m_imgKnob, knob, true);
    }
    dc->BitBlt(0, 0, client.Width(), client.Height(), m_memBitmap, 0, 0);
}

void CSeekBar::Notify(uint32_t message, uint16_t value) {
    // The message is posted, so the parent handles it later and should take the value from lParam.
    // Maximum 100 and value 25 arrive as low word 100 and high word 25.
    if (platform::ui::Window* parent = GetParent())
        parent->PostMessage(message, static_cast<WPARAM>(GetDlgCtrlID()), static_cast<LPARAM>(MAKELONG(m_nMax, value)));
}

void CSeekBar::ClearDragging() {
    m_bKnobDragging = false;
    for (Marker_t& marker : m_markers) marker.dragging = false;
}

void CSeekBar::OnLButtonDown(Point point) {
    // Capture keeps the moves and the release coming when the pointer leaves the bar.
    SetCapture();
    const Rect knob = GetKnobRect();
    if (point.y >= knob.top && point.y <= knob.bottom) {
        if (point.x >= knob.left && point.x <= knob.right) {
            m_bKnobDragging = true;
        } else {
            m_bKnobDragging = false;
            // A press beside the knob makes it jump there but starts no knob drag.
            const uint16_t v = PosFromX(point.x);
            if (v != m_nPos) {
                m_nPos = v;
                Notify(WM_SEEKBAR_POS, v);
                Invalidate(false);
            }
        }
    }
    // The knob takes precedence over the markers, and OnMouseMove asks for the in marker first, so
    // one press moves one thing.
    if (m_bMarkers && !m_bKnobDragging)
        for (int i = 0; i < 2; ++i) m_markers[i].dragging = GetMarkerRect(i).Contains(point);
}

void CSeekBar::OnMouseMove(uint32_t flags, Point point) {
    if (!(flags & MK_LBUTTON)) return;
    const uint16_t v = PosFromX(point.x);
    Marker_t& in = m_markers[0];
    Marker_t& out = m_markers[1];
    if (m_bKnobDragging) {
        if (v == m_nPos) return;
        m_nPos = v;
        Notify(WM_SEEKBAR_POS, v);
    } else if (in.dragging) {
        // The in value must stay below the out value. With out at 50, a move to 49 is taken and
        // one to 50 is ignored, leaving the marker where it was.
        if (v == in.value || v >= out.value) return;
        in.value = v;
        // The knob follows the dragged marker, but only the trim message is posted, not
        // WM_SEEKBAR_POS.
        m_nPos = v;
        Notify(WM_SEEKBAR_TRIM_START, v);
    } else if (out.dragging) {
        if (v == out.value || v <= in.value) return;
        out.value = v;
        m_nPos = v;
        Notify(WM_SEEKBAR_TRIM_END, v);
    } else {
        return;
    }
    Invalidate(false);
}

void CSeekBar::OnLButtonUp() {
    ClearDragging();
    if (HasCapture()) ReleaseCapture();
}

LRESULT CSeekBar::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    const Point point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_LBUTTONDOWN:
        OnLButtonDown(point);
        break;
    case WM_MOUSEMOVE:
        OnMouseMove(static_cast<uint32_t>(wParam), point);
        break;
    case WM_LBUTTONUP:
        OnLButtonUp();
        break;
    case WM_CAPTURECHANGED:
        // A drag ends when another window takes the mouse away, not only at the release.
        if (static_cast<platform::ui::WindowHandle>(lParam) != GetSafeHwnd()) ClearDragging();
        break;
    case WM_SIZE: {
        const LRESULT result = DefWindowProc(message, wParam, lParam);
        // Paint copies the whole client area from the surface, so the surface has to match the new
        // size.
        createMemDC(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
        return result;
    }
    case WM_ERASEBKGND:
        // Paint covers the whole client area itself; erasing first would only flicker.
        return 1;
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}
