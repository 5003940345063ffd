// The viewer pane's structure: creation, layout, tiles, attachment to the render thread, painting,
// showing, closing and the message table.
#include "app/playback/single_review_wnd.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/viewer/control_dlg.h"
#include "app/playback/effect_dlg.h"
#include "app/playback/lens_calib_dlg.h"
#include "app/playback/render_calls.h"
#include "app/playback/set_rgb_dlg.h"
#include "common/base/debug_log.h"
#include "platform/base/private_file.h"
#include "platform/profile/profile.h"
#include "platform/ui/tool_tips.h"
#include "resources/string_table.h"

namespace {

// Command identifiers of the strip buttons, in the order of CSingleReviewWnd::Button.
constexpr int kButtonIds[CSingleReviewWnd::kButtons] = {2030, 2037, 2038, 2031, 2113, 2186, 2105, 2033, 2034, 2196, 2032, 2177};

constexpr const char* kSettingsKey = "Software\\Corvane\\OrvikaPCTool\\Settings";

// Turns a callback into a message of the pane, so the handler runs later from WindowProc and not
// inside the caller's callback. The message is dropped when the pane is null or has no window.
void PostSelf(void* context, uint32_t message, WPARAM wParam, LPARAM lParam) {
    auto* pane = static_cast<CSingleReviewWnd*>(context);
    if (pane && pane->IsWindow()) pane->PostMessage(message, wParam, lParam);
}

// The tool tip of a strip button, by its command id; no text for the others.
std::string ToolTipText(int control_id) {
    // Export, Reset, Auto Move and Effect are not listed; those buttons carry their words as
    // captions.
    switch (control_id) {
    case 2031: return resources::LoadResString(1108);  // "Control Area"
    case 2032: return resources::LoadResString(1070);  // "Delete"
    case 2037: return resources::LoadResString(1078);  // "Unfold Mode"
    case 2038: return resources::LoadResString(1095);  // "View Mode"
    case 2105: return resources::LoadResString(1071);  // "Download"
    case 2113: return resources::LoadResString(1279);  // "Lens Calibration"
    case 2186: return resources::LoadResString(1303);  // "Color Settings"
    default: return {};
    }
}

// The three balloons hand on their index as wParam and the value as lParam; WindowProc unpacks
// them in the same order.
void BalloonExpModeCBR(int index, int value, void* context) { PostSelf(context, WM_VIEWER_SEL_EXP_MODE, index, value); }
void BalloonViewDirCBR(int index, int value, void* context) { PostSelf(context, WM_VIEWER_SEL_VIEW_DIR, index, value); }
void BalloonColorCBR(int index, int value, void* context) { PostSelf(context, WM_VIEWER_SEL_COLOR, index, value); }

}  // namespace

// The object passes itself as context to the balloons, the media controller and the view, so it
// must not move or go away while they can still call back. Each entry of m_tiles pairs a tile with
// the message that its click posts; 0 as message means that the click posts nothing. No tile is
// created yet.
CSingleReviewWnd::CSingleReviewWnd(platform::ui::Window* owner)
    : m_pOwner(owner),
      m_balloonExpMode(&BalloonExpModeCBR, this),
      m_balloonViewDir(&BalloonViewDirCBR, this),
      m_balloonColor(&BalloonColorCBR, this),
      m_pMediaCtrl(std::make_unique<CMediaCtrl>(&m_opeRec, &CSingleReviewWnd::_mediaCtrlCBR, this)) {
    // Creation order of CreateTiles (TRUE); the file-information and the menu tiles are made when
    // their content is first set.
    m_tiles = {
        {&m_tileHrznEnbl, {this, WM_VIEWER_HORIZON, 1}},
        {&m_tileHrznDsbl, {this, WM_VIEWER_HORIZON, 0}},
        {&m_tileHrznEnblPls, {this, WM_VIEWER_HORIZON, 1}},
        {&m_tileHrznDsblPls, {this, WM_VIEWER_HORIZON, 0}},
        {&m_tileThtrEnbl, {this, WM_VIEWER_THEATER, 0}},
        {&m_tileThtrDsbl, {this, WM_VIEWER_THEATER, 0}},
        {&m_playCtrl, {this, 0, 0}},
        {&m_tileFilePrev, {this, WM_VIEWER_FILE_STEP, 0}},
        {&m_tileFileNext, {this, WM_VIEWER_FILE_STEP, 1}},
        {&m_tileTarget, {this, 0, 0}},
        {&m_tileThtrBack, {this, WM_VIEWER_THTR_BACK, 0}},
        {&m_tileThtrControl, {this, WM_COMMAND, 2031, true}},
        {&m_tileThtrLensCalib, {this, WM_COMMAND, 2113, true}},
        {&m_tileThtrDelete, {this, WM_COMMAND, 2032, true}},
        {&m_tileThtrTrim, {this, WM_COMMAND, 2036, true}},
        {&m_tileThtrReset, {this, WM_COMMAND, 2034, true}},
        {&m_tileThtrEffect, {this, WM_COMMAND, 2033, true}},
        {&m_tileFileInfo, {this, 0, 0}},
        {&m_tileThtrExpMode, {this, WM_VIEWER_THTR_EXP_MODE, 0}},
        {&m_tileThtrViewMode, {this, WM_VIEWER_THTR_VIEW_MODE, 0}},
        {&m_tileThtrColor, {this, WM_COMMAND, 2186, true}},
    };
    // Set before the view window exists, because the notice of its creation is what completes an
    // attachment that came too early.
    m_wndView.SetCallback(&CSingleReviewWnd::_viewCreatedCBR, this);
}

