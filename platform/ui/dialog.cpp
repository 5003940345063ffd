#include "platform/ui/dialog.h"

#include <QEventLoop>
#include <QWidget>

#include "platform/ui/modal_loops.h"
#include "platform/ui/screen.h"
#include "platform/ui/window_impl.h"

namespace platform::ui {

Dialog::Dialog(Window* parent, WindowType type) : owner_(parent), dialog_type_(type) {}

Dialog::~Dialog() {
    if (IsWindow()) DestroyWindow();
}

bool Dialog::createWindow() {
    CreateParams params;
    params.kind = WindowKind::Popup;
    params.type = dialog_type_;
    params.parent = owner_ && owner_->IsWindow() ? owner_ : nullptr;
    params.rect = Rect::FromSize(0, 0, 50, 50);
    params.visible = false;
    if (!CreateEx(params)) return false;
    // A modal dialog box says so before it shows (on X11 _NET_WM_STATE_MODAL beside its
    // WM_TRANSIENT_FOR), so that a window manager keeps it above the window it blocks and hands
    // it the keyboard when the user clicks that window; the owner stays disabled as before.
    if (in_modal_loop_ && dialog_type_ == WindowType::Dialog)
        impl()->widget->setWindowModality(Qt::WindowModal);
    SendMessage(WM_INITDIALOG, 0, 0);
    if (!IsWindow()) return false;
    if (!impl()->placed) {
        const bool owned = owner_ && owner_->IsWindow();
        CenterWindow(owned ? owner_->GetWindowRect() : GetPrimaryMonitorRect());
    }
    ShowWindow(true);
    if (IsWindow()) BringToTop();  // above its owner, and the window that takes the keys
    return IsWindow();
}

intptr_t Dialog::DoModal() {
    end_requested_ = false;
    result_ = 0;
    Window* owner_top = owner_;
    while (owner_top && owner_top->GetKind() == WindowKind::Child) owner_top = owner_top->GetParent();
    const bool reenable = owner_top && owner_top->IsWindow() && owner_top->IsWindowEnabled();
    in_modal_loop_ = true;
    // A capture held from a press whose release has not come would take the dialog's mouse input
    // as well, and nothing could end the dialog.
    Window::ReleaseCapture();
    if (!createWindow()) {
        in_modal_loop_ = false;
        return end_requested_ ? result_ : -1;
    }
    if (reenable) owner_top->EnableWindow(false);
    if (!end_requested_) {
        const ModalLoopScope registered([this] { EndForShutdown(); });
        QEventLoop loop;
        loop_ = &loop;
        loop.exec(QEventLoop::DialogExec);
        loop_ = nullptr;
    }
    in_modal_loop_ = false;
    // Enable the owner before the dialog goes, so that activation returns to it.
    if (reenable && owner_top->IsWindow()) owner_top->EnableWindow(true);
    if (IsWindow()) DestroyWindow();
    return result_;
}

bool Dialog::Create() {
    end_requested_ = false;
    return createWindow();
}

void Dialog::EndDialog(intptr_t result) {
    result_ = result;
    end_requested_ = true;
    if (in_modal_loop_) {
        if (loop_) static_cast<QEventLoop*>(loop_)->exit(0);
        ShowWindow(false);
    } else if (IsWindow()) {
        DestroyWindow();
    }
}

LRESULT Dialog::ClassProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog() ? 1 : 0;
    case WM_COMMAND:
        // A button's click carries the button in lParam; Enter and Escape carry none.
        if (HIWORD(wParam) == BN_CLICKED && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
            EndDialog(LOWORD(wParam));
            return 0;
        }
        return Window::ClassProc(message, wParam, lParam);
    case WM_CLOSE:
        // As Escape: the dialog's own Cancel decides (a run's dialog may stop its run first).
        SendMessage(WM_COMMAND, IDCANCEL, 0);
        return 0;
    default:
        return Window::ClassProc(message, wParam, lParam);
    }
}

}  // namespace platform::ui
