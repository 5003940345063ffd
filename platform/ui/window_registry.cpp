// Live windows by handle, and messages posted to them from any thread.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <mutex>
#include <unordered_map>

#include "platform/ui/window_impl.h"

namespace platform::ui {
namespace {

const QEvent::Type kPostedMessage = static_cast<QEvent::Type>(QEvent::User + 0x301);

struct PostedMessage final : QEvent {
    PostedMessage(WindowHandle w, uint32_t m, WPARAM wp, LPARAM lp)
        : QEvent(kPostedMessage), window(w), message(m), wParam(wp), lParam(lp) {}
    WindowHandle window;
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
};

// Lives on the UI thread; resolves the handle at delivery, so a message for a window that died
// meanwhile is dropped.
class Dispatcher final : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() != kPostedMessage) return QObject::event(event);
        auto* posted = static_cast<PostedMessage*>(event);
        if (Window* window = Window::FromHandle(posted->window))
            window->SendMessage(posted->message, posted->wParam, posted->lParam);
        return true;
    }
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<WindowHandle, Window*> windows;
    WindowHandle next = 0x10;
    Dispatcher* dispatcher = nullptr;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry();  // never destroyed: posters may outlive statics
    return *registry;
}

}  // namespace

namespace detail {

WindowHandle RegisterWindow(Window* window) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    if (!r.dispatcher) r.dispatcher = new Dispatcher();  // made on the UI thread, with the first window
    const WindowHandle handle = r.next;
    r.next += 4;
    r.windows.emplace(handle, window);
    return handle;
}

void UnregisterWindow(WindowHandle handle) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.windows.erase(handle);
}

}  // namespace detail

Window* Window::FromHandle(WindowHandle handle) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto found = r.windows.find(handle);
    return found == r.windows.end() ? nullptr : found->second;
}

bool PostMessage(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    if (!r.dispatcher || !r.windows.contains(window) || !QCoreApplication::instance()) return false;
    QCoreApplication::postEvent(r.dispatcher, new PostedMessage(window, message, wParam, lParam));
    return true;
}

LRESULT SendMessage(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    Window* target = Window::FromHandle(window);
    return target ? target->SendMessage(message, wParam, lParam) : 0;
}

}  // namespace platform::ui
