/*
 * Builds and paints the thumbnail browser pane, lays out its controls and turns window messages
 * into calls on the pane. Worker callbacks put a result in the mutex-guarded inbox and post a
 * notice, and the matching handler then picks it up on the UI thread; connection changes, mode
 * answers and selection changes travel by message alone. Switching between disk and camera is
 * mostly asked of the parent page by a posted message, while cancelling the camera list or losing
 * the camera falls back to the disk from here. Teardown has a fixed order: mark the inbox closed,
 * stop the workers, then free what is still queued.
 */
#include "app/playback/multi_review_wnd.h"

#include <algorithm>
#include <cstring>

#include "app/playback/camera_answer_target.h"
#include "app/playback/review_messages.h"
#include "common/base/debug_log.h"
#include "platform/ui/tool_tips.h"
#include "platform/ui/window_messages.h"
#include "resources/string_table.h"
#include "ui/png_resource.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

using reviewfileinfo::FileInfo_t;

namespace {

constexpr COLORREF kActiveLabel = RGB(0xEE, 0x2E, 0x4F);
constexpr COLORREF kIdleLabel = RGB(0x89, 0x89, 0x89);

}  // namespace

CMultiReviewWnd::CMultiReviewWnd() = default;

CMultiReviewWnd::~CMultiReviewWnd() {
    // Destroying the window here runs OnDestroy while the members and this class's overrides still
    // exist; left to a base destructor, the message would no longer reach this class's WindowProc.
    if (IsWindow()) DestroyWindow();
    // A handle of 0 means OnCreate never registered the callback. Unregistering goes through the
    // manager, so it has to come before the reset below.
    if (m_pWiFiMgr && m_hCnctSrvr) m_pWiFiMgr->UnregisterConnectSvrCB(m_hCnctSrvr);
    m_pWiFiMgr.reset();
    m_thumbThread.Stop();
}

std::unique_ptr<CWiFiManager> CMultiReviewWnd::createWiFiManager() { return std::make_unique<CWiFiManager>(); }

// Returns a reference, so an id that matches no case still needs an answer: it yields the Download
// button, the same as kDownloadId.
CBmpButton& CMultiReviewWnd::GetButton(int id) {
    switch (id) {
    case kDiskId: return m_btnDisk;
    case kDvId: return m_btnDv;
    case kShareId: return m_btnShare;
    case kDeleteId: return m_btnDelete;
    default: return m_btnDownload;
    }
}

// Kind 2 has no case of its own and shares the default with values outside 0 to 4, so both give
// 140.
int CMultiReviewWnd::GetCellWidth(int sizeKind) {
    switch (sizeKind) {
    case 0: return 70;
    case 1: return 105;
    case 3: return 210;
    case 4: return 280;
    default: return 140;
    }
}

// Paired with GetCellWidth: width times count is 700, 735, 700 and 630 for kinds 0 to 3, while
// kind 4 is a single cell of 280. A change to one table usually calls for a change to the other.
int CMultiReviewWnd::GetCellCount(int sizeKind) {
    switch (sizeKind) {
    case 0: return 10;
    case 1: return 7;
    case 3: return 3;
    case 4: return 1;
    default: return 5;
    }
}

// Static because WindowProc hands its address to the tool tip helper, so the text can depend on
// the control id but not on the pane's state.
std::string CMultiReviewWnd::toolTipText(int control_id) {
    switch (control_id) {
    case kDeleteId: return resources::LoadResString(1070);
    case kDiskId: return resources::LoadResString(kDiskText);
    case kDownloadId: return resources::LoadResString(1071);
    case kDvId: return resources::LoadResString(kDvText);
    case kAspectId: return resources::LoadResString(1902);  // "Aspect Ratio"
    case kFormatId: return resources::LoadResString(1903);  // "File Format"
    default: return {};
    }
}

