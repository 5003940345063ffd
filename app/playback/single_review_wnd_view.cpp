// The viewer pane's view controls: the projection, view-direction and colour menus, the option
// dialogs, horizon correction, theater mode and steering the view with the mouse.
#include <memory>
#include <utility>
#include <vector>

#include "app/viewer/control_dlg.h"
#include "app/playback/effect_dlg.h"
#include "app/playback/lens_calib_dlg.h"
#include "app/playback/render_calls.h"
#include "app/playback/set_rgb_dlg.h"
#include "app/playback/single_review_wnd.h"
#include "platform/ui/screen.h"

namespace {

using Item = CBalloon::Item_t;
// Lets the user choose how the picture is projected, turned, coloured and dragged, and keeps
// buttons, theater tiles and balloons in step with the renderer. Menus are constant tables ended
// by a row of value -1; a choice arrives as a row index and a value, updates the images, and is
// posted to the renderer. Current modes are not cached here but asked for with SendQuery, and the
// layout questions such as IsWideView are answered from them. The option dialogs are mutually
// exclusive, so opening one closes the rest. Theater mode moves the same pane into a full-screen
// window, where tiles stand in for the button strip.
constexpr Item kEnd{{0, 0, 0, 0}, -1, 0};

// The number after the images is the mode that FindRow compares with the renderer's answer to
// RTM_GET_EXP_MODE. It must never be -1, which ends a table.
constexpr Item kGlobal{{391, 393, 393, 390}, 0, 1082};
constexpr Item kSeg{{411, 413, 413, 410}, 10, 1087};
constexpr Item kExtraction{{379, 381, 381, 378}, 3, 1090};
constexpr Item kDome{{375, 377, 377, 374}, 2, 1093};
constexpr Item kFront43{{387, 389, 389, 386}, 4, 1085};
constexpr Item kQuad{{403, 405, 405, 402}, 8, 1088};
constexpr Item kThrowOut{{415, 417, 417, 414}, 11, 1091};
constexpr Item kMagicFlat{{395, 397, 397, 394}, 6, 1094};
constexpr Item kFront169{{383, 385, 385, 382}, 5, 1086};
constexpr Item kPanorama{{399, 401, 401, 398}, 7, 1089};
constexpr Item kRing{{407, 409, 409, 406}, 9, 1092};
constexpr Item kSgEq{{459, 461, 461, 458}, 13, 1079};

// Rows are ordered differently from menu to menu, so an index means something only together with
// its own table. Every table needs kEnd last, since the lookups have no other bound. The wide list
// leaves out kFront43 and kSgEq.
constexpr Item kSingleFull[] = {kGlobal, kSeg, kExtraction, kDome, kFront43, kQuad, kThrowOut, kMagicFlat, kFront169, kPanorama, kRing, kSgEq, kEnd};
constexpr Item kSingleWide[] = {kGlobal, kSeg, kExtraction, kDome, kQuad, kThrowOut, kMagicFlat, kFront169, kPanorama, kRing, kEnd};
constexpr Item kSingleCamera[] = {kGlobal, kPanorama, kMagicFlat, kSeg, kRing, kSgEq, kQuad, kDome, kEnd};

// Dual-source modes are numbered separately: 0 is kVrEq here but kGlobal above. A mode can't be
// read without knowing the source kind, which is why GetExpModes reports the two in separate
// outputs.
constexpr Item kVrEq{{459, 461, 461, 458}, 0, 1079};
constexpr Item kLittlePlanet{{467, 469, 469, 466}, 3, 1080};
constexpr Item kVrMagicFlat{{471, 473, 473, 470}, 1, 1094};
constexpr Item kFishEye{{463, 465, 465, 462}, 2, 1081};
constexpr Item kDualFull[] = {kVrEq, kLittlePlanet, kVrMagicFlat, kFishEye, kEnd};
constexpr Item kDualWide[] = {kLittlePlanet, kVrMagicFlat, kFishEye, kEnd};

// Directions 2 to 5 agree with the single-source rows below, but 0 and 1 are swapped in sense: 1
// is kDualFrontUp here, while kUp is 0.
constexpr Item kDualLcdUp{{491, 493, 493, 490}, 2, 1102};
constexpr Item kDualFrontUp{{479, 481, 481, 478}, 1, 1104};
constexpr Item kDualLogoUp{{572, 574, 574, 571}, 4, 1290};
constexpr Item kDualLcdDown{{487, 489, 489, 486}, 3, 1103};
constexpr Item kDualFrontDown{{475, 477, 477, 474}, 0, 1105};
constexpr Item kDualLogoDown{{568, 570, 570, 567}, 5, 1291};
constexpr Item kDualSix[] = {kDualLcdUp, kDualFrontUp, kDualLogoUp, kDualLcdDown, kDualFrontDown, kDualLogoDown, kEnd};
constexpr Item kDualLcd[] = {kDualLcdUp, kDualLcdDown, kEnd};

constexpr Item kUp{{423, 425, 425, 422}, 0, 1100};
constexpr Item kLcdUp{{431, 433, 433, 430}, 2, 1102};
constexpr Item kLogoUp{{609, 611, 611, 608}, 4, 1290};
constexpr Item kDown{{419, 421, 421, 418}, 1, 1101};
constexpr Item kLcdDown{{427, 429, 429, 426}, 3, 1103};
constexpr Item kLogoDown{{605, 607, 607, 604}, 5, 1291};
constexpr Item kSingleSix[] = {kUp, kLcdUp, kLogoUp, kDown, kLcdDown, kLogoDown, kEnd};
constexpr Item kSingleLcd[] = {kLcdUp, kLcdDown, kEnd};
constexpr Item kSingleUpDown[] = {kUp, kDown, kEnd};

constexpr Item kColors[] = {
    {{593, 595, 595, 592}, 0, 1294}, {{601, 603, 603, 600}, 1, 1295}, {{597, 599, 599, 596}, 2, 1296},
    {{589, 591, 591, 588}, 3, 1297}, {{585, 587, 587, 584}, 4, 1298}, kEnd,
};

// Index of the row holding value, or -1; searching stops at the end row.
int FindRow(const Item* table, int value) {
    if (!table) return -1;
    // The end row is tested before the comparison, so looking for -1, the usual fallback of an
    // unanswered query, finds nothing.
    for (int i = 0; table[i].value != -1; ++i)
        if (table[i].value == value) return i;
    return -1;
}

// Row at index, or null when index is outside the table.
const Item* RowAt(const Item* table, int index) {
    if (!table || index < 0) return nullptr;
    // Walks to the row rather than indexing directly, so an index left over from a longer menu
    // yields null instead of reading past the end.
    for (int i = 0; table[i].value != -1; ++i)
        if (i == index) return &table[i];
    return nullptr;
}

// Asks the renderer and waits for the answer. The fallback stays in place if the message writes
// nothing.
int32_t SendQuery(uint32_t message, int32_t fallback) {
    int32_t value = fallback;
    playback::SendRender(message, &value);
    return value;
}

}  // namespace

