#pragma once
// The Wi-Fi Control page: follows the camera connection through a CWiFiManager of its own, shows
// the bar of camera and view controls, the live-view surface with its record, stop and photo
// tiles, the camera's remaining capacity, a busy indicator over the main window while a camera
// request runs, short notices and the not-connected warning.
//
// UI thread only, except the static callbacks (manager and link threads), which only copy what
// they carry and post it to the page; they post nothing once the page has no window.
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "app/camera/dsc_params.h"
#include "app/camera/http_streaming.h"
#include "app/camera/dsc_status.h"
#include "app/camera/lv_param.h"
#include "app/camera/page/live_pages.h"
#include "app/camera/page/size_entry.h"
#include "app/camera/page/wifi_live_view_wnd.h"
#include "app/camera/server_connected.h"
#include "app/camera/wifi_manager.h"
#include "app/render/window/wnd_holder_owner.h"
#include "app/render/wifi_rec_dxtl.h"
#include "app/page/tab_child_wnd.h"
#include "ui/balloon.h"
#include "ui/bmp_button.h"
#include "ui/custom_cb.h"
#include "ui/processing.h"
#include "ui/self_deleting_window.h"
#include "ui/toast_wnd.h"

class CControlDlg;
class CWiFiWarning;

class CWiFiCtrlWnd : public CTabChildWnd {
public:
    // Control ids.
    static constexpr int IDC_LIVE_VIEW = 2096;
    static constexpr int IDC_CAPTURE_MODE = 2053;
    static constexpr int IDC_CAMERA_MODE = 2054;
    static constexpr int IDC_UNFOLD = 2055;
    static constexpr int IDC_VIEW = 2056;
    static constexpr int IDC_SIZE_LIST = 2063;
    static constexpr int IDC_CONTROL_AREA = 2107;
    static constexpr int IDC_RESET = 2106;

    // Busy reasons.
    static constexpr uint32_t PROC_REC_START = 0x1;
    static constexpr uint32_t PROC_REC_STOP = 0x2;
    static constexpr uint32_t PROC_CAPTURE = 0x4;
    static constexpr uint32_t PROC_SET_MODE = 0x8;
    static constexpr uint32_t PROC_CAMERA_MODE = 0x10;
    static constexpr uint32_t PROC_RESOLUTION = 0x20;
    static constexpr uint32_t PROC_SOCKET = 0x40;
    static constexpr uint32_t PROC_STOP_LV = 0x80;

    // Capture modes.
    static constexpr int DM_MOVIE = 0;
    static constexpr int DM_STILL = 1;

    // On-screen status: which tile shows.
    enum OsdStatus { OS_None = 0, OS_MovieIdle = 1, OS_Recording = 2, OS_PhotoIdle = 3, OS_Unknown = 4 };

    // Timers.
    static constexpr uintptr_t kAutoTurnTimer = 0;
    static constexpr uintptr_t kRecordTimer = 1;
    static constexpr uintptr_t kPageModeTimer = 4;
    static constexpr uintptr_t kModeReapplyTimer = 5;
    static constexpr uintptr_t kBusyTimerFirst = 0x10;  // + the bit number of a busy reason

    // A busy reason still set after this long is given up: the page clears it, recovers the
    // controls it held and tells the user, so that a camera that never sends its final notice
    // does not leave the main window covered.
    static constexpr uint32_t kBusyTimeoutMs = 15000;
    // The page's own requests (the mode at activation, the live-view parameters, the parameters)
    // are not asked again when the camera leaves them unanswered: each holds the link for its
    // time-out, during which the user's requests are refused, so the page tells the user instead
    // (kNoAnswerTextId), and a refused request of the user's says that the camera is busy
    // (kBusyTextId).
    static constexpr uint32_t kNoAnswerTextId = 2010;
    static constexpr uint32_t kBusyTextId = 2011;
    // The capture mode that the shown page applies (and that brings the live view back), at
    // activation, connection and after a reconnection, is asked again this often, this far apart,
    // while the link refuses it because it is still busy with another request (of the Playback
    // page, say), or the camera answers that it is busy.
    static constexpr int kPageModeTries = 40;
    static constexpr uint32_t kPageModeRetryMs = 500;

    static constexpr int kToastLifeMs = 2000;

    // `strip` is the tab strip that hosts the page; the Playback tab is selected through it.
    explicit CWiFiCtrlWnd(platform::ui::Window* strip);
    ~CWiFiCtrlWnd() override;

