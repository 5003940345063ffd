#pragma once
// A practically invisible popup (constant window alpha 1) laid over the main window to swallow
// every mouse action there while an operation runs. Allocate it with new; it deletes itself once
// its window is destroyed (DestroyWindow); one whose Create failed is deleted by its creator.
// UI thread.
#include <cstdint>

#include "ui/ui_types.h"

class CMouseBlockWindow : public platform::ui::Window {
public:
    static constexpr uint8_t kWindowAlpha = 1;

    CMouseBlockWindow() = default;

    // Creates the visible blocker over `main_window`'s rectangle, owned by it.
    virtual bool Create(platform::ui::Window* main_window);

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    void PostNcDestroy() override;
};