// Projection to go back to when the control dialog's temporary one ends; -1 means none is saved.
// Being static, it is shared by all panes.
int32_t CSingleReviewWnd::s_nSavedProjection = -1;

// ---- menus ----

const CBalloon::Item_t* CSingleReviewWnd::GetExpModeMenu() const {
    switch (GetSourceKind()) {
    case 0:
        if (!m_bLocal) return kSingleCamera;
        // With m_nControlsState other than 0 the shorter list applies. The result depends on this
        // live state, so an index has to be resolved while the state is unchanged.
        return m_nControlsState == 0 ? kSingleFull : kSingleWide;
    case 1:
    case 2: return (!m_bLocal || m_nControlsState == 0) ? kDualFull : kDualWide;
    default: return nullptr;
    }
}

// For kind 0 the renderer says which set of directions applies. Kind 2 is limited to the two LCD
// directions while its mode is 0 (kVrEq). Null means there is no menu, which the lookups accept.
const CBalloon::Item_t* CSingleReviewWnd::GetViewDirMenu() const {
    switch (GetSourceKind()) {
    case 0:
        switch (SendQuery(RTM_GET_VIEW_DIR_SET, -1)) {
        case 1: return kSingleSix;
        case 2: return kSingleLcd;
        case 3: return kSingleUpDown;
        default: return nullptr;
        }
    case 1: return kDualSix;
    case 2: return SendQuery(RTM_GET_EXP_MODE, -1) == 0 ? kDualLcd : kDualSix;
    default: return nullptr;
    }
}

// Updates the button and its theater twin together so they can't show different choices. Any
// button other than kExpMode is treated as the view-direction one.
void CSingleReviewWnd::showMenuRow(Button which, const CBalloon::Item_t& row) {
    setButtonImages(which, row.image[0], row.image[1], row.image[3]);
    if (which == kExpMode) {
        m_tileThtrExpMode.SetImages(&m_holderOwner, row.image[0], row.image[1], row.image[3]);
        m_tileThtrExpMode.SetVisible(m_bTheater);
    } else {
        m_tileThtrViewMode.SetImages(&m_holderOwner, row.image[0], row.image[1], row.image[3]);
        m_tileThtrViewMode.SetVisible(m_bTheater);
    }
}

