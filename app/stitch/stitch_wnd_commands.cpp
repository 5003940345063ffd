// The stitch page's commands while a pair is open: the view choices, the File menu, the mouse on
// the preview and the film strips, full screen with its overlay tiles, audio synchronisation, the
// export and the upload hand-off after it.
#include <algorithm>

#include "app/render/play_button_base.h"
#include "app/render/render_messages.h"
#include "app/render/render_thread.h"
#include "app/share/launch_uploader.h"
#include "app/stitch/jpg_export.h"
#include "app/stitch/stitch_render.h"
#include "app/stitch/stitch_wnd.h"
#include "common/base/debug_log.h"
#include "resources/string_table.h"

namespace {

// Climbs from a child window to the first ancestor that is not a child, or that has no parent.
// OnAudioSync uses the result to place its progress window over the whole program window rather
// than the page. A null window gives null, so the caller needs a fallback.
platform::ui::Window* TopLevelOf(platform::ui::Window* window) {
    while (window && window->GetKind() == platform::ui::WindowKind::Child && window->GetParent()) window = window->GetParent();
    return window;
}

// Hit test in screen coordinates, so one point can be tested against windows with different
// parents. A window that does not exist or is hidden holds no point. The right and bottom edges
// are outside: with left 100 and right 200, x = 199 hits and x = 200 misses, so adjoining windows
// do not both claim a point.
bool ScreenRectHolds(const platform::ui::Window& window, Point screen) {
    if (!window.IsWindow() || !window.IsWindowVisible()) return false;
    const Rect r = window.GetWindowRect();
    return screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom;
}

}  // namespace

// ---- view choices ----

void CStitchWnd::SetViewDir(bool frontBack) {
    // The project stores 0 for front/back and 1 for up/down, while the renderer takes a number
    // that also carries the rotation. ApplyProjectToRenderer reads the stored value back with the
    // same meaning, so the two must change together.
    m_project.effect.viewDirection = frontBack ? 0 : 1;
    m_radios[kFrontBack].SetCheck(frontBack ? 1 : 0);
    m_radios[kUpDown].SetCheck(frontBack ? 0 : 1);
    // The choices fold into one renderer number: up/down gives 0, or 1 when rotated; front/back
    // gives 2, or 3 when rotated. ToggleRotation and ApplyProjectToRenderer use the same table.
    const int viewDir = frontBack ? (m_bRotation ? 3 : 2) : (m_bRotation ? 1 : 0);
    stitch_render::Post(RTM_SET_VIEW_DIR, static_cast<uintptr_t>(viewDir));
    stitch_render::Post(RTM_RENDER);
}

void CStitchWnd::ToggleRotation() {
    m_bRotation = !m_bRotation;
    m_project.effect.rotationFlag = m_bRotation ? 1 : 0;
    m_radios[kRotation].SetCheck(m_bRotation ? 1 : 0);
    // The direction is taken from the radio button, so the buttons must already show the project's
    // choice. With front/back checked, turning rotation on moves the renderer from 2 to 3, and
    // turning it off moves it back.
    const bool frontBack = m_radios[kFrontBack].GetCheck() != 0;
    const int viewDir = frontBack ? (m_bRotation ? 3 : 2) : (m_bRotation ? 1 : 0);
    stitch_render::Post(RTM_SET_VIEW_DIR, static_cast<uintptr_t>(viewDir));
    stitch_render::Post(RTM_RENDER);
}

void CStitchWnd::ToggleLittlePlanet() {
    m_bLittlePlanet = !m_bLittlePlanet;
    m_radios[kLittlePlanet].SetCheck(m_bLittlePlanet ? 1 : 0);
    // Mode 1 is the ordinary view and matches the expMode that OnInputsReply sends with a new
    // pair. Unlike direction and rotation, this choice is not written to the project here.
    stitch_render::Post(RTM_SET_VR_EXP_MODE, m_bLittlePlanet ? 3 : 1);
    stitch_render::Post(RTM_RENDER);
}

// ---- File menu ----