// The order matters. The media controller is closed first but freed only after the renderer has
// let go of the view, and the connection callback is unregistered before its manager is freed.
// DestroyWindow runs while the object is still whole, so WM_DESTROY can still reach this class's
// WindowProc.
CSingleReviewWnd::~CSingleReviewWnd() {
    CloseOptionDialogs();
    m_pMediaCtrl->Close();
    if (m_pWiFiMgr) {
        m_pWiFiMgr->UnregisterConnectSvrCB(m_hCnctSrvr);
        m_pWiFiMgr.reset();
    }
    m_pHttp.reset();
    releaseRenderer();
    m_pMediaCtrl.reset();
    DestroyWindow();
}

// Searches by the name each holder reports and returns the first match, or null when there is
// none.
CDxTileHolder* CSingleReviewWnd::GetTile(const char* name) {
    for (TileEntry_t& entry : m_tiles)
        if (std::string(entry.holder->GetName()) == name) return entry.holder;
    return nullptr;
}

// ---- creation ----

int CSingleReviewWnd::OnCreate() {
    struct ButtonDef {
        Button which;
        CBmpButton::Param_t param;
        bool visible;
        bool captioned;
    };
    EnableToolTips(true);
    // These strings must outlive the loop below, because the table keeps bare pointers to their
    // characters.
    const std::string exportText = resources::LoadResString(1072);
    const std::string resetText = resources::LoadResString(1198);
    const std::string effectText = resources::LoadResString(1026);
    const std::string autoMoveText = resources::LoadResString(1906);  // "Auto Move"
    const ButtonDef defs[] = {
        {kBack, {"", 282, 283, 283}, true, false},
        {kExpMode, {"", 471, 472, 472}, true, false},
        {kViewDir, {"", 423, 424, 424}, true, false},
        {kControl, {"", 266, 267, 267}, true, false},
        {kLensCalib, {"", 563, 564, 564}, true, false},
        {kDownload, {"", 292, 293, 293}, false, false},
        {kExport, {exportText.c_str(), 276, 277, 277}, true, true},
        {kReset, {resetText.c_str(), 276, 277, 277}, true, true},
        {kAutoMove, {autoMoveText.c_str(), 276, 277, 277}, true, true},
        {kEffect, {effectText.c_str(), 276, 277, 277}, true, true},
        {kDelete, {"", 288, 289, 289}, true, false},
        {kColor, {"", 593, 594, 594}, true, false},
    };
    // The table gives the creation order, while m_buttons and kButtonIds are indexed by the Button
    // value. Rows may therefore be moved without giving a button the wrong command id.
    for (const ButtonDef& def : defs) {
        CBmpButton& button = m_buttons[def.which];
        // The rectangle is a placeholder; LayoutButtons sets the real position and size from the
        // button's picture.
        button.Create(def.param, def.visible ? WS_VISIBLE : 0, Rect{0, 0, 100, 100}, this, kButtonIds[def.which]);
        button.SetBkColor(true, 0x5B5B5B);
        if (def.captioned) {
            button.SetTextColors(RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF));
            button.SetTextStyle(3);
        } else if (def.which == kDelete || def.which == kColor) {
            button.SetTextColors(RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF));
        }
        if (def.which == kColor) button.SetDisabledImage(592, 0x282828);
        // The view window comes between the Back and Projection buttons.
        if (def.which == kBack) m_wndView.Create(Rect{0, 0, 10, 10}, this, kViewId, false);
    }

    m_balloonExpMode.Create(this);
    m_balloonViewDir.Create(this);
    m_balloonColor.Create(this);

    // Custom colour gains of the colour-gain dialog: three floats.
    platform::Profile profile;
    // This is the value that CSetRGBDlg::OnOK writes, three floats of 4 bytes with red first. A
    // value shorter than 12 bytes is ignored, and of a longer one the first 12 bytes are used.
    if (std::optional<std::vector<uint8_t>> gains = profile.GetBinary(kSettingsKey, "CustomColor"); gains && gains->size() >= 12) {
        auto* coeff = new float[3];
        std::memcpy(coeff, gains->data(), 12);
        // The render thread takes over the array when the post succeeds; otherwise it is freed
        // here.
        if (!playback::PostRender(RTM_SET_COLOR_COEFF, reinterpret_cast<uintptr_t>(coeff))) delete[] coeff;
    }
    // Without the camera link m_pWiFiMgr stays null, which the destructor checks before it
    // unregisters the callback.
    if (UseCameraLink()) {
        m_pWiFiMgr = std::make_unique<CWiFiManager>();
        m_hCnctSrvr = m_pWiFiMgr->RegisterConnectSvrCB(&CSingleReviewWnd::_cnctSrvrCBR, this);
    }
    return 0;
}