void CSingleReviewWnd::SyncExpModeMenu() {
    const int kind = GetSourceKind();
    if (kind == 0 || kind == 1 || kind == 2) {
        const Item* table = GetExpModeMenu();
        const int row = FindRow(table, SendQuery(RTM_GET_EXP_MODE, -1));
        // A mode without a row in the current menu leaves the previous images in place.
        if (row >= 0) showMenuRow(kExpMode, table[row]);
    } else {
        m_tileThtrExpMode.SetVisible(FALSE);
    }
    m_balloonExpMode.SetItems(GetExpModeMenu());
}

void CSingleReviewWnd::SyncViewDirMenu() {
    const int kind = GetSourceKind();
    if (kind == 0 || kind == 1 || kind == 2) {
        // Uses the full six-row table, not GetViewDirMenu, so a direction that the current menu
        // doesn't offer still gets its image.
        const Item* table = kind == 0 ? kSingleSix : kDualSix;
        const int row = FindRow(table, SendQuery(RTM_GET_VIEW_DIR, 2));
        if (row >= 0) showMenuRow(kViewDir, table[row]);
    } else {
        m_tileThtrViewMode.SetVisible(FALSE);
    }
    m_balloonViewDir.SetItems(GetViewDirMenu());
}

void CSingleReviewWnd::showBalloonBelow(CBalloon& balloon, const Rect& screen) {
    if (!balloon.IsWindow()) return;
    // Anchors the balloon at the middle of the control, 5 pixels below it: a control from x 100 to
    // 140 with its bottom at 50 gives (120, 55).
    balloon.ShowAt(Point{(screen.left + screen.right) / 2, screen.bottom + 5});
}

void CSingleReviewWnd::OnBtExpMode() { showBalloonBelow(m_balloonExpMode, m_buttons[kExpMode].GetWindowRect()); }
void CSingleReviewWnd::OnBtViewDir() { showBalloonBelow(m_balloonViewDir, m_buttons[kViewDir].GetWindowRect()); }
void CSingleReviewWnd::OnBtColor() {
    m_balloonColor.SetItems(kColors);
    showBalloonBelow(m_balloonColor, m_buttons[kColor].GetWindowRect());
}

void CSingleReviewWnd::OnThtrExpMode() {
    if (!m_wndView.IsWindow()) return;
    const RECT tile = m_tileThtrExpMode.GetRect();
    // The tile's rectangle is relative to the view window, whereas the balloon is placed in screen
    // coordinates.
    showBalloonBelow(m_balloonExpMode, m_wndView.ClientToScreen(Rect{tile.left, tile.top, tile.right, tile.bottom}));
}

void CSingleReviewWnd::OnThtrViewMode() {
    if (!m_wndView.IsWindow()) return;
    const RECT tile = m_tileThtrViewMode.GetRect();
    showBalloonBelow(m_balloonViewDir, m_wndView.ClientToScreen(Rect{tile.left, tile.top, tile.right, tile.bottom}));
}

// Handles a choice from the projection menu. The direction, the layout and the target permission
// depend on the projection, so all three are brought up to date afterwards.
void CSingleReviewWnd::OnExpModeSelected(int index, int value) {
    if (const Item* row = RowAt(GetExpModeMenu(), index)) showMenuRow(kExpMode, *row);
    const int kind = GetSourceKind();
    if (kind == 0) playback::PostRender(RTM_SET_SG_EXP_MODE, static_cast<uintptr_t>(value));
    else if (kind == 1 || kind == 2) playback::PostRender(RTM_SET_VR_EXP_MODE, static_cast<uintptr_t>(value));

    // The new projection may not offer the current direction.
    const int32_t dir = SendQuery(RTM_GET_VIEW_DIR, 2);
    const int32_t set = SendQuery(RTM_GET_VIEW_DIR_SET, -1);
    int32_t next = dir;
    // Set 2 offers directions 2 and 3, set 3 offers 0 and 1. Moving to set 2 turns kUp (0) into
    // kLcdUp (2) and kDown (1) into kLcdDown (3); set 3 does the reverse. Other sets keep the
    // direction.
    if (set == 2) {
        if (dir == 0 || dir == 4 || dir == 5) next = 2;
        else if (dir == 1) next = 3;
    } else if (set == 3) {
        if (dir == 2 || dir == 4 || dir == 5) next = 0;
        else if (dir == 3) next = 1;
    }
    if (next != dir) playback::PostRender(RTM_SET_VIEW_DIR, static_cast<uintptr_t>(next));
    SyncViewDirMenu();
    LayoutView();
    UpdateTargetAllowed();
}

