// Translation of toolkit events into window messages.
#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPaintEvent>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/drop_files.h"
#include "platform/ui/qt_bridge.h"
#include "platform/ui/window_impl.h"

namespace platform::ui {
namespace {

// The window the pointer was last seen in, or 0. It is kept as a handle rather than a pointer so
// that PointerLeft can look it up again and find out whether the window still exists.
WindowHandle g_hover = 0;
// Set by ContinueLoop while a move or resize loop is running, and cleared by EndLoop before the
// window is forgotten.
Window* g_loop_window = nullptr;
// Until the first NoteCursor call g_cursor holds no real position, and GetCursorPos asks the
// toolkit instead.
bool g_cursor_known = false;
QPoint g_cursor;

// Several flags may be set together: a left drag with Shift held gives MK_LBUTTON | MK_SHIFT.
// Buttons and modifiers without a line here add nothing.
WPARAM KeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    WPARAM flags = 0;
    if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) flags |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
    return flags;
}

// Returns 0 for a key that has no code here, which the key handler takes as "send no key message".
// Letters, digits and function keys are mapped by their offset in the range: Qt::Key_F5 is 4 past
// F1 and gives 0x70 + 4 = 0x74.
uint32_t VirtualKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<uint32_t>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<uint32_t>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return static_cast<uint32_t>(0x70 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
    }
}

// The loop state is cleared before the pointer is released, so mouse events that follow are
// handled as ordinary ones. g_loop_window is reset only if it names this window, which leaves
// another window's loop alone.
void EndLoop(Window& window) {
    window.impl()->loop = Window::Impl::Loop::None;
    if (g_loop_window == &window) g_loop_window = nullptr;
    detail::ReleasePointer(window);
}

// Consulted before taking a grab only; ReleasePointer checks who really holds the mouse and so
// needs no platform test.
bool CanGrab() { return QGuiApplication::platformName() != QLatin1String("offscreen"); }

}  // namespace

namespace detail {

// Climbs until it meets a window that is not a child, which may be the argument itself. The result
// is null for a null argument or for a chain of children that ends without a parent.
Window* TopLevelOf(Window* window) {
    while (window && window->GetKind() == WindowKind::Child) window = window->GetParent();
    return window;
}

// A layered window is copied from its stored surface and gets no paint messages. For other windows
// the painter and rectangle are put into the impl for the length of the erase and paint messages,
// then the outer values are put back, so that one paint may run inside another.
void PaintContent(Window& window, QPainter& painter, QRect rect) {
    Window::Impl& impl = *window.impl();
    if (impl.layered && !impl.layered_surface.isNull()) {
        // Source mode replaces the pixels with their alpha instead of blending, so transparent
        // parts of the surface stay transparent and nothing of the previous frame shows through.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect, Qt::transparent);
        painter.drawImage(rect, impl.layered_surface, rect);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return;
    }
    // The widget outlives this paint (it is deleted later); it tells whether the window died in it.
    WindowWidget* const widget = impl.widget;
    QPainter* const outer_painter = impl.painter;
    const QRect outer_rect = impl.paint_rect;
    impl.painter = &painter;
    impl.paint_rect = rect;
    // A picture made off screen starts empty, so it is always erased; the screen's erase stays due.
    const bool off_screen = RenderingOffScreen();
    if (impl.erase_pending || off_screen) {
        // Cleared before the message goes out, so an erase that the handler itself makes due is
        // kept for the next paint.
        if (!off_screen) impl.erase_pending = false;
        std::unique_ptr<DC> dc = window.BeginPaint();
        // The DC travels as a raw pointer and dies at the end of this block, so a handler must not
        // keep it.
        window.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.get()), 0);
    }
    // The erase handler may have destroyed the window, in which case the widget no longer names it
    // as owner and there is nobody to paint.
    if (widget && widget->Owner() == &window) window.SendMessage(WM_PAINT, 0, 0);
    // The impl is touched again only if the window survived WM_PAINT; otherwise the reference may
    // no longer be valid.
    if (widget && widget->Owner() == &window) {
        impl.painter = outer_painter;
        impl.paint_rect = outer_rect;
    }
}

Window* LoopWindow() { return g_loop_window; }

void EndLoopOf(Window& window) { EndLoop(window); }

// Does nothing for a window without a widget or with a hidden one.
void GrabPointer(Window& window) {
    QWidget* widget = window.impl()->widget;
    if (widget && widget->isVisible() && CanGrab()) widget->grabMouse();
}

