/*
 * Extends the re-recording dialog with a choice between two projections, each shown by a radio
 * button and a picture. Picking one sets both radio buttons, rebuilds the inherited resolution
 * list for that choice and refills the combo from it, in that order. The mode given at
 * construction fixes the caption, the picture and whether the first choice is available at all.
 * Commands other than the two choices go on to the re-recording dialog.
 */
#include "app/playback/export_dlg.h"

#include "ui/buffered_paint.h"
#include "ui/dialog_placement.h"
#include "resources/string_table.h"
#include "ui/png_resource.h"
#include "ui/ui_draw.h"

namespace {

constexpr COLORREF kBody = RGB(0x3C, 0x3C, 0x3C);
constexpr uint32_t kUnknownCaption = 1915;  // "Unknown"

}  // namespace

uint32_t CExportDlg::ModeCaption(int mode) {
    switch (mode) {
    case 0: return 1079;
    case 1: return 1094;
    case 2: return 1081;
    case 3: return 1080;
    default: return kUnknownCaption;
    }
}

// Mode 1 has a caption of its own but shares picture 633 with unknown modes.
int CExportDlg::ModePicture(int mode) {
    switch (mode) {
    case 0: return 635;
    case 2: return 636;
    case 3: return 637;
    default: return 633;
    }
}

// Two inputs are reduced to 1 or 0 here: a codecKind of 0 gives m_nCodecKindZero 1, and a
// currentMode of 0 clears m_bCurrentEnabled.
CExportDlg::CExportDlg(int listKind, const qivutil::ImageInfo_t& source, const std::string& sourcePath, int currentMode,
                       platform::ui::Window* parent)
    : CReRecordingDlg(listKind, source, sourcePath, 0, parent),
      m_nListKind(listKind),
      m_nCodecKindZero(source.codecKind == 0 ? 1 : 0),
      m_nSourceWidth(source.width),
      m_bCurrentEnabled(currentMode != 0 ? 1 : 0),
      m_nCurrentMode(currentMode) {
    LoadPngResource(static_cast<uint32_t>(ModePicture(currentMode)), m_imgCurrent, true);
    LoadPngResource(634, m_imgVR360, true);
}

CExportDlg::~CExportDlg() {
    if (IsWindow()) DestroyWindow();
}

bool CExportDlg::IsVR360Chosen() const { return m_rbVR360.GetCheck() != 0; }

void CExportDlg::RefillResolutions() { fillCombo(); }

bool CExportDlg::OnInitDialog() {
    // Calls CBaseDlg directly, so no OnInitDialog of CReRecordingDlg runs; the size, list and
    // controls are set up below instead.
    CBaseDlg::OnInitDialog();
    MoveWindow(CentredOver(GetParent(), kWidth, kHeight, Unparented::Screen));
    const uint32_t captionId = ModeCaption(m_nCurrentMode);
    const std::string caption = resources::LoadResString(captionId);
    m_rbCurrent.Create({caption.c_str(), kBody, 525, 526}, WS_CHILD | WS_VISIBLE | (m_bCurrentEnabled ? 0u : WS_DISABLED),
                       Rect{25, 210, 185, 230}, this, IDC_CURRENT_VIEW);
    m_rbVR360.Create({"VR360", kBody, 525, 526}, WS_CHILD | WS_VISIBLE, Rect{215, 210, 375, 230}, this, IDC_VR360);
    m_rbVR360.SetCheck(1);
    // List kind 3 belongs to the VR360 choice just checked, and the list is built before the
    // controls are created.
    BuildResolutionList(3, m_nCodecKindZero, m_nSourceWidth);
    CreateControls();
    if (m_btnOK.IsWindow()) {
        // The window rectangle is in screen coordinates and must be converted before it can place
        // a child. Only the top and height change: the button now spans 346 to 370 in a dialog 390
        // high.
        const Rect ok = ScreenToClient(m_btnOK.GetWindowRect());
        m_btnOK.MoveWindow(Rect::FromSize(ok.left, 346, ok.Width(), 24));
    }
    ShowWindow(true);
    return true;
}

void CExportDlg::OnCurrentView() {
    // Leaves the VR360 choice and its list in place if the command arrives although the choice is
    // disabled.
    if (!m_bCurrentEnabled) return;
    m_rbCurrent.SetCheck(1);
    m_rbVR360.SetCheck(0);
    BuildResolutionList(m_nListKind, m_nCodecKindZero, m_nSourceWidth);
    RefillResolutions();
}

void CExportDlg::OnVR360() {
    m_rbVR360.SetCheck(1);
    m_rbCurrent.SetCheck(0);
    // The list must be rebuilt before the refill, which would otherwise show the resolutions of
    // the other projection.
    BuildResolutionList(3, m_nCodecKindZero, m_nSourceWidth);
    RefillResolutions();
}

void CExportDlg::PaintDialog() {
    PaintBuffered(*this, [this](CDC& mem, const Rect& client) {
        DrawFrame(client, mem);
        if (!m_imgCurrent.IsNull()) DrawImage(mem, m_imgCurrent, kCurrentPictureRect, false);
        if (!m_imgVR360.IsNull()) DrawImage(mem, m_imgVR360, kVR360PictureRect, false);
    });
}

LRESULT CExportDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        PaintDialog();
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_CURRENT_VIEW) {
            OnCurrentView();
            return 0;
        }
        if (LOWORD(wParam) == IDC_VR360) {
            OnVR360();
            return 0;
        }
        break;
    default:
        break;
    }
    return CReRecordingDlg::WindowProc(message, wParam, lParam);
}
