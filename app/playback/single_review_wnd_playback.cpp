// The viewer pane showing a file: opening disk and camera files, the playback notices, the play bar,
// the position timer, coalesced seeking, the file label, neighbours and going back.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>

#include "app/playback/play_end_position.h"
#include "app/playback/render_calls.h"
#include "app/playback/single_review_wnd.h"
#include "app/render/frame_bitmap.h"
#include "app/render/source_desc.h"
#include "common/base/debug_log.h"
#include "common/ipc/pipe_media_bodies.h"
#include "platform/base/private_file.h"
#include "resources/string_table.h"
#include "app/playback/review_messages.h"
#include "app/playback/sequence_dlg.h"

namespace {

// Accepts ".jpg" in either case; ".jpeg" does not match and takes the movie road in OpenFile. A
// dot in a folder name does no harm, as the text after it then holds a slash and cannot be equal.
bool IsJpegPath(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == ".jpg";
}

}  // namespace

void CSingleReviewWnd::postToPage(uint32_t message, WPARAM wParam) {
    if (m_pOwner && m_pOwner->IsWindow()) m_pOwner->PostMessage(message, wParam);
}

// Returns the index of the pressed button. The check box is read even when the box is dismissed,
// and a caller without one passes null.
int CSingleReviewWnd::ShowWarning(const WarningParam_t& param, bool* checked) {
    CWarningDlg dialog(param, this);
    const int result = static_cast<int>(dialog.DoModal());
    if (checked) *checked = dialog.IsChecked();
    return result;
}

void CSingleReviewWnd::showError(int textId) {
    WarningParam_t param;
    param.icon = 545;
    param.caption = resources::LoadResString(1225);
    param.message = resources::LoadResString(textId);
    param.size_kind = 1;
    param.button_count = 1;
    param.buttons[0] = resources::LoadResString(1062);
    ShowWarning(param, nullptr);
}

// Reads m_info, so the answer holds only after OnMCNotifyOpened has stored the opened file's data;
// after resetFileState it speaks of a default record.
bool CSingleReviewWnd::IsMovie() const { return m_info.codecKind >= 1 && m_info.codecKind <= 3; }

bool CSingleReviewWnd::CopyToTempStill(const std::string& source) {
    const std::string still = GetTempStillPath();
    if (still.empty()) return false;
    // A new private file (0600), not a copy of the source's mode; a link at the name is replaced.
    return platform::CopyToPrivateFile(source, still);
}

// ---- opening ----

void CSingleReviewWnd::resetFileState() {
    // What belongs to the file shown: a seek in flight for it (a photo never answers one), its
    // sequence step, a drag of its view, its timers, its description. Settings of the pane (theater,
    // horizon correction, colour preset) stay.
    m_nSeekState = 0;
    // The neutral request has a total of 1, so it is a valid fraction even before a real one
    // replaces it.
    m_pendingSeek = SeekRequest_t{0, 1};
    m_nKnob = 0;
    m_bWaitSought4FR = 0;
    // Capture is released only when a drag of this view took it. m_bDragging is cleared after the
    // test, since the test needs it.
    if (m_bDragging && HasCapture()) ReleaseCapture();
    m_bDragging = 0;
    m_ptLast = Point{0, 0};
    KillTimer(kPositionTimer);
    m_nAutoPanSpeed = 0;
    KillTimer(kAutoPanTimer);
    m_strPath.clear();
    m_info = qivutil::ImageInfo_t{};
    m_fileInfo = reviewfileinfo::FileInfo_t{};
    m_strFileInfo.clear();
    m_bPoseAvailable = 1;
}

