#include "platform/ui/window.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QRegion>
#include <QWindow>
#include <qpa/qplatformwindow_p.h>
#include <algorithm>

#include "platform/ui/dc_impl.h"
#include "platform/ui/qt_bridge.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_shown.h"
#include "platform/ui/window_impl.h"
#include "platform/ui/window_manager.h"

namespace platform::ui {
namespace {

Window* g_capture = nullptr;

Qt::WindowFlags FlagsFor(WindowKind kind, WindowType type) {
    if (kind == WindowKind::Child) return Qt::Widget;
    // The toolkit's window type decides what the window system is told: on X11 the transient
    // parent (WM_TRANSIENT_FOR) and _NET_WM_WINDOW_TYPE follow it.
    switch (type) {
    case WindowType::Dialog: return Qt::Dialog | Qt::FramelessWindowHint;
    case WindowType::PopupMenu: return Qt::Popup | Qt::FramelessWindowHint;
    case WindowType::ToolTip: return Qt::ToolTip | Qt::FramelessWindowHint;
    case WindowType::Splash: return Qt::SplashScreen | Qt::FramelessWindowHint;
    case WindowType::Notification: return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
    case WindowType::Utility: return Qt::Tool | Qt::FramelessWindowHint;
    case WindowType::Normal: break;
    }
    return (kind == WindowKind::Tool ? Qt::Tool : Qt::Window) | Qt::FramelessWindowHint;
}

// The window-system types the toolkit has no window type for (a popup menu, a notification). The
// widget's attributes say it for the toolkit; X11 gets it through the xcb window, whose type the
// toolkit computes again from the window's `_q_xcb_wm_window_type` property at every change of
// its flags.
void SetWindowSystemType(QWidget* widget, WindowType type) {
    widget->setAttribute(Qt::WA_X11NetWmWindowTypePopupMenu, type == WindowType::PopupMenu);
    widget->setAttribute(Qt::WA_X11NetWmWindowTypeNotification, type == WindowType::Notification);
    widget->setAttribute(Qt::WA_ShowWithoutActivating, type == WindowType::Notification || type == WindowType::ToolTip);
    using XcbWindow = QNativeInterface::Private::QXcbWindow;
    XcbWindow::WindowTypes x11 = XcbWindow::None;
    if (type == WindowType::PopupMenu) x11 = XcbWindow::PopupMenu;
    if (type == WindowType::Notification) x11 = XcbWindow::Notification;
    if (x11 == XcbWindow::None) return;
    widget->winId();  // the native window, to give it the type now
    QWindow* window = widget->windowHandle();
    if (!window) return;
    window->setProperty("_q_xcb_wm_window_type", static_cast<int>(x11));
    if (auto* xcb = window->nativeInterface<XcbWindow>()) xcb->setWindowType(x11);
}

void Unlink(std::vector<Window*>& list, Window* window) { std::erase(list, window); }

// Makes an owned window's toolkit window stay above `owner`'s top-level window.
void KeepAbove(QWidget* owned, QWidget* owner) {
    if (!owned || !owner) return;
    owned->winId();
    owner->window()->winId();
    if (QWindow* handle = owned->windowHandle()) handle->setTransientParent(owner->window()->windowHandle());
}

}  // namespace

// The window tree, for the members that walk it.
struct WindowAccess {
    // The windows owned by a window and by every window inside it stay above the top-level window
    // they are in now (after a move in the window tree).
    static void KeepOwnedAbove(Window& window, QWidget* top) {
        for (Window* owned : window.owned_) KeepAbove(owned->impl()->widget, top);
        for (Window* child : window.children_) KeepOwnedAbove(*child, top);
    }
    static std::vector<Window*> Owned(const Window& window) { return window.owned_; }
};

namespace detail {

bool IsPopupMenu(const Window& window) {
    return window.GetKind() != WindowKind::Child && window.GetWindowType() == WindowType::PopupMenu;
}

void DismissPopupMenu(Window& window) {
    if (!IsPopupMenu(window) || !window.IsWindowVisible()) return;
    // The menu ends its own mode first (a list forgets that it is open); a window that does not
    // hide itself is hidden here.
    window.SendMessage(WM_CANCELMODE);
    if (window.IsWindow() && window.IsWindowVisible()) window.ShowWindow(false);
}

void DismissOwnedPopupMenus(Window& owner) {
    const WindowHandle handle = owner.GetSafeHwnd();
    for (Window* owned : WindowAccess::Owned(owner)) {
        // A menu's handler may destroy windows: each is used only while it still exists.
        if (Window::FromHandle(handle) != &owner) return;
        const std::vector<Window*> still_owned = WindowAccess::Owned(owner);
        if (std::find(still_owned.begin(), still_owned.end(), owned) == still_owned.end()) continue;
        DismissPopupMenu(*owned);
    }
}

}  // namespace detail

// Raises a top-level window, then the visible windows it owns (and theirs) above it, as Windows
// keeps owned windows above their owner. A window owned by one of its child windows counts as its
// own, as Windows takes a child's top-level window for the owner.
void Window::RaiseWithOwned(Window& window) {
    // Platforms without a stacking order (off screen) only complain about raising.
    static const bool can_raise = QGuiApplication::platformName() != QLatin1String("offscreen") &&
                                  QGuiApplication::platformName() != QLatin1String("minimal");
    if (!window.impl_->widget || !can_raise) return;
    window.impl_->widget->raise();
    std::vector<Window*> owned;
    std::vector<Window*> pending{&window};
    while (!pending.empty()) {
        Window* next = pending.back();
        pending.pop_back();
        owned.insert(owned.end(), next->owned_.begin(), next->owned_.end());
        pending.insert(pending.end(), next->children_.begin(), next->children_.end());
    }
    for (Window* each : owned)
        if (Window::FromHandle(each->handle_) == each && each->IsWindowVisible()) RaiseWithOwned(*each);
}

Window::Window() : impl_(std::make_unique<Impl>()) {}

Window::~Window() {
    if (IsWindow()) DestroyWindow();
}

bool Window::CreateEx(const CreateParams& params) {
    if (IsWindow()) return false;
    if (params.kind == WindowKind::Child && (!params.parent || !params.parent->IsWindow())) return false;
    kind_ = params.kind;
    type_ = params.kind == WindowKind::Child ? WindowType::Normal : params.type;
    control_id_ = params.control_id;
    parent_ = params.parent;
    impl_->text = params.text;
    impl_->layered = params.layered;
    impl_->erase_pending = true;
    impl_->size_sent = impl_->position_sent = false;
    impl_->placed = false;

    QWidget* qt_parent = params.kind == WindowKind::Child ? params.parent->impl()->widget : nullptr;
    auto* widget = new WindowWidget(this, qt_parent, FlagsFor(kind_, type_));
    impl_->widget = widget;
    if (params.layered) widget->setAttribute(Qt::WA_TranslucentBackground);
    widget->setGeometry(ToQRect(params.rect));
    widget->setWindowTitle(QString::fromStdString(params.text));
    if (params.kind != WindowKind::Child) ReportShownText(params.text, TextPlace::WindowTitle);
    // The program's icon, given to the window system as the native window is made.
    if (params.kind != WindowKind::Child && !QApplication::windowIcon().isNull()) widget->setWindowIcon(QApplication::windowIcon());
    if (kind_ != WindowKind::Child) SetWindowSystemType(widget, type_);
    impl_->enabled = !params.disabled;
    widget->setEnabled(impl_->enabled);
    if (params.kind != WindowKind::Child && params.parent && params.parent->IsWindow()) {
        // Owned windows stay above their owner; they are not toolkit children, so disabling the
        // owner (a modal loop) leaves them usable.
        KeepAbove(widget, params.parent->impl()->widget);
    }
    handle_ = detail::RegisterWindow(this);
    if (parent_) (kind_ == WindowKind::Child ? parent_->children_ : parent_->owned_).push_back(this);

    if (SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&params)) == -1) {
        DestroyWindow();
        return false;
    }
    if (!IsWindow()) return false;
    detail::NotifyGeometry(*this);
    if (params.visible && IsWindow()) ShowWindow(true);
    // A child made without the visible style stays hidden when its parent shows, as the
    // toolkit would otherwise show it along with the parent.
    if (!params.visible && kind_ == WindowKind::Child && IsWindow()) impl_->widget->hide();
    return IsWindow();
}

