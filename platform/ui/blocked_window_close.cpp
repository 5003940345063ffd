/*
 * Catches close events before Qt processes them. A close for a modally blocked native window is
 * turned into WM_CLOSE for the Window that owns it; other events, and closes for which no such
 * Window is found, go on to Qt's default handling.
 */
#include "platform/ui/blocked_window_close.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qwindowsysteminterface_p.h>

#include "platform/ui/window_impl.h"

namespace platform::ui::detail {
namespace {

// The Window whose top-level widget is `native`, or null.
Window* WindowOfNative(QWindow* native) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() != native) continue;
        if (auto* own = dynamic_cast<WindowWidget*>(widget)) return own->Owner();
    }
    return nullptr;
}

class BlockedCloseRouter final : public QWindowSystemEventHandler {
public:
    bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent* event) override {
        if (event->type == QWindowSystemInterfacePrivate::Close) {
            QWindow* native = static_cast<QWindowSystemInterfacePrivate::CloseEvent*>(event)->window;
            if (native && QGuiApplicationPrivate::instance()->isWindowBlocked(native)) {
                if (Window* window = WindowOfNative(native)) {
                    window->SendMessage(WM_CLOSE);
                    // The base handler is skipped, so Qt does not process this close a second
                    // time.
                    return true;
                }
            }
        }
        return QWindowSystemEventHandler::sendEvent(event);
    }
};

}  // namespace

void RouteBlockedWindowCloses() {
    // Static because Qt keeps only the pointer to the handler, which must outlive this call.
    static BlockedCloseRouter router;
    QWindowSystemInterfacePrivate::installWindowSystemEventHandler(&router);
}

}  // namespace platform::ui::detail