void CSingleReviewWnd::OnViewDirSelected(int index, int value) {
    if (const Item* row = RowAt(GetViewDirMenu(), index)) showMenuRow(kViewDir, *row);
    const int kind = GetSourceKind();
    if (kind >= 0 && kind <= 2) playback::PostRender(RTM_SET_VIEW_DIR, static_cast<uintptr_t>(value));
    LayoutView();
}

void CSingleReviewWnd::OnColorSelected(int index, int value) {
    // An open colour dialog goes first, whatever was picked; choosing 4 again therefore opens a
    // new one.
    CloseColorDlg();
    if (const Item* row = RowAt(kColors, index)) {
        m_tileThtrColor.SetImages(&m_holderOwner, row->image[0], row->image[1], row->image[2]);
        m_tileThtrColor.SetVisible(FilterColorTile(m_bTheater));
        CBmpButton::Param_t param;
        param.normal = row->image[0];
        param.hover = row->image[1];
        param.third = row->image[2];
        m_buttons[kColor].SetImages(param);
        m_nColorPreset = value;
    }
    if (value >= 0 && value <= 3) {
        // Values 0 to 3 are complete presets. Value 4 also needs the dialog below, so the other
        // option dialogs are closed for it.
        playback::PostRender(RTM_SET_COLOR_PRESET, static_cast<uintptr_t>(value));
    } else if (value == 4) {
        closeEffectDlg();
        closeControlDlg();
        closeLensCalibDlg();
        if (m_pSequenceDlg) CloseSequenceDlg();
        playback::PostRender(RTM_SET_COLOR_PRESET, 4);
        if (!m_pColorDlg) m_pColorDlg = std::make_unique<CSetRGBDlg>(&CSingleReviewWnd::_colorDlgCBR, this);
    }
    LayoutView();
}

// ---- projection queries ----

int CSingleReviewWnd::GetExpModes(int* sgMode, int* vrMode) const {
    int sg = -1, vr = -1;
    switch (GetSourceKind()) {
    case 0: sg = SendQuery(RTM_GET_EXP_MODE, -1); break;
    case 1:
    case 2: vr = SendQuery(RTM_GET_EXP_MODE, -1); break;
    case 3: {
        // Kind 3 has its mode derived from the picture's shape, in whole hundredths: 1920x1080
        // gives 177 and mode 5, 640x480 gives 133 and mode 4. Other shapes stay at -1.
        const int ratio = m_info.height != 0 ? m_info.width * 100 / m_info.height : 0;
        if (ratio == 177) sg = 5;
        else if (ratio == 133) sg = 4;
        break;
    }
    default:
        if (sgMode) *sgMode = sg;
        if (vrMode) *vrMode = vr;
        return 0;
    }
    if (sgMode) *sgMode = sg;
    if (vrMode) *vrMode = vr;
    return sg;
}

namespace {
// Width over height in hundredths, rounded down. A height of 0 gives 0, which matches none of the
// ratios tested below.
int PictureAspect(int width, int height) { return height != 0 ? width * 100 / height : 0; }
}  // namespace

// The mode decides when there is one: single modes 0, 4 and 13 and dual mode 0 are not wide, the
// others are. Without a mode the picture's own ratio decides, from m_info for local sources and
// m_fileInfo otherwise.
BOOL CSingleReviewWnd::IsWideView() const {
    int sg = -1, vr = -1;
    GetExpModes(&sg, &vr);
    if (sg != -1) return !(sg == 0 || sg == 4 || sg == 13);
    if (vr != -1) return vr != 0;
    return m_bLocal ? PictureAspect(m_info.width, m_info.height) == 177 : PictureAspect(m_fileInfo.width, m_fileInfo.height) == 177;
}

BOOL CSingleReviewWnd::IsFourThreeView() const {
    int sg = -1, vr = -1;
    GetExpModes(&sg, &vr);
    // Only single mode 0 shows the picture in its own shape and needs the ratio. With sg at -1, as
    // for dual sources, the answer is false.
    if (sg != 0) return sg == 4;
    return (m_bLocal ? PictureAspect(m_info.width, m_info.height) : PictureAspect(m_fileInfo.width, m_fileInfo.height)) == 133;
}

BOOL CSingleReviewWnd::IsEqRectView() const {
    int sg = -1, vr = -1;
    GetExpModes(&sg, &vr);
    // 13 is kSgEq and 0 is kVrEq, the same projection under its two numberings.
    return sg == 13 || vr == 0;
}

BOOL CSingleReviewWnd::IsSquareView() const {
    int sg = -1, vr = -1;
    GetExpModes(&sg, &vr);
    // Rounding allows a little slack: 1450x1440 still gives 100.
    return sg == 0 && (m_bLocal ? PictureAspect(m_info.width, m_info.height) : PictureAspect(m_fileInfo.width, m_fileInfo.height)) == 100;
}