bool Window::DestroyWindow() {
    if (!IsWindow()) return false;
    for (Window* owned : std::vector<Window*>(owned_)) owned->DestroyWindow();
    if (g_capture == this) ReleaseCapture();
    detail::EndLoopOf(*this);
    SendMessage(WM_DESTROY);
    for (Window* child : std::vector<Window*>(children_)) child->DestroyWindow();
    SendMessage(WM_NCDESTROY);

    const WindowHandle handle = handle_;
    detail::StopAllTimers(handle);
    detail::UnregisterWindow(handle);
    detail::PointerLeft(handle);  // forgets the hover state; no message reaches a dead window
    detail::HideToolTipOf(handle);
    handle_ = 0;
    if (parent_) {
        Unlink(parent_->children_, this);
        Unlink(parent_->owned_, this);
    }
    parent_ = nullptr;
    if (WindowWidget* widget = impl_->widget) {
        impl_->widget = nullptr;
        widget->Detach();
        widget->hide();
        widget->deleteLater();  // we may be inside one of its own events
    }
    impl_->layered_surface = QImage();
    impl_->content = QImage();
    impl_->constant_alpha = 255;
    impl_->self_composed = false;
    PostNcDestroy();
    return true;
}

LRESULT Window::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) { return DefWindowProc(message, wParam, lParam); }

