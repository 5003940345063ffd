#pragma once
// The viewer pane of the Playback page: one photo or movie, from the disk or from the camera, in
// the 360-degree view with its play bar and overlay tiles, a strip of buttons along the top, and
// the playback facade that feeds the renderer. The page creates it hidden (control id 2100) and
// drives it through the first six virtual operations; the pane answers with WM_REVIEW_* messages
// posted to the page. UI thread only: the control thread, the render thread and the camera link
// reach it through static callbacks that only post (the seek callback sends) to its window.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/camera/file_info.h"
#include "app/camera/http_playback.h"
#include "app/camera/wifi_manager.h"
#include "app/playback/effect_levels.h"
#include "app/playback/media_ctrl.h"
#include "app/playback/ope_rec.h"
#include "app/viewer/review_view_wnd.h"
#include "app/playback/seq_rec.h"
#include "app/render/file_info_dxtl.h"
#include "app/render/file_next_dxtl.h"
#include "app/render/file_prev_dxtl.h"
#include "app/render/hrzn_crct_enbl_dxtl.h"
#include "app/render/play_ctrl_dxtl.h"
#include "app/render/target_dxtl.h"
#include "app/render/thtr_back_dxtl.h"
#include "app/render/thtr_color_dxtl.h"
#include "app/render/thtr_control_dxtl.h"
#include "app/render/thtr_delete_dxtl.h"
#include "app/render/thtr_effect_dxtl.h"
#include "app/render/thtr_exp_mode_dxtl.h"
#include "app/render/thtr_lens_calib_dxtl.h"
#include "app/render/thtr_mode_dsbl_dxtl.h"
#include "app/render/thtr_mode_enbl_dxtl.h"
#include "app/render/thtr_reset_dxtl.h"
#include "app/render/thtr_trim_dxtl.h"
#include "app/render/thtr_view_mode_dxtl.h"
#include "app/render/window/wnd_holder_owner.h"
#include "common/media/image_info.h"
#include "ui/balloon.h"
#include "ui/bmp_button.h"
#include "ui/full_screen_switch.h"
#include "ui/self_deleting_window.h"
#include "ui/warning_dlg.h"

struct TrimJob_t;
struct ReRecProgParam_t;
class CTrimProgDlg;
class CControlDlg;
class CLensCalibDlg;
class CEffectDlg;
class CSetRGBDlg;
class CSequenceDlg;
class CMouseBlockWindow;

// Messages the pane posts to itself (all posted, WM_VIEWER_SEEK sent). Heap payloads are freed by
// the handler.
enum : uint32_t {
    WM_VIEWER_HORIZON = WM_APP + 0x07,        // wParam 1 turn off, 0 turn on
    WM_VIEWER_PLAY_CTRL = WM_APP + 0x08,      // wParam command 0-10; for 10 lParam heap SeekRequest_t
    WM_VIEWER_FILE_STEP = WM_APP + 0x09,      // wParam 0 previous, 1 next
    WM_VIEWER_MC_OPENED = WM_APP + 0x10,      // wParam heap qivutil::ImageInfo_t or null
    WM_VIEWER_MC_PLAYED = WM_APP + 0x11,      // wParam flag
    WM_VIEWER_MC_PAUSED = WM_APP + 0x12,      // wParam flag
    WM_VIEWER_MC_STOPPED = WM_APP + 0x13,     // wParam flag
    WM_VIEWER_MC_SOUGHT = WM_APP + 0x14,      // wParam heap SeekResult_t
    WM_VIEWER_MC_END = WM_APP + 0x15,
    WM_VIEWER_MC_TRACK_END = WM_APP + 0x16,
    WM_VIEWER_VIEW_CREATED = WM_APP + 0x17,   // wParam the view window
    WM_VIEWER_SEL_EXP_MODE = WM_APP + 0x18,   // wParam index, lParam value
    WM_VIEWER_SEL_VIEW_DIR = WM_APP + 0x19,
    WM_VIEWER_SEL_COLOR = WM_APP + 0x1A,
    WM_VIEWER_CONTROL = WM_APP + 0x1C,
    WM_VIEWER_SEEK = WM_APP + 0x1D,           // sent; wParam heap SeekRequest_t, lParam knob index
    WM_VIEWER_RENDER_WINDOW = WM_APP + 0x1E,  // wParam 0 gained, 1 lost
    WM_VIEWER_SCREENNAIL = WM_APP + 0x1F,     // wParam file index, lParam heap CImage or null
    WM_VIEWER_THEATER = WM_APP + 0x20,
    WM_VIEWER_THTR_BACK = WM_APP + 0x21,
    WM_VIEWER_THTR_EXP_MODE = WM_APP + 0x22,
    WM_VIEWER_THTR_VIEW_MODE = WM_APP + 0x23,
    WM_VIEWER_LENS_CALIB = WM_APP + 0x24,
    WM_VIEWER_DEVICE_RESET = WM_APP + 0x25,
    WM_VIEWER_SERVER_CONNECTED = WM_APP + 0x26,
    WM_VIEWER_EFFECT = WM_APP + 0x27,
    WM_VIEWER_COLOR_DLG = WM_APP + 0x28,
};