// ---- layout ----

Rect CSingleReviewWnd::GetButtonRect(int left, Size image) const {
    // Centres the picture in a band of 38 pixels that starts at y 10. A picture 24 pixels high
    // gets (38 - 24) / 2 + 10 = 17 as its top and 41 as its bottom.
    const int top = (38 - image.cy) / 2 + 10;
    return Rect{left, top, left + image.cx, top + image.cy};
}

// Lines the buttons up from x 15 with gaps of 15 pixels. A hidden button still takes up its place,
// since only the existence of its window is checked. The view comes last because its top edge is
// derived from the Back button placed here.
void CSingleReviewWnd::LayoutButtons() {
    int x = 15;
    for (Button which : {kBack, kExpMode, kViewDir, kControl, kLensCalib, kColor, kEffect, kReset, kAutoMove}) {
        CBmpButton& button = m_buttons[which];
        if (!button.IsWindow()) continue;
        const Rect rect = GetButtonRect(x, button.GetImageSize(0));
        button.MoveWindow(rect, true);
        x = rect.right + 15;
    }
    LayoutRightButtons(GetClientRect().Width());
    LayoutView();
}

void CSingleReviewWnd::LayoutRightButtons(int width) {
    // Export and Download take turns at the right edge, depending on whether the file is local. In
    // a pane 1000 wide an 80 pixel picture covers 915 to 995, and a Delete picture of 24 pixels
    // then starts at 915 - 5 - 24 = 886.
    CBmpButton& right = m_bLocal ? m_buttons[kExport] : m_buttons[kDownload];
    int left = width - 5;
    if (right.IsWindow()) {
        const Size size = right.GetImageSize(0);
        const Rect rect = GetButtonRect(width - 5 - size.cx, size);
        right.MoveWindow(rect, true);
        left = rect.left;
    }
    CBmpButton& del = m_buttons[kDelete];
    if (del.IsWindow()) {
        const Size size = del.GetImageSize(0);
        del.MoveWindow(GetButtonRect(left - 5 - size.cx, size), true);
    }
}

int CSingleReviewWnd::GetSourceKind() const {
    // Local files take the kind from the opened picture's information, camera files from the
    // file's entry. LayoutView compares both against the same numbers.
    if (m_bLocal) return m_info.viewKind;
    return m_fileInfo.imgType;
}

// Chooses an aspect ratio from the kind of source and its projection, fits the largest such
// rectangle into the free area, moves the view there and tells the tiles and the renderer. It has
// to run again after anything that changes the kind, the projection or the theater mode.
void CSingleReviewWnd::LayoutView() {
    if (!m_wndView.IsWindow()) return;
    const int kind = GetSourceKind();
    int aspectW = 16, aspectH = 9;
    // Stays -1 when the renderer gives no answer or is not asked; no case below matches it, so the
    // ratio remains 16:9.
    int32_t mode = -1;
    if (kind == 0 || kind == 1 || kind == 2) playback::SendRender(RTM_GET_EXP_MODE, &mode);
    if (kind == 0) {
        if (mode == 13) aspectW = 2, aspectH = 1;
        else if (mode == 4) aspectW = 4, aspectH = 3;
    } else if (kind == 1 || kind == 2) {
        if (mode == 0) aspectW = 2, aspectH = 1;
    } else if (kind == 3) {
        const int w = m_bLocal ? m_info.width : m_fileInfo.width;
        const int h = m_bLocal ? m_info.height : m_fileInfo.height;
        // A source without a usable width and height also keeps 16:9, which rules out a division
        // by zero below.
        if (w > 0 && h > 0) aspectW = w, aspectH = h;
    }
    const Rect client = GetClientRect();
    Rect area;
    bool keepAspect = true;
    if (m_bTheater) {
        // The pane covers the monitor; projections that have no shape of their own fill it.
        area = client;
        // Kinds 0, 1 and 2 keep their shape in theater mode only for the projections named here;
        // other kinds always do.
        if (kind == 0) keepAspect = mode == 4 || mode == 5 || mode == 13;
        else if (kind == 1 || kind == 2) keepAspect = mode == 0;
    } else {
        // The view starts 5 pixels below the Back button. If that button does not exist, a bottom
        // edge of 43 is assumed, so the view starts at 48.
        const Rect back = m_buttons[kBack].IsWindow() ? ScreenToClient(m_buttons[kBack].GetWindowRect()) : Rect{0, 0, 0, 43};
        area = Rect{5, back.bottom + 5, client.Width() - 5, client.Height() - 5};
    }
    // A pane too small to hold the view leaves the view where it was.
    if (area.Width() <= 0 || area.Height() <= 0) return;
    int viewW, viewH;
    Rect view;
    if (!keepAspect) {
        viewW = area.Width();
        viewH = area.Height();
        // Compares the two ratios by cross multiplication, in 64 bits so that large sizes cannot
        // overflow. For 16:9 in an area of 1000 x 700, 16 x 700 = 11200 is more than 1000 x 9 =
        // 9000, so the width is the limit: the view becomes 1000 x 562 and starts (700 - 562) / 2
        // = 69 pixels lower.
        view = area;
    } else if (static_cast<int64_t>(aspectW) * area.Height() > static_cast<int64_t>(area.Width()) * aspectH) {
        // Clearing the lowest bit makes the limiting side even; the other side follows from the
        // ratio and may be odd.
        viewW = area.Width() & ~1;
        viewH = static_cast<int>(static_cast<int64_t>(viewW) * aspectH / aspectW);
        const int top = area.top + (area.Height() - viewH) / 2;
        view = Rect{area.left, top, area.left + viewW, top + viewH};
    } else {
        viewH = area.Height() & ~1;
        viewW = static_cast<int>(static_cast<int64_t>(viewH) * aspectW / aspectH);
        const int left = area.left + (area.Width() - viewW) / 2;
        view = Rect{left, area.top, left + viewW, area.top + viewH};
    }
    m_wndView.MoveWindow(view, true);
    // Must follow the move, because the tiles are placed anew for the frame's new position.
    OnFrameMoved();
    // The renderer is not told a size while the pane is hidden.
    if (IsWindowVisible()) playback::PostRenderRecord(RTM_SET_RENDER_SIZE, new RenderSizeMsg_t{viewW, viewH});
}