LRESULT Window::DefWindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) { return ClassProc(message, wParam, lParam); }

LRESULT Window::ClassProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND: {
        DC* dc = reinterpret_cast<DC*>(wParam);
        if (!dc) return 0;
        dc->FillSolidRect(GetClientRect(), background_);
        return 1;
    }
    case WM_PAINT:
        return 0;  // nothing to draw; the area counts as painted
    case WM_CLOSE:
        DestroyWindow();
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessage(WM_CLOSE); break;
        case SC_MAXIMIZE: Maximize(); break;
        case SC_MINIMIZE: Minimize(); break;
        case SC_RESTORE: Restore(); break;
        default: break;
        }
        return 0;
    case WM_NCLBUTTONDOWN: {
        // The move loop (HTCAPTION) or the size loop (a border) of a borderless window: it runs
        // until the left button is released, following the pointer from the point in lParam.
        const int hit = static_cast<int>(wParam);
        if (!impl_->widget || kind_ == WindowKind::Child) return 0;
        if (hit != HTCAPTION && (hit < HTLEFT || hit > HTBOTTOMRIGHT)) return 0;
        impl_->loop = hit == HTCAPTION ? Impl::Loop::Move : Impl::Loop::Size;
        impl_->loop_hit = hit;
        impl_->loop_anchor = QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        impl_->loop_start = impl_->widget->geometry();
        detail::GrabPointer(*this);
        detail::ContinueLoop(*this, ToQPoint(GetCursorPos()), true);
        return 0;
    }
    case WM_MOUSEWHEEL:
        // A turn no window takes goes on to its parent, and so up to the top-level window, so that
        // a view inside a pane zooms with the pane's handler. An owner never gets it.
        if (kind_ == WindowKind::Child && parent_) return parent_->SendMessage(message, wParam, lParam);
        return 0;
    case WM_CANCELMODE:
        if (g_capture == this) ReleaseCapture();
        return 0;
    case WM_DROPFILES:
        return 0;  // unhandled drops are released by the sender of the toolkit event
    default:
        return 0;
    }
}

LRESULT Window::SendMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (!IsWindow()) return 0;
    return WindowProc(message, wParam, lParam);
}

bool Window::PostMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
    return platform::ui::PostMessage(handle_, message, wParam, lParam);
}

Window* Window::GetDlgItem(int control_id) const {
    for (Window* child : children_)
        if (child->control_id_ == control_id) return child;
    return nullptr;
}

Rect Window::GetClientRect() const {
    if (!impl_->widget) return {};
    return {0, 0, impl_->widget->width(), impl_->widget->height()};
}

Rect Window::GetWindowRect() const {
    if (!impl_->widget) return {};
    const QPoint origin = impl_->widget->mapToGlobal(QPoint(0, 0));
    return Rect::FromSize(origin.x(), origin.y(), impl_->widget->width(), impl_->widget->height());
}

Point Window::ClientToScreen(Point client) const {
    if (!impl_->widget) return client;
    return FromQPoint(impl_->widget->mapToGlobal(ToQPoint(client)));
}

Point Window::ScreenToClient(Point screen) const {
    if (!impl_->widget) return screen;
    return FromQPoint(impl_->widget->mapFromGlobal(ToQPoint(screen)));
}

Rect Window::ClientToScreen(const Rect& client) const {
    const Point p = ClientToScreen(client.TopLeft());
    return Rect::FromSize(p.x, p.y, client.Width(), client.Height());
}