// A seek request: position / total of the file's length.
struct SeekRequest_t {
    int32_t position = 0;
    int32_t total = 1;
};
static_assert(sizeof(SeekRequest_t) == 8);

// What the re-recording and export dialogs chose; reset after each run.
struct ExportParam_t {
    std::string path;
    int32_t width = 0;
    int32_t height = 0;
    int32_t codec = -1;
};

// Picture effects of the effect dialog: four pairs {value, maximum}.
struct EffectSettings_t {
    int32_t value[4][2] = {{-1, 7}, {3, 6}, {3, 6}, {3, 6}};
};

class CSingleReviewWnd : public platform::ui::Window {
public:
    // Strip buttons, in member order.
    enum Button { kBack, kExpMode, kViewDir, kControl, kLensCalib, kColor, kDownload, kEffect, kReset, kAutoMove,
                  kDelete, kExport, kButtons };
    static constexpr int kViewId = 2094;
    static constexpr int kPositionTimer = 0;
    static constexpr int kAutoPanTimer = 1;
    static constexpr uint32_t kPositionTimerMs = 33;
    static constexpr COLORREF kBackColour = RGB(0x5B, 0x5B, 0x5B);

    // owner: the page that receives the WM_REVIEW_* messages (not owned). Creates no window.
    explicit CSingleReviewWnd(platform::ui::Window* owner);
    ~CSingleReviewWnd() override;

    // Operations the page calls.
    virtual void OnFrameMoved();
    // Destroys the view window, closes the media and deletes the temporary still. True.
    virtual bool Close();
    virtual void OpenFile(const std::string& path);
    // The record is copied.
    virtual void OpenCameraFile(const reviewfileinfo::FileInfo_t* file);
    // Takes the renderer for the view window (once the window exists) and makes the view's tiles
    // on it before returning.
    virtual void AttachView();
    // Leaves the renderer without a window (and so without a graphics device) while nothing of the
    // page draws through it; the owner it had, this pane or another window, is told it lost it.
    virtual void ReleaseView();
    // True while the renderer draws into this pane's view window.
    virtual bool HoldsView() const { return m_bRenderOwner; }
    virtual void SetSourceKind(int kind) { m_nBrowserSourceKind = kind; }
    // Pauses a movie that plays, as the play bar's Pause does (the page is being hidden).
    virtual void PausePlayback();

    // The pane's own steps.
    virtual bool IsMovie() const;
    virtual bool IsEffectAllowed() const { return m_info.iadj != 1; }
    virtual void LayoutView();
    virtual void ShowTiles(bool show);
    virtual void SetControlsState(int state);
    virtual void UpdateFileInfo();
    virtual void SetupSingleLens(int viewDir);
    virtual void SetupDualLens(int viewDir);
    // 0 single-lens, 1 two-lens, 2 equirectangular, 3 front picture (-1 nothing open).
    virtual int GetSourceKind() const;
    virtual void LayoutButtons();
    virtual int ViewDirFromOrientation(int code) const;
    virtual void CloseOptionDialogs();

