/*
 * Turns page titles and completed documents into result messages for the parent window. m_bSignOut
 * links two completions: the approval page sets it and starts the sign-out page, and the next
 * completed document reports the end and clears it.
 */
#include "app/share/yt_html_view.h"

#include <memory>

void CYTHtmlView::postResult(WPARAM wParam, std::string* text) {
    // Holds the text until PostMessage has accepted it; without a parent, or when the post fails,
    // the string is deleted here.
    std::unique_ptr<std::string> owned(text);
    platform::ui::Window* parent = GetParent();
    if (parent && parent->PostMessage(WM_LOGIN_RESULT, wParam, reinterpret_cast<LPARAM>(owned.get()))) owned.release();
}

void CYTHtmlView::OnTitleChange(const std::string& title) {
    if (title.find("Success") != std::string::npos) {
        const size_t code = title.find("code=");
        // Keeps everything from "code=" to the end of the title: "Success code=ab12" posts
        // "code=ab12".
        if (code != std::string::npos) postResult(0, new std::string(title.substr(code)));
    } else if (title.find("Denied") != std::string::npos) {
        postResult(static_cast<WPARAM>(-1), nullptr);
    }
}

void CYTHtmlView::OnDocumentComplete(const std::string& url) {
    if (m_bSignOut == 1) {
        postResult(1, nullptr);
        m_bSignOut = 0;
    } else if (url.find(m_strApproval) != std::string::npos) {
        ShowWindow(false);
        Navigate(m_strSignOut);
        m_bSignOut = 1;
    }
}
