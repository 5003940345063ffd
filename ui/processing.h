#pragma once
// The busy overlay: a popup laid over a window while it works, dimming it (constant window alpha
// 192) and turning an eight-frame spinner in its centre, one frame every 100 ms. Owners end it by
// destroying the window and deleting the object. UI thread.
//
// A wait that may be long can say what it waits for (a line of text under the spinner) and let the
// user end it (a button under the text that posts a message to a window of the owner's choice).
#include <cstdint>
#include <memory>
#include <string>

#include "ui/bmp_button.h"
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

    static constexpr int kCancelId = 1;
    static constexpr int kTextHeight = 24;
    static constexpr int kGap = 12;

    // Creates the visible overlay over a screen rectangle, owned by `owner`. False when the window
    // cannot be created.
    virtual bool Show(const Rect& screen_rect, platform::ui::Window* owner);

    // The line under the spinner (white, UI font style 0); empty for none. Any time.
    void SetText(const std::string& text);
    const std::string& GetText() const { return m_strText; }
    // Before Show: a button with `caption` under the text; a click posts `message` (no
    // parameters) to `notify`, which may then end the overlay.
    void SetCancel(const std::string& caption, platform::ui::Window* notify, uint32_t message);
    // The button, or null when none was asked for.
    CBmpButton* GetCancelButton() { return m_btnCancel.IsWindow() ? &m_btnCancel : nullptr; }

    int GetFrameIndex() const { return m_nFrame; }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    void createMemDC(int width, int height);
    // The centred square of one frame's side, in client coordinates.
    Rect frameRect() const;
    Rect textRect() const;
    void placeCancel();
    void onPaint();

    int m_nFrame = 0;
    std::string m_strText;
    std::string m_strCancel;
    platform::ui::Window* m_pNotify = nullptr;
    uint32_t m_nCancelMessage = 0;
    CBmpButton m_btnCancel;
    CImage m_imgSpinner;
    CImage m_memBitmap;
    std::unique_ptr<CDC> m_memDC;
};
