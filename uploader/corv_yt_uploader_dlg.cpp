/*
 * Carries one upload job through a chain of posted messages. OnInitDialog posts WM_UPLOADER_START,
 * whose handler reads the job, obtains an access token and starts the worker. The worker's
 * callback stores two atomics and posts messages back, so boxes, sign-in and painting stay on the
 * window's thread. A failure with code 0 leads to another token and a new start of the worker;
 * other endings show a result box and close the window. The token index and account name come from
 * the job, so it has to be read before tokens are loaded or saved.
 */
#include "uploader/corv_yt_uploader_dlg.h"

#include <algorithm>
#include <filesystem>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/base/version_util.h"
#include "ui/ui_draw.h"
#include "ui/uploader_text.h"
#include "uploader/corv_yt_uploader.h"
#include "uploader/sign_in_view.h"
#include "uploader/token_store.h"
#include "uploader/uploader_warning_dlg.h"

namespace {

constexpr COLORREF kBackground = RGB(0x18, 0x18, 0x18);
constexpr COLORREF kPanel = RGB(0x3C, 0x3C, 0x3C);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);

// The layout follows from the separator line.
constexpr Rect kLine{10, 40, 310, 42};
// Each rectangle hangs from the one above. With the line ending at 42 the bar spans 47 to 67, the
// percentage and counter 72 to 92 and the Close button 102 to 130, which still fits the window
// height of 140.
constexpr Rect kBar{15, kLine.bottom + 5, 305, kLine.bottom + 25};
constexpr Rect kPercent{255, kBar.bottom + 5, 305, kBar.bottom + 25};
constexpr Rect kCounter{kPercent.left - 155, kPercent.top, kPercent.left - 5, kPercent.bottom};
constexpr Rect kClose{205, kPercent.bottom + 10, 305, kPercent.bottom + 38};

}  // namespace

const Rect CCorvYtUploaderDlg::kLineRect = kLine;
const Rect CCorvYtUploaderDlg::kProgressRect = kBar;
const Rect CCorvYtUploaderDlg::kPercentRect = kPercent;
const Rect CCorvYtUploaderDlg::kCounterRect = kCounter;
const Rect CCorvYtUploaderDlg::kCloseRect = kClose;

CCorvYtUploaderDlg::CCorvYtUploaderDlg(std::string handoff_path) : m_strHandOffPath(std::move(handoff_path)) {}

CCorvYtUploaderDlg::~CCorvYtUploaderDlg() {
    // Destroying the window here, while this class is still intact, lets its own WindowProc handle
    // WM_DESTROY. The Stop that follows also covers a dialog that has no window any more: the
    // worker's callback holds a raw pointer to this object and must not outlive it.
    if (IsWindow()) DestroyWindow();
    m_thread.Stop();
}

std::string CCorvYtUploaderDlg::VersionText() { return "Version\n" + GetOwnFileVersionString(); }

bool CCorvYtUploaderDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    SetWindowText("CORV YouTube uploader");
    SetWindowSize(Size{kWidth, kHeight});
    m_btnClose.Create({"Close", 133, 132, 132}, WS_CHILD | WS_VISIBLE, kClose, this, IDOK);
    m_btnClose.EnableWindow(false);
    std::error_code error;
    // With the error_code overload a failed test counts as an absent file instead of throwing. The
    // start is posted, not called, so that initialization finishes before a handler that may open
    // modal windows runs.
    if (!m_strHandOffPath.empty() && std::filesystem::exists(m_strHandOffPath, error)) {
        PostMessage(WM_UPLOADER_START);
        return true;
    }
    ShowVersionBox("CORV YouTube uploader");
    EndDialog(IDOK);
    return true;
}

void CCorvYtUploaderDlg::ShowResultBox(bool success) {
    WarningParam_t param;
    param.icon = success ? 0x8A : 0x88;
    param.caption = success ? "Completed" : "Error";
    param.message = success ? "Upload was finished." : "Upload was failed.";
    // The stored reason may belong to a refusal that a later token overcame, so it is shown on
    // failure only.
    if (!success && !m_strFailureReason.empty()) param.message += "\n" + m_strFailureReason;
    param.size_kind = 0;
    param.button_count = 1;
    param.buttons[0] = "OK";
    CUploaderWarningDlg box(param, this);
    box.DoModal();
}

void CCorvYtUploaderDlg::ShowVersionBox(const std::string& caption) {
    WarningParam_t param;
    param.caption = caption;
    param.message = VersionText();
    param.size_kind = 1;
    param.button_count = 1;
    param.buttons[0] = "OK";
    CUploaderWarningDlg box(param, nullptr);
    box.DoModal();
}

void CCorvYtUploaderDlg::EndUpload() {
    m_bFinished = true;
    EndDialog(IDOK);
}

