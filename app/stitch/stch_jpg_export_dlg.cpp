/*
 * Lets the user choose the file and size of a photo export, working on its own copy of the
 * caller's record. OnInitDialog fills the controls from that copy, and OnOK writes them back
 * before ending with IDOK. Browse changes the copy's path earlier, so GetResult counts only after
 * IDOK.
 */
#include "app/stitch/stch_jpg_export_dlg.h"

#include "app/stitch/stitch_export_paint.h"

namespace paint = stitch_export_paint;

namespace {

constexpr Rect kOkRect{299, 198, 400, 227};

}  // namespace

CStchJpgExportDlg::CStchJpgExportDlg(const JpgExport_t& initial, platform::ui::Window* parent)
    : CStchOutputDlg(parent, kWidth, kHeight, "jpg"), m_export(initial) {
    // Without a default name the path is empty, and OnOK refuses it until the user enters one.
    m_export.outputPath = DefaultJpgOutputPath(initial.outputPath, inputPath()).value_or("");
}

CStchJpgExportDlg::~CStchJpgExportDlg() { destroyDialog(); }

bool CStchJpgExportDlg::OnInitDialog() {
    CStchOutputDlg::OnInitDialog();
    createTextButton(m_btnOk, 1062, kOkRect, IDOK, WS_CHILD | WS_VISIBLE);

    // Each row carries its entry's itemData, from which OnOK gets the size choice, so the row's
    // position does not matter there.
    for (const JpgSizeEntry_t& entry : kJpgSizeEntries) {
        const int row = m_cbSize.AddString(entry.text);
        m_cbSize.SetItemData(row, entry.itemData);
    }
    m_cbSize.SetCurSel(JpgSizeEntryFor(m_export.sizeChoice));
    SetEditText(m_editFile, m_export.outputPath);
    return true;
}

void CStchJpgExportDlg::OnOK() {
    const std::optional<std::string> path = typedOutputPath();
    if (!path) return;
    m_export.outputPath = *path;
    const int row = m_cbSize.GetCurSel();
    // A negative row means no selection: the record keeps its earlier size.
    if (row >= 0) m_export.sizeChoice = JpgSizeChoiceFromItemData(static_cast<uint32_t>(m_cbSize.GetItemData(row)));
    EndDialog(IDOK);
}

void CStchJpgExportDlg::paintFace(CDC& mem) {
    paint::PaintFrame(mem, kWidth, kHeight, 1072);
    mem.FillSolidRect(Rect{15, 40, 400, 42}, paint::kSeparator);
    mem.FillSolidRect(Rect{15, 121, 400, 123}, paint::kSeparator);
    paint::PaintHeader(mem, Rect{25, 47, 390, 77}, 1037);
    paint::PaintHeader(mem, Rect{25, 128, 390, 158}, 1038);
}

LRESULT CStchJpgExportDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDC_SIZE_LIST) return 0;  // no warning for any size
    return CStchOutputDlg::WindowProc(message, wParam, lParam);
}
