#include "platform/ui/ui_application.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QThread>
#include <cstdlib>
#include <string>

#include "platform/ui/qt_bridge.h"

namespace platform::ui {

struct UiApplication::Impl {
    Impl(int& argc, char** argv) : app(argc, argv) {}
    QApplication app;
};

UiApplication::UiApplication(int& argc, char** argv) : impl_(std::make_unique<Impl>(argc, argv)) {
    QApplication::setQuitOnLastWindowClosed(false);
}

UiApplication::~UiApplication() = default;

int UiApplication::Run() { return QApplication::exec(); }
void UiApplication::Quit(int exit_code) { QCoreApplication::exit(exit_code); }

void UiApplication::ProcessPendingMessages() {
    if (!QCoreApplication::instance()) return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool UiApplication::Exists() { return QCoreApplication::instance() != nullptr; }

void UiApplication::SetWindowIcon(const Bitmap& picture) {
    if (!QCoreApplication::instance() || picture.IsNull()) return;
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(ImageOf(picture))));
}

void UiApplication::SetDesktopEntryName(const std::string& name) {
    if (QCoreApplication::instance()) QGuiApplication::setDesktopFileName(ToQString(name));
}

bool UiApplication::DesktopSessionAvailable() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    const std::string platform = set("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    if (platform.starts_with("xcb")) return set("DISPLAY");
    if (platform.starts_with("wayland")) return set("WAYLAND_DISPLAY");
    if (!platform.empty()) return true;
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

bool UiApplication::IsUiThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace platform::ui