    // CTabChildWnd.
    bool Close() override;
    void OnFrameMoved() override;
    void Activate(bool shown) override;
    bool DrawTab(CDC& dc, const Rect& rect, int state) override;
    void OnResize(int cx, int cy) override {}

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // {x, (30 - height) / 2 + 10, x + width, top + height}.
    static Rect getBarItemRect(int x, Size size);

    // Callbacks given to the manager and the link, each with the page as context.
    static void _connectSvrCBR(const ServerConnected_t* rec, void* page);
    static void _wifiNotifyCBR(int code, int kind, const DscStatus_t* status, void* page);
    static void _prmChgNotifyCBR(int code, const DscParams_t* params, void* page);
    static void _initSetMode(int code, void* page);
    static void _getLVParamCBR(int code, const LVParam_t* record, void* page);
    static void _setModeCBR(int code, void* page);
    static void _cameraModeCBR(int code, const DscParams_t* record, void* page);
    static void _resolutionCBR(int code, const DscParams_t* record, void* page);
    static void _getParamsCBR(int code, const DscParams_t* record, void* page);
    static void _statusCBR(int code, const DscStatus_t* record, void* page);
    static void _recStartCBR(int code, const LVParam_t* record, void* page);
    static void _recStopCBR(int code, void* page);
    static void _captureCBR(int code, void* page);
    static void _renderWindowCBR(int released, void* page);
    static int _streamEventCBR(int event, void* page);
    static void _modeSelCBR(int item, int value, void* page);
    static void _cameraModeSelCBR(int item, int value, void* page);
    static void _unfoldSelCBR(int item, int value, void* page);
    static void _viewDirSelCBR(int item, int value, void* page);
    static void _ctrlDlgCBR(int code, int value, platform::ui::Window* page);
    static void _recTileCBR(void* page);
    static void _recStopTileCBR(void* page);
    static void _photoTileCBR(void* page);
    static void bindPlaceHolderCBR(CPlaceHolder* place_holder, void* page);

    // The first size row in table order matching the key, a movie bit or a still bit.
    static bool findSizeByKey(int key, SizeEntry_t* out);
    static bool findMovieSize(uint64_t bit, SizeEntry_t* out);
    static bool findStillSize(uint32_t bit, SizeEntry_t* out);

    // The tool tip of a bar control (string 1073, 1074, 1078, 1095, 1204, 1108); empty for other
    // ids. The page's TTN_NEEDTEXT answer copies it (at most 79 characters).
    static std::string toolTipText(int control_id);

    // The text of a failed start (record start), capture or stop: the string of the result table.
    enum class Request { RecStart, RecStop, Capture };
    static std::string resultText(int code, Request request);

    // State, for the tab strip and tests: shown by the strip (last Activate), Close calls so far.
    bool IsActive() const { return m_bActive; }
    int GetCloseCount() const { return m_nCloseCount; }
    CWiFiManager* GetManager() const { return m_pWiFi.get(); }
    uint32_t GetBusyReasons() const { return m_procReasons; }
    CProcessing* GetProcWnd() const { return m_pProcWnd.get(); }
    CWiFiWarning* GetWarning() const { return m_pWarning.get(); }
    CToastWnd& GetToast() { return m_wndToast; }
    int GetOsdStatus() const { return m_nOsdStatus; }
    int GetCaptureMode() const { return m_nCaptureMode; }
    int GetRecordingSeconds() const { return m_nRecSeconds; }
    const DscParams_t& GetDscParams() const { return m_dscParams; }
    const DscStatus_t& GetDscStatus() const { return m_dscStatus; }
    CBmpButton& GetButton(int id);
    CCustomCB& GetSizeList() { return m_cbSize; }
    CBalloon& GetBalloon(int index) { return *m_balloons[static_cast<size_t>(index)]; }
    CWiFiLiveViewWnd& GetLiveView() { return m_wndLiveView; }
    CControlDlg* GetControlDlg() const { return m_pControlDlg.Get(); }
    int GetSavedProjection() const { return m_nSavedProjection; }
    int GetAutoTurnSpeed() const { return m_nAutoTurnSpeed; }
    CDxTileHolder& GetTile(int index) { return *m_tiles[static_cast<size_t>(index)]; }
    // The remaining-capacity text as painted: "%d | %02d:%02d:%02d".
    std::string capacityText() const;

protected:
    // Render-thread messages pass here, so that a subclass can watch them. Posted ones free their
    // heap record with `deleter` when there is no render thread.
    virtual void postRender(uint32_t message, uintptr_t wParam, void (*deleter)(uintptr_t));
    virtual bool sendRender(uint32_t message, void* wParam);
    // A query of the render thread (a caller's int32_t); `fallback` when unanswered.
    int32_t queryRender(uint32_t message, int32_t fallback);
    // CRenderThread::DragView and CRenderThread::Zoom (sent).
    virtual void dragView(float dx, float dy);
    virtual void zoomView(float step);