void CStitchWnd::OnMenu(int item) {
    switch (item) {
    case 0: OnOpenFiles(nullptr, nullptr); break;
    case 1: OnOpenProjectCommand(); break;
    case 2: SaveProject(); break;
    case 3: SaveProjectAs(); break;
    case 4: CloseProject(); break;  // "Exit" closes the project, not the program
    default: break;
    }
}

// ---- overlay tiles ----

CDxTileHolder* CStitchWnd::GetTile(int code) {
    switch (code) {
    case kTileFrontBack: return &m_tileFrontBack;
    case kTileUpDown: return &m_tileUpDn;
    case kTileRecover: return &m_tileRecover;
    case kTileCalib: return &m_tileCalib;
    case kTileReset: return &m_tileReset;
    case kTileEffect: return &m_tileEffect;
    case kTileExport: return &m_tileExport;
    case kTileRotate: return &m_tileRotate;
    case kTileLittlePlanet: return &m_tileLittlePlanet;
    case kTileSeek: return &m_tileSeekBar;
    default: return nullptr;
    }
}

// Runs inside a tile's OnClick, with the entry of m_tileContext that CreateTiles filled in.
// Posting lets OnClick return before OnTile acts. That matters for the recover tile, whose command
// leaves full screen and releases the tiles.
void CStitchWnd::TileClickCB(void* context) {
    const auto* tile = static_cast<const TileContext_t*>(context);
    if (tile && tile->page) tile->page->PostMessage(WM_STITCH_TILE, static_cast<WPARAM>(tile->code), 0);
}

// Takes ownership of the record the seek bar allocated. A successful post hands it on to OnTile,
// which deletes it. With another code, no page or a refused post it is deleted here, so it is
// freed exactly once on each path.
void CStitchWnd::SeekPressCB(intptr_t code, void* param, void* context) {
    auto* record = static_cast<PlaySeekClick_t*>(param);
    auto* page = static_cast<CStitchWnd*>(context);
    if (code == 10 && page && page->PostMessage(WM_STITCH_TILE, kTileSeek, reinterpret_cast<LPARAM>(record))) return;
    delete record;
}

void CStitchWnd::SeekDragCB(const int* fraction, int event, void* context) {
    auto* page = static_cast<CStitchWnd*>(context);
    // The event is added to kTileSeek below to form the message code. This limits it to the three
    // codes whose OnTile case frees the record; the marker codes must therefore directly follow
    // kTileSeek.
    if (!page || !fraction || event < 0 || event > 2) return;
    // The fraction belongs to the caller and the message is handled later, so its two numbers are
    // copied into a record that travels with the post.
    auto* record = new PlaySeekClick_t{fraction[0], fraction[1]};
    if (!page->PostMessage(WM_STITCH_TILE, static_cast<WPARAM>(kTileSeek + event), reinterpret_cast<LPARAM>(record)))
        delete record;
}