Rect Window::ScreenToClient(const Rect& screen) const {
    const Point p = ScreenToClient(screen.TopLeft());
    return Rect::FromSize(p.x, p.y, screen.Width(), screen.Height());
}

void Window::MoveWindow(const Rect& rect, bool repaint) {
    if (!impl_->widget) return;
    const QRect before = impl_->widget->geometry();
    impl_->placed = true;
    impl_->widget->setGeometry(ToQRect(rect));
    if (before.size() != impl_->widget->size()) impl_->erase_pending = true;
    detail::NotifyGeometry(*this);
    if (repaint && impl_->widget) impl_->widget->update();
}

void Window::SetWindowPos(Point position) {
    if (!impl_->widget) return;
    MoveWindow(Rect::FromSize(position.x, position.y, impl_->widget->width(), impl_->widget->height()));
}

void Window::SetWindowSize(Size size) {
    if (!impl_->widget) return;
    const bool placed = impl_->placed;  // a new size alone does not place the window
    MoveWindow(Rect::FromSize(impl_->widget->x(), impl_->widget->y(), size.cx, size.cy));
    impl_->placed = placed;
}

void Window::CenterWindow(const Rect& over) {
    if (!impl_->widget) return;
    const int w = impl_->widget->width(), h = impl_->widget->height();
    SetWindowPos({over.left + (over.Width() - w) / 2, over.top + (over.Height() - h) / 2});
}

void Window::ShowWindow(bool show) {
    // The window's own visible style, whatever its parent's: a child hidden before its dialog
    // shows must stay hidden then.
    if (!impl_->widget || impl_->widget->isHidden() == !show) return;
    if (show) impl_->erase_pending = true;
    impl_->widget->setVisible(show);
    // Without a window manager a window shown again keeps its old place in the stacking order,
    // under windows raised since: owned windows come up above their owner, as each one shows.
    if (show && kind_ != WindowKind::Child && impl_->widget) RaiseWithOwned(*this);
}

bool Window::Reparent(WindowKind kind, Window* parent, const Rect& rect) {
    WindowWidget* widget = impl_->widget;
    if (!widget) return false;
    if (parent && !parent->IsWindow()) parent = nullptr;
    if (kind == WindowKind::Child && !parent) return false;
    for (const Window* above = parent; above; above = above->parent_)
        if (above == this) return false;

    const bool visible = !widget->isHidden();
    // A grab or a move loop belongs to the toolkit window that is replaced now.
    if (g_capture == this) ReleaseCapture();
    detail::EndLoopOf(*this);
    if (parent_) {
        Unlink(parent_->children_, this);
        Unlink(parent_->owned_, this);
    }
    kind_ = kind;
    parent_ = parent;
    if (parent_) (kind_ == WindowKind::Child ? parent_->children_ : parent_->owned_).push_back(this);

    widget->setParent(kind == WindowKind::Child ? parent->impl()->widget : nullptr, FlagsFor(kind, type_));
    if (kind != WindowKind::Child) SetWindowSystemType(widget, type_);
    // As a new widget of that kind, or as the window asked.
    widget->setAttribute(Qt::WA_OpaquePaintEvent, kind != WindowKind::Child || impl_->opaque_paint);
    if (kind != WindowKind::Child && parent) KeepAbove(widget, parent->impl()->widget);
    widget->setGeometry(ToQRect(rect));
    impl_->erase_pending = true;
    WindowAccess::KeepOwnedAbove(*this, widget);
    if (visible) widget->show();  // the toolkit hides a widget that changes its parent
    detail::NotifyGeometry(*this);
    if (impl_->widget) impl_->widget->update();
    return true;
}

void Window::SetFullScreen(bool full_screen) {
    if (!impl_->widget || kind_ == WindowKind::Child) return;
    const Qt::WindowStates state = impl_->widget->windowState();
    impl_->widget->setWindowState(full_screen ? (state | Qt::WindowFullScreen) : (state & ~Qt::WindowFullScreen));
    detail::NotifyGeometry(*this);
}

bool Window::IsFullScreen() const { return impl_->widget && kind_ != WindowKind::Child && impl_->widget->isFullScreen(); }

