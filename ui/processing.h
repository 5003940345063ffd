#pragma once
// The busy overlay: a popup laid over a window while it works, dimming it (constant window alpha
// 192) and turning an eight-frame spinner in its centre, one frame every 100 ms. Owners end it by
// destroying the window and deleting the object. UI thread.
#include <cstdint>
#include <memory>

#include "ui/ui_types.h"

class CProcessing : public platform::ui::Window {
public:
    static constexpr uintptr_t kSpinTimer = 1;
    static constexpr uint32_t kFrameIntervalMs = 100;
    static constexpr int kFrameCount = 8;
    static constexpr uint8_t kWindowAlpha = 192;
    static constexpr uint32_t kSpinnerPng = 516;  // 61 x 488: eight 61 x 61 frames, top to bottom

    CProcessing() = default;
    ~CProcessing() override;

    // Creates the visible overlay over a screen rectangle, owned by `owner`. False when the window
    // cannot be created.
    virtual bool Show(const Rect& screen_rect, platform::ui::Window* owner);

    int GetFrameIndex() const { return m_nFrame; }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    void createMemDC(int width, int height);
    // The centred square of one frame's side, in client coordinates.
    Rect frameRect() const;
    void onPaint();

    int m_nFrame = 0;
    CImage m_imgSpinner;
    CImage m_memBitmap;
    std::unique_ptr<CDC> m_memDC;
};
