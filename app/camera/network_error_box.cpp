/*
 * Carries an error text from the thread that reports it to the window's own thread and shows it
 * there in a modal box. The installed handler stores the text in the shared state and posts a
 * message; WindowProc receives it, and showPending takes the text out and opens the box. The
 * shared lock guards the handover and is not held while the box is open.
 */
#include "app/camera/network_error_box.h"

#include <mutex>
#include <optional>

#include "app/camera/http_protocol_base.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "resources/string_table.h"
#include "ui/warning_dlg.h"

namespace {

constexpr uint32_t WM_NETWORK_ERROR = WM_APP + 0x40;

}  // namespace

// What the reporting threads share with the box: the window to post to (none once the box is
// gone) and the text waiting to be shown.
struct CNetworkErrorBox::Shared {
    std::mutex lock;
    platform::ui::WindowHandle window = 0;
    std::optional<std::string> pending;
    bool showing = false;
};

CNetworkErrorBox::CNetworkErrorBox(platform::ui::Window* owner) : owner_(owner), shared_(std::make_shared<Shared>()) {
    platform::ui::CreateParams params;
    params.kind = platform::ui::WindowKind::TopLevel;
    params.visible = false;
    params.rect = {0, 0, 1, 1};
    if (!CreateEx(params)) LogPrint(1, QIV_HERE, "network error box not created\n");
    shared_->window = GetSafeHwnd();
    // Weak, so the handler does not keep the state alive; a call that comes after the box is gone
    // finds nothing and only logs.
    std::weak_ptr<Shared> weak = shared_;
    CHttpProtocolBase::SetNetworkErrorHandler([weak](const std::string& text) {
        const std::shared_ptr<Shared> shared = weak.lock();
        bool post = false;
        platform::ui::WindowHandle window = 0;
        if (shared) {
            std::lock_guard<std::mutex> guard(shared->lock);
            window = shared->window;
            post = window != 0 && !shared->showing && !shared->pending;
            if (post) shared->pending = text;
        }
        LogPrint(1, QIV_HERE, "network error: %s%s\n", text.c_str(), post ? "" : " (not shown)");
        // Posted after the lock is released. If posting fails the text must be cleared, since a
        // pending text makes the handler refuse each later one.
        if (post && !platform::ui::PostMessage(window, WM_NETWORK_ERROR, 0, 0)) {
            std::lock_guard<std::mutex> guard(shared->lock);
            shared->pending.reset();
        }
    });
}

CNetworkErrorBox::~CNetworkErrorBox() {
    // The order matters: no new handler calls first, then a zero window so that a call already
    // running does not post, and only then is the window destroyed.
    CHttpProtocolBase::SetNetworkErrorHandler(nullptr);
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        shared_->window = 0;
    }
    if (IsWindow()) DestroyWindow();
}

WarningParam_t CNetworkErrorBox::BoxFor(const std::string& text) {
    WarningParam_t param;
    param.icon = 545;
    param.caption = resources::LoadResString(1225);
    param.message = text;
    param.size_kind = 0;
    param.button_count = 1;
    param.buttons[0] = resources::LoadResString(1062);
    return param;
}

void CNetworkErrorBox::showBox(const WarningParam_t& param) {
    CWarningDlg box(param, owner_);
    box.DoModal();
}

void CNetworkErrorBox::showPending() {
    std::string text;
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        if (!shared_->pending || shared_->showing) return;
        text = std::move(*shared_->pending);
        // Moving the string out leaves the optional engaged, so it is emptied explicitly. Setting
        // showing under the same lock leaves no gap in which a second text could be accepted.
        shared_->pending.reset();
        shared_->showing = true;
    }
    showBox(BoxFor(text));
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->showing = false;
}

LRESULT CNetworkErrorBox::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NETWORK_ERROR) {
        showPending();
        return 0;
    }
    return DefWindowProc(message, wParam, lParam);
}
