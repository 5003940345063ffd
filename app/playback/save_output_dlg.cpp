/*
 * Creates the controls shared by the output dialogs and routes their messages to handlers, of
 * which a derived class supplies OK, Cancel and painting. The proposal has to be in m_outputPath
 * before createOutputControls copies it into the edit. From then on typed text lives in the edit,
 * an accepted Browse choice goes to both, and copyOutputPath reads the result back.
 */
#include "app/playback/save_output_dlg.h"

#include <optional>

#include "app/playback/save_dialog_face.h"
#include "common/base/text_util.h"
#include "resources/string_table.h"

namespace {

constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
// The button backgrounds repeat the frame and body colours that DrawSaveDialogFace fills, so a
// change there needs one here.
constexpr COLORREF kFrame = RGB(0x18, 0x18, 0x18);
constexpr COLORREF kBody = RGB(0x3C, 0x3C, 0x3C);

}  // namespace

CSaveOutputDlg::CSaveOutputDlg(const Variant_t& variant, const std::string& sourcePath, platform::ui::Window* parent)
    : CBaseDlg(parent), m_sourcePath(sourcePath), variant_(variant) {}

CSaveOutputDlg::~CSaveOutputDlg() {
    // The controls are members and die before the base destructor runs, so the window is taken
    // down while they still exist.
    if (IsWindow()) DestroyWindow();
}

bool CSaveOutputDlg::createOutputControls() {
    const int top = variant_.top;
    // The close button lies in the title band and stays put; the controls below it move down by
    // top, so with a top of 10 the edit spans 84 to 112.
    if (m_btnClose.Create({"", 450, 451, 451}, WS_CHILD | WS_VISIBLE, Rect{349, 5, 395, 23}, this, IDCANCEL))
        m_btnClose.SetBkColor(true, kFrame);
    const std::string ok = resources::LoadResString(1062);
    if (m_btnOK.Create({ok.c_str(), 276, 277, 277}, WS_CHILD | WS_VISIBLE, Rect{319, 206 + top, 385, 230 + top}, this, IDOK)) {
        m_btnOK.SetTextColors(kWhite, kWhite, kWhite);
        m_btnOK.SetBkColor(true, kBody);
    }
    if (m_edPath.Create(Rect{20, 74 + top, 269, 102 + top}, this, IDC_OUTPUT_PATH)) {
        m_edPath.SetText(m_outputPath);
        if (variant_.caretToEnd) m_edPath.SetCaretToEnd();
        m_edPath.SetFocus();
    }
    const std::string browse = resources::LoadResString(1251);
    if (m_btnBrowse.Create({browse.c_str(), 269, 270, 270}, WS_CHILD | WS_VISIBLE, Rect{279, 72 + top, 380, 101 + top}, this,
                           variant_.browseId)) {
        m_btnBrowse.SetTextColors(kWhite, kWhite, kWhite);
        m_btnBrowse.SetBkColor(true, kBody);
    }
    return m_cbResolution.Create(WS_CHILD | WS_VISIBLE, Rect{20, 162 + top, 220, 194 + top}, this, IDC_RESOLUTION);
}

void CSaveOutputDlg::OnBrowse() {
    const std::optional<std::string> chosen = playback::BrowseForOutput(
        m_outputPath, m_sourcePath, variant_.extension,
        [this](const platform::ui::FileDialogOptions& o) { return runSaveDialog(o); },
        [this](const WarningParam_t& w) { showWarning(w); });
    // Cancelled or refused: the path and the edit's text stay as they were.
    if (!chosen) return;
    m_outputPath = *chosen;
    m_edPath.SetText(*chosen);
    if (variant_.caretToEnd) m_edPath.SetCaretToEnd();
    m_edPath.SetFocus();
}

bool CSaveOutputDlg::copyOutputPath(char16_t* field, size_t size) const {
    // Typed text is not written back to m_outputPath, so the edit takes precedence while it
    // exists.
    const std::string text = m_edPath.IsWindow() ? m_edPath.GetText() : m_outputPath;
    return CopyToWideField(text, field, size);
}

std::string CSaveOutputDlg::runSaveDialog(const platform::ui::FileDialogOptions& options) {
    return platform::ui::ShowSaveFileDialog(this, options);
}

intptr_t CSaveOutputDlg::showWarning(const WarningParam_t& param) {
    CWarningDlg warning(param, this);
    return warning.DoModal();
}

LRESULT CSaveOutputDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (id == IDOK) {
            OnOK();
            return 0;
        }
        if (id == IDCANCEL) {
            OnCancel();
            return 0;
        }
        // browseId is a run-time value and cannot be a case label, hence the chain of ifs.
        if (id == variant_.browseId) {
            OnBrowse();
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
