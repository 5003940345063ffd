#pragma once
// A user at the toolkit's save dialog, with keys typed at whichever window has the keyboard: the
// name field emptied, a name typed, Enter; a message box that comes up is read and closed with
// Escape (or handed to `at_box`, after which the driver only waits), and then the dialog is
// closed with Escape. For tests that run the dialog through the program (a button that opens it).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <functional>
#include <string>

#include "platform/ui/testing/window_system_input.h"

namespace orvika_test {

struct SaveDialogOutcome {
    bool chooser_shown = false;
    std::string box_caption;      // a message box came up: its caption and text
    std::string box_text;
    bool chooser_stayed = false;  // the save dialog was still open once the box was closed
    bool keyboard_back = false;   // and had the keyboard again
};

// The modal `Dialog` that has the keyboard, or null.
template <class Dialog>
Dialog* FocusedModal() {
    auto* modal = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    return modal && modal->isVisible() && modal->windowHandle() == QGuiApplication::focusWindow() ? modal : nullptr;
}

// Calls `open`, which returns once the save dialog it opens has closed, and acts as said above
// meanwhile. A dialog that never gets that far fails the test after a generous bound and is closed.
inline SaveDialogOutcome TypeIntoSaveDialog(const std::string& name, const std::function<void()>& open,
                                            const std::function<void(QMessageBox&)>& at_box = nullptr) {
    namespace input = platform::ui::window_system_input;
    SaveDialogOutcome outcome;
    int step = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    QTimer poll;
    // Keys go from a queued call: a key that opens a box runs the box's loop, and this timer must
    // go on firing meanwhile.
    const auto later = [](std::function<void()> keys) { QTimer::singleShot(0, std::move(keys)); };
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the save dialog got stuck at step " << step;
            poll.stop();
            while (QWidget* modal = QApplication::activeModalWidget()) modal->close();
            return;
        }
        if (step == 0) {
            QFileDialog* chooser = FocusedModal<QFileDialog>();
            if (!chooser) return;
            outcome.chooser_shown = true;
            const auto* field = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            const int length = field ? static_cast<int>(field->text().size()) : 0;
            step = 1;
            later([name, length] {
                input::KeyPressInFocusWindow(VK_END);
                for (int i = 0; i < length; ++i) input::KeyPressInFocusWindow(VK_BACK);
                input::TypeTextInFocusWindow(name);
                input::KeyPressInFocusWindow(VK_RETURN);
            });
        } else if (step == 1) {
            if (QMessageBox* box = FocusedModal<QMessageBox>()) {
                outcome.box_caption = box->windowTitle().toStdString();
                outcome.box_text = box->text().toStdString();
                if (at_box) {
                    step = 5;
                    later([box = QPointer<QMessageBox>(box), at_box] {
                        if (box) at_box(*box);
                    });
                    return;
                }
                step = 2;
                later([] { input::KeyPressInFocusWindow(VK_ESCAPE); });
            }
        } else if (step == 2) {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!chooser || !chooser->isVisible()) return;
            outcome.chooser_stayed = true;
            outcome.keyboard_back = FocusedModal<QFileDialog>() != nullptr;
            // The keyboard back to the dialog, as a window manager gives it when the box goes.
            if (!outcome.keyboard_back) chooser->activateWindow();
            step = 3;
        } else if (step == 3 && FocusedModal<QFileDialog>()) {
            step = 4;
            later([] { input::KeyPressInFocusWindow(VK_ESCAPE); });
        }
    });
    poll.start(20);
    open();
    return outcome;
}

}  // namespace orvika_test