// Runs from WM_CREATE after the base class has accepted the window. The child controls are created
// before Refresh, and the camera connection is set up last.
int CMultiReviewWnd::OnCreate() {
    EnableToolTips(true);
    SetBackgroundColor(kBackColour);
    m_thumbThread.Start(this);
    // Size kind 2 matches the slider's starting position set further down; the two have to agree
    // or the first drag would make the grid jump.
    m_wndList.SetThumbSize(2);
    m_wndList.Create(WS_VISIBLE, Rect{5, 60, 105, 160}, this, kListId);
    m_wndList.SetSelChangeCallback(&CMultiReviewWnd::_selChangeCBR, this);

    m_cbAspect.Create(WS_VISIBLE, Rect::FromSize(360, 20, 100, 20), this, kAspectId);
    for (const std::string& text : {resources::LoadResString(1904), std::string("1:1"), std::string("2:1"), std::string("16:9 / 4:3")})
        m_cbAspect.AddString(text);  // 1904: "All"
    m_cbAspect.SetCurSel(0);
    m_cbFormat.Create(WS_VISIBLE, Rect::FromSize(200, 20, 150, 20), this, kFormatId);
    // 7 is 1 + 2 + 4, so all three format entries are offered at the start.
    FillFormatCombo(7);

    CSeekBar::Param_t bar;
    bar.knob = 555;
    bar.track = RGB(0xFF, 0xFF, 0xFF);
    bar.background = kBackColour;
    m_sbSize.Create(bar, WS_VISIBLE, Rect::FromSize(488, 20, 82, 20), this, kSizeId);
    // The positions 0 to 4 are handed unchanged to SetThumbSize as size kinds, so the range must
    // match the kinds that GetCellWidth and GetCellCount know.
    m_sbSize.SetRange(0, 4);
    m_sbSize.SetPos(2);

    struct ButtonDef {
        CBmpButton* button;
        CBmpButton::Param_t param;
        int id;
        bool visible;
    };
    const std::string share = resources::LoadResString(1240);  // "Share"
    const ButtonDef defs[] = {
        {&m_btnDisk, {"", 311, 312, 312}, kDiskId, true},
        {&m_btnDv, {"", 313, 314, 315}, kDvId, true},
        {&m_btnShare, {share.c_str(), 269, 270, 270}, kShareId, true},
        {&m_btnDelete, {"", 288, 289, 289}, kDeleteId, true},
        {&m_btnDownload, {"", 292, 293, 293}, kDownloadId, false},
    };
    // The 10 by 10 rectangle is only a placeholder; OnSize and PlaceButtons give the buttons their
    // real places. Download starts hidden because the pane starts on the disk, where Share takes
    // the same corner.
    for (const ButtonDef& def : defs) {
        def.button->Create(def.param, def.visible ? WS_VISIBLE : 0, Rect{0, 0, 10, 10}, this, def.id);
        def.button->SetBkColor(true, kBackColour);
        if (def.button == &m_btnShare)
            def.button->SetTextColors(RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF));
    }
    m_btnDv.EnableWindow(false);

    Refresh();
    m_pWiFiMgr = createWiFiManager();
    if (m_pWiFiMgr) {
        // Registering before IsConnected is read closes a gap: a camera that connects between the
        // two calls is still reported through the callback, which arrives later as
        // WM_MRW_CONNECTED.
        m_hCnctSrvr = m_pWiFiMgr->RegisterConnectSvrCB(&CMultiReviewWnd::_cnctSrvrCBR, this);
        SetProductIcon(m_pWiFiMgr->GetProduct());
        if (m_pWiFiMgr->IsConnected()) m_btnDv.EnableWindow(true);
    } else {
        SetProductIcon(-1);
    }
    // Nothing is selected yet; OnSelChange enables the button once the selection allows sharing.
    m_btnShare.EnableWindow(false);
    return 0;
}

void CMultiReviewWnd::OnDestroy() {
    {
        // The lock covers just the flag. The callbacks take the same mutex, so holding it while
        // waiting for the workers below could deadlock with one that is about to deliver.
        std::lock_guard lock(m_inbox.mutex);
        m_inbox.closing = true;
    }
    m_thumbThread.Stop();
    // The camera worker is shared with other windows: end our own requests and wait for their
    // answers, so that no callback reaches this pane once it is gone.
    m_http.CancelRequests();
    // Waiting comes after cancelling so that the wait is for requests already told to end, not for
    // whole transfers.
    m_http.Sync();
    CloseBusy();
    ClearList();
    // By now the workers have been stopped or waited for, so what is left in the queues was
    // delivered earlier and is freed here with its images and records.
    std::lock_guard lock(m_inbox.mutex);
    m_inbox.localThumbs.clear();
    m_inbox.cameraThumbs.clear();
    m_inbox.fileLists.clear();
}