void CSingleReviewWnd::OnFrameMoved() {
    m_playCtrl.Layout();
    for (CHrznCrctEnblDXTL* tile : std::initializer_list<CHrznCrctEnblDXTL*>{&m_tileHrznEnbl, &m_tileHrznDsbl, &m_tileHrznEnblPls, &m_tileHrznDsblPls})
        tile->Place(m_bTheater);
    m_tileThtrEnbl.Layout();
    m_tileThtrDsbl.Layout();
    m_tileFilePrev.Layout();
    m_tileFileNext.Layout();
    m_tileTarget.Layout();
    m_tileFileInfo.Layout();
    // The theater tiles take their x positions from the strip buttons they stand for.
    // LayoutButtons therefore has to place the buttons before this runs, which it does by calling
    // LayoutView last.
    if (m_bTheater) {
        m_tileThtrBack.MoveTo(GetChildLeft(&m_buttons[kBack]));
        m_tileThtrExpMode.MoveTo(GetChildLeft(&m_buttons[kExpMode]));
        m_tileThtrViewMode.MoveTo(GetChildLeft(&m_buttons[kViewDir]));
        m_tileThtrControl.MoveTo(GetChildLeft(&m_buttons[kControl]));
        m_tileThtrLensCalib.MoveTo(GetChildLeft(&m_buttons[kLensCalib]));
        m_tileThtrColor.MoveTo(GetChildLeft(&m_buttons[kColor]));
        // Reset is the one tile here that is shifted, 35 pixels to the right of its button.
        m_tileThtrReset.MoveTo(GetChildLeft(&m_buttons[kReset]) + 35);
        m_tileThtrEffect.MoveTo(GetChildLeft(&m_buttons[kEffect]));
        m_tileThtrDelete.Layout();
        m_tileThtrTrim.Layout();
    }
}

// Gives the child's left edge in the pane's own coordinates, or 0 when the child is null or has no
// window.
int CSingleReviewWnd::GetChildLeft(platform::ui::Window* child) const {
    if (!child || !child->IsWindow()) return 0;
    return ScreenToClient(child->GetWindowRect()).left;
}

void CSingleReviewWnd::OnSize(int cx, int cy) {
    // At 100 pixels or less in either direction the previous layout is kept.
    if (cx <= 100 || cy <= 100) return;
    LayoutButtons();
}

// ---- render thread ----

void CSingleReviewWnd::AttachView() {
    if (m_wndView.IsWindow()) {
        // The callback sets m_bRenderOwner directly and not through the posted message, so the
        // flag can be tested a few lines below.
        CRenderThread::SetWindow(&m_wndView, &CSingleReviewWnd::_renderWindowCBR, this);
        CRenderThread::SetDeviceResetCallback(&CSingleReviewWnd::_deviceResetCBR, this);
        // The tiles are made now, before whatever the caller draws next (a file opened right after
        // this): the renderer answered synchronously. Tiles of an earlier hold are let go first;
        // the renderer dropped them when it changed windows, or keeps the ones of this same window.
        if (m_bRenderOwner) {
            CreateTiles(false);
            CreateTiles(true);
        }
        return;
    }
    // The view has no window yet. The request is remembered, and OnViewCreated repeats it once the
    // window is there.
    m_bAttachPending = 1;
}

void CSingleReviewWnd::ReleaseView() { CRenderThread::SetWindow(nullptr, nullptr, nullptr); }

void CSingleReviewWnd::OnViewCreated() {
    if (!m_bAttachPending) return;
    // Cleared before the call, since AttachView sets the flag again if it still finds no window.
    m_bAttachPending = 0;
    AttachView();
}

