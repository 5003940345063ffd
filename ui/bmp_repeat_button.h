#pragma once
// A CBmpButton that repeats its command while held: the first WM_COMMAND 100 ms after the press
// and one more every 100 ms; a shorter click gives exactly one, at the release. Commands are
// posted (MAKEWPARAM(id, 0), the button's handle) to the notify window: the owner when one is
// set, else the parent.
#include "ui/bmp_button.h"

class CBmpRepeatButton : public CBmpButton {
public:
    static constexpr uint32_t kRepeatIntervalMs = 100;

    void SetOwner(platform::ui::Window* owner) { m_pOwner = owner; }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    void postCommand();
    bool m_bRepeated = false;
    bool m_bPressed = false;  // a press on this button is being held
    platform::ui::Window* m_pOwner = nullptr;
};
