#pragma once
// The browser half of the Playback page: the photos and movies of the input folder, or of the
// connected camera, as a grid of thumbnails with aspect and format filters, a size slider, the
// source buttons (Disk, DV) and Delete, Download and Share. A double-click asks the page to open
// the file. UI thread only; the workers (thumbnails, camera HTTP, Wi-Fi manager) only hand their
// results to the pane's inbox and post a notice.
//
// Results travel through the inbox rather than in the posted message, so that a notice dropped
// with the window, or thrown away by StopCallbacks, frees its result.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/camera/file_info.h"
#include "app/camera/http_playback.h"
#include "app/camera/server_connected.h"
#include "app/camera/wifi_manager.h"
#include "app/playback/review_browser_pane.h"
#include "app/playback/thm_list_ctrl.h"
#include "app/playback/thumb_thread.h"
#include "ui/bmp_button.h"
#include "ui/custom_cb.h"
#include "ui/processing.h"
#include "ui/seek_bar.h"
#include "ui/warning_dlg.h"

struct UploadItem_t;

// The upload dialogs and the uploader launch live in the sharing library, which links above this
// one; the program installs them here (SetShareHooks) at start. Without them Share reports
// "Operation Failed!".
struct MultiReviewShareHooks_t {
    // One file: runs the upload dialog; on IDOK fills the item, the service and the account.
    std::function<intptr_t(platform::ui::Window* parent, const std::string& path, UploadItem_t* item, int* service,
                           int* account, std::string* accountName)>
        uploadOne;
    // Several files: runs the multi-file dialog; on IDOK fills the privacy and the account.
    std::function<intptr_t(platform::ui::Window* parent, int* privacy, int* account, std::string* accountName)> uploadMany;
    std::function<bool(const UploadItem_t* items, int count, int service, int account, const std::string& accountName)> launch;
};

class CMultiReviewWnd : public CReviewBrowserPane {
public:
    // Messages of the pane (posted to itself).
    enum : uint32_t {
        WM_MRW_LOCAL_THUMB = 0x8010,   // a local thumbnail is in the inbox
        WM_MRW_FILE_LIST = 0x8011,     // the camera's file list is in the inbox
        WM_MRW_CAMERA_THUMB = 0x8012,  // a camera thumbnail is in the inbox
        WM_MRW_CONNECTED = 0x8013,     // wParam heap ServerConnected_t
        WM_MRW_MODE_SET = 0x8014,      // wParam the set-mode result
        WM_MRW_SEL_CHANGE = 0x8015,    // the list's selection changed
        WM_MRW_LIST_PROGRESS = 0x8016, // the camera list's progress is in the inbox
        WM_MRW_CANCEL_LIST = 0x8017,   // the user ended the wait for the camera list
    };
    // Texts: the wait for the camera list ("%s": what has come), the camera lost.
    static constexpr uint32_t kListProgressTextId = 2014;
    static constexpr uint32_t kCameraLostTextId = 2013;
    // Control ids.
    static constexpr int kListId = 2074;
    static constexpr int kAspectId = 2058;
    static constexpr int kFormatId = 2059;
    static constexpr int kSizeId = 2092;
    static constexpr int kDeleteId = 2024;
    static constexpr int kDiskId = 2025;
    static constexpr int kDownloadId = 2026;
    static constexpr int kDvId = 2027;
    static constexpr int kShareId = 2028;
    static constexpr COLORREF kBackColour = RGB(0x5B, 0x5B, 0x5B);
    static constexpr int kThumbWidth = 256;
    static constexpr int kThumbHeight = 128;
    static constexpr Rect kDiskLabel{128, 44, 177, 56};
    static constexpr Rect kDvLabel{48, 44, 96, 56};
    // The string-table texts of the two sources, their labels' and tool tips' words.
    static constexpr uint32_t kDiskText = 1900;  // "Disk"
    static constexpr uint32_t kDvText = 1901;    // "DV"

    CMultiReviewWnd();
    ~CMultiReviewWnd() override;

    // The page's operations.
    // Throws away pending thumbnail results and makes the workers discard later ones. True.
    virtual bool StopCallbacks();
    // Lists a new file of the folder the list shows (ListedFolderHolds), the one its last listing
    // read, whatever the settings name now (another page may have changed them since); a file
    // elsewhere, or while the camera is shown, is not listed.
    virtual void AddFile(const std::string& path);
    // Null: Refresh. Otherwise the removed index, or -1 when the path is not listed.
    virtual int RemoveFile(const std::optional<std::string>& path);
    // 0 disk, 1 camera.
    virtual void SetSource(int source);
    // The path of the neighbour of *index (wrapping), storing its index; none for an empty list.
    virtual std::optional<std::string> GetNeighbour(int* index, bool forward);
    // Waits until the camera worker handled every earlier request; whether thumbnails are pending.
    virtual bool SyncCamera();
    // Lists the source again. False when a refresh is already waiting for the current thumbnail.
    virtual bool Refresh();