// Releases only a grab this widget holds, so a call for a window that never grabbed, or has lost
// its grab to another, changes nothing.
void ReleasePointer(Window& window) {
    QWidget* widget = window.impl()->widget;
    if (widget && QWidget::mouseGrabber() == widget) widget->releaseMouse();
}

void NoteCursor(QPoint screen) {
    g_cursor = screen;
    g_cursor_known = true;
}

// Ends hover tracking and tells the window that the pointer is gone. It takes a handle because the
// window may have been destroyed since the pointer entered it; then only g_hover is reset.
void PointerLeft(WindowHandle handle) {
    if (g_hover == handle) g_hover = 0;
    Window* window = Window::FromHandle(handle);
    if (!window) return;
    Window::Impl& impl = *window->impl();
    impl.track_hover = false;
    StopTimer(handle, 0, TimerKind::Hover);
    if (impl.track_leave) {
        // A leave request is good for one message. It is cleared before sending so that a handler
        // can ask for the next one.
        impl.track_leave = false;
        window->SendMessage(WM_MOUSELEAVE, 0, 0);
    }
}

// Called on each mouse move, so the common case of the same window returns at once.
void PointerEntered(Window& window) {
    const WindowHandle handle = window.GetSafeHwnd();
    if (g_hover == handle) return;
    const WindowHandle previous = g_hover;
    // g_hover is switched first: PointerLeft then sees that it no longer equals the previous
    // handle and leaves the new value in place.
    g_hover = handle;
    if (previous) PointerLeft(previous);
}

// Like the leave notice, a hover request is used up by one message and is cleared before the
// handler runs. Nothing is sent if the pointer left in the meantime, since PointerLeft clears
// track_hover.
void FireHover(WindowHandle handle) {
    Window* window = Window::FromHandle(handle);
    if (!window || !window->impl()->track_hover) return;
    window->impl()->track_hover = false;
    const Point client = window->ScreenToClient(GetCursorPos());
    window->SendMessage(WM_MOUSEHOVER, 0, MAKELPARAM(client.x, client.y));
}

// Sends WM_MOVE and WM_SIZE only when the value differs from the last one sent, or when none was
// sent yet. Toolkit events and ContinueLoop both end up here for the same change, and the
// comparison keeps the window from hearing of it twice.
void NotifyGeometry(Window& window) {
    QWidget* widget = window.impl()->widget;
    if (!widget) return;
    Window::Impl& impl = *window.impl();
    const Size size{widget->width(), widget->height()};
    // A child's position is relative to its parent; a top-level window reports the corner of its
    // client area on the screen, without the window manager's frame.
    const Point position = window.GetKind() == WindowKind::Child ? FromQPoint(widget->pos()) : FromQPoint(widget->geometry().topLeft());
    if (!impl.position_sent || impl.last_position != position) {
        // The new value is recorded before the message, so a nested call made by the handler finds
        // nothing left to report.
        impl.position_sent = true;
        impl.last_position = position;
        window.SendMessage(WM_MOVE, 0, MAKELPARAM(position.x, position.y));
    }
    // The move handler may have taken the widget away, and the size part below reads from it.
    if (!window.impl()->widget) return;
    if (!impl.size_sent || impl.last_size != size) {
        impl.size_sent = true;
        impl.last_size = size;
        // A new size makes the background due again; the next on-screen PaintContent erases it.
        impl.erase_pending = true;
        const WPARAM state = widget->isMinimized() ? SIZE_MINIMIZED : widget->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
        window.SendMessage(WM_SIZE, state, MAKELPARAM(size.cx, size.cy));
    }
}