void CCorvYtUploaderDlg::OnUploaderStart() {
    std::optional<std::string> name;
    // The members are filled even when reading fails, so only the return value tells whether the
    // job can be used.
    const bool read = CCorvYtUploader::ReadXML(&m_pEntries, &m_nFileCount, &m_nTokenIndex, &name);
    // The job holds the user's file names: it does not stay behind once taken.
    CCorvYtUploader::RemoveXML();
    if (!read) {
        ShowResultBox(false);
        EndUpload();
        return;
    }
    m_strAccountName = name.value_or(std::string());
    Invalidate(false);

    std::optional<std::string> access;
    // Sources are tried from the least to the most intrusive: the stored access token if the check
    // accepts it, then the stored refresh token, then the interactive sign-in. Without a stored
    // account the refresh is skipped, as it needs the same record.
    if (const std::optional<StoredAccount> stored = LoadTokens(m_nTokenIndex)) {
        access = stored->accessToken;
        if (!access || !CCorvYtUploader::CheckAccessToken(*access)) access = RefreshStoredToken();
    }
    if (!access) access = SignIn();
    if (!access) {
        ShowResultBox(false);
        EndUpload();
        return;
    }
    // Start is called once, before the first StartUploadThread; a retry in OnUploaderFailed calls
    // only the latter.
    m_thread.Start(nullptr);
    m_thread.StartUploadThread(*access, m_pEntries, m_nFileCount, &CCorvYtUploaderDlg::UploadProgressCallback, this);
}

std::optional<std::string> CCorvYtUploaderDlg::SignIn() {
    std::unique_ptr<ISignInView> view = MakeSignInView();
    if (!view) {
        LogPrint(1, QIV_HERE, "no sign-in view in this program: cannot sign in\n");
        return std::nullopt;
    }
    std::string sign_in_failure;
    const std::optional<AuthorizationGrant> grant = view->RunSignIn(nullptr, &sign_in_failure);
    if (!grant) {
        // A sign-in the user cancelled leaves the reason that led to it.
        if (!sign_in_failure.empty()) m_strFailureReason = sign_in_failure;
        return std::nullopt;
    }
    std::optional<std::string> access;
    std::optional<std::string> refresh;
    std::string reason;
    if (!CCorvYtUploader::GetAccessToken(*grant, &access, &refresh, &reason) || !access) {
        if (!reason.empty()) m_strFailureReason = reason;
        return std::nullopt;
    }
    // Saving matters for the retry as well: RefreshStoredToken takes the refresh token from the
    // store, not from memory.
    SaveTokens(m_nTokenIndex, m_strAccountName, *access, refresh.value_or(std::string()));
    return access;
}

std::optional<std::string> CCorvYtUploaderDlg::RefreshStoredToken() {
    // The record is loaded afresh because this can run long after the start, when a sign-in may
    // have replaced it.
    const std::optional<StoredAccount> stored = LoadTokens(m_nTokenIndex);
    if (!stored || !stored->refreshToken) return std::nullopt;
    std::optional<std::string> access;
    std::string reason;
    if (!CCorvYtUploader::RefreshToken(*stored->refreshToken, &access, &reason) || !access || access->empty()) {
        if (!reason.empty()) m_strFailureReason = reason;
        return std::nullopt;
    }
    SaveTokens(m_nTokenIndex, m_strAccountName, *access, *stored->refreshToken);
    return access;
}

// Runs on the worker thread. Kind 0 is progress, 1 is completion and 2 is failure; the result is 1
// if a message was posted and 0 if not. A percentage equal to the last one, such as 37 after 37,
// posts nothing and so causes no needless repaint.
int CCorvYtUploaderDlg::UploadProgressCallback(int kind, int value, int index, void* context) {
    CCorvYtUploaderDlg* self = static_cast<CCorvYtUploaderDlg*>(context);
    switch (kind) {
    case 0:
        if (value == self->m_nPercent) return 0;
        self->m_nCurrent = index;
        self->m_nPercent = value;
        return self->PostMessage(WM_UPLOADER_PROGRESS, static_cast<WPARAM>(value)) ? 1 : 0;
    case 1:
        self->m_nCurrent = index;
        return self->PostMessage(WM_UPLOADER_DONE, 0) ? 1 : 0;
    case 2:
        // Reduces the code to the two cases OnUploaderFailed tells apart: 0 asks for another
        // token, and anything else arrives as -1 and ends the upload.
        return self->PostMessage(WM_UPLOADER_FAILED, value == 0 ? 0 : static_cast<WPARAM>(-1)) ? 1 : 0;
    default:
        return 0;
    }
}

void CCorvYtUploaderDlg::OnUploaderProgress(WPARAM percent) {
    m_nPercent = static_cast<int32_t>(percent);
    InvalidateRect(kBar, false);
    InvalidateRect(kPercent, false);
    InvalidateRect(kCounter, false);
}

