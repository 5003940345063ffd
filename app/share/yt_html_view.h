#pragma once
// The video service's sign-in view: picks the authorization code out of the success page's title
// and, once the approval page has loaded, signs the service's account out of the browser again.
// Results go to the parent window as WM_LOGIN_RESULT.
#include <cstdint>
#include <string>

#include "app/share/login_html_view.h"

// wParam 0: lParam a new std::string holding the title from "code=" on (the receiver deletes it);
// wParam -1: access was denied; wParam 1: the sign-out page has loaded.
inline constexpr uint32_t WM_LOGIN_RESULT = WM_APP + 13;

class CYTHtmlView : public CLoginHtmlView {
public:
    // `approval` and `sign_out` are the service's approval and sign-out addresses.
    CYTHtmlView(std::string approval, std::string sign_out)
        : m_strApproval(std::move(approval)), m_strSignOut(std::move(sign_out)) {}

    int32_t m_bSignOut = 0;  // 1 while the sign-out page loads

protected:
    void OnTitleChange(const std::string& title) override;
    void OnDocumentComplete(const std::string& url) override;

private:
    void postResult(WPARAM wParam, std::string* text);

    std::string m_strApproval;
    std::string m_strSignOut;
};
