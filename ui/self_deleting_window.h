#pragma once
// A popup (a modeless dialog, the input blocker) that deletes itself once its window is gone, as
// the window that opened it holds it. Its window can go before the holder hears of it: the end of
// the program destroys a top-level window's owned windows (such popups) before its children (their
// holder), and a dialog that closes itself tells its holder by a posted message that other input
// may overtake. So the pointer is used only while the window of the handle it had when it was made
// is still that popup (window handles are never reused).
#include "platform/ui/window.h"

template <class Popup>
class SelfDeletingWindow {
public:
    // Takes a popup just made (its constructor made its window, or failed to).
    void Adopt(Popup* popup) {
        popup_ = popup;
        window_ = popup;
        handle_ = popup != nullptr && popup->IsWindow() ? popup->GetSafeHwnd() : 0;
    }
    // The popup while its window lives (or while it never had one to take it away); else null.
    Popup* Get() const {
        if (popup_ == nullptr || handle_ == 0) return popup_;
        return platform::ui::Window::FromHandle(handle_) == window_ ? popup_ : nullptr;
    }
    explicit operator bool() const { return Get() != nullptr; }
    Popup* operator->() const { return Get(); }
    // Lets go of a popup that is ending by itself.
    void Forget() {
        popup_ = nullptr;
        window_ = nullptr;
        handle_ = 0;
    }
    // Closes the popup: destroys its window (the popup then deletes itself) or deletes a popup
    // whose window was never made. Nothing when it is gone already.
    void Close() {
        Popup* popup = Get();
        const bool windowless = handle_ == 0;
        Forget();
        if (popup == nullptr) return;
        if (windowless) delete popup;
        else popup->DestroyWindow();
    }

private:
    Popup* popup_ = nullptr;
    platform::ui::Window* window_ = nullptr;  // the same object, for holders that only declare Popup
    platform::ui::WindowHandle handle_ = 0;
};