void Window::SetShapeFromAlpha(const Bitmap& picture) {
    if (!impl_->widget) return;
    const QImage& image = picture.impl()->image;
    if (image.isNull() || !image.hasAlphaChannel()) {
        impl_->widget->clearMask();
        return;
    }
    // Runs of pixels whose alpha is above 0, row by row: only alpha 0 is outside.
    QRegion region;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            if (qAlpha(row[x]) == 0) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < image.width() && qAlpha(row[x]) != 0) ++x;
            region += QRect(start, y, x - start, 1);
        }
    }
    impl_->widget->setMask(region);
}

bool Window::IsInsideShape(Point client) const {
    if (!impl_->widget) return false;
    const QPoint point = ToQPoint(client);
    if (!impl_->widget->rect().contains(point)) return false;
    const QRegion mask = impl_->widget->mask();
    return mask.isEmpty() || mask.contains(point);
}

bool Window::IsWindowVisible() const { return impl_->widget && impl_->widget->isVisible(); }
void Window::Maximize() {
    QWidget* widget = impl_->widget;
    if (!widget || kind_ == WindowKind::Child) return;
    if (!widget->isMaximized()) impl_->restore_rect = widget->geometry();
    // A window manager maximises the window when it is told; a plain X server does nothing with
    // that, so the window takes the work area itself too (the same place a manager gives it).
    const QRect before = impl_->restore_rect;
    const Rect work = GetWorkArea(FromQPoint(before.center()));
    MINMAXINFO limits;
    limits.ptMaxPosition = {work.left, work.top};
    limits.ptMaxSize = {work.Width(), work.Height()};
    limits.ptMinTrackSize = {1, 1};
    limits.ptMaxTrackSize = {1 << 15, 1 << 15};
    SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    if (!impl_->widget) return;
    // Placed first: the toolkit takes a new geometry for the end of the maximised state.
    widget->setGeometry(limits.ptMaxPosition.x, limits.ptMaxPosition.y, limits.ptMaxSize.x, limits.ptMaxSize.y);
    widget->showMaximized();
    impl_->size_sent = false;  // WM_SIZE again, now with SIZE_MAXIMIZED
    detail::NotifyGeometry(*this);
}

void Window::Minimize() {
    // Without a window manager there is nowhere to iconify to: the toolkit would take the window
    // for iconified while it stays on screen, and hide its child windows as it does for an
    // iconified one.
    if (impl_->widget && kind_ != WindowKind::Child && IsWindowManagerRunning()) impl_->widget->showMinimized();
}

void Window::Restore() {
    QWidget* widget = impl_->widget;
    if (!widget) return;
    const bool maximized = widget->isMaximized();
    widget->showNormal();
    // Back where it was before it was maximised, with or without a window manager.
    if (maximized && impl_->restore_rect.isValid() && kind_ != WindowKind::Child) widget->setGeometry(impl_->restore_rect);
    detail::NotifyGeometry(*this);
}
bool Window::IsMaximized() const { return impl_->widget && impl_->widget->isMaximized(); }
void Window::BringToTop() {
    if (!impl_->widget) return;
    if (kind_ == WindowKind::Child) {
        impl_->widget->raise();
        return;
    }
    RaiseWithOwned(*this);
    impl_->widget->activateWindow();
}

void Window::EnableWindow(bool enable) {
    if (!impl_->widget || impl_->enabled == enable) return;
    impl_->enabled = enable;
    impl_->widget->setEnabled(enable);
    SendMessage(WM_ENABLE, enable ? 1 : 0, 0);
}

bool Window::IsWindowEnabled() const { return impl_->widget && impl_->enabled; }

Bitmap Window::GetIcon(int size) const {
    Bitmap bitmap;
    if (!impl_->widget || kind_ == WindowKind::Child) return bitmap;
    const QIcon icon = impl_->widget->windowIcon();
    if (icon.isNull()) return bitmap;
    const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull() && bitmap.Create(image.width(), image.height(), 32)) ImageOf(bitmap) = image;
    return bitmap;
}

void Window::SetWindowText(const std::string& text) {
    const bool changed = impl_->text != text;
    impl_->text = text;
    if (impl_->widget) impl_->widget->setWindowTitle(QString::fromStdString(text));
    if (kind_ != WindowKind::Child) ReportShownText(text, TextPlace::WindowTitle);
    // Child windows (controls) draw their text: as Windows' controls do, they show a new one at
    // once rather than at their next repaint for some other reason.
    if (changed && kind_ == WindowKind::Child) Invalidate(false);
}

std::string Window::GetWindowText() const { return impl_->text; }