// Carries one pointer position into a running move or resize. Returns false when there is no loop
// to continue, and true when the event was used, including the one that ends the loop.
bool ContinueLoop(Window& window, QPoint screen, bool left_down) {
    Window::Impl& impl = *window.impl();
    if (impl.loop == Window::Impl::Loop::None || !impl.widget) return false;
    g_loop_window = &window;
    // A move that arrives without the left button means that the release went unseen, so the loop
    // ends here without changing the geometry.
    if (!left_down) {
        EndLoop(window);
        return true;
    }
    // Measured from where the loop began, not from the last event, so clamped steps never add up
    // to an error. With the anchor at (500, 300) and the pointer at (510, 295) a moved window sits
    // 10 right of and 5 above its start.
    const QPoint delta = screen - impl.loop_anchor;
    QRect geometry = impl.loop_start;
    if (impl.loop == Window::Impl::Loop::Move) {
        geometry.moveTopLeft(impl.loop_start.topLeft() + delta);
    } else {
        MINMAXINFO limits;
        // Defaults that hold if the window leaves the message unanswered: from 1 to 32768 pixels
        // each way. A handler must keep each minimum at or below its maximum, as std::clamp
        // requires.
        limits.ptMinTrackSize = {1, 1};
        limits.ptMaxTrackSize = {1 << 15, 1 << 15};
        window.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        const int hit = impl.loop_hit;
        const bool left = hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT;
        const bool right = hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT;
        const bool top = hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT;
        const bool bottom = hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT;
        const int min_w = limits.ptMinTrackSize.x, min_h = limits.ptMinTrackSize.y;
        const int max_w = limits.ptMaxTrackSize.x, max_h = limits.ptMaxTrackSize.y;
        // Moving the left edge keeps the right one fixed, so the size limits become limits on the
        // edge. QRect::right() is left + width - 1, hence the + 1. For a start at 100 with width
        // 200 and a minimum of 50, the edge stops at 299 + 1 - 50 = 250, however far the pointer
        // goes.
        if (left) geometry.setLeft(std::clamp(impl.loop_start.left() + delta.x(), impl.loop_start.right() + 1 - max_w, impl.loop_start.right() + 1 - min_w));
        // Here the left edge stays put, so the width can be clamped directly. A corner hit sets
        // one horizontal and one vertical flag and runs both adjustments.
        if (right) geometry.setWidth(std::clamp(impl.loop_start.width() + delta.x(), min_w, max_w));
        if (top) geometry.setTop(std::clamp(impl.loop_start.top() + delta.y(), impl.loop_start.bottom() + 1 - max_h, impl.loop_start.bottom() + 1 - min_h));
        if (bottom) geometry.setHeight(std::clamp(impl.loop_start.height() + delta.y(), min_h, max_h));
    }
    impl.widget->setGeometry(geometry);
    // Reports the change at once; a toolkit event for the same geometry is then dropped as a
    // repeat.
    NotifyGeometry(window);
    return true;
}

}  // namespace detail

// Prefers the position from the latest event passed to NoteCursor, which keeps message handlers in
// step with the event they are answering.
Point GetCursorPos() { return FromQPoint(g_cursor_known ? g_cursor : QCursor::pos()); }

WindowWidget::WindowWidget(Window* owner, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), owner_(owner) {
    // Without tracking, moves would arrive only while a button is down, and hover and WM_MOUSEMOVE
    // depend on the others too.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // The background is the window's own work, done in answer to WM_ERASEBKGND.
    setAttribute(Qt::WA_NoSystemBackground);
    // Only top-level widgets promise to cover every pixel. Children do not, so the toolkit still
    // paints the parent beneath them.
    if (isWindow()) setAttribute(Qt::WA_OpaquePaintEvent);
}

void WindowWidget::paintEvent(QPaintEvent* event) {
    Window* window = owner_;
    if (!window) return;
    QPainter painter(this);
    detail::PaintWindow(*window, painter, event->rect());
}

// Relies on event() having checked that there is an owner. A running loop is served first, then
// popup menus and shaped windows filter the event, and what remains becomes one window message in
// client coordinates.
bool WindowWidget::mouseEvent(QEvent* event) {
    auto* me = static_cast<QMouseEvent*>(event);
    Window* window = owner_;
    const QPoint global = me->globalPosition().toPoint();
    detail::NoteCursor(global);
    const bool left_down = me->buttons() & Qt::LeftButton;
    // Moves and releases belong to the loop and never reach the window as messages; a release of
    // any button ends it.
    if (window->impl()->loop != Window::Impl::Loop::None) {
        if (event->type() == QEvent::MouseMove) return detail::ContinueLoop(*window, global, left_down);
        if (event->type() == QEvent::MouseButtonRelease) {
            EndLoop(*window);
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) detail::HideToolTipOf(window->GetSafeHwnd());
    const QPoint local = mapFromGlobal(global);
    // While a popup menu shows, the toolkit hands it the pointer wherever it is: a press outside
    // dismisses the menu, and moves and releases outside it are not the menu's.
    if (detail::IsPopupMenu(*window) && (!rect().contains(local) || (!mask().isEmpty() && !mask().contains(local)))) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) detail::DismissPopupMenu(*window);
        return true;
    }
    // A shaped window takes no press outside its shape: its transparent corners are not its own.
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        !mask().isEmpty() && rect().contains(local) && !mask().contains(local))
        return true;
    // On a release the toolkit no longer counts the button that went up, so WM_LBUTTONUP comes
    // without MK_LBUTTON.
    const WPARAM keys = KeyFlags(me->buttons(), me->modifiers());
    const LPARAM position = MAKELPARAM(local.x(), local.y());
    uint32_t message = 0;
    switch (event->type()) {
    case QEvent::MouseMove:
        // Done before the move is sent, so the window left behind gets its WM_MOUSELEAVE first.
        detail::PointerEntered(*window);
        message = WM_MOUSEMOVE;
        break;
    case QEvent::MouseButtonPress:
        message = me->button() == Qt::RightButton ? WM_RBUTTONDOWN : me->button() == Qt::MiddleButton ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
        break;
    case QEvent::MouseButtonRelease:
        message = me->button() == Qt::RightButton ? WM_RBUTTONUP : me->button() == Qt::MiddleButton ? WM_MBUTTONUP : WM_LBUTTONUP;
        break;
    case QEvent::MouseButtonDblClick:
        message = me->button() == Qt::RightButton ? WM_RBUTTONDBLCLK : WM_LBUTTONDBLCLK;
        break;
    default: return false;
    }
    window->SendMessage(message, keys, position);
    return true;
}

