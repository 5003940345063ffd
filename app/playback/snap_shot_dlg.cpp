#include "app/playback/snap_shot_dlg.h"

#include <strings.h>

#include <cstdio>
#include <iterator>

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

std::string ProposeTarget(const std::string& source) {
    if (source.empty()) return {};
    std::string target = source;
    if (target.size() >= 3 && ::strcasecmp(target.c_str() + target.size() - 3, "mp4") == 0) target.replace(target.size() - 3, 3, "jpg");
    return MakeUniqueFileName(target).value_or(std::string());
}

}  // namespace

CSnapShotDlg::CSnapShotDlg(int kind, const qivutil::ImageInfo_t* info, const std::string& sourcePath, platform::ui::Window* parent)
    : CBaseDlg(parent),
      m_sourcePath(sourcePath),
      m_nKind(kind),
      m_nCodecKind(info ? info->codecKind : -1),
      m_nSourceWidth(info ? info->width : 0),
      m_targetPath(ProposeTarget(sourcePath)) {}

CSnapShotDlg::~CSnapShotDlg() {
    if (IsWindow()) DestroyWindow();
}

std::string CSnapShotDlg::GetResultPath() const { return WideFieldToUtf8(m_result.path, std::size(m_result.path)); }

void CSnapShotDlg::AddResolution(int width, int height) {
    char text[32];
    std::snprintf(text, sizeof text, "%dx%d", width, height);
    const int item = m_cbResolution.AddString(text);
    m_cbResolution.SetItemData(item, (static_cast<uintptr_t>(height & 0xFFFF) << 16) | static_cast<uintptr_t>(width & 0xFFFF));
}

void CSnapShotDlg::fillResolutions() {
    const int w = m_nSourceWidth;
    switch (m_nKind) {
    case 0:
        if (w >= 2048) AddResolution(3840, 2880);
        if (w >= 1440) AddResolution(1920, 1440);
        AddResolution(1280, 960);
        break;
    case 2:
        if (w >= 3680) {
            AddResolution(3680, 3680);
            AddResolution(2048, 2048);
        } else if (w >= 3200) {
            AddResolution(3200, 3200);
            AddResolution(2048, 2048);
        } else if (w >= 2880) {
            AddResolution(2880, 2880);
            AddResolution(1920, 1920);
        } else if (w >= 2048) {
            AddResolution(2048, 2048);
            AddResolution(1440, 1440);
        } else if (w >= 1920) {
            AddResolution(1920, 1920);
            AddResolution(1440, 1440);
        } else if (w >= 1440) {
            AddResolution(1440, 1440);
        }
        AddResolution(1072, 1072);
        break;
    case 3:
        if (w >= 3840) AddResolution(7360, 3680);
        if (w >= 2048) AddResolution(3840, 1920);
        AddResolution(1920, 960);
        break;
    default:
        if (w >= 2048) AddResolution(3840, 2160);
        if (w >= 1440) AddResolution(1920, 1080);
        AddResolution(1280, 720);
        break;
    }
    m_cbResolution.SetCurSel(0);
}

bool CSnapShotDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    MoveWindow(CentredOver(GetParent(), kWidth, kHeight, Unparented::Screen));
    if (m_btnClose.Create({"", 450, 451, 451}, WS_CHILD | WS_VISIBLE, Rect{349, 5, 395, 23}, this, IDCANCEL))
        m_btnClose.SetBkColor(true, kFrame);
    const std::string ok = resources::LoadResString(1062);
    if (m_btnOK.Create({ok.c_str(), 276, 277, 277}, WS_CHILD | WS_VISIBLE, Rect{319, 209, 385, 233}, this, IDOK)) {
        m_btnOK.SetTextColors(kWhite, kWhite, kWhite);
        m_btnOK.SetBkColor(true, kBody);
    }
    if (m_edPath.Create(Rect{20, 77, 269, 105}, this, IDC_PATH)) {
        m_edPath.SetText(m_targetPath);
        m_edPath.SetFocus();
    }
    const std::string browse = resources::LoadResString(1251);
    if (m_btnBrowse.Create({browse.c_str(), 269, 270, 270}, WS_CHILD | WS_VISIBLE, Rect{279, 75, 380, 104}, this, IDC_BROWSE)) {
        m_btnBrowse.SetTextColors(kWhite, kWhite, kWhite);
        m_btnBrowse.SetBkColor(true, kBody);
    }
    if (m_cbResolution.Create(WS_CHILD | WS_VISIBLE, Rect{20, 165, 220, 197}, this, IDC_RESOLUTION)) fillResolutions();
    ShowWindow(true);
    return true;
}

void CSnapShotDlg::OnPaint() {
    PaintBuffered(*this, [](CDC& mem, const Rect& client) {
        playback::DrawSaveDialogFace(mem, client, 1118, {Rect{10, 35, 390, 37}, Rect{10, 42, 390, 70}, 1037},
                                     {Rect{10, 125, 390, 127}, Rect{10, 132, 390, 160}, 1204});
    });
}

std::string CSnapShotDlg::runSaveDialog(const platform::ui::FileDialogOptions& options) {
    return platform::ui::ShowSaveFileDialog(this, options);
}

intptr_t CSnapShotDlg::showWarning(const WarningParam_t& param) {
    CWarningDlg warning(param, this);
    return warning.DoModal();
}

void CSnapShotDlg::OnBtBrowse() {
    const std::optional<std::string> chosen = playback::BrowseForOutput(
        m_targetPath, m_sourcePath, "jpg", [this](const platform::ui::FileDialogOptions& o) { return runSaveDialog(o); },
        [this](const WarningParam_t& w) { showWarning(w); });
    if (!chosen) return;
    m_targetPath = *chosen;
    m_edPath.SetText(*chosen);
    m_edPath.SetFocus();
}

void CSnapShotDlg::OnOK() {
    const std::string text = m_edPath.IsWindow() ? m_edPath.GetText() : m_targetPath;
    const int selected = m_cbResolution.GetCurSel();
    // An over-long path counts as no choice: the viewer never gets a cut path.
    if (selected >= 0 && CopyToWideField(text, m_result.path, std::size(m_result.path))) {
        const uintptr_t data = m_cbResolution.GetItemData(selected);
        m_result.width = static_cast<int32_t>(data & 0xFFFF);
        m_result.height = static_cast<int32_t>((data >> 16) & 0xFFFF);
        EndDialog(IDOK);
        return;
    }
    m_result = SnapShotResult_t{};
    EndDialog(IDCANCEL);
}

void CSnapShotDlg::OnCancel() {
    m_result = SnapShotResult_t{};
    EndDialog(IDCANCEL);
}

LRESULT CSnapShotDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: OnOK(); return 0;
        case IDCANCEL: OnCancel(); return 0;
        case IDC_BROWSE: OnBtBrowse(); return 0;
        default: break;
        }
        break;
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
