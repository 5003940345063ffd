/*
 * Follows a web sign-in by page titles and addresses and posts the outcome to the parent: 0 with
 * the code text, -1 for a denial, 1 once the sign-out page has loaded. The approval page is hidden
 * and left for the sign-out address.
 */
#include "uploader/login_html_view.h"

#include <memory>

#include "platform/ui/dialog.h"

bool CLoginHtmlView::PreTranslateMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) PostMessage(WM_UPLOADER_VIEW_CLOSE);
    return HtmlView::PreTranslateMessage(message, wParam, lParam);
}

LRESULT CLoginHtmlView::CancelParent() {
    if (auto* dialog = dynamic_cast<platform::ui::Dialog*>(GetParent())) dialog->EndDialog(IDCANCEL);
    return 0;
}

LRESULT CLoginHtmlView::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_UPLOADER_VIEW_CLOSE:
        return CancelParent();
    case WM_INITIALUPDATE:
        // From here on PostNcDestroy deletes the object, so nobody else may.
        m_bOwnedByWindow = true;
        return 0;
    default:
        break;
    }
    return HtmlView::WindowProc(message, wParam, lParam);
}

void CLoginHtmlView::postResult(WPARAM wParam, std::string* text) {
    std::unique_ptr<std::string> owned(text);
    platform::ui::Window* parent = GetParent();
    // A successful post hands the string to the receiver, which must delete it; otherwise it is
    // freed here.
    if (parent && parent->PostMessage(WM_UPLOADER_LOGIN_RESULT, wParam, reinterpret_cast<LPARAM>(owned.get())))
        owned.release();
}

void CLoginHtmlView::OnTitleChange(const std::string& title) {
    if (title.find("Success") != std::string::npos) {
        const size_t code = title.find("code=");
        // The prefix stays in: "Success code=abc" posts "code=abc".
        if (code != std::string::npos) postResult(0, new std::string(title.substr(code)));
    } else if (title.find("Denied") != std::string::npos) {
        postResult(static_cast<WPARAM>(-1), nullptr);
    }
}

void CLoginHtmlView::OnDocumentComplete(const std::string& url) {
    if (url.find(m_addresses.approval) != std::string::npos) {
        ShowWindow(false);
        Navigate(m_addresses.signOut);
    } else if (url.find(m_addresses.providerName) != std::string::npos && url.find("/accounts/Logout2") != std::string::npos) {
        postResult(1, nullptr);
    }
}

void CLoginHtmlView::PostNcDestroy() {
    if (m_bOwnedByWindow) delete this;
}