    // View controls. Menu tables are rows {normal, hover, third, disabled image, value, text id}
    // ended by a row of value -1 with no images; null for a kind without that menu.
    virtual const CBalloon::Item_t* GetExpModeMenu() const;
    virtual const CBalloon::Item_t* GetViewDirMenu() const;
    virtual void SyncExpModeMenu();
    virtual void SyncViewDirMenu();
    // SGExpMode into *sgMode and VRExpMode into *vrMode (-1 where the source has none); answers sg.
    virtual int GetExpModes(int* sgMode, int* vrMode) const;
    virtual BOOL IsWideView() const;
    virtual BOOL IsFourThreeView() const;
    virtual BOOL IsEqRectView() const;
    virtual BOOL IsSquareView() const;
    virtual void ToggleTheater();
    bool IsTheater() const { return m_bTheater != 0; }
    bool IsHorizonCorrection() const { return m_bHorizonCorrection != 0; }
    int GetColorPreset() const { return m_nColorPreset; }
    int GetAutoPanSpeed() const { return m_nAutoPanSpeed; }
    CControlDlg* GetControlDlg() const { return m_pControlDlg.Get(); }
    CLensCalibDlg* GetLensCalibDlg() const { return m_pLensCalibDlg.Get(); }
    CEffectDlg* GetEffectDlg() const { return m_pEffectDlg.Get(); }
    CSetRGBDlg* GetColorDlg() const { return m_pColorDlg.get(); }
    const EffectSettings_t& GetEffectSettings() const { return m_effect; }
    CBalloon& GetExpModeBalloon() { return m_balloonExpMode; }
    CBalloon& GetViewDirBalloon() { return m_balloonViewDir; }
    CBalloon& GetColorBalloon() { return m_balloonColor; }
    // The projection the Control Area dialog restores after its adjust mode (-1 none).
    static int GetSavedProjection() { return s_nSavedProjection; }

    // Viewing sequences and target tracking.
    virtual void UpdateTargetAllowed();
    virtual void RemoveMouseBlock();
    virtual void CloseSequenceDlg();
    virtual void OnSequenceEvent(int event, const CSeqRec::Param* entry);
    // The sequence dialog's callback; context: the pane.
    static void _sequenceDlgCBR(int event, const CSeqRec::Param* entry, void* context);
    CSequenceDlg* GetSequenceDlg() const { return m_pSequenceDlg.Get(); }
    CMouseBlockWindow* GetMouseBlock() const { return m_pMouseBlock.Get(); }
    bool IsWaitingForStep() const { return m_bWaitSought4FR != 0; }

    // File operations.
    // The first free name "<folder><base>(<n>).<ext>": a base ending in "(n)" continues from n + 1.
    // extension (without the dot) replaces the file's own; null keeps it.
    static std::string GetUniqueFileName(const std::string& path, const char* extension);
    // Runs the trim with its progress dialog; true when the trim made its file (it neither failed
    // nor was aborted).
    virtual bool TrimTo(const std::string& source, const std::string& output, BOOL is360);
    virtual void SnapShot();

    // Re-recording. rec: record the view operations over the marked range first.
    virtual void ReRecord(BOOL rec);
    virtual void RunReRecording();
    int GetJobType() const { return m_nJobType; }
    const ExportParam_t& GetExportParams() const { return m_exportParam; }
    bool IsRec() const { return m_bRec != 0; }
    virtual BOOL FilterControlTile(BOOL v) const { return GetSourceKind() == 3 ? FALSE : v; }
    virtual BOOL FilterLensCalibTile(BOOL v) const { return GetSourceKind() == 1 ? v : FALSE; }
    virtual BOOL FilterColorTile(BOOL v) const { return IsEffectAllowed() ? v : FALSE; }
    virtual Rect GetButtonRect(int left, Size image) const;
    virtual void LayoutRightButtons(int width);
    virtual void CreateTiles(bool create);
    virtual int GetChildLeft(platform::ui::Window* child) const;
    virtual void HideHorizonTiles();
    virtual void ShowHorizonTiles();
    // The copy of a disk photo that is played: a fixed name in the per-user runtime folder.
    virtual std::string GetTempStillPath() const;

