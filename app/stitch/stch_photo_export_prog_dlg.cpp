/*
 * Shows a finished export as one fixed picture: OnInitDialog prepares a bitmap the size of the
 * dialog, each WM_PAINT redraws the face into it and copies it to the window, and OK ends the
 * dialog.
 */
#include "app/stitch/stch_photo_export_prog_dlg.h"

#include "app/stitch/stitch_export_paint.h"
#include "resources/string_table.h"

namespace paint = stitch_export_paint;

CStchPhotoExportProgDlg::CStchPhotoExportProgDlg(platform::ui::Window* parent) : CBaseDlg(parent) {}

CStchPhotoExportProgDlg::~CStchPhotoExportProgDlg() {
    // The DC draws into m_backBitmap, so it is released while the bitmap still exists.
    m_backDC.reset();
    if (IsWindow()) DestroyWindow();
}

bool CStchPhotoExportProgDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    SetWindowSize({paint::kProgressWidth, paint::kProgressHeight});
    // If the bitmap cannot be created, m_backDC stays null and OnPaint draws nothing.
    if (m_backBitmap.Create(paint::kProgressWidth, paint::kProgressHeight, 32)) m_backDC = std::make_unique<CDC>(m_backBitmap);
    const std::string ok = resources::LoadResString(1062);
    m_btnOk.Create({ok.c_str(), 269, 270, 270}, WS_CHILD | WS_VISIBLE, paint::kProgressButton, this, IDOK);
    m_btnOk.SetTextColors(paint::kWhite, paint::kWhite, paint::kWhite);
    return true;
}

void CStchPhotoExportProgDlg::OnPaint() {
    auto dc = BeginPaint();
    if (!dc || !m_backDC) return;
    paint::PaintProgress(*m_backDC, m_pszOutputPath, 100, "100%");
    dc->BitBlt(0, 0, paint::kProgressWidth, paint::kProgressHeight, m_backBitmap, 0, 0);
}

LRESULT CStchPhotoExportProgDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        // Claims the background as erased, since OnPaint covers the whole face and erasing first
        // would only flicker.
        return 1;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            EndDialog(IDOK);
            return 0;
        }
        if (LOWORD(wParam) == IDCANCEL) return 0;  // Escape does nothing
        break;
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
