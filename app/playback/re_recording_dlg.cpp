#include "app/playback/re_recording_dlg.h"

#include <cstdio>

#include "ui/buffered_paint.h"
#include "ui/dialog_placement.h"
#include "app/playback/save_dialog_face.h"
#include "common/base/path_util.h"
#include "common/base/text_util.h"
#include "resources/string_table.h"

namespace {

constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kFrame = RGB(0x18, 0x18, 0x18);
constexpr COLORREF kBody = RGB(0x3C, 0x3C, 0x3C);

}  // namespace

CReRecordingDlg::CReRecordingDlg(int listKind, const qivutil::ImageInfo_t& source, const std::string& sourcePath,
                                 int reRecord, platform::ui::Window* parent)
    : CBaseDlg(parent), m_sourcePath(sourcePath), m_nReRecord(reRecord) {
    clearResult();
    BuildResolutionList(listKind, source.codecKind == 0 ? 1 : 0, source.width);
    if (!sourcePath.empty()) m_proposedPath = MakeUniqueFileName(sourcePath).value_or(std::string());
}

CReRecordingDlg::~CReRecordingDlg() {
    if (IsWindow()) DestroyWindow();
}

void CReRecordingDlg::clearResult() { m_result = Result_t{}; }

std::string CReRecordingDlg::GetResultPath() const { return WideFieldToUtf8(m_result.path, std::size(m_result.path)); }

void CReRecordingDlg::AddResolution(int width, int height, int codec) { m_resolutions.push_back({width, height, codec}); }

void CReRecordingDlg::BuildResolutionList(int listKind, int codecKindZero, int sourceWidth) {
    m_resolutions.clear();
    const int v = codecKindZero ? 0 : 2;
    const int w = sourceWidth;
    switch (listKind) {
    case 0:
        if (w >= 2048) AddResolution(2880, 2160, v);
        if (w >= 1072) AddResolution(1440, 1080, v);
        AddResolution(1280, 960, v);
        break;
    case 2: {
        std::vector<int> sides;
        if (w >= 3680) sides = {3680, 2048, 1072};
        else if (w >= 3200) sides = {3200, 2048, 1072};
        else if (w >= 2880) sides = {2880, 1920, 1072};
        else if (w >= 2048) sides = {2048, 1440, 1072};
        else if (w >= 1920) sides = {1920, 1440, 1072};
        else if (w >= 1440) sides = {1440, 1072};
        else sides = {1072};
        for (int side : sides) AddResolution(side, side, v);
        break;
    }
    case 3:
        if (w >= 2048) {
            AddResolution(3840, 1920, v);
            if (!codecKindZero) AddResolution(3840, 1920, 1);
        }
        if (w >= 1072) AddResolution(1920, 960, v);
        AddResolution(1280, 640, v);
        break;
    default:  // 1 (16:9) and any unknown kind
        if (w >= 2048) {
            AddResolution(3840, 2160, v);
            if (!codecKindZero) AddResolution(3840, 1920, 1);
        }
        if (w >= 1072) AddResolution(1920, 1080, v);
        AddResolution(1280, 720, v);
        break;
    }
}

std::string CReRecordingDlg::ItemText(const Result_t::Param_t& entry) {
    char text[64];
    std::snprintf(text, sizeof text, entry.codec == 1 ? "%dx%d(MPEG4 Part2)" : "%dx%d", entry.width, entry.height);
    return text;
}

void CReRecordingDlg::fillCombo() {
    m_cbResolution.ResetContent();
    for (size_t i = 0; i < m_resolutions.size(); ++i) {
        const int item = m_cbResolution.AddString(ItemText(m_resolutions[i]));
        m_cbResolution.SetItemData(item, i);
    }
    m_cbResolution.SetCurSel(0);
}

