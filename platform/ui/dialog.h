#pragma once
// Dialogs: borderless popups owned by a parent window, run modally or modelessly.
#include <cstdint>

#include "platform/ui/window.h"

namespace platform::ui {

class Dialog : public Window {
public:
    // type: what the window system is told the dialog is (a splash, or a dialog box).
    explicit Dialog(Window* parent = nullptr, WindowType type = WindowType::Dialog);
    ~Dialog() override;

    // Releases any mouse capture, creates the dialog hidden at 50 x 50, sends WM_INITDIALOG,
    // shows it (a dialog box told to the window system as modal for its owner), disables the
    // owner's top-level window and runs a message loop until EndDialog;
    // then enables the owner again, destroys the dialog and returns the EndDialog value. -1 when
    // the window cannot be created. A dialog that did not place itself in WM_INITDIALOG (a new
    // size alone does not place it) is centred on its owner's window rectangle, or on the primary
    // screen without an owner.
    intptr_t DoModal();
    // Creates the dialog without a loop; placed as DoModal does and shown after WM_INITDIALOG.
    // False when it failed.
    bool Create();
    // Ends a modal loop with `result` (a modeless dialog is destroyed).
    void EndDialog(intptr_t result);
    bool IsModal() const { return in_modal_loop_; }
    // The program is ending (modal_loops.h): ends the loop as Escape would, EndDialog(IDCANCEL).
    // A dialog that runs work overrides it to give the work up as its own Cancel does.
    virtual void EndForShutdown() { EndDialog(IDCANCEL); }

    // Called for WM_INITDIALOG. Return value as Windows: true lets the system set the focus.
    virtual bool OnInitDialog() { return true; }

protected:
    // WM_INITDIALOG calls OnInitDialog; a click (BN_CLICKED) of IDOK or IDCANCEL, from a button
    // (its handle in lParam) or from Enter and Escape (lParam 0), ends the dialog with that value;
    // WM_CLOSE (a window manager's close) acts as Escape, a WM_COMMAND of IDCANCEL.
    LRESULT ClassProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    bool createWindow();
    Window* owner_;
    WindowType dialog_type_;
    bool in_modal_loop_ = false;
    bool end_requested_ = false;
    intptr_t result_ = 0;
    void* loop_ = nullptr;  // the running nested loop
};

}  // namespace platform::ui