    // Live view: the stream of the camera's generation, the renderer's source set up from the
    // camera's live-view parameters, the surface fitted to it. Stops run on a CStopLVThread.
    virtual void createHttpStream(int product);
    // Binds the surface to the render thread when a bind is pending.
    virtual void bindRenderTarget();
    virtual int startLiveView(const LVParam_t* param, int forRecording);
    virtual int startOldLiveView(const DscParams_t* params, int forRecording);
    virtual void setFrontSource(int width, int height);
    virtual void setVRSource(int width, int height);
    virtual void setSGSource(int width, int height);
    virtual void stopLiveView();
    // kind: 1 VR, 2 Front, 4 Dome (the camera modes); -1 for the stored camera mode.
    virtual void layoutLiveView(int kind);

    // Camera settings.
    virtual void updateDscParams(const DscParams_t* record);
    virtual int updateDscParamsMk3(const DscParams_t* stored);
    virtual int updateDscParamsMk2(const DscParams_t* stored);
    virtual int updateDscParamsMk1(const DscParams_t* stored);
    virtual void updateUnfoldButton();
    virtual void updateViewDirButton(int dir);
    virtual void setOsdStatus(int status);
    virtual void createNumberResource();
    virtual void showProcWnd(uint32_t reasons, bool show);
    virtual void showToast(const std::string& text);
    virtual void closeControlDlg();
    virtual void showWarning();
    virtual void hideWarning();

private:
    int onCreate();
    void onPaint();
    void onSize(int cx, int cy);
    void onCommand(int id, int code);
    void onLButtonDown(Point point);
    void onMouseMove(uint32_t flags, Point point);
    void onLButtonUp();
    void onMouseWheel(int delta);
    void OnSelView(int item, int value);
    void OnSetViewDir(int item, int value);
    void OnViewControl(int code, int value);
    void openControlDlg();
    void restoreSavedProjection();
    uint32_t cameraMode() const;
    void OnServerConnected(int code, ServerConnected_t* rec);
    void OnInitSetMode(int code);
    void OnGetLVParam(int code, LVParam_t* record);
    void OnLiveViewState(bool enabled);
    void OnStreamError();
    // Starts the stream when there is one (FALSE when it already runs); logs and reports FALSE
    // without one.
    int startStream();
    void OnLinkEvent(int event, int code);
    void commonLinkSteps(const std::string& text);
    void OnGotStatus(int code, DscStatus_t* record);
    void OnSelMode(int item, int value);
    void OnSelLensMode(int item, int value);
    void OnSetCapModeComp(int code);
    void OnSetLensModeComp(int code, DscParams_t* record);
    void OnSetResolutionComp(int code, DscParams_t* record);
    void OnGotParams(int code, DscParams_t* record);
    void OnSizeSelChange();
    void OnRecord(bool start);
    void OnTakePhoto();
    void OnRecStarted(int code, LVParam_t* record);
    void OnRecStopped(int code);
    void OnPhotoTaken(int code);
    void OnRecState(bool started);
    void OnNotifyCapFinal();
    void OnRenderWindow(int released);
    void OnTimer(uintptr_t id);
    void requestLiveViewParams();
    void requestParameters();
    // The completion of a request of the user's that the link refused because it waits for an
    // answer (code kWiFiResultNotQueued): says that the camera is busy. False for other codes.
    bool toastRefusal(int code);
    // A mode change that was not taken: the link refused it (toastRefusal), the camera said it is
    // busy (the busy text) or refused it otherwise ("Operation Failed!"). False for other codes
    // (success, no answer, a request dropped without an answer).
    bool toastModeRefusal(int code);
    // The link or the camera was busy: the same mode is worth asking again a moment later.
    static bool isBusyRefusal(int code) { return code == kWiFiResultNotQueued || code == kWiFiResultCameraBusy; }
    // Applies the capture mode for the shown page (its completion asks for the live view).
    void applyPageMode();
    // Applies the page's capture mode again after a reconnection, as a selection of it would
    // (WM_WIFI_SEL_MODE).
    void reapplyCaptureMode();
    // That mode change was refused while the link or the camera was busy: asked again a moment
    // later (up to kPageModeTries) instead of telling the user the camera is busy. False for any
    // other change.
    bool retryReappliedMode();
    // Shown by the tab strip: live view and its sound run, and the capture mode is applied, only
    // then; coming back to the page starts them.
    bool isShown() const { return m_bActive && IsWindowVisible(); }
    void OnBusyTimeout(uint32_t reason);
    void OnWarnAnswer(int answer);
    void showBarButton(int id, bool show);
    void setCaptureModeImages(int mode);
    void fillSizeList(const int (*rows)[2], size_t count);
    void setSingleGlobalSelectors(bool shown);
    Rect toastRect(Size text_size) const;
    // Posts a heap copy of `record` (null when none) in lParam with `message`; nothing when the
    // page is gone or has no window.
    template <typename Record>
    static void postCopy(void* page, uint32_t message, WPARAM wParam, const Record* record);
    // Posts a message without a record; nothing when the page is gone or has no window.
    static void postPlain(void* page, uint32_t message, WPARAM wParam, LPARAM lParam = 0);