void CMultiReviewWnd::OnSize(int cx, int cy) {
    // Very small sizes are skipped and the controls keep their places; this also keeps the list's
    // width and height below positive.
    if (cx <= 100 || cy <= 100) return;
    m_btnDisk.MoveWindow(Rect::FromSize(140, 10, 25, 32), true);
    m_btnDv.MoveWindow(Rect::FromSize(60, 4, 24, 38), true);
    m_cbFormat.MoveWindow(Rect::FromSize(200, 20, 150, 20), true);
    m_cbAspect.MoveWindow(Rect::FromSize(360, 20, 100, 20), true);
    m_sbSize.MoveWindow(Rect::FromSize(488, 20, 82, 20), true);
    m_wndList.SetThumbSize(m_sbSize.GetPos());
    // Leaves a margin of 5 at the left, right and bottom. For a client area of 800 by 600 the list
    // is 790 by 535 and ends at 795, 595; OnPaint draws its frame inside that margin.
    m_wndList.MoveWindow(Rect::FromSize(5, 60, cx - 10, cy - 65), true);
    PlaceButtons(cx);
}

// Lays the buttons out from the right edge, each centred in the 60 pixel strip above the list.
// With a width of 800 and a 40 by 30 image, the right button spans 755 to 795 across and 15 to 45
// down, and Delete then ends at 745.
void CMultiReviewWnd::PlaceButtons(int width) {
    auto centred = [](int right, Size image) {
        const int top = (60 - image.cy) / 2;
        return Rect{right - image.cx, top, right, top + image.cy};
    };
    // Download and Share occupy the same spot, and the source decides which one is placed; Delete
    // is positioned relative to it in either case.
    CBmpButton& right = m_nSource == 1 ? m_btnDownload : m_btnShare;
    if (!right.IsWindow()) return;
    const Rect rightRect = centred(width - 5, right.GetImageSize(0));
    right.MoveWindow(rightRect, true);
    if (m_btnDelete.IsWindow()) m_btnDelete.MoveWindow(centred(rightRect.left - 10, m_btnDelete.GetImageSize(0)), true);
}

void CMultiReviewWnd::OnPaint() {
    // The window layer paints through its own back buffer, so drawing straight to the DC does not
    // flicker.
    auto dc = BeginPaint();
    if (!dc) return;
    CDC& memory = *dc;
    const Rect client = GetClientRect();
    memory.FillSolidRect(client, kBackColour);
    CImage end;
    // The two images sit at the ends of the size slider, which spans 488 to 570, so their
    // rectangles must move with the slider's position in OnSize.
    if (LoadPngResource(554, end, true)) DrawImage(memory, end, Rect{568, 25, 582, 39}, true);
    if (LoadPngResource(556, end, true)) DrawImage(memory, end, Rect{474, 25, 488, 39}, true);
    const bool disk = m_nSource == 0;
    const bool dvEnabled = m_btnDv.IsWindow() && m_btnDv.IsWindowEnabled();
    memory.FillSolidRect(kDiskLabel, disk ? kActiveLabel : kIdleLabel);
    memory.FillSolidRect(kDvLabel, disk ? kIdleLabel : kActiveLabel);
    memory.SetTextColor(RGB(0xFF, 0xFF, 0xFF));
    memory.SetBkMode(TRANSPARENT);
    DrawUIText(memory, resources::LoadResString(kDiskText), kDiskLabel, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 3, 0);
    // The label shows "--" while the button is disabled, so whoever enables or disables the button
    // must also invalidate kDvLabel, as OnConnected does.
    DrawUIText(memory, dvEnabled ? resources::LoadResString(kDvText) : "--", kDvLabel, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 3, 0);
    if (m_wndList.IsWindow()) {
        Rect frame = ScreenToClient(m_wndList.GetWindowRect());
        // Grown by one pixel on each side so the border lies around the list window rather than
        // beneath it. It is drawn as four filled strips, with right and bottom exclusive.
        frame = Rect{frame.left - 1, frame.top - 1, frame.right + 1, frame.bottom + 1};
        const COLORREF white = RGB(0xFF, 0xFF, 0xFF);
        memory.FillSolidRect(Rect{frame.left, frame.top, frame.right, frame.top + 1}, white);
        memory.FillSolidRect(Rect{frame.left, frame.bottom - 1, frame.right, frame.bottom}, white);
        memory.FillSolidRect(Rect{frame.left, frame.top, frame.left + 1, frame.bottom}, white);
        memory.FillSolidRect(Rect{frame.right - 1, frame.top, frame.right, frame.bottom}, white);
    }
}