void CReRecordingDlg::CreateControls() {
    if (m_btnClose.Create({"", 450, 451, 451}, WS_CHILD | WS_VISIBLE, Rect{349, 5, 395, 23}, this, IDCANCEL))
        m_btnClose.SetBkColor(true, kFrame);
    const std::string ok = resources::LoadResString(1062);
    if (m_btnOK.Create({ok.c_str(), 276, 277, 277}, WS_CHILD | WS_VISIBLE, Rect{319, 206, 385, 230}, this, IDOK)) {
        m_btnOK.SetTextColors(kWhite, kWhite, kWhite);
        m_btnOK.SetBkColor(true, kBody);
    }
    if (m_edPath.Create(Rect{20, 74, 269, 102}, this, IDC_OUTPUT_PATH)) {
        m_edPath.SetText(m_proposedPath);
        m_edPath.SetCaretToEnd();
        m_edPath.SetFocus();
    }
    const std::string browse = resources::LoadResString(1251);
    if (m_btnBrowse.Create({browse.c_str(), 269, 270, 270}, WS_CHILD | WS_VISIBLE, Rect{279, 72, 380, 101}, this, IDC_BROWSE)) {
        m_btnBrowse.SetTextColors(kWhite, kWhite, kWhite);
        m_btnBrowse.SetBkColor(true, kBody);
    }
    if (m_cbResolution.Create(WS_CHILD | WS_VISIBLE, Rect{20, 162, 220, 194}, this, IDC_RESOLUTION)) fillCombo();
}

bool CReRecordingDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    MoveWindow(CentredOver(GetParent(), kWidth, kHeight, Unparented::Screen));
    CreateControls();
    ShowWindow(true);
    return true;
}

void CReRecordingDlg::DrawFrame(const Rect& rect, CDC& dc) {
    playback::DrawSaveDialogFace(dc, rect, m_nReRecord ? 1118 : 1072, {Rect{10, 35, 390, 37}, Rect{10, 41, 390, 69}, 1037},
                                 {Rect{10, 122, 390, 124}, Rect{10, 129, 390, 157}, 1204});
}

void CReRecordingDlg::OnPaint() {
    PaintBuffered(*this, [this](CDC& mem, const Rect& client) { DrawFrame(client, mem); });
}

std::string CReRecordingDlg::runSaveDialog(const platform::ui::FileDialogOptions& options) {
    return platform::ui::ShowSaveFileDialog(this, options);
}

intptr_t CReRecordingDlg::showWarning(const WarningParam_t& param) {
    CWarningDlg warning(param, this);
    return warning.DoModal();
}

void CReRecordingDlg::OnBrowse() {
    const std::optional<std::string> chosen = playback::BrowseForOutput(
        m_proposedPath, m_sourcePath, "mp4", [this](const platform::ui::FileDialogOptions& o) { return runSaveDialog(o); },
        [this](const WarningParam_t& w) { showWarning(w); });
    if (!chosen) return;
    m_proposedPath = *chosen;
    m_edPath.SetText(*chosen);
    m_edPath.SetCaretToEnd();
    m_edPath.SetFocus();
}

void CReRecordingDlg::OnOK() {
    const std::string text = m_edPath.IsWindow() ? m_edPath.GetText() : m_proposedPath;
    const int selected = m_cbResolution.GetCurSel();
    const uintptr_t data = selected >= 0 ? m_cbResolution.GetItemData(selected) : static_cast<uintptr_t>(CB_ERR);
    // An over-long path counts as no valid choice: the owner never gets a cut path.
    if (selected >= 0 && data < m_resolutions.size() &&
        CopyToWideField(text, m_result.path, std::size(m_result.path))) {
        m_result.param = m_resolutions[data];
        EndDialog(IDOK);
        return;
    }
    clearResult();
    EndDialog(IDCANCEL);
}

void CReRecordingDlg::OnCancel() {
    clearResult();
    EndDialog(IDCANCEL);
}

LRESULT CReRecordingDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: OnOK(); return 0;
        case IDCANCEL: OnCancel(); return 0;
        case IDC_BROWSE: OnBrowse(); return 0;
        default: break;
        }
        break;
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