    platform::ui::Window* m_pStrip;
    CWiFiLiveViewWnd m_wndLiveView;
    CWndHolderOwner m_holderOwner{&m_wndLiveView};
    std::array<CBmpButton, 6> m_buttons;  // Capture Mode, Camera Mode, Unfold, View, Control Area, Reset
    std::array<std::unique_ptr<CBalloon>, 4> m_balloons;  // capture mode, camera mode, unfold, view direction
    CCustomCB m_cbSize;
    std::unique_ptr<CWiFiManager> m_pWiFi;
    Size m_srcSize{0, 0};
    // The live-view surface's place for a source aspect W:H (page client coordinates).
public:
    static Rect liveViewRect(const Rect& client, int bar_bottom, float aspect_w, float aspect_h);

private:
    std::unique_ptr<CHttpStreaming> m_pStream;  // live-view stream, null when none
    bool m_bDestroying = false;
    bool m_bBindPending = false;
    bool m_bLiveViewEnabled = true;
    LVParam_t m_lvParam{};
    DscParams_t m_dscParams{};
    DscStatus_t m_dscStatus{};
    int m_nCaptureMode = DM_MOVIE;
    int m_nSavedProjection = -1;
    Point m_ptDragOrigin{0, 0};
    int m_nOsdStatus = OS_None;
    std::array<std::unique_ptr<CDxTileHolder>, 3> m_tiles;  // Rec, RecStop, Photo
    std::unique_ptr<CProcessing> m_pProcWnd;
    uint32_t m_procReasons = 0;
    int m_nPageModeTries = 0;
    // The capture mode applied again after a reconnection: posted, being applied, tries so far.
    bool m_bModeReapplyPosted = false;
    bool m_bModeReapplying = false;
    int m_nModeReapplyTries = 0;
    std::unique_ptr<CWiFiWarning> m_pWarning;
    SelfDeletingWindow<CControlDlg> m_pControlDlg;
    int m_nAutoTurnSpeed = 0;
    int m_nRecSeconds = 0;
    CToastWnd m_wndToast;
    uint64_t m_hConnect = 0;
    uint64_t m_hNotify = 0;
    uint64_t m_hPrmChg = 0;
    bool m_bRegistered = false;
    bool m_bClosing = false;
    bool m_bActive = false;
    int m_nCloseCount = 0;
};

template <typename Record>
void CWiFiCtrlWnd::postCopy(void* page, uint32_t message, WPARAM wParam, const Record* record) {
    auto* self = static_cast<CWiFiCtrlWnd*>(page);
    CLivePages::With(page, [&] {
        if (!self->IsWindow()) return;
        // Out of memory the record goes as null, which the handlers take as none.
        Record* copy = record ? new (std::nothrow) Record(*record) : nullptr;
        if (!self->PostMessage(message, wParam, reinterpret_cast<LPARAM>(copy))) delete copy;
    });
}