// Products 0, 1 and 2 have their own images; any other value, including the -1 used for no camera,
// gets the general one. The number is stored even when the button does not exist yet.
void CMultiReviewWnd::SetProductIcon(int product) {
    m_nProductIcon = product;
    CBmpButton::Param_t param;
    switch (product) {
    case 0: param = {"", 613, 614, 614}; break;
    case 1: param = {"", 615, 616, 616}; break;
    case 2: param = {"", 617, 612, 612}; break;
    default: param = {"", 313, 314, 314}; break;
    }
    if (m_btnDv.IsWindow()) m_btnDv.SetImages(param);
}

// Each entry carries its flag as item data, because the index depends on which entries were added.
// With flags 6, "Video" is index 0 with data 2 and "Photo" is index 1 with data 4.
void CMultiReviewWnd::FillFormatCombo(int flags) {
    m_cbFormat.ResetContent();
    const std::string video = resources::LoadResString(1019);  // "Video"
    const std::string photo = resources::LoadResString(1020);  // "Photo"
    const struct {
        int flag;
        std::string text;
    } items[] = {{1, video + "/" + photo}, {2, video}, {4, photo}};
    for (const auto& item : items) {
        if (!(flags & item.flag)) continue;
        const int index = m_cbFormat.AddString(item.text);
        m_cbFormat.SetItemData(index, static_cast<uintptr_t>(item.flag));
    }
    m_cbFormat.SetCurSel(0);
}

void CMultiReviewWnd::ShowBusy(bool camera_list) {
    // One overlay at a time: a second call leaves the first one as it is, even if it asks for the
    // camera list's progress line and Cancel button.
    if (m_pProcessing) return;
    platform::ui::Window* top = this;
    while (top->GetParent()) top = top->GetParent();
    auto busy = std::make_unique<CProcessing>();
    if (camera_list) {
        // A camera may take long over its list, or never finish it: the user sees how far it
        // got and may stop waiting.
        busy->SetText(listProgressText(0, -1));
        busy->SetCancel(resources::LoadResString(1064), this, WM_MRW_CANCEL_LIST);
    }
    // The overlay is kept only when it could be shown, so a non-null m_pProcessing means the user
    // sees one.
    if (busy->Show(top->GetWindowRect(), top)) m_pProcessing = std::move(busy);
}

std::string CMultiReviewWnd::listProgressText(int64_t received, int64_t total) {
    // Bytes below 10 KB and tenths above, so that a camera that sends slowly is still seen to
    // move; units and the decimal separator are the interface language's.
    const std::string separator = resources::LoadResString(kDecimalSeparatorText);
    const auto amount = [&separator](int64_t bytes) {
        if (bytes < kListBytesShownUpTo) return resources::LoadResString(kBytesText, std::to_string(bytes));
        const bool megabytes = bytes >= kListKilobytesShownUpTo;
        // Integer tenths, cut off rather than rounded: 12800 bytes give 12800 * 10 / 1024 = 125,
        // shown as 12, the separator and 5. Exactly 10 MB is the first amount shown in MB, as
        // 10.0.
        const int64_t tenths = bytes * 10 / (megabytes ? 1024 * 1024 : 1024);
        const std::string number = std::to_string(tenths / 10) + separator + std::to_string(tenths % 10);
        return resources::LoadResString(megabytes ? kMegabytesText : kKilobytesText, number);
    };
    std::string text = amount(received);
    // A negative total means the camera did not say how long the list is, and then only the
    // received amount is shown.
    if (total >= 0) text += " / " + amount(total);
    return resources::LoadResString(kListProgressTextId, text);
}

void CMultiReviewWnd::OnListProgress() {
    int64_t received = 0;
    int64_t total = -1;
    {
        std::lock_guard lock(m_inbox.mutex);
        // Cleared under the same lock that reads the values, so progress arriving after this point
        // posts a new notice and progress arriving before it is already included here.
        m_inbox.progressPosted = false;
        received = m_inbox.listReceived;
        total = m_inbox.listTotal;
    }
    // A notice may arrive after the wait was given up; with no list still wanted, an overlay shown
    // for something else must keep its own text.
    if (m_pProcessing && m_nListsOutstanding > m_nListsToDrop) m_pProcessing->SetText(listProgressText(received, total));
}