// The path must not refer to m_strPath, which the reset clears before the path is read. Success
// here means that the engine took the file; the picture and its controls appear later, in
// OnMCNotifyOpened.
void CSingleReviewWnd::OpenFile(const std::string& path) {
    resetFileState();
    m_bLocal = 1;
    m_wndView.ShowWindow(false);
    for (CBmpButton& button : m_buttons)
        if (button.IsWindow()) button.ShowWindow(false);
    ShowTiles(false);
    m_pMediaCtrl->Close();

    bool opened = false;
    if (!IsJpegPath(path)) {
        // The queue size is set before Open: five slots here, two for a still.
        int32_t slots = 5;
        playback::SendRender(RTM_SET_QUE_SIZE, reinterpret_cast<void*>(static_cast<intptr_t>(slots)));
        opened = m_pMediaCtrl->Open(path.c_str()) != 0;
    } else {
        int32_t slots = 2;
        playback::SendRender(RTM_SET_QUE_SIZE, reinterpret_cast<void*>(static_cast<intptr_t>(slots)));
        // A JPEG is opened through the private temporary copy, so the engine works on that file
        // and not on the user's. A failed copy leaves opened false.
        if (CopyToTempStill(path)) opened = m_pMediaCtrl->Open(GetTempStillPath().c_str()) != 0;
    }
    if (opened) {
        // Set after Open and still in time for OnMCNotifyOpened, because the opened notice comes
        // as a posted message. m_strPath names the user's file even when the engine reads the
        // temporary copy.
        m_strPath = path;
        LayoutRightButtons(GetClientRect().Width());
        return;
    }
    showError(1185);  // "Operation Failed!"
    OnBtBack();
}

// The record must not be m_fileInfo itself, which the reset empties before Assign copies from it.
// The picture comes later through _screennailCBR and OnScreennail.
void CSingleReviewWnd::OpenCameraFile(const reviewfileinfo::FileInfo_t* file) {
    resetFileState();
    m_bLocal = 0;
    m_wndView.ShowWindow(false);
    for (CBmpButton& button : m_buttons)
        if (button.IsWindow()) button.ShowWindow(false);
    ShowTiles(false);
    if (file) m_fileInfo.Assign(*file);
    m_pMediaCtrl->Close();
    // Without camera file access the answer is at once a missing picture.
    if (!file || !RequestScreennail(m_fileInfo)) PostMessage(WM_VIEWER_SCREENNAIL, static_cast<WPARAM>(m_fileInfo.index), 0);
    LayoutRightButtons(GetClientRect().Width());
}

// Turns the camera's answer into a CImage and posts it to the pane. A null picture is posted too:
// OnScreennail takes it as failure, shows the error and goes back.
void CSingleReviewWnd::_screennailCBR(int index, std::unique_ptr<CCameraBitmap> bitmap, void* context) {
    CImage* picture = nullptr;
    if (bitmap && bitmap->GetStatus() == CCameraBitmap::Status::kOk && bitmap->Width() > 0 && bitmap->Height() > 0) {
        picture = new CImage;
        const platform::DecodedImage& image = bitmap->Image();
        if (picture->Create(image.width, image.height, 32)) {
            // Copied row by row, since a row of the CImage takes Pitch() bytes, which may be more
            // than the width * 4 bytes of a source row.
            for (int y = 0; y < image.height; ++y)
                std::memcpy(picture->Bits() + static_cast<size_t>(y) * picture->Pitch(),
                            &image.pixels[static_cast<size_t>(y) * image.width * 4], static_cast<size_t>(image.width) * 4);
        } else {
            delete picture;
            picture = nullptr;
        }
    }
    auto* pane = static_cast<CSingleReviewWnd*>(context);
    if (pane && pane->IsWindow() && pane->PostMessage(WM_VIEWER_SCREENNAIL, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(picture)))
        return;
    // Reached when the pane is gone or refused the message; the picture still belongs to this
    // function then. After a successful post OnScreennail owns it.
    delete picture;
}

// False means that no request was sent and no callback will come, so the caller has to post the
// missing picture itself.
bool CSingleReviewWnd::RequestScreennail(const reviewfileinfo::FileInfo_t& file) {
    if (!UseCameraLink()) return false;
    // Created on first use and kept for later files. Product and key are set again for each
    // request, as they can change between two of them.
    if (!m_pHttp) m_pHttp = std::make_unique<CHttpPlayback>();
    m_pHttp->SetProduct(GetCameraProduct(), m_strDscKey);
    m_pHttp->GetScreennail(file, &CSingleReviewWnd::_screennailCBR, this);
    return true;
}

