/*
 * Lets the user settle the JPEG path and the size of a snapshot and hands both back in one struct.
 * The constructor works out a proposed path, OnInitDialog builds the controls and fills the
 * resolution list, and OnOK turns the chosen item into m_result before closing. Width and height
 * pass through the list as packed item data, so AddResolution and OnOK must agree on its layout. A
 * confirmation without a usable choice ends like a cancel, with the result cleared.
 */
#include "app/playback/snap_shot_dlg.h"

#include <strings.h>

#include <cstdio>
#include <iterator>

#include "app/playback/save_dialog_face.h"
#include "common/base/path_util.h"
#include "common/base/text_util.h"
#include "ui/buffered_paint.h"
#include "ui/dialog_placement.h"

namespace {

// Swaps just the last three characters, so "trip.MP4" becomes "trip.jpg" before MakeUniqueFileName
// sees it. Another ending is kept, and when no unique name comes back the proposal is empty.
std::string ProposeTarget(const std::string& source) {
    if (source.empty()) return {};
    std::string target = source;
    if (target.size() >= 3 && ::strcasecmp(target.c_str() + target.size() - 3, "mp4") == 0) target.replace(target.size() - 3, 3, "jpg");
    return MakeUniqueFileName(target).value_or(std::string());
}

}  // namespace

// info may be null: the codec kind is then -1 and the width 0, which leaves only the smallest size
// of the kind in fillResolutions.
CSnapShotDlg::CSnapShotDlg(int kind, const qivutil::ImageInfo_t* info, const std::string& sourcePath, platform::ui::Window* parent)
    : CSaveOutputDlg({"jpg", IDC_BROWSE, 3, false}, sourcePath, parent),
      m_nKind(kind),
      m_nCodecKind(info ? info->codecKind : -1),
      m_nSourceWidth(info ? info->width : 0) {
    m_outputPath = ProposeTarget(sourcePath);
}

CSnapShotDlg::~CSnapShotDlg() = default;

std::string CSnapShotDlg::GetResultPath() const { return WideFieldToUtf8(m_result.path, std::size(m_result.path)); }

void CSnapShotDlg::AddResolution(int width, int height) {
    char text[32];
    std::snprintf(text, sizeof text, "%dx%d", width, height);
    const int item = m_cbResolution.AddString(text);
    // 1920x1080 is stored as 0x04380780. Each side is masked to 16 bits so that a width can't
    // spill into the height.
    m_cbResolution.SetItemData(item, (static_cast<uintptr_t>(height & 0xFFFF) << 16) | static_cast<uintptr_t>(width & 0xFFFF));
}

// Sizes go in from largest to smallest, so SetCurSel(0) preselects the largest one the source
// width allows.
void CSnapShotDlg::fillResolutions() {
    const int w = m_nSourceWidth;
    switch (m_nKind) {
    case 0:
        if (w >= 2048) AddResolution(3840, 2880);
        if (w >= 1440) AddResolution(1920, 1440);
        AddResolution(1280, 960);
        break;
    case 2:
        // Here a single branch applies: a width of 3000 offers 2880, 1920 and finally 1072, but
        // not 2048.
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
    if (createOutputControls()) fillResolutions();
    ShowWindow(true);
    return true;
}

void CSnapShotDlg::OnPaint() {
    PaintBuffered(*this, [](CDC& mem, const Rect& client) {
        playback::DrawSaveDialogFace(mem, client, 1118, {Rect{10, 35, 390, 37}, Rect{10, 42, 390, 70}, 1037},
                                     {Rect{10, 125, 390, 127}, Rect{10, 132, 390, 160}, 1204});
    });
}

void CSnapShotDlg::OnOK() {
    const int selected = m_cbResolution.GetCurSel();
    // An over-long path counts as no choice: the viewer never gets a cut path.
    if (selected >= 0 && copyOutputPath(m_result.path, std::size(m_result.path))) {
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
