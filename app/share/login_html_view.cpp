/*
 * Turns a WM_CLOSE into a message the view posts to itself, so the hosting dialog ends later, from
 * the window procedure, and not while the WM_CLOSE is still being translated.
 */
#include "app/share/login_html_view.h"

#include "platform/ui/dialog.h"

bool CLoginHtmlView::PreTranslateMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) PostMessage(WM_LOGIN_VIEW_CLOSE);
    return HtmlView::PreTranslateMessage(message, wParam, lParam);
}

LRESULT CLoginHtmlView::CancelParent() {
    if (auto* dialog = dynamic_cast<platform::ui::Dialog*>(GetParent())) dialog->EndDialog(IDCANCEL);
    return 0;
}

LRESULT CLoginHtmlView::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LOGIN_VIEW_CLOSE:
        return CancelParent();
    case WM_INITIALUPDATE:
        m_bOwnedByWindow = true;
        return 0;
    default:
        break;
    }
    return HtmlView::WindowProc(message, wParam, lParam);
}

void CLoginHtmlView::PostNcDestroy() {
    // Once WM_INITIALUPDATE has arrived the object must live on the heap and nobody else may
    // delete it; before that its creator still owns it.
    if (m_bOwnedByWindow) delete this;
}