void Window::Invalidate(bool erase) {
    if (!impl_->widget) return;
    if (erase) impl_->erase_pending = true;
    impl_->widget->update();
}

void Window::InvalidateRect(const Rect& rect, bool erase) {
    if (!impl_->widget) return;
    if (erase) impl_->erase_pending = true;
    impl_->widget->update(ToQRect(rect));
}

void Window::UpdateWindow() {
    if (impl_->widget && impl_->widget->isVisible()) impl_->widget->repaint();
}

std::unique_ptr<DC> Window::BeginPaint() {
    if (!impl_->painter) return nullptr;
    auto dc_impl = std::make_unique<DC::Impl>();
    dc_impl->painter = impl_->painter;
    dc_impl->paint_rect = impl_->paint_rect;
    return std::make_unique<DC>(std::move(dc_impl));
}

Rect Window::PaintRect() const { return FromQRect(impl_->paint_rect); }

Bitmap Window::Snapshot() {
    Bitmap bitmap;
    if (!impl_->widget) return bitmap;
    if (impl_->layered && !impl_->layered_surface.isNull()) {
        // What the compositor gets: the surface with its per-pixel alpha.
        if (bitmap.Create(impl_->layered_surface.width(), impl_->layered_surface.height(), 32)) ImageOf(bitmap) = impl_->layered_surface.copy();
        return bitmap;
    }
    detail::ContentOnlyScope content_only;
    const QImage image = impl_->widget->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (bitmap.Create(image.width(), image.height(), 32)) ImageOf(bitmap) = image;
    return bitmap;
}

bool Window::SetTimer(uintptr_t id, uint32_t interval_ms) {
    if (!IsWindow()) return false;
    detail::StartTimer(handle_, id, interval_ms, detail::TimerKind::Timer);
    return true;
}

bool Window::KillTimer(uintptr_t id) {
    if (!IsWindow()) return false;
    detail::StopTimer(handle_, id, detail::TimerKind::Timer);
    return true;
}

void Window::SetCapture() {
    if (!impl_->widget || g_capture == this) return;
    Window* previous = g_capture;
    g_capture = this;
    if (previous) previous->SendMessage(WM_CAPTURECHANGED, 0, static_cast<LPARAM>(handle_));
    detail::GrabPointer(*this);
}

void Window::ReleaseCapture() {
    Window* previous = g_capture;
    if (!previous) return;
    g_capture = nullptr;
    detail::ReleasePointer(*previous);
    previous->SendMessage(WM_CAPTURECHANGED, 0, 0);
}

Window* Window::GetCapture() { return g_capture; }

bool Window::TrackMouseEvent(bool hover, bool leave, uint32_t hover_ms) {
    if (!IsWindow()) return false;
    impl_->track_leave = leave;
    impl_->track_hover = hover;
    if (hover)
        detail::StartTimer(handle_, 0, std::max<uint32_t>(hover_ms, 1), detail::TimerKind::Hover);
    else
        detail::StopTimer(handle_, 0, detail::TimerKind::Hover);
    return true;
}

void Window::SetTransparentForMouse(bool transparent) {
    if (impl_->widget) impl_->widget->setAttribute(Qt::WA_TransparentForMouseEvents, transparent);
}

void Window::SetOpaquePaint(bool opaque) {
    impl_->opaque_paint = opaque;
    if (impl_->widget) impl_->widget->setAttribute(Qt::WA_OpaquePaintEvent, opaque || kind_ != WindowKind::Child);
}

void Window::SetFocus() {
    if (impl_->widget) impl_->widget->setFocus(Qt::OtherFocusReason);
}

bool Window::HasFocus() const { return impl_->widget && impl_->widget->hasFocus(); }

void Window::SetCursor(CursorShape shape) {
    if (!impl_->widget) return;
    static constexpr Qt::CursorShape kShapes[] = {Qt::ArrowCursor,  Qt::PointingHandCursor, Qt::WaitCursor,
                                                  Qt::SizeHorCursor, Qt::SizeVerCursor,      Qt::SizeFDiagCursor,
                                                  Qt::SizeBDiagCursor, Qt::SizeAllCursor,    Qt::IBeamCursor};
    impl_->widget->setCursor(kShapes[static_cast<int>(shape)]);
}

void Window::DragAcceptFiles(bool accept) {
    impl_->accept_drops = accept;
    if (impl_->widget) impl_->widget->setAcceptDrops(accept);
}

}  // namespace platform::ui
