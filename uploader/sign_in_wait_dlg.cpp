/*
 * Shows the waiting dialog around a browser sign-in. OnInitDialog builds the window and starts
 * m_signIn, which posts m_nResultMessage back when the sign-in ends; WindowProc hands that to
 * OnSignInResult, which closes the dialog with or without a grant. Cancel and the window's close
 * stop the sign-in first and then end the dialog.
 */
#include "uploader/sign_in_wait_dlg.h"

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "uploader/yt_service_settings.h"

namespace {

constexpr COLORREF kFrameColour = RGB(0x18, 0x18, 0x18);
constexpr COLORREF kBodyColour = RGB(0x3C, 0x3C, 0x3C);

}  // namespace

CSignInWaitDlg::CSignInWaitDlg(platform::ui::Window* parent, uint32_t result_message)
    : CBaseDlg(parent), m_nResultMessage(result_message) {}

bool CSignInWaitDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    SetWindowSize({kWidth, kHeight});
    if (GetParent()) CenterWindow(GetParent()->GetWindowRect());
    CreateCancelButton();

    Texts texts = GetTexts();
    // The browser stays signed in to the service after the sign-in (it is the user's own); the
    // last page offers the service's sign-out for a browser that is not.
    texts.pages.done.link_url = AuthorizationRequest::SignOutAddress(YtServiceSettings::Load());
    // A failed Begin does not end the dialog: the text changes to the reason, and the Cancel
    // button created above is the way out.
    if (m_signIn.Begin(this, m_nResultMessage, texts.pages)) {
        m_strText = texts.waiting;
    } else {
        m_strText = m_signIn.GetOutcome() == CBrowserSignIn::Outcome::kNoBrowser ? texts.noBrowser : texts.failed;
    }
    Invalidate(true);
    return true;
}

void CSignInWaitDlg::OnSignInResult() {
    switch (m_signIn.GetOutcome()) {
    case CBrowserSignIn::Outcome::kGranted:
        m_grant = m_signIn.Grant();
        EndDialog(IDOK);
        return;
    // Nothing has been decided yet, so the dialog stays open.
    case CBrowserSignIn::Outcome::kWaiting:
        return;
    // Every other outcome closes without a grant; m_grant stays empty, and the caller can read the
    // cause from SignIn().
    default:
        EndDialog(IDCANCEL);
        return;
    }
}

void CSignInWaitDlg::OnCancelSignIn() {
    m_signIn.Stop();
    EndDialog(IDCANCEL);
}

void CSignInWaitDlg::OnPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    const Rect client = GetClientRect();
    dc->FillSolidRect(client, kFrameColour);
    // In a client area of 400 by 172 the body covers (5, 30) to (395, 167), which leaves a 5 pixel
    // frame and a 30 pixel strip for the caption.
    dc->FillSolidRect(Rect{client.left + 5, client.top + 30, client.right - 5, client.bottom - 5}, kBodyColour);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(0xFF, 0xFF, 0xFF));
    DrawTexts(*dc, m_strText);
}

LRESULT CSignInWaitDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    // Tested ahead of the switch because the number is given at construction and so cannot be a
    // case label.
    if (message == m_nResultMessage) {
        OnSignInResult();
        return 0;
    }
    switch (message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_COMMAND:
        // Enter must not end the dialog as if a code had come.
        if (LOWORD(wParam) == IDOK) return 0;
        if (LOWORD(wParam) == IDCANCEL) {
            OnCancelSignIn();
            return 0;
        }
        break;
    case WM_CLOSE:
        OnCancelSignIn();
        return 0;
    case WM_DESTROY:
        // Covers a window that goes away without passing through OnCancelSignIn.
        m_signIn.Stop();
        break;
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