int CSingleReviewWnd::GetCameraProduct() {
    if (!UseCameraLink()) return -1;
    CWiFiManager manager;
    return manager.GetProduct();
}

void CSingleReviewWnd::_cnctSrvrCBR(const ServerConnected_t* record, void* context) {
    auto* pane = static_cast<CSingleReviewWnd*>(context);
    if (!record || !pane || !pane->IsWindow()) return;
    // The message is handled after this callback has returned, so it carries its own copy of the
    // record. The copy is deleted here if the post fails and by OnServerConnected otherwise.
    auto* copy = new ServerConnected_t;
    copy->Assign(*record);
    if (!pane->PostMessage(WM_VIEWER_SERVER_CONNECTED, reinterpret_cast<WPARAM>(copy))) delete copy;
}

void CSingleReviewWnd::OnServerConnected(ServerConnected_t* record) {
    std::unique_ptr<ServerConnected_t> owned(record);
    if (!owned) return;
    // The old key goes first, so a connection without a key does not leave the previous one in
    // use.
    m_strDscKey.reset();
    if (owned->dscKey) m_strDscKey = std::string(owned->dscKey.get());
    if (owned->errCode != 0) OnBtBack();
}

namespace {

// A screennail handed to the renderer as a frame.
class ScreennailBitmap : public IFrameBitmap {
public:
    // Holds a reference and copies no pixels: the image must outlive this object and each use of
    // the locked pointer.
    explicit ScreennailBitmap(const CImage& image) : image_(image) {}
    int32_t GetWidth() const override { return image_.Width(); }
    int32_t GetHeight() const override { return image_.Height(); }
    int LockBits(const uint8_t** pixels, int32_t* stride) override {
        // Refuses an empty image and other depths than 32 bits, leaving both outputs untouched.
        if (image_.IsNull() || image_.BitsPerPixel() != 32) return -1;
        *pixels = image_.Bits();
        *stride = image_.Pitch();
        return 0;
    }
    void UnlockBits() override {}

private:
    const CImage& image_;
};
}  // namespace

// Takes ownership of the picture, sets up lens, source and direction from the file record, then
// queues the picture as one frame and shows the view.
void CSingleReviewWnd::OnScreennail(WPARAM, CImage* bitmap) {
    std::unique_ptr<CImage> owned(bitmap);
    if (!owned || owned->IsNull()) {
        showError(1155);  // "Unable to recognize files!"
        OnBtBack();
        return;
    }
    const int width = owned->Width();
    const int height = owned->Height();
    const int product = GetCameraProduct();
    if (product == 0 || product == 1) {
        // Missing values, marked -1, are filled for products 0 and 1. The test asks for a square
        // picture in whole percent: 1920 x 1920 gives 100 and type 0, while 1920 x 1080 gives 177
        // and type 3.
        if (m_fileInfo.imgType == -1) m_fileInfo.imgType = (width * 100 / height == 100) ? 0 : 3;
        if (m_fileInfo.viewMode == -1) m_fileInfo.viewMode = 2;
        m_fileInfo.width = width;
        m_fileInfo.height = height;
    }
    // Direction 2 stands for view modes outside 1 to 3. A mode of 2, also the one filled in above,
    // gives direction 0.
    int viewDir = 2;
    switch (m_fileInfo.viewMode) {
    case 1: viewDir = 3; break;
    case 2: viewDir = 0; break;
    case 3: viewDir = 1; break;
    default: break;
    }
    // The lens type follows from image type and product: types 0 and 3 give 0, 2 or 4 for products
    // 0, 1 and 2. The other types know only product 2, with 5. The remaining pairs stay at -1.
    SourceDesc_t desc{};
    const int kind = m_fileInfo.imgType;
    if (kind == 0 || kind == 3) desc.lensType = product == 0 ? 0 : product == 1 ? 2 : product == 2 ? 4 : -1;
    else desc.lensType = product == 2 ? 5 : -1;
    desc.width = width;
    desc.height = height;
    // The remaining three size fields carry the width.
    desc.pitch[0] = desc.pitch[1] = desc.pitch[2] = width;
    switch (kind) {
    case 0:
        SetupSingleLens(viewDir);
        CRenderThread::SetSingleGlobalSource(6, &desc);
        break;
    case 1:
        SetupDualLens(viewDir);
        CRenderThread::SetDualGlobalSource(1, &desc, nullptr);
        break;
    case 2:
        SetupDualLens(viewDir);
        CRenderThread::SetEquirectangularSource(1, &desc);
        break;
    default:
        CRenderThread::SetFrontSource(&desc);
        showButton(kBack, true);
        showButton(kDelete, true);
        showButton(kDownload, true);
        break;
    }
    HideHorizonTiles();
    playback::PostRender(RTM_SET_VIEW_DIR, static_cast<uintptr_t>(viewDir));
    // The source is described before its frame is queued. This wrapper refers to the picture, so
    // the picture is freed after the enqueue call and the wrapper must not be used from then on.
    ScreennailBitmap frame(*owned);
    CRenderThread::EnqueBitmapFrame(1, &frame, nullptr, -1);
    playback::PostRender(RTM_RENDER);
    owned.reset();
    m_wndView.ShowWindow(true);
    LayoutView();
    SyncExpModeMenu();
    SyncViewDirMenu();
}

