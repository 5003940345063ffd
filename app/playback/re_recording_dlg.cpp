/*
 * Works out which output sizes a source may be written in and turns the user's choice into one
 * result. The constructor builds the list from the view's shape and the source's width;
 * OnInitDialog places the window, creates the controls and copies the list into the combo. Every
 * combo item carries its list index, by which OnOK finds the entry again. Only the IDOK exit
 * leaves a filled result, so the owner must check how the dialog ended before reading it.
 */
#include "app/playback/re_recording_dlg.h"

#include <cstdio>

#include "app/playback/save_dialog_face.h"
#include "common/base/path_util.h"
#include "common/base/text_util.h"
#include "ui/buffered_paint.h"
#include "ui/dialog_placement.h"

CReRecordingDlg::CReRecordingDlg(int listKind, const qivutil::ImageInfo_t& source, const std::string& sourcePath,
                                 int reRecord, platform::ui::Window* parent)
    : CSaveOutputDlg({"mp4", IDC_BROWSE, 0, true}, sourcePath, parent), m_nReRecord(reRecord) {
    clearResult();
    // During construction virtual calls stay in this class, so a subclass's BuildResolutionList or
    // AddResolution does not shape this first list.
    BuildResolutionList(listKind, source.codecKind == 0 ? 1 : 0, source.width);
    if (!sourcePath.empty()) m_outputPath = MakeUniqueFileName(sourcePath).value_or(std::string());
}

CReRecordingDlg::~CReRecordingDlg() = default;

void CReRecordingDlg::clearResult() { m_result = Result_t{}; }

std::string CReRecordingDlg::GetResultPath() const { return WideFieldToUtf8(m_result.path, std::size(m_result.path)); }

void CReRecordingDlg::AddResolution(int width, int height, int codec) { m_resolutions.push_back({width, height, codec}); }

// Sizes go in from the largest down, and each kind ends with an entry that needs no minimum width,
// so the list is never empty. A movie source 2048 wide in kind 3 gets 3840x1920 with codec 2, the
// same size with codec 1, then 1920x960 and 1280x640.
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
        // The first step the width reaches picks the whole set: 3000 misses 3680 and 3200, passes
        // 2880, and gives 2880, 1920 and 1072.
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
    if (createOutputControls()) fillCombo();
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

void CReRecordingDlg::OnOK() {
    const int selected = m_cbResolution.GetCurSel();
    // CB_ERR becomes a huge unsigned value, so the size test below rejects it as it does a stale
    // index. The resolution is stored only after the path was copied whole.
    const uintptr_t data = selected >= 0 ? m_cbResolution.GetItemData(selected) : static_cast<uintptr_t>(CB_ERR);
    // An over-long path counts as no valid choice: the owner never gets a cut path.
    if (selected >= 0 && data < m_resolutions.size() &&
        copyOutputPath(m_result.path, std::size(m_result.path))) {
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
