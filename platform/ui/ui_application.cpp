/*
 * Owns the QApplication, wraps its event loop and answers questions about the desktop session and
 * UI thread. Messages logged while the toolkit is constructed are held, then replayed through the
 * handler that was installed before.
 */
#include "platform/ui/ui_application.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/blocked_window_close.h"
#include "platform/ui/qt_bridge.h"

namespace platform::ui {
namespace {

// While the toolkit starts, a window system it cannot reach (DISPLAY names no running server)
// is a fatal message followed by an abort. The start-up handler holds the messages back, turns
// that fatal one into a line of our own and exit code kExitNoWindowSystem, and hands the others
// on once the toolkit runs.
struct HeldMessage {
    QtMsgType type;
    // File and function are kept as bare pointers, so they must stay valid until the replay, as
    // the literals from Qt's logging macros do.
    const char* file;
    int line;
    const char* function;
    const char* category;  // the toolkit's category names are static texts
    QString text;
};

std::mutex g_start_mutex;
std::vector<HeldMessage> g_held;
std::string g_program_name = "program";

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The window system the toolkit was asked to reach, named for a person.
std::string WindowSystemName() {
    const std::string platform = EnvironmentValue("QT_QPA_PLATFORM");
    const std::string x11 = EnvironmentValue("DISPLAY");
    const std::string wayland = EnvironmentValue("WAYLAND_DISPLAY");
    // Without a platform setting, DISPLAY goes first: DISPLAY=:0 beside WAYLAND_DISPLAY=wayland-0
    // is reported as the X display ":0".
    if (platform.starts_with("wayland") || (platform.empty() && x11.empty() && !wayland.empty()))
        return "the Wayland display \"" + wayland + "\"";
    if (platform.empty() || platform.starts_with("xcb")) return "the X display \"" + x11 + "\"";
    return "the window system \"" + platform + "\"";
}

void StartUpMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s: cannot open %s\n", g_program_name.c_str(), WindowSystemName().c_str());
        std::fflush(stderr);
        // Leaves without running destructors or exit handlers, since the application object is
        // only half built; stderr is therefore flushed first.
        std::_Exit(UiApplication::kExitNoWindowSystem);
    }
    std::lock_guard lock(g_start_mutex);
    g_held.push_back({type, context.file, context.line, context.function, context.category, text});
}

void ReplayHeldMessages() {
    std::vector<HeldMessage> held;
    {
        std::lock_guard lock(g_start_mutex);
        // Taken out under the lock but logged after it is released, so the receiving handler runs
        // with the mutex free.
        held.swap(g_held);
    }
    for (const HeldMessage& message : held) {
        // Rebuilding the logger with the original place and category keeps message patterns and
        // category names right.
        const QMessageLogger logger(message.file, message.line, message.function, message.category ? message.category : "default");
        const QByteArray text = message.text.toUtf8();
        switch (message.type) {
        case QtDebugMsg: logger.debug("%s", text.constData()); break;
        case QtInfoMsg: logger.info("%s", text.constData()); break;
        case QtCriticalMsg: logger.critical("%s", text.constData()); break;
        // Warnings land here; a fatal message never does, as the handler ends the process on it.
        default: logger.warning("%s", text.constData()); break;
        }
    }
}

// Installs the start-up handler for its lifetime.
class StartUpMessages {
public:
    explicit StartUpMessages(char** argv) {
        if (argv && argv[0]) {
            const std::string path = argv[0];
            // "/usr/bin/tool" gives "tool". Without a slash, npos + 1 wraps to 0 and the whole
            // name is kept.
            g_program_name = path.substr(path.find_last_of('/') + 1);
        }
        previous_ = qInstallMessageHandler(&StartUpMessageHandler);
    }
    ~StartUpMessages() {
        // The earlier handler must be back before the replay, or the messages would go into the
        // held list again.
        qInstallMessageHandler(previous_);
        ReplayHeldMessages();
    }

private:
    QtMessageHandler previous_ = nullptr;
};

}  // namespace

struct UiApplication::Impl {
    // Members are built in declaration order, so `messages` must stay before `app` to catch its
    // start-up; the reset ends the holding. QApplication keeps references to argc and argv, which
    // must outlive it.
    Impl(int& argc, char** argv) : messages(argv), app(argc, argv) { messages.reset(); }
    std::optional<StartUpMessages> messages;
    QApplication app;
};

UiApplication::UiApplication(int& argc, char** argv) : impl_(std::make_unique<Impl>(argc, argv)) {
    // Closing the last window does not end Run; Quit does, and its exit code becomes Run's result.
    QApplication::setQuitOnLastWindowClosed(false);
    detail::RouteBlockedWindowCloses();
}

UiApplication::~UiApplication() = default;

int UiApplication::Run() { return QApplication::exec(); }
void UiApplication::Quit(int exit_code) { QCoreApplication::exit(exit_code); }

void UiApplication::ProcessPendingMessages() {
    if (!QCoreApplication::instance()) return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // processEvents can leave objects passed to deleteLater waiting, such as stopped window
    // timers; this deletes them now.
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

// Reads only the environment and connects to nothing, so it needs no application. An empty
// variable counts as unset. A platform other than xcb or wayland, such as "offscreen", needs no
// display variable; "xcb" with only WAYLAND_DISPLAY set gives false.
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
    // Without an application the answer is false on every thread.
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace platform::ui