void CCorvYtUploaderDlg::OnUploaderDone() {
    // This comes before the box because ShowResultBox returns only once the user has dismissed it.
    m_btnClose.EnableWindow(true);
    Invalidate(false);
    ShowResultBox(true);
    EndUpload();
}

void CCorvYtUploaderDlg::OnUploaderFailed(WPARAM code) {
    // Taken first, so that a refresh or sign-in that fails below can replace it with its own,
    // later reason.
    m_strFailureReason = m_thread.LastFailureReason();
    if (code == 0) {
        // Access tokens expire after an hour: the stored refresh token gets one try per file
        // before the user is asked to sign in again.
        std::optional<std::string> token;
        // If file 2 is refused, 2 is remembered and the refresh is tried; a second refusal of file
        // 2 goes straight to SignIn, while file 3 may refresh again. The initial -1 matches no
        // file.
        if (m_nRefreshedFile != m_nCurrent) {
            m_nRefreshedFile = m_nCurrent;
            token = RefreshStoredToken();
        }
        if (!token) token = SignIn();
        if (token) {
            m_thread.StartUploadThread(*token, m_pEntries, m_nFileCount, &CCorvYtUploaderDlg::UploadProgressCallback, this);
            return;
        }
    }
    ShowResultBox(false);
    EndUpload();
}

void CCorvYtUploaderDlg::OnPaint() {
    auto screen = BeginPaint();
    if (!screen) return;
    const Rect client = GetClientRect();
    CImage surface;
    if (!surface.Create(client.Width(), client.Height(), 32)) return;
    {
        // Everything is drawn into an off-screen image, which avoids flicker; the inner block ends
        // the drawing context before that image is copied to the screen.
        CDC dc(surface);
        dc.FillSolidRect(client, kBackground);
        dc.FillSolidRect(Rect{client.left + 5, client.top + 30, client.right - 5, client.bottom - 5}, kPanel);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(kWhite);
        DrawUploaderText(dc, "Upload to YouTube", Rect{client.left, 5, client.right, 30}, DT_CENTER | DT_VCENTER, 6);
        dc.FillSolidRect(kLine, RGB(0x78, 0x78, 0x78));
        dc.FillSolidRect(kBar, kWhite);
        // One read of the atomic keeps bar and text in agreement if the worker stores a new value
        // during the paint.
        const int32_t percent = m_nPercent;
        if (percent > 0) {
            Rect filled{kBar.left + 2, kBar.top + 2, kBar.right - 2, kBar.bottom - 2};
            // The right side is computed from the full width before it is overwritten. The inner
            // bar runs from 17 to 303, so at 50 percent it is 286 * 50 / 100 = 143 wide and ends
            // at 160.
            filled.right = filled.left + filled.Width() * std::min(percent, 100) / 100;
            dc.FillSolidRect(filled, RGB(0x00, 0x9B, 0xFF));
        }
        dc.FillRoundRect(kPercent, RGB(0x28, 0x28, 0x28), 20, 20);
        DrawUploaderText(dc, std::to_string(percent) + "%", kPercent, DT_CENTER | DT_VCENTER, 0);
        if (m_nFileCount > 0) {
            // The index counts from zero: with 3 files, index 0 shows 1/3, and the limit keeps an
            // index of 3 at 3/3.
            const int32_t shown = std::min(m_nCurrent + 1, m_nFileCount);
            DrawUploaderText(dc, std::to_string(shown) + "/" + std::to_string(m_nFileCount), kCounter, DT_RIGHT | DT_VCENTER, 0);
        }
    }
    const Rect invalid = PaintRect();
    screen->BitBlt(invalid.left, invalid.top, invalid.Width(), invalid.Height(), surface, invalid.left, invalid.top);
}

LRESULT CCorvYtUploaderDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_UPLOADER_START: OnUploaderStart(); return 0;
    case WM_UPLOADER_PROGRESS: OnUploaderProgress(wParam); return 0;
    case WM_UPLOADER_DONE: OnUploaderDone(); return 0;
    case WM_UPLOADER_FAILED: OnUploaderFailed(wParam); return 0;
    case WM_PAINT: OnPaint(); return 0;
    // Reports the background as erased, since OnPaint fills the whole client area itself.
    case WM_ERASEBKGND: return 1;
    case WM_CLOSE: return 0;  // the window cannot be closed while it works
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) return 0;
        if (LOWORD(wParam) == IDOK) {
            // Only the Close button, once enabled, ends the window; Enter does not.
            if (lParam != 0 && m_btnClose.IsWindowEnabled()) EndDialog(IDOK);
            return 0;
        }
        break;
    case WM_DESTROY:
        // The worker is stopped before the entries it was given are cleared.
        m_thread.Stop();
        m_pEntries.clear();
        break;
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