// The value is inverted: 0 means that the renderer now draws into this pane, anything else that it
// has let the pane go. The flag m_bRenderOwner holds the current truth and decides together with
// the notice.
void CSingleReviewWnd::OnRenderWindow(WPARAM released) {
    // The notice comes later than the change it tells of: an attach since made the tiles already,
    // and a loss the view has made good since is no loss any more.
    if (released == 0) {
        if (m_bRenderOwner && !m_bTilesMade) CreateTiles(true);
    } else if (!m_bRenderOwner) {
        CreateTiles(false);
    }
}

// What the tiles hold on the old device cannot be used any more, so they are released and made
// again, then shown according to the present state.
void CSingleReviewWnd::OnDeviceReset() {
    CreateTiles(false);
    CreateTiles(true);
    ShowTiles(true);
    // The picture has to be supplied anew as well: a camera file asks for its screennail again, a
    // local movie refreshes its current frame, and a local still is opened once more from its
    // path.
    if (!m_bLocal) RequestScreennail(m_fileInfo);
    else if (IsMovie()) m_pMediaCtrl->RefreshFrame();
    else if (!m_strPath.empty()) OpenFile(std::string(m_strPath));
}

// Releasing covers the whole table, while creating leaves out the four tiles whose content is set
// elsewhere. Callers release first or check m_bTilesMade, so that tiles are not created twice
// over.
void CSingleReviewWnd::CreateTiles(bool create) {
    m_bTilesMade = create;
    if (!create) {
        for (TileEntry_t& entry : m_tiles) entry.holder->Release();
        return;
    }
    for (TileEntry_t& entry : m_tiles) {
        CDxTileHolder* holder = entry.holder;
        if (holder == &m_tileFileInfo || holder == &m_tileThtrExpMode || holder == &m_tileThtrViewMode ||
            holder == &m_tileThtrColor)
            continue;
        holder->Create(&m_holderOwner);
    }
    // The file information tile can be made again here because its text is kept; with an empty
    // text it stays absent.
    if (!m_strFileInfo.empty()) m_tileFileInfo.Create(&m_holderOwner, m_strFileInfo.c_str());
    // New tiles have no position until this call.
    OnFrameMoved();
}

void CSingleReviewWnd::ShowTiles(bool show) {
    const BOOL on = show ? TRUE : FALSE;
    m_playCtrl.SetVisible(on);
    m_tileFilePrev.SetVisible(on);
    m_tileFileNext.SetVisible(on);
    m_tileFileInfo.SetVisible(on);
    // The target mark belongs to the Auto Move window and is shown only while that window exists.
    m_tileTarget.SetVisible(show && static_cast<bool>(m_pSequenceDlg));
    // The horizon switch needs pose data. Without it all four tiles are hidden, even when the
    // others are shown.
    if (!m_bPoseAvailable || !show) HideHorizonTiles();
    else ShowHorizonTiles();
    const BOOL theater = show && m_bTheater;
    // The tile that leads into theater mode shows only outside it, and the group below only inside
    // it.
    m_tileThtrEnbl.SetVisible(show && !m_bTheater);
    for (CDxTileHolder* tile : std::initializer_list<CDxTileHolder*>{&m_tileThtrDsbl, &m_tileThtrBack, &m_tileThtrExpMode,
                                                                     &m_tileThtrViewMode, &m_tileThtrDelete, &m_tileThtrTrim,
                                                                     &m_tileThtrReset, &m_tileThtrEffect})
        tile->SetVisible(theater);
    // For these three tiles the theater value is just a wish; the filter methods return what is
    // really shown.
    m_tileThtrControl.SetVisible(FilterControlTile(theater));
    m_tileThtrLensCalib.SetVisible(FilterLensCalibTile(theater));
    m_tileThtrColor.SetVisible(FilterColorTile(theater));
}

void CSingleReviewWnd::HideHorizonTiles() {
    for (CDxTileHolder* tile : std::initializer_list<CDxTileHolder*>{&m_tileHrznEnbl, &m_tileHrznDsbl, &m_tileHrznEnblPls, &m_tileHrznDsblPls})
        tile->SetVisible(FALSE);
}

// Makes exactly one of the four tiles visible. The pose's highRate picks the pair, and the present
// correction setting picks the tile within it. With highRate set and correction on, that is
// m_tileHrznEnblPls.
void CSingleReviewWnd::ShowHorizonTiles() {
    const bool second = m_info.pose.highRate != 0;
    m_tileHrznEnbl.SetVisible(!second && m_bHorizonCorrection);
    m_tileHrznDsbl.SetVisible(!second && !m_bHorizonCorrection);
    m_tileHrznEnblPls.SetVisible(second && m_bHorizonCorrection);
    m_tileHrznDsblPls.SetVisible(second && !m_bHorizonCorrection);
}

// ---- controls ----

void CSingleReviewWnd::setButtonImages(Button which, int normal, int hover, int disabled) {
    CBmpButton::Param_t param;
    param.normal = normal;
    param.hover = hover;
    param.third = hover;
    m_buttons[which].SetImages(param);
    m_buttons[which].SetDisabledImage(disabled, 0x282828);
}

// Skips a button whose window was never created, so the setup methods can name buttons without
// checking.
void CSingleReviewWnd::showButton(Button which, bool show) {
    if (m_buttons[which].IsWindow()) m_buttons[which].ShowWindow(show);
}