// ---- horizon correction ----

void CSingleReviewWnd::OnHorizon(WPARAM turnOff) {
    const Item* menu = GetViewDirMenu();
    if (turnOff) {
        m_bHorizonCorrection = 0;
        ShowHorizonTiles();
        // With correction off the view returns to the direction the file's orientation implies;
        // with it on, direction 2 is selected.
        const int dir = ViewDirFromOrientation(m_info.orientation);
        const int row = FindRow(menu, dir);
        // Posted, so the selection is handled after this method has returned. When the menu lacks
        // the direction, or there is no menu, the view direction is left alone.
        if (row >= 0) PostMessage(WM_VIEWER_SEL_VIEW_DIR, static_cast<WPARAM>(row), dir);
    } else {
        m_bHorizonCorrection = 1;
        ShowHorizonTiles();
        const int row = FindRow(menu, 2);
        if (row >= 0) PostMessage(WM_VIEWER_SEL_VIEW_DIR, static_cast<WPARAM>(row), 2);
    }
    // The renderer gets 1 only if correction is wanted and pose data is available, so switching it
    // on for a file without poses has no effect there.
    playback::PostRender(RTM_ENABLE_FRAME_POSE, static_cast<uintptr_t>(m_bHorizonCorrection && m_bPoseAvailable));
    playback::PostRender(RTM_RENDER);
}

// ---- option dialogs ----

void CSingleReviewWnd::_controlDlgCBR(int code, int value, platform::ui::Window* owner) {
    // Posting lets the dialog's call return before the pane acts on it, which matters because the
    // pane may then let go of that dialog. A destroyed owner gets nothing.
    if (owner && owner->IsWindow()) owner->PostMessage(WM_VIEWER_CONTROL, static_cast<WPARAM>(code), value);
}

void CSingleReviewWnd::_lensCalibDlgCBR(int code, int value, platform::ui::Window* owner) {
    if (owner && owner->IsWindow()) owner->PostMessage(WM_VIEWER_LENS_CALIB, static_cast<WPARAM>(code), value);
}

void CSingleReviewWnd::_colorDlgCBR(int, int, platform::ui::Window* owner) {
    if (owner && owner->IsWindow()) owner->PostMessage(WM_VIEWER_COLOR_DLG);
}

// Event 7 may have put the renderer into a temporary projection, so closing the dialog has to undo
// that as well.
void CSingleReviewWnd::closeControlDlg() {
    if (!m_pControlDlg) return;
    m_pControlDlg.Close();
    restoreSavedProjection();
}

void CSingleReviewWnd::closeLensCalibDlg() { m_pLensCalibDlg.Close(); }

void CSingleReviewWnd::closeEffectDlg() { m_pEffectDlg.Close(); }

void CSingleReviewWnd::CloseColorDlg() {
    if (!m_pColorDlg) return;
    // The member is emptied before the window is destroyed, so anything that calls back in during
    // DestroyWindow finds no colour dialog and can't close it twice.
    std::unique_ptr<CSetRGBDlg> dialog = std::move(m_pColorDlg);
    if (dialog->IsWindow()) dialog->DestroyWindow();
}

void CSingleReviewWnd::CloseOptionDialogs() {
    closeControlDlg();
    closeLensCalibDlg();
    closeEffectDlg();
    CloseColorDlg();
    CloseSequenceDlg();
}

void CSingleReviewWnd::restoreSavedProjection() {
    if (s_nSavedProjection == -1) return;
    playback::PostRender(RTM_SET_SG_EXP_MODE, static_cast<uintptr_t>(s_nSavedProjection));
    // Clearing the value makes a second call harmless: it returns at the test above.
    s_nSavedProjection = -1;
}

void CSingleReviewWnd::OnBtControl() {
    closeEffectDlg();
    closeLensCalibDlg();
    CloseColorDlg();
    // The test matters because CloseSequenceDlg hides the target tile and posts a redraw even when
    // no dialog is open.
    if (m_pSequenceDlg) CloseSequenceDlg();  // at most one option dialog at a time
    if (m_pControlDlg) return;
    // The first argument is 1 for source kind 0 alone.
    m_pControlDlg.Adopt(new CControlDlg(GetSourceKind() == 0 ? 1 : 0, m_nAutoPanSpeed, &CSingleReviewWnd::_controlDlgCBR, this));
}