// Handles on the page what the tile callbacks posted. Most tiles go through OnCommand, so they act
// like the matching page controls. Only the seek and marker codes carry a pointer in lParam, and
// that record is owned here.
void CStitchWnd::OnTile(int code, LPARAM lParam) {
    switch (code) {
    case kTileFrontBack:
        m_tileFrontBack.SetCheck(1);
        m_tileUpDn.SetCheck(0);
        OnCommand(IDC_FRONT_BACK);
        break;
    case kTileUpDown:
        m_tileFrontBack.SetCheck(0);
        m_tileUpDn.SetCheck(1);
        OnCommand(IDC_UP_DOWN);
        break;
    case kTileRecover: SetFullScreen(false); break;
    case kTileCalib: OnCommand(IDC_CALIBRATION); break;
    case kTileReset: stitch_render::Post(RTM_RESET_VIEW); break;
    case kTileEffect: OnCommand(IDC_EFFECT); break;
    case kTileExport: OnCommand(IDC_EXPORT); break;
    case kTileRotate:
        OnCommand(IDC_ROTATION);
        // The tile is set after OnCommand because it mirrors the flag the command has just
        // changed. Setting it earlier would show the old state.
        m_tileRotate.SetCheck(m_bRotation ? 1 : 0);
        stitch_render::Post(RTM_RENDER);
        break;
    case kTileLittlePlanet:
        OnCommand(IDC_LITTLE_PLANET);
        m_tileLittlePlanet.SetCheck(m_bLittlePlanet ? 1 : 0);
        stitch_render::Post(RTM_RENDER);
        break;
    case kTileSeek:
    case kTileInMarker:
    case kTileOutMarker: {
        auto* record = reinterpret_cast<PlaySeekClick_t*>(lParam);
        // A width of zero or less would break the division below. Such a record moves nothing but
        // still reaches the delete.
        if (record && record->width > 0) {
            const int64_t maximum = m_sbPreview.GetMax();
            // Scales the pointer's place to the bar's range. With a maximum of 100 and a width of
            // 200, x = 50 gives 25; x = 250 would give 125 and is clamped to 100. The clamp comes
            // before the narrowing to 16 bits, where a negative value would wrap.
            const auto value = static_cast<uint16_t>(std::clamp<int64_t>(maximum * record->x / record->width, 0, maximum));
            m_sbPreview.SetPos(value);
            // The markers move on the bar only; the project's range is the export's to set.
            if (code == kTileInMarker) m_sbPreview.SetMarker(true, value);
            if (code == kTileOutMarker) m_sbPreview.SetMarker(false, value);
            // The seek gets the original fraction, not the rounded bar value. With a width of 1000
            // and a maximum of 100, x = 125 puts the knob at 12 while the engine is asked for
            // 125/1000.
            SeekPreview(record->x, record->width);
        }
        // Ends the ownership that began in SeekPressCB or SeekDragCB. It stands outside the width
        // test so that a rejected record is freed too.
        delete record;
        break;
    }
    default: break;
    }
}

void CStitchWnd::CreateTiles() {
    for (int code = 0; code < kButtonTiles; ++code) {
        // The context must be filled before a click can arrive, since TileClickCB reads both the
        // code and the page from it. OnLButtonDown passes the address of this entry, so it has to
        // be a member and not a local.
        m_tileContext[code] = {code, this};
        CDxTileHolder* tile = GetTile(code);
        if (tile->Create(&m_holderOwner)) {
            tile->Layout();
            tile->SetVisible(1);
        }
    }
    // A photo pair has nothing to seek, so the bar is created for video alone.
    if (m_bVideo && m_tileSeekBar.Create(&m_holderOwner)) {
        m_tileSeekBar.Layout();
        m_tileSeekBar.SetVisible(1);
        // m_nTotalTime is -1 when there is no time to show, and the bar then gets 0.
        m_tileSeekBar.SetTotalTime(m_nTotalTime > 0 ? m_nTotalTime : 0);
        // These values stand in when GetMarker leaves the arrays untouched: the range runs from
        // 0/100 to 100/100, the whole length.
        uint16_t in[2] = {0, 100}, out[2] = {100, 100};
        m_sbPreview.GetMarker(true, in);
        m_sbPreview.GetMarker(false, out);
        const int32_t maximum = std::max<int32_t>(1, m_sbPreview.GetMax());
        const ProgressPos_t pos{m_sbPreview.GetPos(), maximum};
        // A marker is a position and its range. A range of zero is replaced by the bar's maximum,
        // which is at least 1, so the tile is not given a fraction with a zero denominator.
        const ProgressPos_t start{in[0], in[1] ? in[1] : maximum};
        const ProgressPos_t end{out[0], out[1] ? out[1] : maximum};
        m_tileSeekBar.SetPositions(&pos, &start, &end);
    }
    // The tiles are made anew for each entry into full screen, so they copy the page's current
    // choices here.
    m_tileFrontBack.SetCheck(m_radios[kFrontBack].GetCheck());
    m_tileUpDn.SetCheck(m_radios[kUpDown].GetCheck());
    m_tileRotate.SetCheck(m_bRotation ? 1 : 0);
    m_tileLittlePlanet.SetCheck(m_bLittlePlanet ? 1 : 0);
}