// ---- playback notices ----

void CSingleReviewWnd::_mediaCtrlCBR(int32_t code, void* payload, void* context) {
    uint32_t message = 0;
    switch (code) {
    case MCN_OPENED: message = WM_VIEWER_MC_OPENED; break;
    case MCN_PLAYED: message = WM_VIEWER_MC_PLAYED; break;
    case MCN_PAUSED: message = WM_VIEWER_MC_PAUSED; break;
    case MCN_STOPPED: message = WM_VIEWER_MC_STOPPED; break;
    case MCN_SOUGHT: message = WM_VIEWER_MC_SOUGHT; break;
    case MCN_END: message = WM_VIEWER_MC_END; break;
    case MCN_TRACKING_ENDED: message = WM_VIEWER_MC_TRACK_END; break;
    default: break;
    }
    auto* pane = static_cast<CSingleReviewWnd*>(context);
    if (message && pane && pane->IsWindow() && pane->PostMessage(message, reinterpret_cast<WPARAM>(payload))) return;
    // A notice that was not posted still owns its payload. These two codes carry heap records,
    // which need their real type to be deleted; the played, paused and stopped handlers read
    // theirs as a plain flag.
    if (code == MCN_OPENED) delete static_cast<qivutil::ImageInfo_t*>(payload);
    else if (code == MCN_SOUGHT) delete static_cast<SeekResult_t*>(payload);
}

