#pragma once
// A push button: takes the capture on a left press and, when released over itself, sends
// WM_COMMAND (MAKEWPARAM(id, BN_CLICKED), own handle) to its parent. Owner-drawn: each paint
// calls DrawItem with a DC on the button.
#include <cstdint>

#include "platform/ui/window.h"

namespace platform::ui {

inline constexpr uint32_t ODT_BUTTON = 4;
inline constexpr uint32_t ODS_SELECTED = 0x0001;
inline constexpr uint32_t ODS_DISABLED = 0x0004;
inline constexpr uint32_t ODS_FOCUS = 0x0010;

struct DrawItemInfo {
    uint32_t ctl_type = ODT_BUTTON;
    int ctl_id = 0;
    uint32_t item_state = 0;  // ODS_* bits
    DC* dc = nullptr;
    Rect item_rect;
};

class Button : public Window {
public:
    // Creates the button as a child of `parent` (control identifier, visible or not).
    bool Create(const std::string& text, const Rect& rect, Window* parent, int control_id, bool visible = true);
    bool IsPressed() const { return pressed_; }

    virtual void DrawItem(const DrawItemInfo& info) {}

protected:
    // Press, release and paint behaviour of a push button (the default processing).
    LRESULT ClassProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    bool pressed_ = false;
};

}  // namespace platform::ui
