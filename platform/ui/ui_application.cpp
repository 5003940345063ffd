#include "platform/ui/ui_application.h"

#include <QApplication>
#include <QThread>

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

bool UiApplication::IsUiThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace platform::ui