void CSingleReviewWnd::OnMCNotifyOpened(qivutil::ImageInfo_t* info) {
    std::unique_ptr<qivutil::ImageInfo_t> owned(info);
    if (!owned || owned->viewKind == -1) {
        showError(1155);  // "Unable to recognize files!"
        OnBtBack();
        return;
    }
    // Stored before the rest, because IsMovie and the steps below read m_info.
    m_info = *owned;
    if (m_bLocal && !IsMovie() && !m_strPath.empty()) datePhotoByItsFile();
    // Duration counts in units of the time scale: 90000 at 30000 makes 3 seconds. A scale of 0
    // leaves the total time alone.
    if (m_info.timeScale != 0) m_playCtrl.SetTotalTime(m_info.duration / m_info.timeScale);

    // With horizon correction on, a view kind other than 0 starts in direction 2 and the file's
    // orientation is not used.
    const int viewDir = (m_bHorizonCorrection && m_info.viewKind != 0) ? 2 : ViewDirFromOrientation(m_info.orientation);
    switch (m_info.viewKind) {
    case 0: SetupSingleLens(viewDir); break;
    case 1:
    case 2: SetupDualLens(viewDir); break;
    // View kind 3 needs no lens setup, so the buttons are shown here. Theater mode keeps them
    // hidden. Download belongs to camera files, Export to local movies.
    case 3:
        playback::PostRender(RTM_SET_SG_EXP_MODE, 0);
        if (!m_bTheater) {
            for (Button which : {kBack, kDelete, kColor, kEffect}) showButton(which, true);
            if (!m_bLocal) showButton(kDownload, true);
            else if (IsMovie()) showButton(kExport, true);
            LayoutButtons();
        }
        break;
    default: break;
    }

    // An image already adjusted must not get the effects twice, so they are switched off and their
    // buttons disabled. The pane's colour preset is kept in m_nColorPreset and comes back with the
    // next file that was not adjusted.
    if (m_info.iadj == 1) {
        playback::PostRender(RTM_ENABLE_EFFECT, 0);
        playback::PostRender(RTM_SET_COLOR_PRESET, 0);
        m_buttons[kColor].EnableWindow(false);
        m_buttons[kEffect].EnableWindow(false);
    } else {
        playback::PostRender(RTM_ENABLE_EFFECT, 1);
        playback::PostRender(RTM_SET_COLOR_PRESET, static_cast<uintptr_t>(m_nColorPreset));
        m_buttons[kColor].EnableWindow(true);
        m_buttons[kEffect].EnableWindow(true);
    }
    // Frame pose needs per-frame poses: without them the pose pass would only turn every frame by
    // the identity at the full source size.
    const bool hasPoses = m_info.pose.count > 0;
    playback::PostRender(RTM_SET_VIEW_DIR, static_cast<uintptr_t>(viewDir));
    playback::PostRender(RTM_ENABLE_FRAME_POSE, static_cast<uintptr_t>(m_bHorizonCorrection && hasPoses));
    m_wndView.ShowWindow(true);

    // Mode 0 is the play bar of a movie that is not playing, mode 2 that of a photo.
    m_playCtrl.SetMode(IsMovie() ? 0 : 2);
    m_playCtrl.ResetProgress();

    m_bPoseAvailable = 0;
    int32_t poseFlag = 0;
    int32_t supported = 0;
    // The renderer is asked for photos and for movies with sound; a movie without audio channels
    // counts as having no pose. The call must succeed and the answer be nonzero.
    if ((!IsMovie() || m_info.audioChannels > 0) && playback::SendRender(RTM_IS_POSE_SUPPORTED, &supported) && supported) {
        m_bPoseAvailable = hasPoses;
        // The horizon tiles need poses and a local file. The correction itself does not look at
        // m_bLocal, so a camera file with poses can still be corrected.
        if (m_bLocal && m_bPoseAvailable) ShowHorizonTiles();
        else HideHorizonTiles();
        poseFlag = m_bHorizonCorrection && m_bPoseAvailable;
    } else {
        HideHorizonTiles();
    }
    // This message replaces the setting posted above, now that it is known whether pose is
    // supported.
    playback::PostRender(RTM_ENABLE_FRAME_POSE, static_cast<uintptr_t>(poseFlag));

    m_tileThtrEnbl.SetVisible(!m_bTheater);
    m_tileThtrDsbl.SetVisible(m_bTheater);
    m_tileFilePrev.SetVisible(TRUE);
    m_tileFileNext.SetVisible(TRUE);
    m_tileFileInfo.SetVisible(TRUE);
    m_tileTarget.SetVisible(FALSE);
    m_tileThtrBack.SetVisible(m_bTheater);
    m_tileThtrControl.SetVisible(FilterControlTile(m_bTheater));
    m_tileThtrLensCalib.SetVisible(FilterLensCalibTile(m_bTheater));
    m_tileThtrColor.SetVisible(FilterColorTile(m_bTheater));

    SyncExpModeMenu();
    SyncViewDirMenu();
    UpdateFileInfo();
    owned.reset();
    // Layout comes after the tiles' visibility and the new label are set, as both decide what
    // there is to place.
    LayoutView();
    ShowTiles(true);

    // Comes last, so the file is already laid out behind the modal box. A width of exactly 3840
    // gives no warning. The check box silences it for later files too, as resetFileState leaves
    // that flag alone.
    if (IsMovie() && m_info.width > 3840 && !m_bHighResSuppressed) {
        WarningParam_t param;
        param.icon = 547;
        param.caption = resources::LoadResString(1157);
        param.message = resources::LoadResString(1293);
        param.size_kind = 0;
        param.button_count = 1;
        param.buttons[0] = resources::LoadResString(1062);
        param.check_text = resources::LoadResString(1230);
        bool checked = false;
        ShowWarning(param, &checked);
        if (checked) m_bHighResSuppressed = 1;
    }
}