// State 0 gives the normal controls, state 5 the reduced set for a paused recording, and any other
// value switches off everything except Download, the play bar and the horizon tiles.
void CSingleReviewWnd::SetControlsState(int state) {
    // The same state is not applied twice. A condition that changes meanwhile, such as
    // IsEffectAllowed, does not reach the buttons through a repeated call.
    if (state == m_nControlsState) return;
    m_nControlsState = state;
    if (state == 0) {
        // All buttons are enabled first and the three with conditions are set afterwards; the
        // other way round the loop would undo them.
        for (int i = 0; i < kButtons; ++i) m_buttons[i].EnableWindow(true);
        m_buttons[kColor].EnableWindow(IsEffectAllowed());
        m_buttons[kEffect].EnableWindow(IsEffectAllowed());
        // Auto Move stays disabled while its window is open, so a second one cannot be started
        // from the strip.
        m_buttons[kAutoMove].EnableWindow(!m_pSequenceDlg);
        SyncExpModeMenu();
        m_tileFilePrev.SetVisible(TRUE);
        m_tileFileNext.SetVisible(TRUE);
        m_tileFileInfo.SetVisible(TRUE);
        ShowTiles(true);
        return;
    }
    if (state == 5) {
        // Indexed by Button. View direction and Reset stay usable; the entry for Download has no
        // effect because the loop passes over it, and the one for the projection button is
        // replaced below.
        const bool enabled[kButtons] = {false, false, true, false, false, false, true, false, true, false, false, false};
        for (int i = 0; i < kButtons; ++i)
            if (i != kDownload) m_buttons[i].EnableWindow(enabled[i]);
        // While REC is paused a 16:9 output may change among the projections of that shape.
        m_buttons[kExpMode].EnableWindow(IsWideView());
        SyncExpModeMenu();
        // The view mode tile is left out of this list, in line with the view direction button that
        // stays enabled.
        for (CDxTileHolder* tile : std::initializer_list<CDxTileHolder*>{&m_tileFilePrev, &m_tileFileNext, &m_tileTarget, &m_tileFileInfo,
                                                                         &m_tileThtrEnbl, &m_tileThtrDsbl, &m_tileThtrBack, &m_tileThtrExpMode,
                                                                         &m_tileThtrDelete, &m_tileThtrTrim, &m_tileThtrReset, &m_tileThtrEffect})
            tile->SetVisible(FALSE);
        return;
    }
    for (int i = 0; i < kButtons; ++i)
        if (i != kDownload) m_buttons[i].EnableWindow(false);
    // The play bar and the horizon tiles keep whatever visibility they have; the rest are hidden.
    for (TileEntry_t& entry : m_tiles) {
        CDxTileHolder* holder = entry.holder;
        if (holder == &m_playCtrl || holder == &m_tileHrznEnbl || holder == &m_tileHrznDsbl || holder == &m_tileHrznEnblPls ||
            holder == &m_tileHrznDsblPls)
            continue;
        holder->SetVisible(FALSE);
    }
}

// Posts the projection for single-lens sources and gives the two mode buttons matching pictures.
// Directions 1 to 3 have pictures of their own, and any other value gets the default one.
void CSingleReviewWnd::SetupSingleLens(int viewDir) {
    playback::PostRender(RTM_SET_SG_EXP_MODE, 6);
    setButtonImages(kExpMode, 395, 396, 394);
    switch (viewDir) {
    case 1: setButtonImages(kViewDir, 419, 420, 422); break;
    case 2: setButtonImages(kViewDir, 431, 432, 422); break;
    case 3: setButtonImages(kViewDir, 427, 428, 422); break;
    default: setButtonImages(kViewDir, 423, 424, 422); break;
    }
    // In theater mode the strip is left alone: the pictures are changed, but no button is shown or
    // moved.
    if (m_bTheater) return;
    for (Button which : {kBack, kExpMode, kViewDir, kReset, kEffect, kDelete, kControl, kColor}) showButton(which, true);
    // A camera file gets Download and a local movie gets Export; a local still gets neither.
    if (!m_bLocal) showButton(kDownload, true);
    else if (IsMovie()) showButton(kExport, true);
    LayoutButtons();
}

// Works like SetupSingleLens with another projection and other pictures. It can also show Lens
// Calibration, for kind 1, and Auto Move, for local movies.
void CSingleReviewWnd::SetupDualLens(int viewDir) {
    playback::PostRender(RTM_SET_VR_EXP_MODE, 1);
    setButtonImages(kExpMode, 471, 472, 470);
    switch (viewDir) {
    case 1: setButtonImages(kViewDir, 479, 480, 494); break;
    case 2: setButtonImages(kViewDir, 491, 492, 494); break;
    case 3: setButtonImages(kViewDir, 487, 488, 494); break;
    default: setButtonImages(kViewDir, 475, 476, 494); break;
    }
    if (m_bTheater) return;
    for (Button which : {kBack, kExpMode, kViewDir, kReset, kEffect, kDelete, kColor, kControl}) showButton(which, true);
    if (GetSourceKind() == 1) showButton(kLensCalib, true);
    if (!m_bLocal) {
        showButton(kDownload, true);
    } else if (IsMovie()) {
        showButton(kExport, true);
        showButton(kAutoMove, true);
        m_buttons[kAutoMove].EnableWindow(true);
    }
    // Comes last because the buttons are spaced by the width of their pictures, which were changed
    // above.
    LayoutButtons();
}

