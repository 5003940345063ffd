// Capture and recording on the Wi-Fi page: the tiles, the on-screen status, the record and photo
// requests with their completions, the camera's record and capture notices and the recording time.
#include <memory>

#include "app/camera/camera_protocol.h"
#include "app/camera/page/wifi_ctrl_wnd.h"
#include "app/camera/page/wifi_page_messages.h"
#include "app/render/dx_time_label.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "resources/string_table.h"

namespace {
// The completion code of a camera answer of that type: its negation as a 32-bit value.
constexpr int codeOf(uint32_t type) { return static_cast<int>(0u - type); }

// The third word of the info id 17 slot: non-zero when the camera announces a recording start
// with its own REC_START notice.
constexpr size_t kInfo17ThirdWord = 8;

// Cleanup passed to postRender with each running-time value: the int64_t lives on the heap and its
// pointer travels as an integer, so it must be cast back to its real type before the delete.
void deleteInt64(uintptr_t p) { delete reinterpret_cast<int64_t*>(p); }
}  // namespace

// The codes specific to recording or capture count only for their own request: ACK_CAP_DISKFULL
// gives text 1168 for Request::Capture, but the general 1185 for Request::RecStart.
std::string CWiFiCtrlWnd::resultText(int code, Request request) {
    int id = 1185;
    if (code == codeOf(SynAck::ACK_FLASH_NOT_READY)) id = 1167;
    else if (code == codeOf(SynAck::ACK_MAX_FOLDER)) id = 1170;
    else if (code == codeOf(SynAck::ACK_NAND_FULL)) id = 1169;
    else if (code == codeOf(SynAck::ACK_DISK_FULL)) id = 1168;
    else if (request == Request::RecStart && code == codeOf(SynAck::ACK_REC_DISKFULL)) id = 1168;
    else if (request == Request::Capture && code == codeOf(SynAck::ACK_CAP_DISKFULL)) id = 1168;

    // These answers get no text of their own. The user is shown 1185, and the log keeps the name
    // that tells them apart.
    const char* logged = nullptr;
    if (code == codeOf(SynAck::ACK_DISK_PROTECT)) logged = "ACK_DISK_PROTECT";
    else if (request == Request::RecStart && code == codeOf(SynAck::ACK_REC_FAIL)) logged = "ACK_REC_FAIL";
    else if (request == Request::RecStart && code == codeOf(SynAck::ACK_REC_BUSY)) logged = "ACK_REC_BUSY";
    else if (request == Request::Capture && code == codeOf(SynAck::ACK_CAP_FAIL)) logged = "ACK_CAP_FAIL";
    else if (request == Request::Capture && code == codeOf(SynAck::ACK_CAP_BUSY)) logged = "ACK_CAP_BUSY";
    if (logged) LogPrint(1, QIV_HERE, "%s\n", logged);
    return resources::LoadResString(static_cast<uint32_t>(id));
}

// Shows at most one tile. OS_None hides them all, while a status outside the switch is stored and
// logged but leaves the tiles as they were.
void CWiFiCtrlWnd::setOsdStatus(int status) {
    m_nOsdStatus = status;
    int shown[3] = {0, 0, 0};  // Rec, RecStop, Photo
    const char* name = nullptr;
    switch (status) {
    case OS_None: name = "OS_None\n"; break;
    case OS_MovieIdle: name = "OS_MovieIdle\n"; shown[0] = 1; break;
    case OS_Recording: name = "OS_Recording\n"; shown[1] = 1; break;
    case OS_PhotoIdle: name = "OS_PhotoIdle\n"; shown[2] = 1; break;
    default: break;
    }
    if (name) {
        // The index ties the two arrays together: m_tiles must keep the order Rec, RecStop, Photo
        // and hold no more than the three entries of shown.
        for (size_t i = 0; i < m_tiles.size(); ++i) m_tiles[i]->SetVisible(shown[i]);
        LogPrint(1, QIV_HERE, name);
    } else {
        LogPrint(1, QIV_HERE, "OS_Unknown\n");
    }
    postRender(RTM_RENDER, 0, nullptr);
}