void CMultiReviewWnd::AbandonCameraList() {
    m_http.CancelRequests();
    // Requests already made still answer, so they are counted rather than forgotten. With two
    // lists outstanding both are marked to be dropped; asking for a new one makes it 3 against 2,
    // and the pane is waiting again.
    m_nListsToDrop = m_nListsOutstanding;
    if (m_nSource == 1 && m_nThumbState != 0) {
        // The thumbnail asked for comes back empty and is dropped; the chain ends here.
        ++m_nCameraThumbsToDrop;
        m_nThumbState = 0;
    }
    CloseBusy();
}

void CMultiReviewWnd::FallBackToDisk() {
    SetSource(0);
    m_bDiskClicked = 0;  // the page's answer must not open the folder dialog
    // The page is told by a posted message, so it handles the change after this method has
    // returned and the pane is already on the disk.
    if (GetParent()) GetParent()->PostMessage(WM_REVIEW_SOURCE, 0);
}

void CMultiReviewWnd::OnCancelList() {
    if (m_nListsOutstanding <= m_nListsToDrop) return;  // the list came meanwhile
    LogPrint(1, "CMultiReviewWnd::OnCancelList", __LINE__, "camera list cancelled\n");
    FallBackToDisk();
}

void CMultiReviewWnd::CloseBusy() {
    if (!m_pProcessing) return;
    if (m_pProcessing->IsWindow()) m_pProcessing->DestroyWindow();
    m_pProcessing.reset();
}

// ---- worker callbacks: they only queue and post ----

void CMultiReviewWnd::_thumbCBR(FileInfo_t* record, CImage* thumbnail, void* context) {
    // Takes ownership before anything else, so the record and the image are freed on every path,
    // including the early return when the pane is closing.
    std::unique_ptr<FileInfo_t> ownedRecord(record);
    std::unique_ptr<CImage> ownedImage(thumbnail);
    auto* pane = static_cast<CMultiReviewWnd*>(context);
    std::lock_guard lock(pane->m_inbox.mutex);
    if (pane->m_inbox.closing) return;
    pane->m_inbox.localThumbs.push_back({std::move(ownedRecord), std::move(ownedImage)});
    pane->m_bThumbInFlight = 1;
    // The mutex is held from the push to here, so the entry taken back is the one just added.
    // Without this, a result with no notice would stay in the queue.
    if (!pane->PostMessage(WM_MRW_LOCAL_THUMB)) pane->m_inbox.localThumbs.pop_back();
}

void CMultiReviewWnd::_fileListCBR(int count, std::unique_ptr<FileInfo_t[]> files, void* context) {
    auto* pane = static_cast<CMultiReviewWnd*>(context);
    std::lock_guard lock(pane->m_inbox.mutex);
    if (pane->m_inbox.closing) return;
    pane->m_inbox.fileLists.push_back({count, std::move(files)});
    if (!pane->PostMessage(WM_MRW_FILE_LIST)) pane->m_inbox.fileLists.pop_back();
}

void CMultiReviewWnd::_fileListProgressCBR(int64_t received, int64_t total, void* context) {
    auto* pane = static_cast<CMultiReviewWnd*>(context);
    std::lock_guard lock(pane->m_inbox.mutex);
    if (pane->m_inbox.closing) return;
    pane->m_inbox.listReceived = received;
    pane->m_inbox.listTotal = total;
    // Only the latest values matter, so while one notice is waiting they are just overwritten and
    // a fast transfer does not flood the message queue. If posting fails the flag stays false and
    // the next report tries again.
    if (pane->m_inbox.progressPosted) return;
    pane->m_inbox.progressPosted = pane->PostMessage(WM_MRW_LIST_PROGRESS);
}

