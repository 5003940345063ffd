#include "app/stitch/stch_jpg_export_dlg.h"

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
constexpr Rect kOkRect{299, 198, 400, 227};

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

CStchJpgExportDlg::CStchJpgExportDlg(const JpgExport_t& initial, platform::ui::Window* parent)
    : CBaseDlg(parent), m_export(initial) {
    m_export.outputPath = DefaultJpgOutputPath(initial.outputPath, inputPath()).value_or("");
}

CStchJpgExportDlg::~CStchJpgExportDlg() {
    m_backDC.reset();
    if (IsWindow()) DestroyWindow();
}

void CStchJpgExportDlg::SetEditText(CRichEditField& edit, const std::string& text) {
    edit.SetText(text);  // the caret goes to the end
    edit.SetFocus();
}

bool CStchJpgExportDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    SetWindowSize({kWidth, kHeight});
    // Shown before its controls: the window layer keeps a child hidden only when it was made
    // or hidden inside a visible parent.
    ShowWindow(true);
    if (m_backBitmap.Create(kWidth, kHeight, 32)) m_backDC = std::make_unique<CDC>(m_backBitmap);

    m_btnClose.Create({"", 450, 451, 451}, WS_CHILD | WS_VISIBLE, kCloseRect, this, IDCANCEL);
    m_editFile.Create(WS_CHILD | WS_VISIBLE, kFileEditRect, this, IDC_FILE_NAME);
    m_editFile.SetTextColor(paint::kWhite);
    m_editFile.SetTextHeightTwips(240);
    m_editFile.SetBackgroundColour(paint::kSeparator);
    const std::string browse = resources::LoadResString(1251);
    m_btnBrowse.Create({browse.c_str(), 269, 270, 270}, WS_CHILD | WS_VISIBLE, kBrowseRect, this, IDC_BROWSE);
    m_btnBrowse.SetTextColors(paint::kWhite, paint::kWhite, paint::kWhite);
    m_cbSize.Create(WS_CHILD | WS_VISIBLE, kSizeListRect, this, IDC_SIZE_LIST);
    const std::string ok = resources::LoadResString(1062);
    m_btnOk.Create({ok.c_str(), 269, 270, 270}, WS_CHILD | WS_VISIBLE, kOkRect, this, IDOK);
    m_btnOk.SetTextColors(paint::kWhite, paint::kWhite, paint::kWhite);

    for (const JpgSizeEntry_t& entry : kJpgSizeEntries) {
        const int row = m_cbSize.AddString(entry.text);
        m_cbSize.SetItemData(row, entry.itemData);
    }
    m_cbSize.SetCurSel(JpgSizeEntryFor(m_export.sizeChoice));
    SetEditText(m_editFile, m_export.outputPath);
    return true;
}

void CStchJpgExportDlg::OnBrowse() {
    const std::string chosen = runSaveDialog(inputPath(), NameOf(m_export.outputPath));
    if (chosen.empty()) return;
    SetEditText(m_editFile, chosen);
    m_export.outputPath = chosen;
    setInputPath(FolderOf(chosen));
}

void CStchJpgExportDlg::OnOK() {
    const std::string path = m_editFile.GetText();
    // A longer name would be cut to another file's name: the user shortens it first.
    if (path.empty() || Utf8ToWide(path).size() > kMaxOutputPathChars) {
        LogPrint(1, QIV_HERE, "output name refused (%zu bytes)\n", path.size());
        SetEditText(m_editFile, path);
        return;
    }
    m_export.outputPath = path;
    const int row = m_cbSize.GetCurSel();
    if (row >= 0) m_export.sizeChoice = JpgSizeChoiceFromItemData(static_cast<uint32_t>(m_cbSize.GetItemData(row)));
    EndDialog(IDOK);
}

void CStchJpgExportDlg::OnPaint() {
    auto dc = BeginPaint();
    if (!dc || !m_backDC) return;
    CDC& mem = *m_backDC;
    paint::PaintFrame(mem, kWidth, kHeight, 1072);
    mem.FillSolidRect(Rect{15, 40, 400, 42}, paint::kSeparator);
    mem.FillSolidRect(Rect{15, 121, 400, 123}, paint::kSeparator);
    paint::PaintHeader(mem, Rect{25, 47, 390, 77}, 1037);
    paint::PaintHeader(mem, Rect{25, 128, 390, 158}, 1038);
    const Rect dirty = PaintRect().Intersect(Rect{0, 0, kWidth, kHeight});
    if (!dirty.IsEmpty()) dc->BitBlt(dirty.left, dirty.top, dirty.Width(), dirty.Height(), m_backBitmap, dirty.left, dirty.top);
}

std::string CStchJpgExportDlg::runSaveDialog(const std::string& folder, const std::string& fileName) {
    platform::ui::FileDialogOptions options;
    options.folder = folder;
    options.file_name = fileName;
    options.filter = FileFilterFor("jpg");
    std::string chosen = platform::ui::ShowSaveFileDialog(this, options);
    if (!chosen.empty() && NameOf(chosen).find('.') == std::string::npos) chosen += ".jpg";
    return chosen;
}

std::string CStchJpgExportDlg::inputPath() {
    platform::Profile profile;
    return profile.GetString(kSettingsKey, "InputPath").value_or("");
}

void CStchJpgExportDlg::setInputPath(const std::string& folder) {
    platform::Profile profile;
    profile.SetString(kSettingsKey, "InputPath", folder);
}

LRESULT CStchJpgExportDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: OnOK(); return 0;
        case IDCANCEL: EndDialog(IDCANCEL); return 0;
        case IDC_SIZE_LIST: return 0;  // no warning for any size
        case IDC_BROWSE: OnBrowse(); return 0;
        default: break;
        }
        break;
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
