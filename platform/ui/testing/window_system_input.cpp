/*
 * Hands events to Qt at the point where a platform plugin reports them, so Qt itself does the hit
 * testing, capture, focus and double click detection. Mouse buttons and moves pass through Mouse,
 * and keys through Key; both advance one shared clock, and the held buttons are shared state as
 * well. Points are screen coordinates, and any window may be named, since its top-level window is
 * looked up. Wheel and close events are flushed from the queue, so they too are handled before the
 * call returns. The last functions read back what Qt shows and which window is active.
 */
#include "platform/ui/testing/window_system_input.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <functional>
#include <string>

#include "platform/ui/qt_bridge.h"
#include "platform/ui/window_impl.h"

namespace platform::ui::window_system_input {
namespace {

// Updated before each press or release is reported, so the state passed along is the one after the
// change.
Qt::MouseButtons g_buttons;
// Event times in milliseconds: each event far from the one before, so that two clicks make a
// double click only when asked for.
ulong g_time_ms = 1'000'000;
constexpr ulong kApartMs = 5'000;
constexpr ulong kDoubleClickGapMs = 20;

Qt::MouseButton QtButton(Button button) {
    switch (button) {
    case Button::Right: return Qt::RightButton;
    case Button::Middle: return Qt::MiddleButton;
    default: return Qt::LeftButton;
    }
}

// Null when the top-level window has no widget or no native window yet; callers then send nothing.
QWindow* NativeTopLevel(Window& window) {
    Window* top = detail::TopLevelOf(&window);
    if (!top || !top->impl()->widget) return nullptr;
    return top->impl()->widget->window()->windowHandle();
}

// `gap_ms` is the time since the previous event, not a delay: the clock is only a number in the
// event, and nothing waits.
void Mouse(Window& top, Point screen, QEvent::Type type, Qt::MouseButton button, ulong gap_ms = kApartMs) {
    QWindow* window = NativeTopLevel(top);
    if (!window) return;
    g_time_ms += gap_ms;
    const QPointF global(ToQPoint(screen));
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::SynchronousDelivery>(
        window, g_time_ms, window->mapFromGlobal(global), global, g_buttons, button, type);
}

// Returns 0 for a key outside the table, which makes the callers send nothing.
int QtKey(uint32_t vk) {
    if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + static_cast<int>(vk - 'A');
    if (vk >= '0' && vk <= '9') return Qt::Key_0 + static_cast<int>(vk - '0');
    switch (vk) {
    case VK_RETURN: return Qt::Key_Return;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_SPACE: return Qt::Key_Space;
    case VK_BACK: return Qt::Key_Backspace;
    case VK_TAB: return Qt::Key_Tab;
    case VK_LEFT: return Qt::Key_Left;
    case VK_UP: return Qt::Key_Up;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_DOWN: return Qt::Key_Down;
    case VK_HOME: return Qt::Key_Home;
    case VK_END: return Qt::Key_End;
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_DELETE: return Qt::Key_Delete;
    default: return 0;
    }
}

// The types for which the X11 window system is told an owner (the window group without one).
bool IsTransientType(Qt::WindowType type) {
    return type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool || type == Qt::SplashScreen || type == Qt::ToolTip ||
           type == Qt::Drawer || type == Qt::Popup;
}

WindowType TypeOf(const QWidget& widget) {
    switch (widget.windowType()) {
    case Qt::Dialog:
    case Qt::Sheet: return WindowType::Dialog;
    case Qt::Popup: return WindowType::PopupMenu;
    case Qt::ToolTip: return WindowType::ToolTip;
    case Qt::SplashScreen: return WindowType::Splash;
    // The window type alone cannot tell these two apart, so the X11 notification attribute
    // decides.
    case Qt::Tool:
    case Qt::Drawer:
        return widget.testAttribute(Qt::WA_X11NetWmWindowTypeNotification) ? WindowType::Notification : WindowType::Utility;
    default: return WindowType::Normal;
    }
}

// Null for widgets the toolkit made itself, and for a null widget, since dynamic_cast passes null
// through.
Window* OwnerOf(const QWidget* widget) {
    const auto* ours = dynamic_cast<const WindowWidget*>(widget);
    return ours ? ours->Owner() : nullptr;
}

}  // namespace

void MouseMove(Window& top, Point screen) { Mouse(top, screen, QEvent::MouseMove, Qt::NoButton, 10); }

void MouseDown(Window& top, Point screen, Button button) {
    g_buttons |= QtButton(button);
    Mouse(top, screen, QEvent::MouseButtonPress, QtButton(button));
}

void MouseUp(Window& top, Point screen, Button button) {
    g_buttons &= ~Qt::MouseButtons(QtButton(button));
    Mouse(top, screen, QEvent::MouseButtonRelease, QtButton(button), 10);
}

// The move comes first, as with a real pointer, so Qt has seen the pointer at the point before the
// button goes down.
void Click(Window& top, Point screen, Button button) {
    MouseMove(top, screen);
    MouseDown(top, screen, button);
    MouseUp(top, screen, button);
}

// No double click event is sent; Qt makes one from the times. With the first press at T, the
// release is at T + 10 and the second press at T + 30, well within the double click interval.
void DoubleClick(Window& top, Point screen) {
    Click(top, screen);
    g_buttons |= Qt::LeftButton;
    Mouse(top, screen, QEvent::MouseButtonPress, Qt::LeftButton, kDoubleClickGapMs);
    MouseUp(top, screen);
}

void Drag(Window& top, Point from, Point to, int steps) {
    // Keeps at least one move between press and release, so the pointer reaches `to` with the
    // button held.
    if (steps < 1) steps = 1;
    MouseMove(top, from);
    MouseDown(top, from);
    // Multiplying before dividing makes the last step land exactly on `to`: 0 to 10 in 4 steps
    // visits 2, 5, 7 and 10.
    for (int i = 1; i <= steps; ++i)
        MouseMove(top, Point{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
    MouseUp(top, to);
}

void Wheel(Window& top, Point screen, int delta, int sideways) {
    QWindow* window = NativeTopLevel(top);
    if (!window) return;
    g_time_ms += kApartMs;
    const QPointF global(ToQPoint(screen));
    QWindowSystemInterface::handleWheelEvent(window, g_time_ms, window->mapFromGlobal(global), global, QPoint(), QPoint(sideways, delta));
    // The wheel event may only have been queued; the flush makes its handlers run before the
    // function returns.
    QWindowSystemInterface::flushWindowSystemEvents();
}

namespace {
// A key pressed and released at the window `at` names when each event goes (it may close).
void Key(const std::function<QWindow*()>& at, int key, const QString& text) {
    QWindow* window = at();
    if (!window) return;
    g_time_ms += kApartMs;
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(window, g_time_ms, QEvent::KeyPress, key,
                                                                                         Qt::NoModifier, text);
    // The press may have closed the window (Enter or Escape in a dialog).
    window = at();
    if (!window) return;
    // The release is stamped 10 ms later without advancing the clock. Order still holds, because
    // the next event adds at least 10 ms more.
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(window, g_time_ms + 10, QEvent::KeyRelease,
                                                                                         key, Qt::NoModifier, text);
}

// These keys carry a character on a real keyboard, and handlers may look at the text instead of
// the key. Letters and digits get none here, so KeyPress does not type them.
QString KeyText(uint32_t virtual_key) {
    if (virtual_key == VK_RETURN) return QStringLiteral("\r");
    if (virtual_key == VK_ESCAPE) return QString(QChar(0x1B));
    if (virtual_key == VK_SPACE) return QStringLiteral(" ");
    return {};
}
}  // namespace

void KeyPress(Window& top, uint32_t virtual_key) {
    const int key = QtKey(virtual_key);
    if (key) Key([&top] { return NativeTopLevel(top); }, key, KeyText(virtual_key));
}

// The focus window is looked up separately for press and release: if the press opens a dialog that
// takes the focus, the release goes to the dialog.
void KeyPressInFocusWindow(uint32_t virtual_key) {
    const int key = QtKey(virtual_key);
    if (key) Key([] { return QGuiApplication::focusWindow(); }, key, KeyText(virtual_key));
}

void TypeTextInFocusWindow(const std::string& utf8) {
    // The focus is looked up for each character too, so the text follows the focus if it moves
    // midway.
    for (const char32_t code : QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUcs4())
        Key([] { return QGuiApplication::focusWindow(); }, Qt::Key_unknown, QString::fromUcs4(&code, 1));
}

// Tells Qt that the window system has activated this window; it does not ask the system to do so.
// Call it before the functions that type into the focus window when `top` should receive the keys.
void Activate(Window& top) {
    if (QWindow* window = NativeTopLevel(top))
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(window, Qt::ActiveWindowFocusReason);
}

void CloseRequest(Window& top) {
    QWindow* window = NativeTopLevel(top);
    if (!window) return;
    // Queued, as a window system's events are: the queue's handler sees it (a synchronous delivery
    // would pass it by).
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(window);
    // Runs the queued close before returning, so the caller can check the outcome at once.
    QWindowSystemInterface::flushWindowSystemEvents();
}

Window* ActiveTopLevel() { return OwnerOf(QApplication::activeWindow()); }

std::vector<TopLevelInfo> ShownTopLevelWindows() {
    std::vector<TopLevelInfo> shown;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        // Qt's list includes hidden windows, which are left out. Its order says nothing about
        // stacking.
        if (!widget->isWindow() || !widget->isVisible()) continue;
        TopLevelInfo info;
        info.window = OwnerOf(widget);
        info.rect = FromQRect(widget->geometry());
        // A tip with no Window behind it is one the toolkit put up itself.
        info.toolkit_tool_tip = !info.window && widget->windowType() == Qt::ToolTip;
        info.type = TypeOf(*widget);
        const QWindow* handle = widget->windowHandle();
        info.transient = IsTransientType(widget->windowType());
        info.modal = handle && handle->modality() != Qt::NonModal;
        info.shown_before_owner = info.window && info.window->impl()->shown_before_owner;
        // Qt records the transient parent as a native window, so the owner is found by comparing
        // handles. The search covers hidden widgets too, since an owner need not be visible.
        if (handle && handle->transientParent()) {
            for (QWidget* other : widgets)
                if (other->windowHandle() == handle->transientParent()) info.transient_for = OwnerOf(other);
        }
        shown.push_back(info);
    }
    return shown;
}

}  // namespace platform::ui::window_system_input
