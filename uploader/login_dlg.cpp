#include "uploader/login_dlg.h"

#include <memory>

#include "ui/uploader_text.h"
#include "uploader/login_html_view.h"

namespace {

constexpr COLORREF kFrameColour = RGB(0x18, 0x18, 0x18);
constexpr COLORREF kBodyColour = RGB(0x3C, 0x3C, 0x3C);
constexpr const char* kCaption = "CORV YouTube uploader";

Rect BodyRect(const Rect& client) { return {client.left + 5, client.top + 30, client.right - 5, client.bottom - 5}; }

}  // namespace

CLoginDlg::CLoginDlg(platform::ui::Window* parent) : CBaseDlg(parent) { m_bEraseBackground = true; }

bool CLoginDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    SetWindowSize({kWidth, kHeight});

    const SignInAddresses addresses = SignInAddresses::Load();
    auto view = std::make_unique<CLoginHtmlView>(addresses);
    if (!view->Create(this, BodyRect(GetClientRect()), 0, true)) return false;
    // From here on the view belongs to its window.
    CLoginHtmlView* shown = view.release();
    shown->SendMessage(WM_INITIALUPDATE);
    shown->Navigate(addresses.authorization);
    return true;
}

LRESULT CLoginDlg::OnLoginResult(WPARAM wParam, LPARAM lParam) {
    std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
    if (wParam == 0) {
        if (text) {
            m_strCode = std::move(*text);
        } else {
            EndDialog(IDCANCEL);
        }
    } else if (wParam == 1) {
        EndDialog(IDOK);
    } else if (wParam == static_cast<WPARAM>(-1)) {
        EndDialog(IDCANCEL);
    }
    return 0;
}

void CLoginDlg::OnPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    const Rect client = GetClientRect();
    dc->FillSolidRect(client, kFrameColour);
    dc->FillSolidRect(BodyRect(client), kBodyColour);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(0xFF, 0xFF, 0xFF));
    DrawUploaderText(*dc, kCaption, Rect{client.left + 5, client.top + 5, client.right - 5, client.top + 30},
                     DT_CENTER | DT_VCENTER, 5);
}

LRESULT CLoginDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_UPLOADER_LOGIN_RESULT:
        return OnLoginResult(wParam, lParam);
    case WM_PAINT:
        OnPaint();
        return 0;
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