    // Callbacks handed out; context: the pane.
    static void _viewCreatedCBR(CPlaceHolder* view, void* context);
    static void _mediaCtrlCBR(int32_t code, void* payload, void* context);
    static void _renderWindowCBR(int released, void* context);
    static HRESULT _deviceResetCBR(void* context);
    static void _playCtrlCBR(intptr_t code, void* param, void* context);
    static void _seekDragCBR(const int* fraction, int event, void* context);
    static void _tileClickCBR(void* context);  // context: a TileClick_t of the pane
    // Option dialogs (UI thread): each posts its notice to the pane.
    static void _controlDlgCBR(int code, int value, platform::ui::Window* owner);
    static void _lensCalibDlgCBR(int code, int value, platform::ui::Window* owner);
    static void _colorDlgCBR(int result, int reserved, platform::ui::Window* owner);
    // Camera screennails, on the camera HTTP worker: posts a heap picture (null when the
    // screennail could not be fetched or decoded).
    static void _screennailCBR(int index, std::unique_ptr<CCameraBitmap> bitmap, void* context);
    // Camera connection notices, on "WiFiMgr": posts a copy of the record.
    static void _cnctSrvrCBR(const ServerConnected_t* record, void* context);

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // State for the page and for inspection.
    const std::string& GetPath() const { return m_strPath; }
    const qivutil::ImageInfo_t& GetInfo() const { return m_info; }
    bool IsLocal() const { return m_bLocal != 0; }
    int GetSeekState() const { return m_nSeekState; }
    SeekRequest_t GetPendingSeek() const { return m_pendingSeek; }
    int GetControlsState() const { return m_nControlsState; }
    bool IsPoseAvailable() const { return m_bPoseAvailable != 0; }
    bool IsHighResWarningSuppressed() const { return m_bHighResSuppressed != 0; }
    CMediaCtrl& GetMediaCtrl() { return *m_pMediaCtrl; }
    CPlayCtrlDXTL& GetPlayCtrl() { return m_playCtrl; }
    CReviewViewWnd& GetViewWnd() { return m_wndView; }
    CBmpButton& GetButton(Button which) { return m_buttons[which]; }
    CDxTileHolder* GetTile(const char* name);
    const std::string& GetFileInfoText() const { return m_strFileInfo; }
    const std::optional<std::string>& GetCameraKey() const { return m_strDscKey; }

protected:
    // A message box; answers what CWarningDlg::DoModal answers and the check box in *checked.
    virtual int ShowWarning(const WarningParam_t& param, bool* checked);
    // Whether the pane talks to the camera link (the connection facade and the camera's HTTP
    // access); a pane without it treats every camera as absent.
    virtual bool UseCameraLink() const { return true; }
    // Asks for a camera file's screennail; the answer comes through _screennailCBR. False when it
    // cannot be asked.
    virtual bool RequestScreennail(const reviewfileinfo::FileInfo_t& file);
    // Product kind of the connected camera: 0 Mk1, 1 Mk2, 2 Mk3, -1 none.
    virtual int GetCameraProduct();
    // Copies a disk photo over the temporary still; false when the copy failed.
    virtual bool CopyToTempStill(const std::string& source);
    // The save-file dialog; empty when cancelled.
    virtual std::string AskSavePath(const std::string& defaultName, const std::string& folder, const char* defaultExtension,
                                    const char* filter);
    // Modal dialogs of the file operations; tests replace them.
    virtual void ShowDoneDialog(const std::string& path);
    virtual int RunSnapShotDialog(int kind, std::string* path, int* width, int* height);
    virtual bool RunTrimDialog(const std::string& output, const TrimJob_t& job);
    virtual std::unique_ptr<CTrimProgDlg> MakeTrimDialog();
    // The export dialog (currentMode: the renderer's VRExpMode); IDOK fills result and *vr360.
    virtual int RunExportDialog(int dialogKind, int currentMode, ExportParam_t* result, bool* vr360);
    virtual int RunReRecordingDialog(int dialogKind, BOOL rec, ExportParam_t* result);
    // Runs the progress dialog with its frame-header worker; answers its DoModal result.
    virtual int RunReRecProgDialog(const ReRecProgParam_t& param);
    virtual void RunDownloadDialog(const std::string& folder);
    // The main window of the application (null when there is none): hidden in theater mode.
    virtual platform::ui::Window* GetMainWindow() const;