// Handles the control dialog's events. Cases that break share the redraw at the end; the speed
// change and unknown events return without one.
void CSingleReviewWnd::OnControlNotify(int event, int argument) {
    switch (event) {
    case 1: playback::PostRender(RTM_RESET_VIEW); [[fallthrough]];
    case 0:
        m_pControlDlg.Forget();  // it is ending and deletes itself
        restoreSavedProjection();
        break;
    case 2: CRenderThread::DragView(-1.0f, 0.0f); break;
    case 3: CRenderThread::DragView(1.0f, 0.0f); break;
    case 4: CRenderThread::DragView(0.0f, -1.0f); break;
    case 5: CRenderThread::DragView(0.0f, 1.0f); break;
    case 6:
        playback::PostRender(RTM_RESET_VIEW);
        // A reset also stops automatic panning, which would otherwise move the view away again at
        // the next tick.
        if (m_nAutoPanSpeed != 0) {
            m_nAutoPanSpeed = 0;
            KillTimer(kAutoPanTimer);
        }
        break;
    case 7:
        if (argument) {
            // Saved before the switch so that restoreSavedProjection can return to it. Mode 1 is
            // in none of the single-source menus above.
            s_nSavedProjection = SendQuery(RTM_GET_EXP_MODE, -1);
            playback::PostRender(RTM_SET_SG_EXP_MODE, 1);
        } else {
            restoreSavedProjection();
        }
        break;
    case 8:
        // The timer starts only when the speed was 0, so going from 2 to 5 keeps the running one.
        // It fires every 33 ms, about 30 times a second.
        if (m_nAutoPanSpeed == 0) SetTimer(kAutoPanTimer, 33);
        m_nAutoPanSpeed = argument;
        if (argument == 0) KillTimer(kAutoPanTimer);
        return;
    case 9: CRenderThread::Zoom(0.005f); break;
    case 10: CRenderThread::Zoom(-0.005f); break;
    default: return;
    }
    playback::PostRender(RTM_RENDER);
}

void CSingleReviewWnd::OnBtLensCalib() {
    closeEffectDlg();
    closeControlDlg();
    CloseColorDlg();
    if (m_pSequenceDlg) CloseSequenceDlg();  // at most one option dialog at a time
    if (m_pLensCalibDlg) return;
    m_pLensCalibDlg.Adopt(new CLensCalibDlg(&CSingleReviewWnd::_lensCalibDlgCBR, this));
}

void CSingleReviewWnd::OnLensCalibNotify(int event, int argument) {
    if (event == 0 || event == 1) {
        m_pLensCalibDlg.Forget();
        return;
    }
    if (event != 2) return;
    // Choices 0 to 3 become lens types 5 to 8; other values are not sent.
    if (argument >= 0 && argument <= 3) playback::PostRender(RTM_SET_LENS_TYPE, static_cast<uintptr_t>(argument + 5));
    playback::PostRender(RTM_RENDER);
}

void CSingleReviewWnd::OnBtEffect() {
    closeControlDlg();
    closeLensCalibDlg();
    CloseColorDlg();
    if (m_pSequenceDlg) CloseSequenceDlg();  // at most one option dialog at a time
    if (m_pEffectDlg) return;
    EffectLevels_t levels;
    // Column 0 holds the level and column 1 its maximum. The row order (sharpness, contrast,
    // brightness, saturation) must match OnEffectNotify, which writes the same table back.
    levels.sharpness = m_effect.value[0][0];
    levels.sharpnessMax = m_effect.value[0][1];
    levels.contrast = m_effect.value[1][0];
    levels.contrastMax = m_effect.value[1][1];
    levels.brightness = m_effect.value[2][0];
    levels.brightnessMax = m_effect.value[2][1];
    levels.saturation = m_effect.value[3][0];
    levels.saturationMax = m_effect.value[3][1];
    m_pEffectDlg.Adopt(new CEffectDlg(levels, this, this));
}

void CSingleReviewWnd::OnEffectNotify(EffectLevels_t* settings) {
    // Takes ownership, so the record is freed on every path. A null record keeps the old levels,
    // but the dialog is still forgotten.
    std::unique_ptr<EffectLevels_t> owned(settings);
    if (owned) {
        m_effect.value[0][0] = owned->sharpness;
        m_effect.value[0][1] = owned->sharpnessMax;
        m_effect.value[1][0] = owned->contrast;
        m_effect.value[1][1] = owned->contrastMax;
        m_effect.value[2][0] = owned->brightness;
        m_effect.value[2][1] = owned->brightnessMax;
        m_effect.value[3][0] = owned->saturation;
        m_effect.value[3][1] = owned->saturationMax;
    }
    m_pEffectDlg.Forget();
}

void CSingleReviewWnd::OnColorDlgNotify() {
    m_pColorDlg.reset();
    playback::PostRender(RTM_RENDER);
}

void CSingleReviewWnd::OnBtReset() { playback::PostRender(RTM_RESET_VIEW); }

// ---- theater mode ----

