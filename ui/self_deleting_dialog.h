#pragma once
// A modeless dialog that deletes itself once its window is gone, as the window that opened it holds
// it. Its window can go before the holder hears of it: the end of the program destroys a top-level
// window's owned windows (such dialogs) before its children (their holder), and a dialog that
// closes itself tells its holder by a posted message that other input may overtake. So the pointer
// is used only while the window of the handle it had when it was made is still that dialog (window
// handles are never reused).
#include "platform/ui/window.h"

template <class Dialog>
class SelfDeletingDialog {
public:
    // Takes a dialog just made (its constructor made its window, or failed to).
    void Adopt(Dialog* dialog) {
        dialog_ = dialog;
        window_ = dialog;
        handle_ = dialog != nullptr && dialog->IsWindow() ? dialog->GetSafeHwnd() : 0;
    }
    // The dialog while its window lives (or while it never had one to take it away); else null.
    Dialog* Get() const {
        if (dialog_ == nullptr || handle_ == 0) return dialog_;
        return platform::ui::Window::FromHandle(handle_) == window_ ? dialog_ : nullptr;
    }
    explicit operator bool() const { return Get() != nullptr; }
    // Lets go of a dialog that is ending by itself.
    void Forget() {
        dialog_ = nullptr;
        window_ = nullptr;
        handle_ = 0;
    }
    // Closes the dialog: destroys its window (the dialog then deletes itself) or deletes a dialog
    // whose window was never made. Nothing when it is gone already.
    void Close() {
        Dialog* dialog = Get();
        const bool windowless = handle_ == 0;
        Forget();
        if (dialog == nullptr) return;
        if (windowless) delete dialog;
        else dialog->DestroyWindow();
    }

private:
    Dialog* dialog_ = nullptr;
    platform::ui::Window* window_ = nullptr;  // the same object, for holders that only declare Dialog
    platform::ui::WindowHandle handle_ = 0;
};