int CSingleReviewWnd::ViewDirFromOrientation(int code) const {
    // Codes 1 to 5 become 3, 0, 1, 5 and 4, and any other code, 0 included, becomes 2. Code 4, for
    // example, gives direction 5, for which the setup methods use their default picture.
    switch (code) {
    case 1: return 3;
    case 2: return 0;
    case 3: return 1;
    case 4: return 5;
    case 5: return 4;
    default: return 2;
    }
}

// ---- closing ----

std::string CSingleReviewWnd::GetTempStillPath() const {
    // A fixed name in a shared system folder would let other users swap the file; the per-user
    // runtime folder is private to this user.
    return platform::PrivateFilePath("orvika_temp.jpg");
}

void CSingleReviewWnd::releaseRenderer() {
    // Both Close and the destructor come here, so a second call must find nothing to do.
    if (!m_wndView.IsWindow()) return;
    // Tiles are released while the view window still exists. The ownership flag is then read and
    // cleared in one step, so the renderer is told to let go only if this pane holds it; a window
    // that another owner has set meanwhile is not disturbed.
    CreateTiles(false);
    // The renderer must not present into the view window once it is gone, nor call back a pane
    // that is gone.
    if (m_bRenderOwner.exchange(false)) CRenderThread::SetWindow(nullptr, nullptr, nullptr);
    m_wndView.DestroyWindow();
}

// Stops drawing before the media controller is closed, then resets the file's state and deletes
// the temporary still.
bool CSingleReviewWnd::Close() {
    releaseRenderer();
    m_pMediaCtrl->Close();
    resetFileState();
    const std::string still = GetTempStillPath();
    std::error_code error;
    // The error code overloads are used so that a file that cannot be checked or removed does not
    // throw. The error is ignored and closing still succeeds.
    if (!still.empty() && std::filesystem::exists(still, error)) std::filesystem::remove(still, error);
    return true;
}

// ---- callbacks ----

void CSingleReviewWnd::_viewCreatedCBR(CPlaceHolder* view, void* context) {
    PostSelf(context, WM_VIEWER_VIEW_CREATED, reinterpret_cast<WPARAM>(view), 0);
}

void CSingleReviewWnd::_renderWindowCBR(int released, void* context) {
    // Written here at once because AttachView reads it right after SetWindow returns. The tile
    // work is left to the posted message.
    if (auto* pane = static_cast<CSingleReviewWnd*>(context)) pane->m_bRenderOwner = released == 0;
    PostSelf(context, WM_VIEWER_RENDER_WINDOW, static_cast<WPARAM>(released), 0);
}

HRESULT CSingleReviewWnd::_deviceResetCBR(void* context) {
    // Rebuilding tiles and reopening a file must not happen inside the renderer's own callback, so
    // it is only announced here.
    PostSelf(context, WM_VIEWER_DEVICE_RESET, 0, 0);
    return S_OK;
}

void CSingleReviewWnd::_tileClickCBR(void* context) {
    auto* click = static_cast<TileClick_t*>(context);
    // Tiles without an action have message 0, and a click on them ends here.
    if (!click || !click->pane || !click->pane->IsWindow() || click->message == 0) return;
    click->pane->PostMessage(click->message, click->wParam);
}

// ---- painting and messages ----