platform::ui::Window* CSingleReviewWnd::GetMainWindow() const {
    // Through the page: in theater mode the pane itself is a top-level window.
    platform::ui::Window* window = m_pOwner;
    while (window && window->GetKind() == platform::ui::WindowKind::Child) window = window->GetParent();
    // Null when the pane has no owner or the chain of child windows ends without a top-level one;
    // callers test for it.
    return window;
}

void CSingleReviewWnd::OnThtrBack() {
    OnBtBack();
    ToggleTheater();
}

// Hides the pane, changes mode, arranges everything and shows it again, so the steps in between
// aren't seen. Option dialogs are closed first, which also returns a temporary projection.
void CSingleReviewWnd::ToggleTheater() {
    CloseOptionDialogs();
    if (!IsWindow()) return;
    ShowWindow(false);
    constexpr Button kStrip[] = {kBack, kExpMode, kViewDir, kEffect, kReset, kAutoMove, kDelete, kColor, kDownload, kExport, kControl, kLensCalib};
    if (!m_bTheater) {
        m_bTheater = 1;
        // The pane leaves its page for a window of its own over the whole monitor; the main
        // window goes out of the way meanwhile.
        platform::ui::Window* main = GetMainWindow();
        // The main window is looked up before the pane is moved out, and hidden only once the pane
        // has its own window.
        m_fullScreen.Enter(*this);
        if (main && main->IsWindow() && main != this) main->ShowWindow(false);
        for (Button which : kStrip) showButton(which, false);
        if (const Item* row = RowAt(kColors, FindRow(kColors, m_nColorPreset)))
            m_tileThtrColor.SetImages(&m_holderOwner, row->image[0], row->image[1], row->image[3]);
    } else {
        m_bTheater = 0;
        // Back into the page, over its whole client area.
        if (!m_fullScreen.Leave(*this) && m_pOwner && m_pOwner->IsWindow())
            Reparent(platform::ui::WindowKind::Child, m_pOwner, m_pOwner->GetClientRect());
        if (m_pOwner && m_pOwner->IsWindow()) MoveWindow(m_pOwner->GetClientRect(), true);
        if (platform::ui::Window* main = GetMainWindow(); main && main->IsWindow() && !main->IsWindowVisible()) main->ShowWindow(true);
        // These come back for every source. Download, export, control and lens calibration depend
        // on the source and are decided below.
        for (Button which : {kBack, kExpMode, kViewDir, kEffect, kReset, kAutoMove, kDelete, kColor}) showButton(which, true);
        if (!m_bLocal) showButton(kDownload, true);
        else if (IsMovie()) showButton(kExport, true);
        // Kind 1 gets lens calibration and control. Kind 3 gets neither, and loses the projection
        // and direction buttons just shown. The remaining kinds get control.
        const int kind = GetSourceKind();
        if (kind == 1) {
            showButton(kLensCalib, true);
            showButton(kControl, true);
        } else if (kind == 3) {
            showButton(kExpMode, false);
            showButton(kViewDir, false);
        } else {
            showButton(kControl, true);
        }
    }
    const BOOL theater = m_bTheater;
    for (CDxTileHolder* tile : std::initializer_list<CDxTileHolder*>{&m_tileThtrBack, &m_tileThtrExpMode, &m_tileThtrViewMode,
                                                                     &m_tileThtrDelete, &m_tileThtrTrim, &m_tileThtrReset, &m_tileThtrEffect})
        tile->SetVisible(theater);
    // Control, lens calibration and colour go through filters because entering theater mode alone
    // isn't enough to show them.
    m_tileThtrControl.SetVisible(FilterControlTile(theater));
    m_tileThtrLensCalib.SetVisible(FilterLensCalibTile(theater));
    m_tileThtrColor.SetVisible(FilterColorTile(theater));
    // In theater mode the theater-off button holds the top right corner: the file label goes below.
    m_tileFileInfo.SetLowered(theater);
    m_tileThtrEnbl.SetVisible(!theater);
    m_tileThtrDsbl.SetVisible(theater);
    LayoutButtons();
    ShowWindow(true);
    // The render size goes to the renderer only while the pane is shown.
    LayoutView();
}

// ---- mouse ----

