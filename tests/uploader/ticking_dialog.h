#pragma once
// A modal dialog with a hook that runs on a short timer inside its modal loop, so that a test can
// look at it and act on it while it runs. A run that hangs ends itself with kTimedOut after a
// generous bound.
#include <chrono>
#include <functional>

#include "platform/base/win_defs.h"

template <typename Dialog>
class TickingDialog : public Dialog {
public:
    static constexpr uintptr_t kTick = 0x5151;
    static constexpr intptr_t kTimedOut = -2;

    using Dialog::Dialog;
    std::function<void(TickingDialog&)> onTick;
    int ticks = 0;

    bool OnInitDialog() override {
        const bool result = Dialog::OnInitDialog();
        started_ = std::chrono::steady_clock::now();
        this->SetTimer(kTick, 10);
        return result;
    }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == kTick) {
            ++ticks;
            if (std::chrono::steady_clock::now() - started_ > std::chrono::seconds(60)) this->EndDialog(kTimedOut);
            else if (onTick) onTick(*this);
            return 0;
        }
        return Dialog::WindowProc(message, wParam, lParam);
    }

private:
    std::chrono::steady_clock::time_point started_;
};