// The scaling runs on the calling thread, before the lock is taken, so the UI thread is not held
// up by it. A missing, failed or empty bitmap still queues its index with a null image, so that
// the UI thread hears of each answer.
void CMultiReviewWnd::_cameraThumbCBR(int index, std::unique_ptr<CCameraBitmap> bitmap, void* context) {
    std::unique_ptr<CImage> fitted;
    if (bitmap && bitmap->GetStatus() == CCameraBitmap::Status::kOk && bitmap->Width() > 0 && bitmap->Height() > 0) {
        const platform::DecodedImage& image = bitmap->Image();
        CImage picture;
        if (picture.Create(image.width, image.height, 32)) {
            // Copied row by row because the decoded rows are packed at 4 bytes a pixel, while the
            // image's own pitch may be wider.
            for (int y = 0; y < image.height; ++y)
                std::memcpy(picture.Bits() + static_cast<size_t>(y) * picture.Pitch(),
                            &image.pixels[static_cast<size_t>(y) * image.width * 4], static_cast<size_t>(image.width) * 4);
            fitted = ScaleImageToFit(picture, Size{kThumbWidth, kThumbHeight});
            // The margins of the fitted picture are opaque black.
            if (fitted)
                for (int y = 0; y < fitted->Height(); ++y)
                    for (int x = 0; x < fitted->Width(); ++x)
                        if (fitted->GetPixel(x, y).a == 0) fitted->SetPixel(x, y, {0, 0, 0, 0xFF});
        }
    }
    auto* pane = static_cast<CMultiReviewWnd*>(context);
    std::lock_guard lock(pane->m_inbox.mutex);
    if (pane->m_inbox.closing) return;
    pane->m_inbox.cameraThumbs.push_back({index, std::move(fitted)});
    pane->m_bThumbInFlight = 1;
    if (!pane->PostMessage(WM_MRW_CAMERA_THUMB)) pane->m_inbox.cameraThumbs.pop_back();
}

void CMultiReviewWnd::_cnctSrvrCBR(const ServerConnected_t* record, void* context) {
    auto* pane = static_cast<CMultiReviewWnd*>(context);
    if (!record || !pane || !pane->IsWindow()) return;
    // The record belongs to the caller, so a copy is posted. OnConnected takes ownership of it,
    // and a failed post frees it here.
    auto* copy = new ServerConnected_t;
    copy->Assign(*record);
    if (!pane->PostMessage(WM_MRW_CONNECTED, reinterpret_cast<WPARAM>(copy))) delete copy;
}

void CMultiReviewWnd::_setModeCBR(int result, void* target) {
    // The target is passed on without being cast to the pane or dereferenced here: it is a
    // CameraAnswerTarget, unlike the context of the other callbacks.
    PostCameraAnswer(target, WM_MRW_MODE_SET, static_cast<WPARAM>(result));
}

void CMultiReviewWnd::_selChangeCBR(void* context) {
    auto* pane = static_cast<CMultiReviewWnd*>(context);
    if (pane && pane->IsWindow()) pane->PostMessage(WM_MRW_SEL_CHANGE);
}

bool CMultiReviewWnd::StopCallbacks() {
    std::lock_guard lock(m_inbox.mutex);
    m_inbox.closing = true;
    m_inbox.localThumbs.clear();
    m_inbox.cameraThumbs.clear();
    m_bThumbInFlight = 0;
    return true;
}

void CMultiReviewWnd::OnConnected(ServerConnected_t* record) {
    std::unique_ptr<ServerConnected_t> owned(record);
    if (!owned) return;
    // Cleared first, so that a connection without a key does not keep the one of the previous
    // camera.
    m_strDscKey.reset();
    if (owned->dscKey) m_strDscKey = std::string(owned->dscKey.get());
    SetProductIcon(owned->errCode == 0 ? owned->product : -1);
    m_btnDv.EnableWindow(owned->errCode == 0);
    InvalidateRect(kDvLabel, false);
    if (owned->errCode != 0 && m_nSource == 1) {
        // Whatever the pane still waits for from that camera will not come (leaving the camera
        // gives it up).
        FallBackToDisk();
        ShowError(545, resources::LoadResString(kCameraLostTextId), resources::LoadResString(1062));
    }
}

void CMultiReviewWnd::OnSelChange() {
    std::vector<std::string> paths;
    m_wndList.GetSelectedPaths(&paths);
    // Sharing needs at least one selected file and no photo: a single .jpg, in upper or lower
    // case, disables the button for the whole selection.
    bool enable = !paths.empty();
    for (const std::string& path : paths) {
        const size_t dot = path.find_last_of('.');
        std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
        // The parameter is unsigned char because tolower is undefined for negative values, which
        // bytes of non-ASCII names can be where char is signed.
        std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
        if (extension == "jpg") enable = false;
    }
    m_btnShare.EnableWindow(enable);
}