std::vector<CSingleReviewWnd::TileEntry_t*> CSingleReviewWnd::mouseTiles() {
    // The order sets priority: OnLButtonDown stops at the first tile that takes the click, so
    // theater tiles come before the rest.
    std::vector<CDxTileHolder*> order;
    if (m_bTheater)
        order = {&m_tileThtrBack, &m_tileThtrExpMode, &m_tileThtrViewMode, &m_tileThtrControl, &m_tileThtrLensCalib,
                 &m_tileThtrColor, &m_tileThtrDelete, &m_tileThtrTrim, &m_tileThtrReset, &m_tileThtrEffect};
    for (CDxTileHolder* tile : std::initializer_list<CDxTileHolder*>{&m_tileHrznEnbl, &m_tileHrznDsbl, &m_tileHrznEnblPls, &m_tileHrznDsblPls,
                                                                     &m_tileThtrEnbl, &m_tileThtrDsbl, &m_playCtrl, &m_tileFilePrev,
                                                                     &m_tileFileNext, &m_tileTarget})
        order.push_back(tile);
    std::vector<TileEntry_t*> entries;
    // Returns pointers into m_tiles in the order chosen above; a tile without an entry there is
    // left out.
    for (CDxTileHolder* tile : order)
        for (TileEntry_t& entry : m_tiles)
            if (entry.holder == tile) entries.push_back(&entry);
    return entries;
}

void CSingleReviewWnd::OnLButtonDown(Point client) {
    const Point screen = ClientToScreen(client);
    bool taken = false;
    for (TileEntry_t* entry : mouseTiles()) {
        // The play control reports to the pane itself, while an ordinary tile hands back its own
        // click record.
        if (entry->holder == &m_playCtrl) taken = m_playCtrl.OnLButtonDown(&screen, &CSingleReviewWnd::_playCtrlCBR, this);
        else taken = entry->holder->OnClick(&screen, &CSingleReviewWnd::_tileClickCBR, &entry->click);
        if (taken) break;
    }
    if (taken) {
        // A tile's command may open a modal dialog before the button comes up: a capture held
        // then would keep the mouse from that dialog. Only dragging the view needs the mouse.
        if (HasCapture()) ReleaseCapture();
        playback::PostRender(RTM_RENDER);
        m_bDragging = 0;
        return;
    }
    SetCapture();
    m_ptLast = client;
    m_bDragging = 1;
    // The flag travels in the pointer argument itself; it is not the address of anything.
    playback::SendRender(RTM_SET_DRAGGING, reinterpret_cast<void*>(static_cast<intptr_t>(TRUE)));
    SetFocus();
}

void CSingleReviewWnd::OnLButtonUp(Point client) {
    const Point screen = ClientToScreen(client);
    for (TileEntry_t* entry : mouseTiles()) {
        if (entry->holder->OnLButtonUp(&screen)) {
            playback::PostRender(RTM_RENDER);
            break;
        }
    }
    // Runs whether or not a tile took the release, so a drag can't outlive the button.
    if (HasCapture()) ReleaseCapture();
    m_bDragging = 0;
    playback::SendRender(RTM_SET_DRAGGING, reinterpret_cast<void*>(static_cast<intptr_t>(FALSE)));
}

void CSingleReviewWnd::OnMouseMove(Point client) {
    const Point screen = ClientToScreen(client);
    bool changed = false;
    // There is no early exit: each tile must see the move, so that the one being left can drop its
    // hover while another gains it.
    for (TileEntry_t* entry : mouseTiles()) {
        if (entry->holder == &m_playCtrl) changed |= m_playCtrl.TrackMouse(&screen, &CSingleReviewWnd::_seekDragCBR, this) != FALSE;
        else changed |= entry->holder->OnMouseMove(&screen) != FALSE;
    }
    if (changed) {
        playback::PostRender(RTM_RENDER);
        // A move that changed a tile doesn't turn the view, and m_ptLast stays put, so the next
        // drag step covers the distance: from 10, a skipped move to 14 and then one to 20 drags by
        // 10.
        return;
    }
    if (HasCapture() && m_bDragging) {
        CRenderThread::DragView(static_cast<float>(client.x - m_ptLast.x), static_cast<float>(client.y - m_ptLast.y));
        // DragView takes the distance since the previous move, so the point must advance after
        // each step.
        m_ptLast = client;
        playback::PostRender(RTM_RENDER);
    }
}

// The pointer left the view, perhaps too fast for a last move over it: no tile stays hovered. A
// drag of the view holds the mouse and goes on outside it.
void CSingleReviewWnd::OnMouseLeave() {
    if (HasCapture()) return;
    bool changed = false;
    for (TileEntry_t* entry : mouseTiles()) changed |= entry->holder->LeaveHover() != FALSE;
    if (changed) playback::PostRender(RTM_RENDER);
}

void CSingleReviewWnd::OnMouseWheel(int delta) {
    // Only the sign of delta counts: each event zooms by 0.1, twenty times the control dialog's
    // step, and 0 is handled like a negative turn.
    CRenderThread::Zoom(delta <= 0 ? -0.1f : 0.1f);
    playback::PostRender(RTM_RENDER);
}