void CStitchWnd::ReleaseTiles() {
    // Covers the seek bar as well as the button tiles, also for a photo, where the bar was not
    // created.
    for (int code = 0; code <= kTileSeek; ++code) GetTile(code)->Release();
}

void CStitchWnd::SetFullScreen(bool fullScreen) {
    // Asking for the present state does nothing. Without this test a second entry would create the
    // tiles again over the existing ones.
    if (fullScreen == m_bFullScreen) return;
    // The page is hidden while its parent, size and controls change, and shown again once either
    // branch is done.
    ShowWindow(false);
    m_bFullScreen = fullScreen;
    if (fullScreen) {
        // Out of the tab strip into a window of its own over the whole monitor; it takes the keys,
        // so that Escape leaves.
        m_fullScreen.Enter(*this);
        CreateTiles();
        HideControls(true);
        ShowWindow(true);
        BringToTop();
        SetFocus();
    } else {
        // The tiles go before the page returns to the tab strip, the reverse of the entry, where
        // they are created after the move.
        ReleaseTiles();
        m_fullScreen.Leave(*this);  // back to its place and size in the tab strip
        ShowControls();
        // Must follow ShowControls, which empties the strips; refilled earlier, they would lose
        // the request.
        RefillStrips();
        ShowWindow(true);
    }
    // The client size is read after the move, because Enter and Leave have both changed it.
    const Rect client = GetClientRect();
    Layout(client.Width(), client.Height());
    Invalidate(false);
}

void CStitchWnd::RefillStrips() {
    if (!m_bVideo) return;
    // ShowControls emptied the strips; the engine sends thumbnails only when asked, so each strip
    // asks for the place it showed, with its source's start frame marked again.
    for (int row = 0; row < 2; ++row) {
        StitchSource_t& source = Source(row);
        SetStripSelection(row, source.startFrame);
        // One number packs the last seek: the position in the low 16 bits, the range in the high
        // 16. For example 0x0064000A unpacks to SeekTo(10, 100).
        const uint32_t seek = source.strip.GetLastSeek();
        source.strip.SeekTo(static_cast<uint16_t>(seek & 0xFFFF), static_cast<uint16_t>(seek >> 16));
    }
}

// ---- mouse ----

void CStitchWnd::dragPreview(float dx, float dy) { CRenderThread::DragView(dx, dy); }

void CStitchWnd::zoomPreview(float step) { CRenderThread::Zoom(step); }

void CStitchWnd::ShowLockWarning() {
    WarningParam_t param;
    param.icon = 548;
    param.caption = resources::LoadResString(1157);
    param.message = resources::LoadResString(1206);
    param.size_kind = 0;
    param.button_count = 1;
    param.buttons[0] = resources::LoadResString(1065);
    showWarning(param);
}