namespace {
// Whether `owner` is the window `owned` is transient for, or that one's, and so on.
bool IsOwnerOf(const QWidget& owner, const QWidget& owned) {
    // The walk starts at the transient parent, so a window is not its own owner. Widgets without a
    // native window give false.
    const QWindow* target = owner.windowHandle();
    for (const QWindow* w = owned.windowHandle() ? owned.windowHandle()->transientParent() : nullptr; w && target;
         w = w->transientParent())
        if (w == target) return true;
    return false;
}
}  // namespace

// Returning true marks the event as dealt with; passing it to QWidget::event keeps the toolkit's
// default handling. Handlers can destroy the window during any SendMessage, so code that goes on
// afterwards asks IsWindow() first.
bool WindowWidget::event(QEvent* event) {
    Window* window = owner_;
    if (!window) {
        // The widget can outlive its window. Paints are then swallowed, and the rest is left to
        // the toolkit.
        if (event->type() == QEvent::Paint) return true;
        return QWidget::event(event);
    }
    if (event->type() == QEvent::Show && isWindow()) {
        // Noted ahead of the switch, so the value is in place when WM_SHOWWINDOW is sent.
        const QWindow* owner = windowHandle() ? windowHandle()->transientParent() : nullptr;
        window->impl()->shown_before_owner = owner && !owner->isVisible();
    }
    if (!isEnabled()) {
        // A disabled window takes no input, as the toolkit's own widgets.
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return QWidget::event(event);
        default:
            break;
        }
    }
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return mouseEvent(event);
    case QEvent::Wheel: {
        auto* we = static_cast<QWheelEvent*>(event);
        const QPoint global = we->globalPosition().toPoint();
        detail::NoteCursor(global);
        const int delta = we->angleDelta().y();
        // A sideways turn (a touchpad's or a tilt wheel's) is no turn of the wheel: a delta of 0
        // would read as a step back to a window that zooms with the wheel.
        if (delta == 0) return true;
        // The high word holds the turn as 16 bits: -120 becomes 0xFF88. The position is in screen
        // coordinates, unlike that of the other mouse messages.
        window->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(static_cast<uint32_t>(KeyFlags(we->buttons(), we->modifiers())), static_cast<uint32_t>(delta & 0xFFFF)),
                            MAKELPARAM(global.x(), global.y()));
        return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* ke = static_cast<QKeyEvent*>(event);
        const uint32_t vk = VirtualKey(ke->key());
        const bool press = event->type() == QEvent::KeyPress;
        if (vk != 0) {
            Window* top = detail::TopLevelOf(window);
            // Checked before the dialog case, so Escape closes an open menu first and does not
            // cancel a dialog.
            if (press && vk == VK_ESCAPE && top && detail::IsPopupMenu(*top)) {
                detail::DismissPopupMenu(*top);
                return true;
            }
            // Return and Escape act as the dialog's OK and Cancel buttons whichever child has the
            // focus, and that child sees neither the key nor its text.
            if (press && (vk == VK_RETURN || vk == VK_ESCAPE) && dynamic_cast<Dialog*>(top)) {
                top->SendMessage(WM_COMMAND, MAKEWPARAM(vk == VK_RETURN ? IDOK : IDCANCEL, BN_CLICKED), 0);
                return true;
            }
            // Bit 30 tells the window that the key was already down, that is, an automatic repeat.
            window->SendMessage(press ? WM_KEYDOWN : WM_KEYUP, vk, ke->isAutoRepeat() ? (1 << 30) : 0);
        }
        // The typed text follows its key-down, one WM_CHAR per character (a Unicode code point);
        // control characters stay with their key codes.
        bool typed = false;
        if (press && window->IsWindow()) {
            // Going through UCS-4 joins surrogate pairs, so a character beyond U+FFFF arrives as
            // one WM_CHAR rather than two.
            for (const char32_t code : ke->text().toUcs4()) {
                if (code < 0x20 || code == 0x7F) continue;
                window->SendMessage(WM_CHAR, code, ke->isAutoRepeat() ? (1 << 30) : 0);
                typed = true;
                if (!window->IsWindow()) break;
            }
        }
        // A key that gave neither a code nor text is left to the toolkit. An accented letter may
        // have no code here and still counts as handled, through its text.
        if (vk == 0 && !typed) return QWidget::event(event);
        return true;
    }
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        // Top-level windows learn that they became, or stopped being, the active window.
        if (window->GetKind() != WindowKind::Child)
            window->SendMessage(WM_ACTIVATE, event->type() == QEvent::WindowActivate ? WA_ACTIVE : WA_INACTIVE, 0);
        // A window a modal dialog blocks hands the keyboard on to the topmost modal dialog, also
        // when a window manager gave it to the blocked window (openbox does with nested dialogs).
        if (event->type() == QEvent::WindowActivate && isWindow()) {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal != this && modal->isVisible() && (!isEnabled() || IsOwnerOf(*this, *modal))) {
                // The call runs later from the event queue, when the dialog may be gone or hidden;
                // the guarded pointer lets it check both.
                QPointer<QWidget> target(modal);
                QMetaObject::invokeMethod(
                    modal, [target] { if (target && target->isVisible()) target->activateWindow(); }, Qt::QueuedConnection);
            }
        }
        return QWidget::event(event);
    case QEvent::FocusIn:
        window->SendMessage(WM_SETFOCUS, 0, 0);
        return true;
    case QEvent::FocusOut:
        window->SendMessage(WM_KILLFOCUS, 0, 0);
        return true;
    case QEvent::Resize:
    case QEvent::Move:
        detail::NotifyGeometry(*window);
        // The geometry messages may have destroyed the window, hence the check.
        if (event->type() == QEvent::Move && window->IsWindow()) detail::TranslucentWindowMoved(*window);
        return QWidget::event(event);
    case QEvent::Leave:
        detail::HideToolTipOf(window->GetSafeHwnd());
        detail::PointerLeft(window->GetSafeHwnd());
        return true;
    case QEvent::ToolTip: {
        // Ancestors are asked by the lookup itself, so the event stops here.
        auto* he = static_cast<QHelpEvent*>(event);
        detail::NoteCursor(he->globalPos());
        detail::ShowToolTip(*window, he->globalPos());
        return true;
    }
    case QEvent::Close:
        // Refusing the event keeps the toolkit from hiding the widget itself; what happens next is
        // up to the window's answer to WM_CLOSE.
        event->ignore();
        // The toolkit closes a popup that it dismisses itself: a menu is hidden, not destroyed.
        if (detail::IsPopupMenu(*window)) detail::DismissPopupMenu(*window);
        else window->SendMessage(WM_CLOSE, 0, 0);
        return true;
    case QEvent::Show:
    case QEvent::Hide:
        window->SendMessage(WM_SHOWWINDOW, event->type() == QEvent::Show ? 1 : 0, 0);
        // A window that hides takes its menus with it (its child windows get their own hide).
        if (event->type() == QEvent::Hide && window->IsWindow()) detail::DismissOwnedPopupMenus(*window);
        return QWidget::event(event);
    case QEvent::DragEnter: {
        auto* de = static_cast<QDragEnterEvent*>(event);
        // Without acceptance here the toolkit delivers no drop to this widget.
        if (window->impl()->accept_drops && de->mimeData()->hasUrls()) de->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* de = static_cast<QDropEvent*>(event);
        std::vector<std::string> paths;
        // Remote links are left out: a drop of one web address and one local file yields a single
        // path. If no path remains, the drop is not accepted and no message is sent.
        for (const QUrl& url : de->mimeData()->urls())
            if (url.isLocalFile()) paths.push_back(FromQString(url.toLocalFile()));
        if (paths.empty()) return true;
        de->acceptProposedAction();
        const QPoint at = de->position().toPoint();
        window->SendMessage(WM_DROPFILES, MakeDrop(paths, {at.x(), at.y()}), 0);
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

}  // namespace platform::ui
