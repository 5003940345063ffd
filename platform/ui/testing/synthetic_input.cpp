/*
 * Builds Qt events and sends them straight to widgets, so each handler has run by the time a
 * function returns. Most mouse input goes through Deliver, which turns a client point into a
 * screen point and then into the receiver's own coordinates. The held buttons live in one variable
 * that outlasts each call, so a MouseDown needs its MouseUp before unrelated input follows. Keys
 * go to the target's widget itself, whatever has the focus. Handlers may close the target, hence
 * the repeated IsWindow checks; the Window object itself must outlive the call.
 */
#include "platform/ui/testing/synthetic_input.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

#include "platform/ui/qt_bridge.h"
#include "platform/ui/window_impl.h"

namespace platform::ui::synthetic {
namespace {

// Changed before the event is built, because Qt expects a press to list its own button among those
// held and a release to leave it out.
Qt::MouseButtons g_buttons;

Qt::MouseButton QtButton(Button button) {
    switch (button) {
    case Button::Right: return Qt::RightButton;
    case Button::Middle: return Qt::MiddleButton;
    default: return Qt::LeftButton;
    }
}

// The window that gets the event: the capture holder or a running move loop's window, else the
// target.
void Deliver(Window& target, Point client, QEvent::Type type, Qt::MouseButton button) {
    // In a Click whose press closes the window, the release ends here, but MouseUp has already
    // cleared the button, so the next input starts with the right state.
    if (!target.IsWindow()) return;
    const QPoint global = ToQPoint(target.ClientToScreen(client));
    Window* receiver = Window::GetCapture() ? Window::GetCapture() : detail::LoopWindow() ? detail::LoopWindow() : &target;
    QWidget* widget = receiver->impl()->widget;
    if (!widget) return;
    // The screen point stays fixed and only the local one depends on the receiver: screen point
    // (105, 105) is (15, 25) in a capture holder whose origin is at (90, 80).
    const QPointF local = widget->mapFromGlobal(QPointF(global));
    QMouseEvent event(type, local, QPointF(global), button, g_buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

// Only the left button follows the flag; others keep their state. A drag must pass true on each
// move, since the default marks the left button as released.
void MouseMove(Window& target, Point client, bool left_down) {
    if (left_down) g_buttons |= Qt::LeftButton;
    else g_buttons &= ~Qt::MouseButtons(Qt::LeftButton);
    Deliver(target, client, QEvent::MouseMove, Qt::NoButton);
}

void MouseDown(Window& target, Point client, Button button) {
    g_buttons |= QtButton(button);
    Deliver(target, client, QEvent::MouseButtonPress, QtButton(button));
}

void MouseUp(Window& target, Point client, Button button) {
    g_buttons &= ~Qt::MouseButtons(QtButton(button));
    Deliver(target, client, QEvent::MouseButtonRelease, QtButton(button));
}

// Sends press, release, double click, release: Qt's double click event stands in place of the
// second press. That is why the button is set by hand here instead of through MouseDown.
void DoubleClick(Window& target, Point client) {
    MouseDown(target, client);
    MouseUp(target, client);
    g_buttons |= Qt::LeftButton;
    Deliver(target, client, QEvent::MouseButtonDblClick, Qt::LeftButton);
    MouseUp(target, client);
}

void Click(Window& target, Point client) {
    MouseDown(target, client);
    MouseUp(target, client);
}

// States its buttons in the events themselves and neither reads nor changes the shared button
// state.
void ClickThroughTopLevel(Window& target, Point client) {
    if (!target.IsWindow()) return;
    QWidget* widget = target.impl()->widget;
    QWindow* top = widget ? widget->window()->windowHandle() : nullptr;
    // A widget has no native window handle until Qt creates one; nothing is sent before that.
    if (!top) return;
    const QPoint global = ToQPoint(target.ClientToScreen(client));
    const QPointF local = top->mapFromGlobal(QPointF(global));
    QMouseEvent press(QEvent::MouseButtonPress, local, QPointF(global), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(top, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, QPointF(global), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(top, &release);
}

// Goes to the target's widget even while another window holds the capture. The delta is vertical,
// in Qt's eighths of a degree, so 120 is one notch of a usual wheel.
void Wheel(Window& target, Point client, int delta) {
    if (!target.IsWindow()) return;
    QWidget* widget = target.impl()->widget;
    const QPointF global = QPointF(ToQPoint(target.ClientToScreen(client)));
    QWheelEvent event(widget->mapFromGlobal(global), global, QPoint(), QPoint(0, delta), g_buttons, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

void RestMouse(Window& target, Point client) {
    if (!target.IsWindow()) return;
    QWidget* widget = target.impl()->widget;
    const QPoint global = ToQPoint(target.ClientToScreen(client));
    // childAt skips hidden children and gives null where no child covers the point; the target
    // then gets the event itself.
    QWidget* under = widget->childAt(ToQPoint(client));
    if (!under) under = widget;
    QHelpEvent event(QEvent::ToolTip, under->mapFromGlobal(global), global);
    QApplication::sendEvent(under, &event);
}

void KeyPress(Window& target, uint32_t virtual_key) {
    if (!target.IsWindow()) return;
    int key = 0;
    // Virtual key codes of letters and digits equal their ASCII codes, and Qt's run in the same
    // order: 'C' is 2 past 'A', so Key_A + 2 is Key_C.
    if (virtual_key >= 'A' && virtual_key <= 'Z') key = Qt::Key_A + static_cast<int>(virtual_key - 'A');
    else if (virtual_key >= '0' && virtual_key <= '9') key = Qt::Key_0 + static_cast<int>(virtual_key - '0');
    else if (virtual_key == VK_RETURN) key = Qt::Key_Return;
    else if (virtual_key == VK_ESCAPE) key = Qt::Key_Escape;
    else if (virtual_key == VK_SPACE) key = Qt::Key_Space;
    else if (virtual_key == VK_LEFT) key = Qt::Key_Left;
    else if (virtual_key == VK_RIGHT) key = Qt::Key_Right;
    else if (virtual_key == VK_UP) key = Qt::Key_Up;
    else if (virtual_key == VK_DOWN) key = Qt::Key_Down;
    else if (virtual_key == VK_DELETE) key = Qt::Key_Delete;
    // Keys outside the list above send nothing. Those sent carry no text, so characters for an
    // edit field need TypeText.
    if (!key) return;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target.impl()->widget, &press);
    if (!target.IsWindow()) return;  // the press closed it (Enter or Escape in a dialog)
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target.impl()->widget, &release);
}

void TypeText(Window& target, const std::string& utf8) {
    // Splitting by code point keeps a character outside the basic plane in one key press instead
    // of two surrogate halves.
    for (const char32_t code : QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUcs4()) {
        if (!target.IsWindow()) return;
        const QString text = QString::fromUcs4(&code, 1);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(target.impl()->widget, &press);
        if (!target.IsWindow()) return;
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(target.impl()->widget, &release);
    }
}

}  // namespace platform::ui::synthetic
