/*
 * Draws a three-frame preview bubble into a 32-bit surface and drives its fading from window
 * messages. The owner creates the window, fills the slots and then calls Show, which composes the
 * surface; after that the timer ticks change just the window's constant alpha. One fade state and
 * one start time serve both fades, and Show and Hide stop the three timers before they start one,
 * so at most one runs at a time. Mouse messages can cut a fade-in short, reverse a fade-out or
 * start one.
 */
#include "app/stitch/pop_up_wnd.h"

#include <cstdio>
#include <memory>

#include "common/base/debug_log.h"
#include "platform/base/clock.h"
#include "resources/string_table.h"
#include "ui/png_resource.h"
#include "ui/ui_text.h"

namespace {
constexpr COLORREF kCaptionFill = RGB(203, 206, 107);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr int kCaptionString = 1195;  // "%d Frame"
}  // namespace

CPopUpWnd::CPopUpWnd() {
    LoadPngResource(kBubblePng, m_imgBackground, true);
}

CPopUpWnd::~CPopUpWnd() {
    // The window goes while the members its handlers use still exist; they are gone by the time
    // the base destructor runs.
    StopTimers();
    if (IsWindow()) DestroyWindow();
}

uint32_t CPopUpWnd::NowMs() const { return platform::TickCountMs(); }

bool CPopUpWnd::CursorPos(Point* screen) const {
    *screen = platform::ui::GetCursorPos();
    return true;
}

Rect CPopUpWnd::CellRect(int slot) {
    // Cells start at x = 13, 138 and 263 and are 120 wide, which leaves 5-pixel gaps where a click
    // hits no frame.
    return Rect::FromSize(kCellLeft + kCellStep * slot, kCellTop, kSlotSide, kSlotSide);
}

bool CPopUpWnd::Create(platform::ui::Window* owner) {
    if (IsWindow()) return true;
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::Tool;
    params.type = platform::ui::WindowType::ToolTip;
    params.parent = owner;
    params.layered = true;
    params.visible = false;
    const Size size = m_imgBackground.IsNull() ? Size{396, 163} : m_imgBackground.GetSize();
    params.rect = Rect::FromSize(0, 0, size.cx, size.cy);
    CreateEx(params);
    return IsWindow();
}

void CPopUpWnd::OnCreate() {
    for (CImage& slot : m_slots) slot.Create(kSlotSide, kSlotSide, 32);
}

bool CPopUpWnd::HitBubble(Point client) const {
    // The bubble's shape stands in for a window region: pixels of alpha 0 are outside.
    if (m_imgBackground.IsNull()) return GetClientRect().Contains(client);
    return m_imgBackground.GetPixel(client.x, client.y).a != 0;
}

void CPopUpWnd::StopTimers() {
    if (!IsWindow()) return;
    KillTimer(kTimerFadeIn);
    KillTimer(kTimerHideCheck);
    KillTimer(kTimerFadeOut);
}

void CPopUpWnd::ApplyAlpha(uint8_t alpha) {
    m_nAlpha = alpha;
    SetLayeredWindowAttributes(alpha);
}

void CPopUpWnd::Hide(bool immediate) {
    StopTimers();
    if (immediate) {
        SetTimer(kTimerFadeOut, kFadeTickMs);
        m_nFadeStart = NowMs();
        m_nFadeState = kFadingOut;
    } else {
        // The fade state stays as it is during the delay; OnTimer then looks where the pointer is.
        SetTimer(kTimerHideCheck, kHideDelayMs);
    }
}

void CPopUpWnd::Show(Point screen) {
    if (!IsWindow()) return;
    SetWindowPos(screen);
    ShowWindow(true);
    StopTimers();
    SetTimer(kTimerFadeIn, kFadeTickMs);
    m_nFadeStart = NowMs();
    m_nFadeState = kFadingIn;
    // Alpha 0 matches a fade-in that starts now. Recompose then picks up the slot pictures and
    // frame numbers, so later changes to them stay unseen until the next Show.
    ApplyAlpha(0);
    Recompose();
}

CImage* CPopUpWnd::GetSlot(int slot, int64_t** frame) {
    if (slot < 0 || slot >= kSlots) return nullptr;
    if (frame) *frame = &m_slotFrames[static_cast<size_t>(slot)];
    return &m_slots[static_cast<size_t>(slot)];
}

void CPopUpWnd::SetCallbacks(ClickCallback click, WheelCallback wheel, void* context) {
    m_pfnClick = click;
    m_pfnWheel = wheel;
    m_pContext = context;
}

void CPopUpWnd::OnPaint(CDC& dc) {
    if (!m_imgBackground.IsNull())
        dc.BitBlt(0, 0, m_imgBackground.Width(), m_imgBackground.Height(), m_imgBackground, 0, 0);
    const std::string format = resources::LoadResString(kCaptionString);
    for (int i = 0; i < kSlots; ++i) {
        const int64_t frame = m_slotFrames[static_cast<size_t>(i)];
        if (frame < 0) continue;
        const Rect cell = CellRect(i);
        if (!m_slots[static_cast<size_t>(i)].IsNull())
            dc.BitBlt(cell.left, cell.top, kSlotSide, kSlotSide, m_slots[static_cast<size_t>(i)], 0, 0);
        const Rect caption = Rect::FromSize(cell.left, kCaptionTop, kSlotSide, kCaptionHeight);
        dc.FillSolidRect(caption, kCaptionFill);
        char text[64];
        // Frame numbers count from 0 inside and from 1 on screen: frame 0 is captioned as 1.
        std::snprintf(text, sizeof text, format.c_str(), static_cast<int>(frame + 1));
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(kBlack);
        DrawUIText(dc, text, caption, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 1, 0);
    }
}

