/*
 * Draws a finished progress face, fixed at 100, in a small dialog centred over its parent. Set-up
 * places the window and creates two buttons that share one command id; the message handler then
 * turns that command, or a cancel, into the dialog's result. Painting depends on no stored state,
 * so each repaint gives the same face.
 */
#include "app/playback/dummy_prog_dlg.h"

#include "ui/buffered_paint.h"
#include "ui/dialog_placement.h"
#include "app/playback/trim_progress_face.h"
#include "resources/string_table.h"

namespace {

constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);

}  // namespace

CDummyProgDlg::CDummyProgDlg(const char* path, platform::ui::Window* parent) : CBaseDlg(parent), m_path(path ? path : "") {}

CDummyProgDlg::~CDummyProgDlg() {
    // The window has to go while the button members still exist; they are destroyed before any
    // base destructor runs.
    if (IsWindow()) DestroyWindow();
}

bool CDummyProgDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    MoveWindow(CentredOver(GetParent(), trim_progress::kWidth, trim_progress::kHeight, Unparented::Origin));
    if (m_btnX.Create({"", 450, 451, 451}, WS_CHILD | WS_VISIBLE, Rect{269, 5, 315, 23}, this, IDOK))
        m_btnX.SetBkColor(true, RGB(0x18, 0x18, 0x18));
    const std::string close = resources::LoadResString(1065);
    if (m_btnClose.Create({close.c_str(), 276, 277, 277}, WS_CHILD | WS_VISIBLE, trim_progress::kCloseRect, this, IDOK)) {
        m_btnClose.SetTextColors(kWhite, kWhite, kWhite);
        m_btnClose.SetBkColor(true, RGB(0x3C, 0x3C, 0x3C));
    }
    return true;
}

void CDummyProgDlg::OnPaint() {
    PaintBuffered(*this, [&](CDC& mem, const Rect&) { trim_progress::Paint(mem, 100); });
}

LRESULT CDummyProgDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        OnPaint();
        return 0;
    }
    // Both buttons and Enter end with IDOK, Escape with IDCANCEL.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        // The command id itself becomes the result, so the caller can tell IDOK from IDCANCEL.
        EndDialog(LOWORD(wParam));
        return 0;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