    // The seam of the page.
    bool Close() override { return StopCallbacks(); }
    void OnFileCreated(const std::string& path) override { AddFile(path); }
    void OnFileDeleted(const std::optional<std::string>& path) override { RemoveFile(path); }
    void SetSourceKind(int kind) override { SetSource(kind); }
    std::optional<std::string> GetNeighbourFile(int* index, bool next) override { return GetNeighbour(index, next); }
    void CancelCameraLoads() override { SyncCamera(); }

    static void SetShareHooks(MultiReviewShareHooks_t hooks);

    static int GetCellWidth(int sizeKind);
    static int GetCellCount(int sizeKind);
    // The tool tip of a control: Delete, Disk, Download, DV, aspect and format boxes; empty for
    // other ids.
    static std::string toolTipText(int control_id);

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // Inspection.
    CThmListCtrl& GetList() { return m_wndList; }
    CCustomCB& GetAspectCombo() { return m_cbAspect; }
    CCustomCB& GetFormatCombo() { return m_cbFormat; }
    CSeekBar& GetSizeBar() { return m_sbSize; }
    CBmpButton& GetButton(int id);
    CThumbThread& GetThumbThread() { return m_thumbThread; }
    int GetSource() const { return m_nSource; }
    int GetThumbState() const { return m_nThumbState; }
    bool IsBusyShown() const { return m_pProcessing != nullptr; }
    CProcessing* GetBusy() const { return m_pProcessing.get(); }
    // The busy overlay's line while the camera list is read: kListProgressTextId with what has
    // come, and the whole when the camera said it, each in bytes below kListBytesShownUpTo, in
    // tenths of a KB below kListKilobytesShownUpTo and in tenths of a MB from there, with the
    // units and the decimal separator of the interface language ("612 B / 340.0 KB" in English,
    // "12,5 Ko / 340,0 Ko" in French).
    static constexpr int64_t kListBytesShownUpTo = 10 * 1024;
    static constexpr int64_t kListKilobytesShownUpTo = 10 * 1024 * 1024;
    static std::string listProgressText(int64_t received, int64_t total);
    // The error shown when files chosen for deletion could not be deleted (`paths`, in list order,
    // at least one): the file's name (kOneNotDeletedText), or how many and the first one's name
    // (kSomeNotDeletedText).
    static constexpr uint32_t kOneNotDeletedText = 2071;
    static constexpr uint32_t kSomeNotDeletedText = 2072;
    static WarningParam_t NotDeletedWarning(const std::vector<std::string>& paths);
    // The error shown when the settings could not keep the folder chosen in the Disk browser,
    // which is then listed until the program closes (kFolderNotKeptText, "%s": the folder).
    static constexpr uint32_t kFolderNotKeptText = 2070;
    static WarningParam_t FolderNotKeptWarning(const std::string& folder);
    // The texts of an amount ("%s B", "%s KB", "%s MB") and the decimal separator.
    static constexpr uint32_t kBytesText = 2015;
    static constexpr uint32_t kKilobytesText = 2016;
    static constexpr uint32_t kMegabytesText = 2017;
    static constexpr uint32_t kDecimalSeparatorText = 2018;
    int GetProductIcon() const { return m_nProductIcon; }

protected:
    // Seams: the dialogs and the camera connection. Defaults run the real ones.
    virtual std::unique_ptr<CWiFiManager> createWiFiManager();
    virtual intptr_t showWarning(const WarningParam_t& param);
    // The small one-button warning (size kind 1).
    intptr_t ShowError(int icon, const std::string& message, const std::string& button);
    // Local files: the delete dialog with its own "Delete" worker. True when it ended on a file
    // that could not be deleted (not when it was done or cancelled).
    virtual bool runLocalDelete(const std::vector<std::string>& paths);
    virtual intptr_t runCameraDelete(const std::vector<uint32_t>& dcfIndexes);
    virtual intptr_t runDownload(int product, const std::string& folder, const std::vector<reviewfileinfo::FileInfo_t>& files,
                                 const std::optional<std::string>& keyText);
    // One file: fills the item and the account on IDOK; returns the dialog's result.
    virtual intptr_t runUploadOne(const std::string& path, UploadItem_t* item, int* service, int* account, std::string* accountName);
    // Several files: the privacy and the account on IDOK.
    virtual intptr_t runUploadMany(int* privacy, int* account, std::string* accountName);
    virtual bool launchUploader(const UploadItem_t* items, int count, int service, int account, const std::string& accountName);
    // The chosen folder, empty when cancelled.
    virtual std::string runFolderDialog(const std::string& startFolder);

    // Table and helper operations.
    virtual void ScanFolder(const std::string& folder);
    virtual void ClearList();
    virtual void PlaceButtons(int width);
    virtual bool NextThumbnail(bool refresh);
    virtual bool DeleteSelected();
    virtual void FillFormatCombo(int flags);
    virtual void SetProductIcon(int product);
    virtual void ChooseFolder();