// Decides what a press belongs to. In full screen the tiles come first, then the seek bar, then
// the preview, since the overlay lies on the picture. In the tab strip it is the preview and then
// the two film strips. OnMouseMove and OnLButtonUp follow what is recorded here.
void CStitchWnd::OnLButtonDown(Point client) {
    if (!m_bProjectOpen) return;
    const Point screen = ClientToScreen(client);
    auto startViewDrag = [&] {
        // Capture keeps the moves and the release coming to the page after the pointer has left
        // the preview; OnMouseMove drops a drag without it.
        SetCapture();
        m_ptViewDrag = client;
        m_bViewDrag = true;
        SetFocus();
    };
    if (m_bFullScreen) {
        bool taken = false;
        // The loop stops at the first tile that takes the click, so one press triggers at most one
        // tile.
        for (int code = 0; code < kButtonTiles && !taken; ++code)
            taken = GetTile(code)->OnClick(&screen, TileClickCB, &m_tileContext[code]) != 0;
        if (!taken) taken = m_tileSeekBar.OnLButtonDown(&screen, SeekPressCB, this) != 0;
        if (taken) {
            m_ptViewDrag = {-1, -1};
        } else if (ScreenRectHolds(m_views[0], screen)) {
            startViewDrag();
        } else {
            return;
        }
        stitch_render::Post(RTM_RENDER);
        return;
    }
    if (ScreenRectHolds(m_views[0], screen)) {
        startViewDrag();
        return;
    }
    if (!m_bVideo) return;
    for (int row = 0; row < 2; ++row) {
        StitchSource_t& source = Source(row);
        if (!ScreenRectHolds(source.stripWnd, screen)) continue;
        // A strip that is waiting for its thumbnails does not start a drag, and OnMouseMove makes
        // the same test before each scroll.
        if (source.strip.IsRequestPending()) return;
        m_nDraggedStrip = row;
        source.strip.HidePopUp();
        // The anchor is the pointer's last x in page coordinates. OnMouseMove scrolls by the
        // distance from it and then moves it along.
        source.dragAnchor = static_cast<uint32_t>(client.x);
        SetCapture();
        if (m_bLock) {
            ShowLockWarning();
        } else if (!source.strip.GetBlocks().empty()) {
            // The strip wants its own client coordinates, so the point goes from page to screen to
            // strip. An empty strip has no block to press.
            source.strip.OnLButton(true, source.stripWnd.ScreenToClient(screen));
        }
        return;
    }
}

void CStitchWnd::OnMouseMove(uint32_t flags, Point client) {
    if (m_bFullScreen) {
        const Point screen = ClientToScreen(client);
        // The seek bar sees moves before the capture test, so it can follow the pointer with no
        // button held. If it takes the move, the view is not dragged as well.
        if (m_tileSeekBar.TrackMouse(&screen, SeekDragCB, this)) return;
    }
    if (!HasCapture() || !(flags & MK_LBUTTON)) return;
    if (m_bViewDrag) {
        // Each move sends the distance since the last one, so the anchor is reset afterwards.
        // Moves to x = 110 and then 115 from a press at 100 send 10 and 5; with a fixed anchor the
        // second would send 15.
        dragPreview(static_cast<float>(client.x - m_ptViewDrag.x), static_cast<float>(client.y - m_ptViewDrag.y));
        m_ptViewDrag = client;
        stitch_render::Post(RTM_RENDER);
        return;
    }
    if (m_bVideo && (m_nDraggedStrip == 0 || m_nDraggedStrip == 1)) {
        StitchSource_t& source = Source(m_nDraggedStrip);
        if (source.strip.IsRequestPending()) return;
        source.strip.ScrollBy(client.x - static_cast<int32_t>(source.dragAnchor));
        source.dragAnchor = static_cast<uint32_t>(client.x);
    }
}

void CStitchWnd::OnLButtonUp(Point client) {
    if (m_bFullScreen) {
        const Point screen = ClientToScreen(client);
        m_tileSeekBar.OnLButtonUp(&screen);
    }
    if (HasCapture()) ReleaseCapture();
    m_ptViewDrag = {-1, -1};
    m_bViewDrag = false;
    if (m_bVideo && (m_nDraggedStrip == 0 || m_nDraggedStrip == 1)) {
        StitchSource_t& source = Source(m_nDraggedStrip);
        // The strip gets the release even when the pointer is no longer over it, because the row
        // recorded at the press decides, not a hit test.
        source.strip.OnLButton(false, source.stripWnd.ScreenToClient(ClientToScreen(client)));
    }
    // -1 means no strip is held; the drag tests accept rows 0 and 1.
    m_nDraggedStrip = -1;
}

void CStitchWnd::OnMouseWheel(int delta, Point screen) {
    if (!m_bProjectOpen) return;
    if (ScreenRectHolds(m_views[0], screen)) {
        // Only the wheel's direction counts, not its distance: each message is one step of 0.1 for
        // the preview, or 30 for a strip.
        zoomPreview(delta > 0 ? 0.1f : -0.1f);
        stitch_render::Post(RTM_RENDER);
        return;
    }
    if (!m_bVideo) return;
    for (int row = 0; row < 2; ++row) {
        StitchSource_t& source = Source(row);
        if (ScreenRectHolds(source.stripWnd, screen) && !source.strip.IsRequestPending())
            source.strip.ScrollBy(delta > 0 ? 30 : -30);
    }
}

