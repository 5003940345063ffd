#pragma once
// A view of the stitch tool that the render thread draws into: a place holder whose presented
// pictures arrive on the render thread and are shown at the next paint. The render thread must be
// told to stop drawing into it (a sent release) before it is destroyed.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "app/render/render_window.h"
#include "ui/place_holder.h"

class CStitchViewWnd : public CPlaceHolder, public CRenderWindow {
public:
    // Posted to itself when a picture arrived.
    static constexpr uint32_t WM_VIEW_PRESENTED = 0x8000 + 0x70;

    // Render thread.
    bool GetClientSize(int32_t* width, int32_t* height) const override;
    void OnPresent(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride_bytes) override;

    // UI thread: the last presented picture (empty before the first).
    CImage LastPicture() const;
    int Presents() const { return m_nPresents.load(); }
    // Presses go on to the parent (in its client coordinates), as a static picture would let them.
    void SetForwardClicks(bool forward) { m_bForwardClicks = forward; }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    bool m_bForwardClicks = false;
    std::atomic<int32_t> m_nWidth{0};
    std::atomic<int32_t> m_nHeight{0};
    std::atomic<int> m_nPresents{0};
    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_pixels;  // rows of width x 4 bytes, guarded by m_mutex
    int32_t m_nPicWidth = 0;
    int32_t m_nPicHeight = 0;
};
