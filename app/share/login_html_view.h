#pragma once
// The browser view of the sign-in dialogs: a WM_CLOSE that reaches the view or the browser inside
// it (a page closing its window, or a close request from outside) cancels the dialog hosting it.
#include <cstdint>

#include "platform/web/html_view.h"

// Posted by the view to itself when a WM_CLOSE reached it; handled by CancelParent.
inline constexpr uint32_t WM_LOGIN_VIEW_CLOSE = WM_APP + 12;
// Sent by the hosting dialog once the view's window exists: from then on the view belongs to its
// window and is deleted with it.
inline constexpr uint32_t WM_INITIALUPDATE = 0x0364;

class CLoginHtmlView : public platform::web::HtmlView {
public:
    CLoginHtmlView() = default;

    // WM_CLOSE posts WM_LOGIN_VIEW_CLOSE to the view; every message then goes on as usual.
    bool PreTranslateMessage(uint32_t message, WPARAM wParam, LPARAM lParam) override;
    // Ends the parent with IDCANCEL when it is a dialog. Returns 0.
    virtual LRESULT CancelParent();

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    void PostNcDestroy() override;

    bool m_bOwnedByWindow = false;  // set by WM_INITIALUPDATE
};