// ---- audio synchronisation ----

void CStitchWnd::OnAudioSync() {
    // m_pProcessing doubles as the busy flag. While it exists further requests are ignored, and
    // OnAudioSyncReply resets it whatever the outcome. The window is made after the engine has
    // accepted the request, since a refused one would bring no reply to remove it.
    if (m_pProcessing || !m_pAccessor->StitchAudioSync()) return;
    m_pProcessing = std::make_unique<CProcessing>();
    platform::ui::Window* top = TopLevelOf(this);
    m_pProcessing->Show(top ? top->GetWindowRect() : GetWindowRect(), this);
}

// ---- export and upload ----

StitchExportDialogs_t CStitchWnd::exportDialogs() {
    return ModalStitchExportDialogs();
}

std::unique_ptr<MakerNoteBuf_t> CStitchWnd::BuildMakerNote() {
    return ::BuildMakerNote();
}

void CStitchWnd::OnExport() {
    if (!m_bProjectOpen) return;
    // Gathers what the export steps need. The project is passed by pointer, so changes the steps
    // make to it land in the page's own copy. The callbacks capture the page, which must therefore
    // outlive this structure.
    StitchExportPage_t page;
    page.parent = this;
    page.project = &m_project;
    page.rotationOn = m_bRotation;
    page.sourceWidthA = m_srcA.info.width;
    page.sourceWidthB = m_srcB.info.width;
    page.modelA = m_srcA.info.model;
    uint16_t in[2] = {0, 0}, out[2] = {0, 0};
    m_sbPreview.GetMarker(true, in);
    m_sbPreview.GetMarker(false, out);
    page.inMarker = in[0];
    page.outMarker = out[0];
    page.knob = m_sbPreview.GetPos();
    // At least 1, so that it can serve as the denominator for the marker and knob positions.
    page.barMax = std::max<int64_t>(1, m_sbPreview.GetMax());
    const Rect view = m_views[0].IsWindow() ? m_views[0].GetClientRect() : Rect{};
    page.viewClientSize = Size{view.Width(), view.Height()};
    page.uploadExportedFile = [this](const StitchExportUpload_t& upload, const std::string& path) { UploadExportedFile(upload, path); };
    page.seekPreview = [this](int64_t position, int64_t maximum) {
        SeekPreview(static_cast<int32_t>(position), static_cast<int32_t>(maximum));
    };
    page.buildMakerNote = [this] { return BuildMakerNote(); };
    // Photo and video have separate steps, but both get the same page data; the markers and the
    // knob are filled in for a photo too.
    if (m_bVideo)
        RunStitchedVideoExportSteps(page, exportDialogs());
    else
        RunStitchedPhotoExportSteps(page, exportDialogs());
}

void CStitchWnd::UploadExportedFile(const StitchExportUpload_t& upload, const std::string& path) {
    // Declining the upload clears the flag, so a choice left in the project by an earlier export
    // does not remain.
    if (upload.upload == 0) {
        m_project.output.uploadFlag = 0;
        return;
    }
    UploadItem_t item;
    item.path = path;
    item.title = upload.title;
    item.description = upload.description;
    item.privacy = upload.privacy;
    if (!LaunchUploader(&item, 1, 1, upload.account, upload.accountName))
        LogPrint(1, "CStitchWnd::UploadExportedFile", __LINE__, "uploader not started\n");
    m_project.upload.title = upload.title;
    m_project.upload.description = upload.description;
    m_project.output.uploadFlag = 1;
    // The project keeps two kinds, so each nonzero privacy becomes 2: a value of 1 goes to the
    // uploader as 1 but is stored as 2.
    m_project.upload.privacyKind = upload.privacy != 0 ? 2 : 0;
}