    // Handlers.
    int OnCreate();
    void OnSize(int cx, int cy);
    void OnCommand(int id);
    void OnViewCreated();
    void OnRenderWindow(WPARAM released);
    void OnDeviceReset();
    void OnMCNotifyOpened(qivutil::ImageInfo_t* info);
    // A disk photo's date: its EXIF date, else its file's modification time.
    void datePhotoByItsFile();
    void OnMCNotifyPlayed(WPARAM flag);
    void OnMCNotifyPaused(WPARAM flag);
    void OnMCNotifySought(SeekResult_t* sought);
    void OnMCNotifyEnd();
    void OnMCNotifyTrackEnd();
    void OnBtAutoMove();
    void addAutoMovePoint();
    void startTracking();
    void stopTracking();
    // The play-bar Record command is refused (with a warning) while sequences exist.
    bool refuseRecForSequences();
    // Back to the idle state with Export enabled, when the sequence dialog is open.
    void resetSequenceDlg();
    void OnPlayCtrl(WPARAM command, LPARAM lParam);
    void OnSeekRequest(SeekRequest_t* request, LPARAM knob);
    void OnScreennail(WPARAM index, CImage* bitmap);
    void OnFileStep(WPARAM next);
    void OnBtBack();
    // Forgets the shown file: every per-file field back to its value with no file open.
    void resetFileState();
    void OnTimer(uintptr_t id);
    void OnHorizon(WPARAM turnOff);
    void OnBtDelete();
    void OnBtExport();
    void OnMCNotifyStopped(WPARAM flag);
    void chooseJob(int* jobType, int* dialogKind) const;
    void resetExportParams();
    void getMarks(int32_t start[2], int32_t end[2]);
    void OnBtTrim();
    void OnBtDownload();
    void OnBtExpMode();
    void OnBtViewDir();
    void OnBtColor();
    void OnBtControl();
    void OnBtLensCalib();
    void OnBtEffect();
    void OnBtReset();
    void OnThtrBack();
    void OnThtrExpMode();
    void OnThtrViewMode();
    void OnExpModeSelected(int index, int value);
    void OnViewDirSelected(int index, int value);
    void OnColorSelected(int index, int value);
    void OnControlNotify(int event, int argument);
    void OnLensCalibNotify(int event, int argument);
    void OnEffectNotify(EffectLevels_t* settings);
    void OnColorDlgNotify();
    void OnLButtonDown(Point client);
    void OnLButtonUp(Point client);
    void OnMouseMove(Point client);
    void OnMouseLeave();
    void OnMouseWheel(int delta);
    void CloseColorDlg();
    void closeControlDlg();
    void closeLensCalibDlg();
    void closeEffectDlg();
    void restoreSavedProjection();
    void showBalloonBelow(CBalloon& balloon, const Rect& screen);
    // The Projection or View direction button and its theater tile show a menu row.
    void showMenuRow(Button which, const CBalloon::Item_t& row);
    void OnServerConnected(ServerConnected_t* record);

    void showError(int textId);
    void setButtonImages(Button which, int normal, int hover, int disabled);
    void showButton(Button which, bool show);
    // The play bar's position and the time beside it.
    virtual void setPlayBarPosition(int percent, int64_t seconds);
    void postToPage(uint32_t message, WPARAM wParam = 0);
    // Posts WM_REVIEW_FILE_CREATED with a heap copy of path (freed here when the page is gone).
    void postFileCreated(const std::string& path);

    struct TileClick_t {
        CSingleReviewWnd* pane = nullptr;
        uint32_t message = 0;  // posted to the pane
        WPARAM wParam = 0;
        bool command = false;  // WM_COMMAND with wParam as the id
    };
    // Every tile holder with its click, in creation order.
    struct TileEntry_t {
        CDxTileHolder* holder;
        TileClick_t click;
    };

