/*
 * Builds the controls common to the export dialogs, runs their save dialog and paints them through
 * a back buffer. OnInitDialog must run before a derived dialog fills the edit or the list, since
 * it creates both. WindowProc sends commands and paints to OnOK, OnBrowse and OnPaint, which reach
 * the derived record and face through outputPath and paintFace. A chosen file goes into the edit
 * and the record at once, while typed text is taken only through typedOutputPath.
 */
#include "app/stitch/stch_output_dlg.h"

#include "app/stitch/stitch_export_paint.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/base/text_util.h"
#include "platform/profile/profile.h"
#include "platform/ui/file_dialog.h"
#include "resources/string_table.h"
#include "ui/file_filter.h"

namespace paint = stitch_export_paint;

namespace {

constexpr const char* kSettingsKey = "Software\\Corvane\\OrvikaPCTool\\Settings";

constexpr Rect kCloseRect{364, 5, 410, 23};
constexpr Rect kFileEditRect{30, 82, 279, 111};
constexpr Rect kBrowseRect{289, 82, 390, 111};
constexpr Rect kSizeListRect{30, 163, 230, 188};

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the trailing slash, so that a file name can be appended directly: "/a/b.jpg" gives "/a/",
// and a bare "b.jpg" gives nothing.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// Only the extension's pointer is kept, so the string must outlive the dialog, as a literal does.
CStchOutputDlg::CStchOutputDlg(platform::ui::Window* parent, int width, int height, const char* extension)
    : CBaseDlg(parent), width_(width), height_(height), extension_(extension) {}

// Called from the derived destructor, while paintFace still has its override. The back buffer's DC
// goes first, so a paint arriving during the window's destruction stops at OnPaint's check.
void CStchOutputDlg::destroyDialog() {
    m_backDC.reset();
    if (IsWindow()) DestroyWindow();
}

void CStchOutputDlg::SetEditText(CRichEditField& edit, const std::string& text) {
    edit.SetText(text);  // the caret goes to the end
    edit.SetFocus();
}

void CStchOutputDlg::formatEdit(CRichEditField& edit) {
    edit.SetTextColor(paint::kWhite);
    // Twips are twentieths of a point: 240 / 20 = 12 points.
    edit.SetTextHeightTwips(240);
    edit.SetBackgroundColour(paint::kSeparator);
}

void CStchOutputDlg::createTextButton(CBmpButton& button, int stringId, const Rect& rect, int id, uint32_t style) {
    const std::string text = resources::LoadResString(static_cast<uint32_t>(stringId));
    button.Create({text.c_str(), 269, 270, 270}, style, rect, this, id);
    button.SetTextColors(paint::kWhite, paint::kWhite, paint::kWhite);
}

bool CStchOutputDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    SetWindowSize({width_, height_});
    // Shown before its controls: the window layer keeps a child hidden only when it was made
    // or hidden inside a visible parent.
    ShowWindow(true);
    // If the bitmap cannot be created, m_backDC stays null and OnPaint draws nothing.
    if (m_backBitmap.Create(width_, height_, 32)) m_backDC = std::make_unique<CDC>(m_backBitmap);

    m_btnClose.Create({"", 450, 451, 451}, WS_CHILD | WS_VISIBLE, kCloseRect, this, IDCANCEL);
    m_editFile.Create(WS_CHILD | WS_VISIBLE, kFileEditRect, this, IDC_FILE_NAME);
    formatEdit(m_editFile);
    createTextButton(m_btnBrowse, 1251, kBrowseRect, IDC_BROWSE, WS_CHILD | WS_VISIBLE);
    m_cbSize.Create(WS_CHILD | WS_VISIBLE, kSizeListRect, this, IDC_SIZE_LIST);
    return true;
}

void CStchOutputDlg::OnBrowse() {
    const std::string chosen = runSaveDialog(inputPath(), NameOf(outputPath()));
    // A cancelled dialog leaves the edit, the record and the kept folder as they were.
    if (chosen.empty()) return;
    SetEditText(m_editFile, chosen);
    outputPath() = chosen;
    setInputPath(FolderOf(chosen));
}

std::optional<std::string> CStchOutputDlg::typedOutputPath() {
    const std::string path = m_editFile.GetText();
    // A longer name would be cut to another file's name: the user shortens it first.
    if (path.empty() || Utf8ToWide(path).size() > kMaxOutputChars) {
        LogPrint(1, QIV_HERE, "output name refused (%zu bytes)\n", path.size());
        SetEditText(m_editFile, path);
        return std::nullopt;
    }
    return path;
}

void CStchOutputDlg::OnPaint() {
    auto dc = BeginPaint();
    if (!dc || !m_backDC) return;
    // The whole face is redrawn in memory, then only the part that needs repainting is copied,
    // clipped to the bitmap's size.
    paintFace(*m_backDC);
    const Rect dirty = PaintRect().Intersect(Rect{0, 0, width_, height_});
    if (!dirty.IsEmpty()) dc->BitBlt(dirty.left, dirty.top, dirty.Width(), dirty.Height(), m_backBitmap, dirty.left, dirty.top);
}

std::string CStchOutputDlg::runSaveDialog(const std::string& folder, const std::string& fileName) {
    platform::ui::FileDialogOptions options;
    options.folder = folder;
    options.file_name = fileName;
    options.filter = FileFilterFor(extension_);
    std::string chosen = platform::ui::ShowSaveFileDialog(this, options);
    // The default extension, as the system dialog adds it to a bare name.
    if (!chosen.empty() && NameOf(chosen).find('.') == std::string::npos) chosen += std::string(".") + extension_;
    return chosen;
}

std::string CStchOutputDlg::inputPath() {
    platform::Profile profile;
    return profile.GetString(kSettingsKey, "InputPath").value_or("");
}

void CStchOutputDlg::setInputPath(const std::string& folder) {
    platform::Profile profile;
    profile.SetString(kSettingsKey, "InputPath", folder);
}

LRESULT CStchOutputDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        // Reports the background as erased, since OnPaint covers it from the back buffer; a
        // separate erase would flicker.
        return 1;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: OnOK(); return 0;
        case IDCANCEL: EndDialog(IDCANCEL); return 0;
        case IDC_BROWSE: OnBrowse(); return 0;
        default: break;
        }
        break;
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
