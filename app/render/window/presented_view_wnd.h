#pragma once
// A view that the render thread draws into: a place holder whose presented pictures arrive on the
// render thread and show at the next paint. Mouse input can be handed on to the parent, in the
// parent's client coordinates, where the overlay tiles are hit-tested. It takes itself back from the
// render thread before it goes (CRenderThread::ReleaseWindow): when its window is destroyed, and in
// its destructor for a view whose window never existed or went without its own WM_DESTROY. Its
// owners need not unbind it first.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "app/render/render_window.h"
#include "ui/place_holder.h"

class CPresentedViewWnd : public CPlaceHolder, public CRenderWindow {
public:
    // Posted to itself when a picture arrived.
    static constexpr uint32_t WM_VIEW_PRESENTED = WM_APP + 0x70;

    // What of the mouse goes on to the parent. All includes WM_MOUSELEAVE when the pointer leaves
    // the view, so that the parent's tiles can drop their hover.
    enum class MouseForwarding { None, Presses, All };

    ~CPresentedViewWnd() override;

    // Render thread.
    bool GetClientSize(int32_t* width, int32_t* height) const override;
    void OnPresent(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride_bytes) override;

    // UI thread: the last presented picture (empty before the first) and the number of presents.
    CImage LastPicture() const;
    int Presents() const { return m_nPresents.load(); }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    explicit CPresentedViewWnd(MouseForwarding forwarding) : m_forwarding(forwarding) {}
    void SetMouseForwarding(MouseForwarding forwarding) { m_forwarding = forwarding; }

private:
    bool forwards(uint32_t message) const;

    MouseForwarding m_forwarding;
    bool m_bTrackingLeave = false;  // a leave notice has been asked for since the last one
    std::atomic<int32_t> m_nWidth{0};
    std::atomic<int32_t> m_nHeight{0};
    std::atomic<int> m_nPresents{0};
    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_pixels;  // rows of width x 4 bytes, guarded by m_mutex
    int32_t m_nPicWidth = 0;
    int32_t m_nPicHeight = 0;
};