void CPopUpWnd::Recompose() {
    if (!IsWindow()) return;
    const Size size = GetClientRect().GetSize();
    CImage surface;
    if (!surface.Create(size.cx, size.cy, 32)) return;
    {
        CDC dc(surface);
        OnPaint(dc);
    }
    // The bubble is opaque inside its shape (fills leave a memory bitmap's alpha alone) and fully
    // transparent outside it.
    for (int y = 0; y < size.cy; ++y)
        for (int x = 0; x < size.cx; ++x) {
            platform::ui::Bgra p = surface.GetPixel(x, y);
            if (HitBubble({x, y})) {
                p.a = 255;
            } else {
                // Premultiplied pixels of alpha 0 must have no colour either, or it would be added
                // to the desktop.
                p = {0, 0, 0, 0};
            }
            surface.SetPixel(x, y, p);
        }
    m_surface = surface.Clone();
    UpdateLayeredWindow(surface, GetWindowRect().TopLeft());
}

void CPopUpWnd::OnTimer(uintptr_t timer) {
    // Unsigned subtraction stays right when the millisecond counter wraps.
    const uint32_t elapsed = NowMs() - m_nFadeStart;
    // Progress on a scale of 255: 33 ms give 33 * 255 / 200 = 42, 200 ms give 255, and from 201 ms
    // on the level passes 255, which ends the fade. The clock decides, not the count of ticks, so
    // a late tick jumps ahead.
    const uint32_t level = elapsed * 255u / kFadeMs;
    switch (timer) {
    case kTimerFadeIn:
        // A tick already queued when the timer was killed must not touch the alpha of a later
        // phase.
        if (m_nFadeState != kFadingIn) return;
        if (level > 255) {
            ApplyAlpha(255);
            StopTimers();
            m_nFadeState = kSteady;
        } else {
            ApplyAlpha(static_cast<uint8_t>(level));
        }
        break;
    case kTimerFadeOut:
        if (m_nFadeState != kFadingOut) return;
        if (level > 255) {
            // Hidden, not only transparent: a transparent bubble would still take the clicks
            // meant for what lies beneath it, and without a compositor it would stay in sight.
            ApplyAlpha(0);
            StopTimers();
            m_nFadeState = kSteady;
            ShowWindow(false);
        } else {
            ApplyAlpha(static_cast<uint8_t>(255 - level));
        }
        break;
    case kTimerHideCheck: {
        // Timers repeat until killed, so this makes the check happen once per Hide(false).
        StopTimers();
        Point cursor;
        if (!CursorPos(&cursor)) return;
        if (GetWindowRect().Contains(cursor)) {
            // The pointer may have rested here without moving, so the leave message is asked for
            // now; it starts the fade-out later.
            m_bTracking = TrackMouseEvent(false, true, 0);
        } else {
            Hide(true);
        }
        break;
    }
    default: break;
    }
}

void CPopUpWnd::OnMouseMove() {
    if (!m_bTracking) m_bTracking = TrackMouseEvent(false, true, 0);
    if (m_nFadeState == kFadingOut) {
        // Turning back starts a new fade-in from alpha 0 at the same place.
        Show(GetWindowRect().TopLeft());
    } else if (m_nFadeState == kFadingIn) {
        StopTimers();
        m_nFadeState = kSteady;
        ApplyAlpha(255);
    }
}

void CPopUpWnd::OnMouseLeave() {
    // A leave request is used up by the message it sends, so the next move has to ask again.
    m_bTracking = false;
    Hide(true);
}

void CPopUpWnd::OnMouseWheel(WPARAM wParam, LPARAM lParam) {
    if (m_pfnWheel) m_pfnWheel(wParam, lParam, m_pContext);
}

void CPopUpWnd::OnLButtonDown(Point point) {
    for (int i = 0; i < kSlots; ++i) {
        if (!CellRect(i).Contains(point)) continue;
        const int64_t frame = m_slotFrames[static_cast<size_t>(i)];
        if (frame >= 0 && m_pfnClick) m_pfnClick(frame, m_pContext);
        break;
    }
    // A click between the cells ends here too: the bubble stays if the pointer is still on it
    // after 250 ms and fades out otherwise.
    Hide(false);
}

LRESULT CPopUpWnd::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: OnCreate(); break;
    case WM_PAINT: {
        // The layered surface is what shows; painting only has to end the paint cycle.
        auto dc = BeginPaint();
        break;
    }
    case WM_TIMER: OnTimer(static_cast<uintptr_t>(wParam)); break;
    case WM_MOUSEMOVE:
        if (HitBubble({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) OnMouseMove();
        break;
    case WM_LBUTTONDOWN: {
        const Point point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (HitBubble(point)) OnLButtonDown(point);
        break;
    }
    case WM_MOUSEWHEEL: OnMouseWheel(wParam, lParam); break;
    case WM_MOUSELEAVE: OnMouseLeave(); break;
    default: break;
    }
    return platform::ui::Window::WindowProc(message, wParam, lParam);
}