void CWiFiCtrlWnd::createNumberResource() {
    HolderPicture_t strip;
    if (!m_holderOwner.BuildGlyphStrip(5, 4, &strip) || strip.pixels.empty()) {
        LogException(SetException("CWiFiCtrlWnd::createNumberResource", __LINE__, 0));
        return;
    }
    auto* image = new TimeLabelImage_t;
    // The strip is a local and dies on return, so the message needs pixels of its own. The cleanup
    // below frees them with delete[] as bytes, and does so before the record that holds their
    // pointer.
    image->pixels = holderutil::CopyOut(strip);
    image->width = strip.width;
    image->height = strip.height;
    postRender(RTM_TL_CREATE, reinterpret_cast<uintptr_t>(image), [](uintptr_t p) {
        auto* record = reinterpret_cast<TimeLabelImage_t*>(p);
        delete[] static_cast<uint8_t*>(record->pixels);
        delete record;
    });
}

// Non-zero means the tiles have to let go of their resources. Zero builds them again, and then the
// status and the digit strip, so that setOsdStatus works on tiles already created.
void CWiFiCtrlWnd::OnRenderWindow(int released) {
    if (released != 0) {
        for (auto& tile : m_tiles) tile->Release();
        return;
    }
    for (auto& tile : m_tiles) tile->Create(&m_holderOwner);
    setOsdStatus(OS_None);
    createNumberResource();
}

// ---- tiles ----

void CWiFiCtrlWnd::_recTileCBR(void* page) { postPlain(page, WM_WIFI_RECORD, 1); }
void CWiFiCtrlWnd::_recStopTileCBR(void* page) { postPlain(page, WM_WIFI_RECORD, 0); }
void CWiFiCtrlWnd::_photoTileCBR(void* page) { postPlain(page, WM_WIFI_TAKE_PHOTO, 0); }

// ---- completions (link thread) ----

void CWiFiCtrlWnd::_recStartCBR(int code, const LVParam_t* record, void* page) {
    // OnRecStarted takes ownership of the record that comes with this message and deletes it.
    postCopy(page, WM_WIFI_REC_STARTED, static_cast<WPARAM>(code), record);
}
void CWiFiCtrlWnd::_recStopCBR(int code, void* page) { postPlain(page, WM_WIFI_REC_STOPPED, static_cast<WPARAM>(code)); }
void CWiFiCtrlWnd::_captureCBR(int code, void* page) { postPlain(page, WM_WIFI_PHOTO_TAKEN, static_cast<WPARAM>(code)); }

// ---- requests and answers ----

void CWiFiCtrlWnd::OnRecord(bool start) {
    LogPrint(1, QIV_HERE, "start:%d\n", start ? 1 : 0);
    if (!m_pWiFi->IsConnected()) return;
    if (start) {
        // The request goes first: if the link does not take it, the page stays as it was, with no
        // busy reason set and no control disabled.
        if (!m_pWiFi->StartRec(&CWiFiCtrlWnd::_recStartCBR, this)) return;
        m_tiles[0]->SetVisible(0);
        showProcWnd(PROC_REC_START, true);
        // The modes and the size must not change under a recording. OnRecState(false) enables
        // these controls again, as does OnBusyTimeout for either record reason.
        GetButton(IDC_CAPTURE_MODE).EnableWindow(false);
        GetButton(IDC_CAMERA_MODE).EnableWindow(false);
        m_cbSize.EnableWindow(false);
    } else {
        if (!m_pWiFi->StopRec(&CWiFiCtrlWnd::_recStopCBR, this)) return;
        m_tiles[1]->SetVisible(0);
        showProcWnd(PROC_REC_STOP, true);
    }
}

