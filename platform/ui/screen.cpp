/*
 * Answers questions about monitors, grabs screen pixels and opens addresses through Qt. Each
 * function checks first that a Qt application exists and otherwise returns an empty, false or
 * fixed result, so calls before start-up do no harm to Qt.
 */
#include "platform/ui/screen.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleHints>
#include <QUrl>

#include "platform/ui/qt_bridge.h"

namespace platform::ui {
namespace {

// A point on no screen falls back to the primary one. Null remains possible, and callers turn it
// into an empty Rect.
QScreen* ScreenNear(Point near) {
    if (!QGuiApplication::instance()) return nullptr;
    if (QScreen* screen = QGuiApplication::screenAt(ToQPoint(near))) return screen;
    return QGuiApplication::primaryScreen();
}

}  // namespace

Rect GetMonitorRect(Point near) {
    QScreen* screen = ScreenNear(near);
    return screen ? FromQRect(screen->geometry()) : Rect{};
}

Rect GetWorkArea(Point near) {
    QScreen* screen = ScreenNear(near);
    return screen ? FromQRect(screen->availableGeometry()) : Rect{};
}

Rect GetPrimaryMonitorRect() {
    QScreen* screen = QGuiApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? FromQRect(screen->geometry()) : Rect{};
}

bool OpenUrl(const std::string& url) {
    if (url.empty() || !QGuiApplication::instance()) return false;
    // fromUserInput also accepts text without a scheme, such as a bare host name, and completes it
    // to a URL.
    const QUrl target = QUrl::fromUserInput(QString::fromStdString(url));
    return target.isValid() && QDesktopServices::openUrl(target);
}

uint32_t GetDoubleClickTimeMs() {
    if (!QGuiApplication::instance()) return 500;
    return static_cast<uint32_t>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

Bitmap GrabScreen(const Rect& rect) {
    Bitmap bitmap;
    QScreen* screen = QGuiApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
    if (!screen || rect.Width() <= 0 || rect.Height() <= 0) return bitmap;
    // Window id 0 means the whole screen rather than one window.
    const QImage image =
        screen->grabWindow(0, rect.left, rect.top, rect.Width(), rect.Height()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The bitmap takes the grabbed image's size, which can differ from the rectangle's on a scaled
    // screen. The format matches what Bitmap::Impl expects of 32 bits.
    if (!image.isNull() && bitmap.Create(image.width(), image.height(), 32)) ImageOf(bitmap) = image;
    return bitmap;
}

}  // namespace platform::ui