LRESULT CSingleReviewWnd::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        // The base class goes first, and a failure there is answered with -1, which makes the
        // window creation fail before any button is made.
        if (platform::ui::Window::WindowProc(message, wParam, lParam) != 0) return -1;
        return OnCreate();
    }
    case WM_SIZE:
        OnSize(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
        return 0;
    case WM_DESTROY:
        // The sequence dialog and the mouse blocker would otherwise outlive their owner's handle.
        if (m_pSequenceDlg) CloseSequenceDlg();
        RemoveMouseBlock();
        break;
    // WM_PAINT fills the background itself, so erasing it beforehand would only cause flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
        if (auto dc = BeginPaint()) dc->FillSolidRect(PaintRect(), kBackColour);
        return 0;
    case WM_CLOSE:
        // Closed by the window system while it is a window of its own: back into the page rather
        // than gone from it.
        if (m_bTheater) ToggleTheater();
        // Returned without calling the base class, whose default handling of WM_CLOSE would
        // destroy the window.
        return 0;
    case WM_SHOWWINDOW:
        if (wParam) playback::PostRender(RTM_RENDER);
        else {
            int32_t draw = 1;
            // The value itself is passed in the pointer argument, not the address of the variable.
            playback::SendRender(RTM_SET_DRAW_OVERLAYS, reinterpret_cast<void*>(static_cast<intptr_t>(draw)));
        }
        break;
    case WM_TIMER: OnTimer(static_cast<uintptr_t>(wParam)); return 0;
    case WM_NOTIFY:
        if (platform::ui::AnswerToolTipByControlId(lParam, &ToolTipText)) return 1;
        break;
    case WM_MOUSEMOVE: OnMouseMove(Point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
    case WM_MOUSELEAVE: OnMouseLeave(); return 0;
    case WM_LBUTTONDOWN: OnLButtonDown(Point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
    case WM_LBUTTONUP: OnLButtonUp(Point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
    // HIWORD gives an unsigned number. The cast restores the sign, so that 0xFF88 becomes -120 for
    // a backward turn and not 65416.
    case WM_MOUSEWHEEL: OnMouseWheel(static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(wParam)))); return 0;
    case WM_VIEWER_SEL_EXP_MODE: OnExpModeSelected(static_cast<int>(wParam), static_cast<int>(lParam)); return 0;
    case WM_VIEWER_SEL_VIEW_DIR: OnViewDirSelected(static_cast<int>(wParam), static_cast<int>(lParam)); return 0;
    case WM_VIEWER_SEL_COLOR: OnColorSelected(static_cast<int>(wParam), static_cast<int>(lParam)); return 0;
    case WM_VIEWER_CONTROL: OnControlNotify(static_cast<int>(wParam), static_cast<int>(lParam)); return 0;
    case WM_VIEWER_LENS_CALIB: OnLensCalibNotify(static_cast<int>(wParam), static_cast<int>(lParam)); return 0;
    // Here and in several cases below a parameter carries a pointer. What it points to must still
    // exist when the message is handled, which is later than when it was posted.
    case WM_VIEWER_EFFECT: OnEffectNotify(reinterpret_cast<EffectLevels_t*>(wParam)); return 0;
    case WM_VIEWER_COLOR_DLG: OnColorDlgNotify(); return 0;
    case WM_VIEWER_THEATER: ToggleTheater(); return 0;
    case WM_VIEWER_THTR_BACK: OnThtrBack(); return 0;
    case WM_VIEWER_THTR_EXP_MODE: OnThtrExpMode(); return 0;
    case WM_VIEWER_THTR_VIEW_MODE: OnThtrViewMode(); return 0;
    // Clicks on the theater tiles arrive here as well, because their table entries post WM_COMMAND
    // with the id of the matching strip button. Both ways therefore end in the same handler.
    case WM_COMMAND: OnCommand(LOWORD(static_cast<uintptr_t>(wParam))); return 0;
    case WM_VIEWER_HORIZON: OnHorizon(wParam); return 0;
    case WM_VIEWER_PLAY_CTRL: OnPlayCtrl(wParam, lParam); return 0;
    case WM_VIEWER_FILE_STEP: OnFileStep(wParam); return 0;
    case WM_VIEWER_MC_OPENED: OnMCNotifyOpened(reinterpret_cast<qivutil::ImageInfo_t*>(wParam)); return 0;
    case WM_VIEWER_MC_PLAYED: OnMCNotifyPlayed(wParam); return 0;
    case WM_VIEWER_MC_PAUSED: OnMCNotifyPaused(wParam); return 0;
    case WM_VIEWER_MC_STOPPED: OnMCNotifyStopped(wParam); return 0;
    case WM_VIEWER_MC_SOUGHT: OnMCNotifySought(reinterpret_cast<SeekResult_t*>(wParam)); return 0;
    case WM_VIEWER_MC_END: OnMCNotifyEnd(); return 0;
    case WM_VIEWER_MC_TRACK_END: OnMCNotifyTrackEnd(); return 0;
    case WM_VIEWER_VIEW_CREATED: OnViewCreated(); return 0;
    case WM_VIEWER_SEEK: OnSeekRequest(reinterpret_cast<SeekRequest_t*>(wParam), lParam); return 0;
    case WM_VIEWER_RENDER_WINDOW: OnRenderWindow(wParam); return 0;
    case WM_VIEWER_SCREENNAIL: OnScreennail(wParam, reinterpret_cast<CImage*>(lParam)); return 0;
    case WM_VIEWER_DEVICE_RESET: OnDeviceReset(); return 0;
    case WM_VIEWER_SERVER_CONNECTED: OnServerConnected(reinterpret_cast<ServerConnected_t*>(wParam)); return 0;
    default: break;
    }
    return platform::ui::Window::WindowProc(message, wParam, lParam);
}

// Handles the ids of kButtonIds and also 2036, which has no strip button and comes from the
// theater trim tile.
void CSingleReviewWnd::OnCommand(int id) {
    switch (id) {
    case 2030: OnBtBack(); break;
    case 2031: OnBtControl(); break;
    case 2032: OnBtDelete(); break;
    case 2033: OnBtEffect(); break;
    case 2034: OnBtReset(); break;
    case 2036: OnBtTrim(); break;
    case 2037: OnBtExpMode(); break;
    case 2038: OnBtViewDir(); break;
    case 2105: OnBtDownload(); break;
    case 2113: OnBtLensCalib(); break;
    case 2177: OnBtExport(); break;
    case 2186: OnBtColor(); break;
    case 2196: OnBtAutoMove(); break;
    default: break;
    }
}
