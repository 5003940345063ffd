/*
 * Keeps a tab page that shows only a dark fill and records close calls, its active flag and the
 * last non-empty path. OnResize fills the back buffer, from which WM_PAINT is then answered.
 */
#include "app/shell/pages/stitch_wnd.h"

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

bool CStitchWnd::Close() {
    ++m_nCloseCount;
    LogPrint(1, QIV_HERE, "\n");
    return true;
}

void CStitchWnd::Activate(bool shown) { m_bActive = shown; }

void CStitchWnd::OnFileCreated(const std::string& path) {
    if (!path.empty()) m_strLastCreated = path;
}

void CStitchWnd::OnResize(int, int) {
    if (m_backDC) m_backDC->FillSolidRect(GetClientRect(), RGB(0x18, 0x18, 0x18));
}

LRESULT CStitchWnd::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PaintFromBackBuffer();
        return 0;
    }
    return CTabChildWnd::WindowProc(message, wParam, lParam);
}
