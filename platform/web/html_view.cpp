/*
 * Shows web pages inside the window system by nesting three layers: the HtmlView window, a Browser
 * child window, and a web engine view on that child's widget. Create builds them from the outside
 * in, and size changes travel the same way through WM_SIZE. Page signals come back as calls to
 * OnTitleChange and OnDocumentComplete or as a posted WM_CLOSE. Messages of both windows pass
 * PreTranslateMessage first. releaseBrowser cuts the signals and drops the web view, and may run
 * more than once.
 */
#include "platform/web/html_view.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ui/window_impl.h"

namespace platform::web {
namespace {

// The browser shares its GL contexts with the toolkit's; the attribute only counts when set
// before the application object exists, hence a static initialiser of the library that holds
// the view.
[[maybe_unused]] const bool g_shared_contexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// Chromium ends the whole process when it is started as root with its sandbox on.
bool BrowserMayStart() {
    // Create refuses to build a view when this is false, so the application keeps running without
    // a browser.
    if (geteuid() != 0) return true;
    if (std::getenv("QTWEBENGINE_DISABLE_SANDBOX")) return true;
    if (const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS"); flags && std::strstr(flags, "--no-sandbox"))
        return true;
    return QCoreApplication::arguments().contains(QStringLiteral("--no-sandbox"));
}

// One off-the-record profile for the process: sign-in cookies never reach the disk.
QWebEngineProfile* MemoryProfile() {
    // The application object owns the profile and deletes it; the guarded pointer then turns null
    // instead of dangling.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) profile = new QWebEngineProfile(QCoreApplication::instance());
    return profile;
}

std::string ToStd(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace

// The inner window that hosts the web view. It refers back to its HtmlView, which owns it and so
// outlives it.
struct HtmlView::Browser final : platform::ui::Window {
    explicit Browser(HtmlView& owner) : view(owner) {}
    ~Browser() override {
        // Destroyed here, while the overrides and members of this type still exist to receive the
        // closing messages.
        if (IsWindow()) DestroyWindow();
    }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        // A nonzero answer from the view ends the message here, before the resize below.
        if (view.PreTranslateMessage(message, wParam, lParam)) return 0;
        if (message == WM_SIZE && web) web->setGeometry(0, 0, LOWORD(lParam), HIWORD(lParam));
        return DefWindowProc(message, wParam, lParam);
    }

    LRESULT ClassProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        // A page that asks to be closed posts WM_CLOSE to this window. PreTranslateMessage can
        // react to it, but the default handling must not run.
        if (message == WM_CLOSE) return 0;
        return Window::ClassProc(message, wParam, lParam);
    }

    HtmlView& view;
    // The web view is a child of this window's widget and may be deleted along with it, hence a
    // guarded pointer.
    QPointer<QWebEngineView> web;
    std::vector<QMetaObject::Connection> connections;
};

HtmlView::HtmlView() = default;

HtmlView::~HtmlView() {
    // The window goes first, normally releasing the browser through WM_DESTROY; the call after it
    // covers a view where that did not happen and otherwise finds nothing to do.
    if (IsWindow()) DestroyWindow();
    releaseBrowser();
}

bool HtmlView::Create(platform::ui::Window* parent, const platform::ui::Rect& rect, int control_id, bool visible) {
    // Fails on a second call while the window exists, and for a parent that is missing or has no
    // window.
    if (IsWindow() || !parent || !parent->IsWindow() || !BrowserMayStart()) return false;
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::Child;
    params.parent = parent;
    params.rect = rect;
    // The outer window stays hidden until the web view is in place, and is shown at the end if the
    // caller asked for it.
    params.visible = false;
    params.control_id = control_id;
    if (!CreateEx(params)) return false;

    browser_ = std::make_unique<Browser>(*this);
    platform::ui::CreateParams inner;
    inner.kind = platform::ui::WindowKind::Child;
    inner.parent = this;
    inner.rect = GetClientRect();
    inner.visible = true;
    if (!browser_->CreateEx(inner)) {
        DestroyWindow();
        return false;
    }
    auto* web = new QWebEngineView(MemoryProfile(), browser_->impl()->widget);
    web->setGeometry(0, 0, inner.rect.Width(), inner.rect.Height());
    browser_->web = web;
    QWebEnginePage* page = web->page();
    // The browser window's handle, not `this`: a notice queued behind the view's end is dropped.
    const platform::ui::WindowHandle browser_window = browser_->GetSafeHwnd();
    // The lambdas that capture `this` have no receiver object to end them automatically, so the
    // connections are kept for releaseBrowser to cut.
    browser_->connections = {
        QObject::connect(page, &QWebEnginePage::titleChanged, [this](const QString& title) { OnTitleChange(ToStd(title)); }),
        QObject::connect(page, &QWebEnginePage::loadingChanged,
                         [this](const QWebEngineLoadingInfo& info) {
                             // Only the end of a load is reported, and a failed one counts as an
                             // end too; the start is passed over.
                             if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus ||
                                 info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                                 OnDocumentComplete(ToStd(info.url().toString()));
                         }),
        QObject::connect(page, &QWebEnginePage::windowCloseRequested,
                         [browser_window] { platform::ui::PostMessage(browser_window, WM_CLOSE, 0, 0); }),
    };
    web->show();
    if (visible) ShowWindow(true);
    return true;
}

void HtmlView::releaseBrowser() {
    if (!browser_) return;
    // Disconnected before stop(), so that no signal from the stopping page calls back into a view
    // that is being torn down.
    for (const QMetaObject::Connection& connection : browser_->connections) QObject::disconnect(connection);
    browser_->connections.clear();
    if (QWebEngineView* web = browser_->web) {
        web->stop();
        web->hide();
        web->deleteLater();  // its page may be inside one of its own signals
    }
    // Deletion is deferred, so the guarded pointer would stay set for a while; clearing it makes
    // Navigate and the getters see no browser from now on.
    browser_->web = nullptr;
}

void HtmlView::Navigate(const std::string& url) {
    if (browser_ && browser_->web) browser_->web->load(QUrl(QString::fromStdString(url)));
}

// Empty when there is no web view, as before Create or after WM_DESTROY.
std::string HtmlView::GetLocationURL() const {
    return browser_ && browser_->web ? ToStd(browser_->web->url().toString()) : std::string();
}

std::string HtmlView::GetLocationName() const {
    return browser_ && browser_->web ? ToStd(browser_->web->title()) : std::string();
}

// The Browser object remains after its window is destroyed, so the window is checked as well as
// the pointer.
platform::ui::Window* HtmlView::GetBrowserWindow() const {
    return browser_ && browser_->IsWindow() ? browser_.get() : nullptr;
}

LRESULT HtmlView::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (PreTranslateMessage(message, wParam, lParam)) return 0;
    switch (message) {
    case WM_SIZE:
        // The inner window fills the client area: a size of 640 by 480 moves it to (0, 0, 640,
        // 480), and its own WM_SIZE then resizes the web view.
        if (browser_ && browser_->IsWindow())
            browser_->MoveWindow(platform::ui::Rect::FromSize(0, 0, LOWORD(lParam), HIWORD(lParam)));
        break;
    case WM_DESTROY:
        releaseBrowser();
        break;
    default: break;
    }
    return DefWindowProc(message, wParam, lParam);
}

LRESULT HtmlView::ClassProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    // WM_CLOSE does not destroy the outer window either; that is left to its owner.
    if (message == WM_CLOSE) return 0;
    return Window::ClassProc(message, wParam, lParam);
}

}  // namespace platform::web
