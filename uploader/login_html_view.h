#pragma once
// The uploader's sign-in browser view. It picks the authorization code out of the success page's
// title, signs the service's account out of the browser once the approval page has loaded, and
// reports the end of the sign-out when the provider's last sign-out page ("/accounts/Logout2")
// has loaded. Results go to the parent window as WM_UPLOADER_LOGIN_RESULT; a WM_CLOSE reaching
// the view or its browser cancels the parent dialog.
#include <cstdint>
#include <string>

#include "platform/web/html_view.h"
#include "uploader/sign_in_addresses.h"

// wParam 0: lParam a new std::string holding the title from "code=" on (the receiver deletes it);
// wParam -1: access was denied; wParam 1: the sign-out has ended.
inline constexpr uint32_t WM_UPLOADER_LOGIN_RESULT = WM_APP + 1;
// Posted by the view to itself when a WM_CLOSE reached it.
inline constexpr uint32_t WM_UPLOADER_VIEW_CLOSE = WM_APP + 1;
// Sent by the hosting dialog once the view's window exists: from then on the view belongs to its
// window and is deleted with it.
inline constexpr uint32_t WM_INITIALUPDATE = 0x0364;

class CLoginHtmlView : public platform::web::HtmlView {
public:
    explicit CLoginHtmlView(SignInAddresses addresses) : m_addresses(std::move(addresses)) {}

    bool PreTranslateMessage(uint32_t message, WPARAM wParam, LPARAM lParam) override;
    // Ends the parent with IDCANCEL when it is a dialog. Returns 0.
    virtual LRESULT CancelParent();

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnTitleChange(const std::string& title) override;
    void OnDocumentComplete(const std::string& url) override;
    void PostNcDestroy() override;

private:
    void postResult(WPARAM wParam, std::string* text);

    SignInAddresses m_addresses;
    bool m_bOwnedByWindow = false;  // set by WM_INITIALUPDATE
};
