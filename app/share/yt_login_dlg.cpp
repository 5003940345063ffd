#include "app/share/yt_login_dlg.h"

#include "resources/string_table.h"
#include "ui/ui_text.h"
#include "uploader/sign_in_addresses.h"

namespace {

constexpr COLORREF kFrameColour = RGB(0x18, 0x18, 0x18);
constexpr COLORREF kBodyColour = RGB(0x3C, 0x3C, 0x3C);

Rect BodyRect(const Rect& client) { return {client.left + 5, client.top + 30, client.right - 5, client.bottom - 5}; }

}  // namespace

CYTLoginDlg::~CYTLoginDlg() {
    if (m_pProcessing && m_pProcessing->IsWindow()) m_pProcessing->DestroyWindow();
}

std::optional<std::string> CYTLoginDlg::RunSignIn(platform::ui::Window*) {
    CYTLoginDlg dialog;
    if (dialog.DoModal() != IDOK) return std::nullopt;
    return dialog.m_strCode;
}

bool CYTLoginDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    SetWindowSize({kWidth, kHeight});

    const SignInAddresses addresses = SignInAddresses::Load();
    m_pView = new CYTHtmlView(addresses.approval, addresses.signOut);
    if (!m_pView->Create(this, BodyRect(GetClientRect()), 0, true)) {
        delete m_pView;
        m_pView = nullptr;
        return false;
    }
    m_pView->SendMessage(WM_INITIALUPDATE);
    m_pView->Navigate(addresses.authorization);
    return true;
}

LRESULT CYTLoginDlg::OnLoginResult(WPARAM wParam, LPARAM lParam) {
    std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
    if (wParam == 0) {
        if (!text) {
            EndDialog(IDCANCEL);
            return 0;
        }
        m_strCode = std::move(*text);
        if (!m_pProcessing) {
            auto processing = std::make_unique<CProcessing>();
            if (processing->Show(GetWindowRect(), this)) m_pProcessing = std::move(processing);
        }
    } else if (wParam == 1) {
        if (m_pProcessing) {
            m_pProcessing->DestroyWindow();
            m_pProcessing.reset();
        }
        EndDialog(IDOK);
    } else if (wParam == static_cast<WPARAM>(-1)) {
        EndDialog(IDCANCEL);
    }
    return 0;
}

void CYTLoginDlg::OnPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    const Rect client = GetClientRect();
    dc->FillSolidRect(client, kFrameColour);
    dc->FillSolidRect(BodyRect(client), kBodyColour);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(0xFF, 0xFF, 0xFF));
    const Rect caption{client.left + 5, client.top + 5, client.right - 5, client.top + 30};
    DrawUIText(*dc, resources::LoadResString(kCaptionStringId), caption, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 9, 0);
}

LRESULT CYTLoginDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LOGIN_RESULT:
        return OnLoginResult(wParam, lParam);
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_NCDESTROY:
        m_pView = nullptr;  // the view went with its window
        break;
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