void CMultiReviewWnd::OnListDoubleClick(int index, bool known) {
    if (!known) {
        ShowError(545, resources::LoadResString(1155), resources::LoadResString(1062));  // "OK"
        return;
    }
    FileInfo_t* record = Record(index);
    if (record && GetParent()) GetParent()->PostMessage(WM_REVIEW_OPEN, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(record));
}

// Hiding the pane returns the thumbnail state to idle. Showing it starts the work again, unless it
// is already running, and the argument is true when no thumbnails are pending.
void CMultiReviewWnd::OnShowWindow(bool shown) {
    if (!shown) {
        m_nThumbState = 0;
        return;
    }
    if (m_nThumbState != 0) return;
    NextThumbnail(m_pending.empty());
}

intptr_t CMultiReviewWnd::ShowError(int icon, const std::string& message, const std::string& button) {
    WarningParam_t param;
    param.icon = icon;
    param.caption = resources::LoadResString(1225);  // "Error"
    param.message = message;
    param.size_kind = 1;
    param.button_count = 1;
    param.buttons[0] = button;
    return showWarning(param);
}

intptr_t CMultiReviewWnd::showWarning(const WarningParam_t& param) {
    CWarningDlg dialog(param, this);
    return dialog.DoModal();
}

LRESULT CMultiReviewWnd::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        const LRESULT result = platform::ui::Window::WindowProc(message, wParam, lParam);
        // A nonzero result from the base means creation failed there, so OnCreate is skipped and
        // the failure is passed on.
        return result != 0 ? result : OnCreate();
    }
    // Leaves the switch with break, so the base class also handles the message, after the pane's
    // own cleanup.
    case WM_DESTROY: OnDestroy(); break;
    case WM_PAINT: OnPaint(); return 0;
    // Claims the background as erased, because OnPaint fills the whole client area itself; erasing
    // first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: OnSize(LOWORD(lParam), HIWORD(lParam)); return 0;
    case WM_MOUSEMOVE: SetCursor(platform::ui::CursorShape::Arrow); break;
    case WM_SHOWWINDOW: OnShowWindow(wParam != 0); break;
    case WM_SEEKBAR_POS:
        if (static_cast<int>(wParam) == kSizeId) {
            // The high word of lParam carries the slider's position, which is used directly as the
            // size kind; the grid is then laid out again and redrawn.
            m_wndList.SetThumbSize(HIWORD(lParam));
            m_wndList.Relayout(true);
            m_wndList.Invalidate(false);
        }
        return 0;
    case WM_THMLIST_DBLCLK: OnListDoubleClick(static_cast<int>(wParam), lParam != 0); return 0;
    case WM_MRW_LOCAL_THUMB: OnLocalThumb(); return 0;
    case WM_MRW_FILE_LIST: OnFileList(); return 0;
    case WM_MRW_CAMERA_THUMB: OnCameraThumb(); return 0;
    case WM_MRW_CONNECTED: OnConnected(reinterpret_cast<ServerConnected_t*>(wParam)); return 0;
    case WM_MRW_MODE_SET:
        // The old overlay goes first, since ShowBusy does nothing while one is still up.
        CloseBusy();
        Refresh();
        return 0;
    case WM_MRW_SEL_CHANGE: OnSelChange(); return 0;
    case WM_MRW_LIST_PROGRESS: OnListProgress(); return 0;
    case WM_MRW_CANCEL_LIST: OnCancelList(); return 0;
    case WM_NOTIFY:
        if (platform::ui::AnswerToolTipByControlId(lParam, &toolTipText)) return 1;
        break;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (id == kAspectId && code == CBN_SELCHANGE) OnAspectChange();
        else if (id == kFormatId && code == CBN_SELCHANGE) OnFormatChange();
        else if (id == kDiskId) {
            // Marks the switch as the user's own click; FallBackToDisk clears the same flag so
            // that a switch made by the pane itself does not open the folder dialog.
            m_bDiskClicked = 1;
            if (GetParent()) GetParent()->PostMessage(WM_REVIEW_SOURCE, 0);
        } else if (id == kDvId) {
            if (GetParent()) GetParent()->PostMessage(WM_REVIEW_SOURCE, 1);
        } else if (id == kDeleteId) {
            DeleteSelected();
        } else if (id == kDownloadId) {
            DownloadSelected();
        } else if (id == kShareId) {
            ShareSelected();
        }
        return 0;
    }
    default: break;
    }
    return CReviewBrowserPane::WindowProc(message, wParam, lParam);
}
