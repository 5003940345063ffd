#pragma once
// The film strip's hover preview: a speech bubble above the strip showing the hovered frame and its
// two neighbours, 120 x 120 pixels each, captioned with their frame numbers. It fades in and out
// with a constant window alpha and is hidden when a fade-out ends; it stays while the pointer is
// on it, reports a click on a frame and passes the wheel back to the strip. A layered popup whose transparent pixels (the bubble's
// outside) neither show nor take the mouse. UI thread only.
#include <array>
#include <cstdint>

#include "ui/ui_types.h"

class CPopUpWnd : public platform::ui::Window {
public:
    using ClickCallback = void (*)(int64_t frame, void* context);
    using WheelCallback = void (*)(WPARAM wParam, LPARAM lParam, void* context);

    static constexpr int kBubblePng = 578;
    static constexpr int kSlotSide = 120;
    static constexpr int kSlots = 3;
    static constexpr int kCellTop = 5;
    static constexpr int kCellLeft = 13;
    static constexpr int kCellStep = 125;
    static constexpr int kCaptionTop = 126;
    static constexpr int kCaptionHeight = 13;
    static constexpr uint32_t kFadeTickMs = 33;
    static constexpr uint32_t kFadeMs = 200;
    static constexpr uint32_t kHideDelayMs = 250;
    enum : uintptr_t { kTimerFadeIn = 0, kTimerHideCheck = 1, kTimerFadeOut = 2 };
    enum FadeState : int32_t { kSteady = 0, kFadingIn = 1, kFadingOut = 2 };

    // Loads the bubble picture (premultiplied).
    CPopUpWnd();
    ~CPopUpWnd() override;

    // Creates the hidden popup owned by `owner` at the bubble's size; true when the window exists
    // (also when it existed already, which changes nothing).
    virtual bool Create(platform::ui::Window* owner);
    virtual Rect GetClientRect() const { return platform::ui::Window::GetClientRect(); }
    // immediate: fade out now; otherwise decide after kHideDelayMs whether to stay (pointer on the
    // bubble) or fade out.
    virtual void Hide(bool immediate);
    // Shows the bubble with its top-left corner at the screen point and fades it in.
    virtual void Show(Point screen);
    // A slot's 120 x 120 32-bit picture and its frame number (-1: empty), for the strip to fill
    // before Show.
    virtual CImage* GetSlot(int slot, int64_t** frame);
    virtual void SetCallbacks(ClickCallback click, WheelCallback wheel, void* context);

    int32_t GetFadeState() const { return m_nFadeState; }
    uint8_t GetAlpha() const { return m_nAlpha; }
    bool IsTrackingLeave() const { return m_bTracking; }
    int64_t GetSlotFrame(int slot) const { return m_slotFrames[static_cast<size_t>(slot)]; }
    // The bubble as it was last composed (alpha 0 outside its shape).
    const CImage& GetSurface() const { return m_surface; }
    // Whether the bubble's shape covers the client point (the window region).
    bool HitBubble(Point client) const;

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    // Milliseconds of the system timer; tests replace it.
    virtual uint32_t NowMs() const;
    // The cursor's screen position; false when it cannot be read.
    virtual bool CursorPos(Point* screen) const;

    virtual void OnCreate();
    virtual void OnMouseMove();
    virtual void OnMouseLeave();
    virtual void OnMouseWheel(WPARAM wParam, LPARAM lParam);
    virtual void OnLButtonDown(Point point);
    virtual void OnTimer(uintptr_t timer);
    // Draws background, slots and captions into dc.
    virtual void OnPaint(CDC& dc);
    // Recomposes the layered surface and hands it to the window.
    void Recompose();
    void StopTimers();
    void ApplyAlpha(uint8_t alpha);
    static Rect CellRect(int slot);

    CImage m_imgBackground;
    std::array<CImage, kSlots> m_slots;
    std::array<int64_t, kSlots> m_slotFrames{-1, -1, -1};
    uint32_t m_nFadeStart = 0;
    int32_t m_nFadeState = kSteady;
    ClickCallback m_pfnClick = nullptr;
    WheelCallback m_pfnWheel = nullptr;
    void* m_pContext = nullptr;
    bool m_bTracking = false;
    uint8_t m_nAlpha = 0;
    CImage m_surface;
};