    platform::ui::Window* m_pOwner;
    std::array<CBmpButton, kButtons> m_buttons;
    CBalloon m_balloonExpMode;
    CBalloon m_balloonViewDir;
    CBalloon m_balloonColor;
    std::string m_strPath;
    qivutil::ImageInfo_t m_info;
    reviewfileinfo::FileInfo_t m_fileInfo;
    COpeRec m_opeRec;
    int32_t m_nAutoPanSpeed = 0;
    CReviewViewWnd m_wndView;
    CWndHolderOwner m_holderOwner{&m_wndView};
    int32_t m_bTheater = 0;
    CFullScreenSwitch m_fullScreen;  // on in theater mode
    std::unique_ptr<CMediaCtrl> m_pMediaCtrl;
    int32_t m_nColorPreset = 0;
    int32_t m_nSeekState = 0;
    SeekRequest_t m_pendingSeek{0, 1};
    intptr_t m_nKnob = 0;
    CPlayCtrlDXTL m_playCtrl;
    CFilePrevDXTL m_tileFilePrev;
    CFileNextDXTL m_tileFileNext;
    CFileInfoDXTL m_tileFileInfo;
    CTargetDXTL m_tileTarget;
    CThtrModeEnblDXTL m_tileThtrEnbl;
    CThtrModeDsblDXTL m_tileThtrDsbl;
    CThtrBackDXTL m_tileThtrBack;
    CThtrExpModeDXTL m_tileThtrExpMode;
    CThtrViewModeDXTL m_tileThtrViewMode;
    CThtrControlDXTL m_tileThtrControl;
    CThtrLensCalibDXTL m_tileThtrLensCalib;
    CThtrColorDXTL m_tileThtrColor;
    CThtrDeleteDXTL m_tileThtrDelete;
    CThtrTrimDXTL m_tileThtrTrim;
    CThtrResetDXTL m_tileThtrReset;
    CThtrEffectDXTL m_tileThtrEffect;
    CHrznCrctEnblDXTL m_tileHrznEnbl;
    CHrznCrctDsblDXTL m_tileHrznDsbl;
    CHrznCrctEnblPlsDXTL m_tileHrznEnblPls;
    CHrznCrctDsblPlsDXTL m_tileHrznDsblPls;
    std::vector<TileEntry_t> m_tiles;
    // Tiles in the order mouse events are offered to them.
    std::vector<TileEntry_t*> mouseTiles();
    int32_t m_bLocal = 1;
    int32_t m_bHighResSuppressed = 0;
    int32_t m_bWaitSought4FR = 0;
    int32_t m_bHorizonCorrection = 1;
    int32_t m_bPoseAvailable = 1;
    int32_t m_bAttachPending = 0;
    SelfDeletingWindow<CSequenceDlg> m_pSequenceDlg;  // forgotten on SEQ_CLOSE
    SelfDeletingWindow<CMouseBlockWindow> m_pMouseBlock;
    EffectSettings_t m_effect;
    SelfDeletingWindow<CControlDlg> m_pControlDlg;
    SelfDeletingWindow<CLensCalibDlg> m_pLensCalibDlg;
    SelfDeletingWindow<CEffectDlg> m_pEffectDlg;
    std::unique_ptr<CSetRGBDlg> m_pColorDlg;
    int32_t m_bDragging = 0;
    Point m_ptLast{0, 0};
    static int32_t s_nSavedProjection;
    ExportParam_t m_exportParam;
    int32_t m_bRec = 0;
    int32_t m_nJobType = 3;
    int32_t m_nSavedVRProjection = -1;
    int32_t m_nControlsState = 0;
    int32_t m_nBrowserSourceKind = 0;
    std::string m_strFileInfo;
    std::optional<std::string> m_strDscKey;  // the camera key text of the last connection
    std::unique_ptr<CWiFiManager> m_pWiFiMgr;
    uint64_t m_hCnctSrvr = 0;
    std::unique_ptr<CHttpPlayback> m_pHttp;  // made on the first screennail
    // Whether the renderer draws into the view window now; written on the render thread by the
    // window callback, so that closing never detaches the renderer from another page's window.
    std::atomic<bool> m_bRenderOwner{false};
    bool m_bTilesMade = false;  // CreateTiles(true) was the last call
    void releaseRenderer();
};