    void DownloadSelected();
    void ShareSelected();
    void OnAspectChange();
    void OnFormatChange();
    void OnLocalThumb();
    void OnCameraThumb();
    void OnFileList();
    void OnConnected(ServerConnected_t* record);
    void OnSelChange();
    void OnListDoubleClick(int index, bool known);
    void OnShowWindow(bool shown);
    void OnPaint();
    void OnSize(int cx, int cy);
    int OnCreate();
    void OnDestroy();
    // The busy overlay over the main window; `camera_list` adds the list's progress line and a
    // Cancel button.
    void ShowBusy(bool camera_list = false);
    void CloseBusy();
    void OnListProgress();
    // The user ended the wait for the camera list: back to the disk.
    void OnCancelList();
    // The camera's answers being waited for are no longer wanted: the pane's camera requests end,
    // the list's and the thumbnail's results are dropped when they come, the overlay goes.
    void AbandonCameraList();
    // Leaves the camera for the disk (giving up what the pane waits for from it), telling the
    // Playback page so that it follows.
    void FallBackToDisk();
    int CameraProduct() const;
    // The folder listed: the one chosen in this run that the settings could not keep, else the
    // settings' one. `settle`: a folder that is gone or none gives the documents subfolder
    // (created and kept in the settings), and the result ends with '/'.
    std::string InputPath(bool settle);
    reviewfileinfo::FileInfo_t* Record(int index) const;
    void AddLocal(const std::string& path);
    void RequestCameraThumb(int index);

    // Worker callbacks; context: the pane.
    static void _thumbCBR(reviewfileinfo::FileInfo_t* record, CImage* thumbnail, void* context);
    static void _fileListCBR(int count, std::unique_ptr<reviewfileinfo::FileInfo_t[]> files, void* context);
    static void _fileListProgressCBR(int64_t received, int64_t total, void* context);
    static void _cameraThumbCBR(int index, std::unique_ptr<CCameraBitmap> image, void* context);
    static void _cnctSrvrCBR(const ServerConnected_t* record, void* context);
    // The camera link's answer to a mode change; target: CameraAnswerTarget of the pane.
    static void _setModeCBR(int result, void* target);
    static void _selChangeCBR(void* context);

    struct LocalThumb_t {
        std::unique_ptr<reviewfileinfo::FileInfo_t> record;
        std::unique_ptr<CImage> image;
    };
    struct CameraThumb_t {
        int index = -1;
        std::unique_ptr<CImage> image;
    };
    struct FileList_t {
        int count = -1;
        std::unique_ptr<reviewfileinfo::FileInfo_t[]> files;
    };
    // Filled by the workers, emptied on the UI thread.
    struct Inbox_t {
        std::mutex mutex;
        bool closing = false;
        std::deque<LocalThumb_t> localThumbs;
        std::deque<CameraThumb_t> cameraThumbs;
        std::deque<FileList_t> fileLists;
        // The camera list's latest progress; a notice is posted only when none is waiting.
        int64_t listReceived = 0;
        int64_t listTotal = -1;
        bool progressPosted = false;
    };

    CThumbThread m_thumbThread;
    std::vector<unsigned> m_pending;
    CThmListCtrl m_wndList;
    CCustomCB m_cbAspect;
    CCustomCB m_cbFormat;
    CSeekBar m_sbSize;
    CBmpButton m_btnDisk;
    CBmpButton m_btnDv;
    CBmpButton m_btnShare;
    CBmpButton m_btnDelete;
    CBmpButton m_btnDownload;
    CHttpPlayback m_http;
    Inbox_t m_inbox;
    int32_t m_bThumbInFlight = 0;
    int32_t m_bDiskClicked = 0;
    int32_t m_bDeleteAfterThumb = 0;
    int32_t m_nThumbState = 0;  // 0 idle, 1 making one, 2 refresh after it
    int32_t m_nSource = 0;      // 0 disk, 1 camera
    int32_t m_nProductIcon = -1;
    int m_nListsOutstanding = 0;  // camera lists asked for and not yet arrived
    int m_nListsToDrop = 0;       // of those, the ones nobody waits for any more
    int m_nCameraThumbsToDrop = 0;  // camera thumbnails asked for and no longer waited for
    std::unique_ptr<CProcessing> m_pProcessing;
    std::optional<std::string> m_strDscKey;
    // A folder chosen in the Disk browser that the settings could not keep: listed until the
    // pane goes, in place of the settings' one.
    std::optional<std::string> m_strChosenFolder;
    // The folder the disk list shows, as its last listing read it (ending with '/'); empty while
    // the camera's files are listed.
    std::string m_strListedFolder;
    std::unique_ptr<CWiFiManager> m_pWiFiMgr;
    uint64_t m_hCnctSrvr = 0;
    // Every listed file's record, in list order; list items point at them.
    std::vector<std::unique_ptr<reviewfileinfo::FileInfo_t>> m_records;
};