void CSingleReviewWnd::datePhotoByItsFile() {
    // The engine read the temporary copy; without an EXIF date it took that copy's date, the
    // moment of copying. The photo's own file tells when it was made.
    if (qivutil::GetJpgExifDate(m_strPath.c_str(), &m_info)) return;
    struct stat file {};
    struct tm local {};
    // If the file's time cannot be read, the date the engine gave stays in place.
    if (::stat(m_strPath.c_str(), &file) != 0 || localtime_r(&file.st_mtime, &local) == nullptr) return;
    // struct tm counts years from 1900 and months from 0: 124 and 2 become 2024 and March.
    m_info.year = static_cast<uint16_t>(local.tm_year + 1900);
    m_info.month = static_cast<uint8_t>(local.tm_mon + 1);
    m_info.day = static_cast<uint8_t>(local.tm_mday);
    m_info.hour = static_cast<uint8_t>(local.tm_hour);
    m_info.minute = static_cast<uint8_t>(local.tm_min);
    m_info.second = static_cast<uint8_t>(local.tm_sec);
}

void CSingleReviewWnd::UpdateFileInfo() {
    if (m_bLocal) {
        const size_t slash = m_strPath.find_last_of('/');
        const std::string name = slash == std::string::npos ? m_strPath : m_strPath.substr(slash + 1);
        // 1914: "Name:%s"; the table keeps the one conversion.
        std::string named = resources::LoadResString(1914);
        // The name is put in by replacement and not by a printf call, so a percent sign in a file
        // name stays plain text. A text without the placeholder gets the name at its end.
        if (const size_t at = named.find("%s"); at != std::string::npos) named.replace(at, 2, name);
        else named += name;
        char date[64] = "";
        if (m_info.year != 0)  // the file gives a date
            std::snprintf(date, sizeof(date), "%04u/%02u/%02u %02u:%02u:%02u ", static_cast<unsigned>(m_info.year),
                          static_cast<unsigned>(m_info.month), static_cast<unsigned>(m_info.day),
                          static_cast<unsigned>(m_info.hour), static_cast<unsigned>(m_info.minute),
                          static_cast<unsigned>(m_info.second));
        // The date comes first and ends in a space, as in "2024/03/05 14:07:09 Name:a.jpg".
        // Without a year the label is the name part alone.
        m_strFileInfo = date + named;
    } else {
        const std::string path = m_fileInfo.path.value_or(std::string());
        const size_t slash = path.find_last_of('/');
        m_strFileInfo = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    m_tileFileInfo.Create(&m_holderOwner, m_strFileInfo.c_str());
}

void CSingleReviewWnd::OnMCNotifyPlayed(WPARAM flag) {
    if (flag) SetTimer(kPositionTimer, kPositionTimerMs);
}

void CSingleReviewWnd::OnMCNotifyPaused(WPARAM flag) {
    if (flag) KillTimer(kPositionTimer);
}

void CSingleReviewWnd::setPlayBarPosition(int percent, int64_t seconds) { m_playCtrl.SetProgress(percent, seconds); }

void CSingleReviewWnd::OnTimer(uintptr_t id) {
    if (id == kAutoPanTimer) {
        // The speed's sign gives the direction and its size the step: a speed of 5 drags the view
        // by 1.0 on each tick.
        CRenderThread::DragView(static_cast<float>(m_nAutoPanSpeed) * 0.2f, 0.0f);
        playback::PostRender(RTM_RENDER);
        return;
    }
    // The bar rests while a seek is under way; the engine's old position would otherwise pull the
    // knob back from where the user put it.
    if (id != kPositionTimer || m_nSeekState != 0) return;
    int64_t fraction[2] = {0, 1};
    int32_t percent = 0;
    m_pMediaCtrl->GetPosition(nullptr, fraction, nullptr, &percent);
    // The fraction is a time as numerator over denominator, cut to whole seconds; a denominator of
    // 0 reads as second 0.
    setPlayBarPosition(percent, fraction[1] ? fraction[0] / fraction[1] : 0);
}

// ---- seeking ----

void CSingleReviewWnd::_seekDragCBR(const int* fraction, int event, void* context) {
    auto* pane = static_cast<CSingleReviewWnd*>(context);
    if (!fraction || !pane || !pane->IsWindow()) return;
    // Sent and not posted, so the request is dealt with before the drag callback returns.
    // OnSeekRequest takes ownership of it.
    pane->SendMessage(WM_VIEWER_SEEK, reinterpret_cast<WPARAM>(new SeekRequest_t{fraction[0], fraction[1]}), event);
}

// Keeps one seek in flight at a time. State 0 is idle, 1 waits for an answer, 2 waits with a newer
// request stored. Dragging over 10, 20 and 30 seeks to 10, stores 20, overwrites it with 30, and
// OnMCNotifySought then seeks to 30.
void CSingleReviewWnd::OnSeekRequest(SeekRequest_t* request, LPARAM knob) {
    std::unique_ptr<SeekRequest_t> owned(request);
    if (!owned) return;
    m_nKnob = knob;
    if (m_nSeekState == 0) {
        m_nSeekState = 1;
        m_pMediaCtrl->Seek(owned->position, owned->total);
    } else {
        m_nSeekState = 2;
        m_pendingSeek = *owned;
    }
}

void CSingleReviewWnd::OnMCNotifySought(SeekResult_t* sought) {
    std::unique_ptr<SeekResult_t> owned(sought);
    const int64_t frame = owned ? owned->frameIndex : 0;
    const int64_t count = owned ? owned->lastIndex : 0;
    const int64_t time = owned ? owned->time.num : 0;
    const int64_t scale = owned ? owned->time.den : 0;
    LogPrint(1, "CSingleReviewWnd::OnMCNotifySought", __LINE__, "[%d]frame:%lld/%lld time:%lld/%lld\n", static_cast<int>(m_nKnob),
             static_cast<long long>(frame), static_cast<long long>(count), static_cast<long long>(time), static_cast<long long>(scale));
    // The stored request starts now and becomes the seek in flight, so the state returns to 1.
    // Without one the pane is idle and the position timer may move the bar again.
    if (m_nSeekState == 2) {
        m_pMediaCtrl->Seek(m_pendingSeek.position, m_pendingSeek.total);
        m_nSeekState = 1;
        m_pendingSeek = SeekRequest_t{0, 1};
    } else {
        m_nSeekState = 0;
    }
    // A one-time request to move the bar to the frame reached: frame 50 with a last index of 200
    // gives 25 percent. A missing result has a count of 0 and leaves the bar alone, which also
    // avoids dividing by zero.
    if (m_bWaitSought4FR) {
        m_bWaitSought4FR = 0;
        if (count != 0) setPlayBarPosition(static_cast<int>(frame * 100 / count), scale ? time / scale : 0);
    }
}

void CSingleReviewWnd::OnMCNotifyEnd() {
    int64_t lastTime[2] = {0, 1};
    int64_t frames[2] = {0, 0};
    // The position is read before RunReRecording can start, while the engine still stands at the
    // end of this playback.
    m_pMediaCtrl->GetPosition(nullptr, lastTime, frames, nullptr);
    const playback::PlayBarPosition_t end =
        playback::EndOfPlayPosition(frames[0], frames[1], lastTime, m_info.timeScale ? m_info.duration / m_info.timeScale : 0);
    setPlayBarPosition(end.percent, end.seconds);
    m_playCtrl.SetMode(0);
    KillTimer(kPositionTimer);
    // In state 4 the end of play is the end of the recorded range. The range is lifted first, then
    // the run starts and blocks here until its dialogs are closed.
    if (m_nControlsState == 4) {
        m_pMediaCtrl->ResetPlayRange();
        RunReRecording();
    }
    resetSequenceDlg();
    RemoveMouseBlock();
}

// ---- play bar ----

void CSingleReviewWnd::_playCtrlCBR(intptr_t code, void* param, void* context) {
    auto* pane = static_cast<CSingleReviewWnd*>(context);
    std::unique_ptr<PlaySeekClick_t> click(code == 10 ? static_cast<PlaySeekClick_t*>(param) : nullptr);
    SeekRequest_t* request = nullptr;
    if (click) request = new SeekRequest_t{click->x, click->width > 0 ? click->width : 1};
    if (pane && pane->IsWindow() &&
        pane->PostMessage(WM_VIEWER_PLAY_CTRL, static_cast<WPARAM>(code), reinterpret_cast<LPARAM>(request)))
        return;
    // Still owned here when the post failed. For the other codes the pointer is null and this does
    // nothing.
    delete request;
}

void CSingleReviewWnd::OnPlayCtrl(WPARAM command, LPARAM lParam) {
    switch (command) {
    case 0:
        resetSequenceDlg();
        m_pMediaCtrl->Seek(0, 1);
        // The bar jumps at once and does not wait for the sought notice.
        setPlayBarPosition(0, 0);
        break;
    case 1: m_pMediaCtrl->TrickPlay(0); break;
    case 2:
        m_pMediaCtrl->Play();
        if (m_pSequenceDlg) {
            m_pSequenceDlg->SetWaiting(true);
            m_buttons[kExport].EnableWindow(true);
        }
        // Modes 1 and 0 are plain playing and paused, 3 and 4 the same while REC records. Resuming
        // a paused REC goes from state 5 back to 4, so OnMCNotifyEnd again knows that the end of
        // play starts the run.
        if (m_nControlsState == 0) m_playCtrl.SetMode(1);
        else if (m_nControlsState == 5) {
            SetControlsState(4);
            m_playCtrl.SetMode(3);
        }
        break;
    case 3:
        m_pMediaCtrl->Pause();
        if (m_pSequenceDlg) m_pSequenceDlg->SetWaiting(false);
        if (m_nControlsState == 0) m_playCtrl.SetMode(0);
        else if (m_nControlsState == 4) {
            SetControlsState(5);
            m_playCtrl.SetMode(4);
        }
        break;
    case 4: m_pMediaCtrl->TrickPlay(1); break;
    case 5:
        resetSequenceDlg();
        m_pMediaCtrl->Seek(1, 1);
        setPlayBarPosition(100, m_info.timeScale ? m_info.duration / m_info.timeScale : 0);
        break;
    case 7:
        // Ends a REC early, whether it is playing or paused. State 6 makes the stopped notice run
        // the re-recording with the operations gathered so far; in other states the command does
        // nothing.
        if (m_nControlsState != 4 && m_nControlsState != 5) break;
        m_playCtrl.SetMode(IsMovie() ? 0 : 2);
        m_pMediaCtrl->Stop();
        SetControlsState(6);
        break;
    case 10:
        // lParam is the heap request made in _playCtrlCBR. It goes on to the seek handler, which
        // frees it, so it must not be touched after this call.
        SendMessage(WM_VIEWER_SEEK, static_cast<WPARAM>(lParam), 0);
        return;
    case 6:
        if (!refuseRecForSequences()) ReRecord(TRUE);
        break;
    case 8: SnapShot(); break;
    case 9: OnBtTrim(); break;
    default: break;
    }
}

void CSingleReviewWnd::PausePlayback() {
    if (!IsMovie() || !m_pMediaCtrl->IsOpen()) return;
    const int mode = m_playCtrl.GetMode();
    // Goes through the pause command and not straight to the engine, so the bar's mode and, during
    // REC, the controls state change along with it.
    if (mode == 1 || mode == 3) OnPlayCtrl(3, 0);  // playing, or playing while REC records
}

// ---- neighbours, back ----

void CSingleReviewWnd::OnFileStep(WPARAM next) { postToPage(WM_REVIEW_NEIGHBOUR, next); }

// Also the way out after a failed open. The media is closed before the file's state is cleared,
// and the page is told last, by a posted message, when the pane is already empty.
void CSingleReviewWnd::OnBtBack() {
    KillTimer(kPositionTimer);
    CloseOptionDialogs();
    m_pMediaCtrl->Close();
    resetFileState();
    m_bLocal = 1;
    setPlayBarPosition(0, 0);
    postToPage(WM_REVIEW_BACK);
}
