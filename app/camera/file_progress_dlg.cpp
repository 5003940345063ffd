/*
 * Runs the window side of a progress dialog whose derived class supplies OnPaint and OnOK.
 * initProgressWindow must come first, since it makes the back buffer that paintProgress draws into
 * and then copies to the screen. The posting handle is set there and cleared when the window or
 * the object goes.
 */
#include "app/camera/file_progress_dlg.h"

#include "app/camera/file_progress_paint.h"
#include "resources/string_table.h"

CFileProgressDlg::~CFileProgressDlg() { m_postTarget = 0; }

void CFileProgressDlg::initProgressWindow(int captionId) {
    SetWindowSize({CFileProgressPaint::kWidth, CFileProgressPaint::kHeight});
    // If the bitmap cannot be made, m_backDC stays null and paintProgress draws nothing.
    if (m_backBitmap.Create(CFileProgressPaint::kWidth, CFileProgressPaint::kHeight, 32))
        m_backDC = std::make_unique<CDC>(m_backBitmap);
    const std::string caption = resources::LoadResString(static_cast<uint32_t>(captionId));
    m_btn.Create({caption.c_str(), 269, 270, 270}, WS_CHILD | WS_VISIBLE, CFileProgressPaint::kButton, this, IDOK);
    m_btn.SetTextColors(CFileProgressPaint::kWhite, CFileProgressPaint::kWhite, CFileProgressPaint::kWhite);
    // Set last, so a worker that sees a handle finds the window sized and its button created.
    m_postTarget = GetSafeHwnd();
}

void CFileProgressDlg::paintProgress(int titleId, int percentage, const std::string& counter) {
    auto dc = BeginPaint();
    if (!dc || !m_backDC) return;
    CFileProgressPaint::Paint(*m_backDC, titleId, percentage, counter);
    dc->BitBlt(0, 0, CFileProgressPaint::kWidth, CFileProgressPaint::kHeight, m_backBitmap, 0, 0);
}

LRESULT CFileProgressDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_DESTROY:
            m_postTarget = 0;
            // Only the handle is cleared here; the base class still gets the message.
            break;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                OnOK();
                return 0;
            }
            // Consumed here so that the base class does not get to act on it.
            if (LOWORD(wParam) == IDCANCEL) return 0;  // Escape does nothing
            break;
        default:
            break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