void CWiFiCtrlWnd::OnRecStarted(int code, LVParam_t* record) {
    // Owning the record from the first line frees it on the failure path too. It may be null,
    // which the version test below allows for.
    std::unique_ptr<LVParam_t> owned(record);
    if (code != 0) {
        const std::string text = resultText(code, Request::RecStart);
        showProcWnd(PROC_REC_START, false);
        // toastRefusal speaks for a request that was never queued, and its result keeps a second,
        // general toast from following.
        if (!toastRefusal(code)) showToast(text);
        setOsdStatus(OS_MovieIdle);
        return;
    }
    m_nRecSeconds = 0;
    postRender(RTM_TL_SET_TIME_SOURCE, reinterpret_cast<uintptr_t>(new int64_t(0)), &deleteInt64);
    // A version 2 record names its own live-view size. Otherwise the size is worked out from the
    // camera parameters, where the 1 selects the recording size for square pictures.
    const int started = owned && owned->version == 2 ? startLiveView(owned.get(), 1)
                                                     : startOldLiveView(&m_dscParams, 1);
    const DscParamSlot slot17 = DscParamSlotOf(17);
    const uint32_t announce = m_dscParams.Word(slot17.offset + kInfo17ThirdWord);
    // With no stream started and no notice to expect from the camera, nothing here would end
    // PROC_REC_START before its time-out, so the page declares the recording started itself.
    if (!started && announce == 0) {
        if (m_bLiveViewEnabled) PostMessage(WM_WIFI_REC_STATE, 1);
        else OnRecState(true);
    }
}

void CWiFiCtrlWnd::OnRecState(bool started) {
    if (started) {
        setOsdStatus(OS_Recording);
        showProcWnd(PROC_REC_START, false);
        // One tick per 1000 ms is what lets OnTimer count seconds by adding one each time.
        SetTimer(kRecordTimer, 1000);
        postRender(RTM_TL_SHOW, 1, nullptr);
        postRender(RTM_RENDER, 0, nullptr);
        return;
    }
    setOsdStatus(OS_MovieIdle);
    GetButton(IDC_CAPTURE_MODE).EnableWindow(true);
    GetButton(IDC_CAMERA_MODE).EnableWindow(true);
    m_cbSize.EnableWindow(true);
    showProcWnd(PROC_REC_STOP, false);
}

void CWiFiCtrlWnd::OnRecStopped(int code) {
    if (toastRefusal(code)) return;  // nothing reached the camera: it still records
    KillTimer(kRecordTimer);
    postRender(RTM_TL_SHOW, 0, nullptr);
    // A successful answer leaves PROC_REC_STOP set, because the stop is complete only when
    // OnRecState(false) runs. After a failure the reason is cleared here.
    if (code != 0) showProcWnd(PROC_REC_STOP, false);
}

void CWiFiCtrlWnd::OnTimer(uintptr_t id) {
    if (id != kRecordTimer) return;
    ++m_nRecSeconds;
    // Each tick sends a newly allocated value, so the render side never reads m_nRecSeconds while
    // this thread changes it.
    postRender(RTM_TL_SET_TIME_SOURCE, reinterpret_cast<uintptr_t>(new int64_t(m_nRecSeconds)), &deleteInt64);
    postRender(RTM_RENDER, 0, nullptr);
}

void CWiFiCtrlWnd::OnTakePhoto() {
    LogPrint(1, QIV_HERE, "called.\n");
    if (m_pWiFi->StillCapture(&CWiFiCtrlWnd::_captureCBR, this)) showProcWnd(PROC_CAPTURE, true);
}

void CWiFiCtrlWnd::OnPhotoTaken(int code) {
    LogPrint(1, QIV_HERE, "taken:%d\n", code);
    // Success only means that the capture was accepted. The busy reason stays until
    // OnNotifyCapFinal reports the picture stored, or until it times out.
    if (code == 0) return;
    const std::string text = resultText(code, Request::Capture);
    showProcWnd(PROC_CAPTURE, false);
    if (!toastRefusal(code)) showToast(text);
    setOsdStatus(OS_PhotoIdle);
}

void CWiFiCtrlWnd::OnNotifyCapFinal() {
    LogPrint(1, QIV_HERE, "StoreComp\n");
    showProcWnd(PROC_CAPTURE, false);
    showToast(resources::LoadResString(1920));  // "Captured."
}
