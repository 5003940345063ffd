#pragma once
// The Merge dialog: the user picks Join Videos (MP4 movies joined into one) or Create Video (JPEG
// photos turned into a movie), builds an ordered list of sources and names the output. Every
// added file's media information is read on the "GetImgInfo" worker; after each change of the
// list all rows are compared with the first usable file, and OK is enabled only when the list can
// be merged. After IDOK the caller reads m_isJoinMode, m_outputPath and m_sourceFiles.
// UI thread, except where a member says otherwise.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/output_edit.h"
#include "app/share/posted_objects.h"
#include "common/base/thread_base.h"
#include "common/media/image_info.h"
#include "platform/ui/file_dialog.h"
#include "ui/base_dlg.h"
#include "ui/bmp_button.h"
#include "ui/custom_list_ctrl.h"
#include "ui/processing.h"
#include "ui/warning_dlg.h"

class CJoinVideoDlg : public CBaseDlg {
public:
    // The worker's answer, posted to the dialog: wParam the answer array, lParam its count.
    static constexpr uint32_t WM_GETIMGINFO_DONE = WM_APP + 0x10;

    static constexpr int kWidth = 520;
    static constexpr int kHeight = 460;
    static constexpr int kMaxFiles = 9999;
    static constexpr size_t kFileNameBufferChars = 8321;

    // Control identifiers.
    static constexpr int IDC_ADD = 2002;
    static constexpr int IDC_CLEAR = 2003;
    static constexpr int IDC_MOVE_DOWN = 2004;
    static constexpr int IDC_BROWSE = 2005;
    static constexpr int IDC_REMOVE = 2006;
    static constexpr int IDC_MOVE_UP = 2007;
    static constexpr int IDC_OUTPUT = 2064;
    static constexpr int IDC_FILE_LIST = 2075;

    // Mode tabs and their image states.
    enum Tab { kJoinTab = 0, kCreateTab = 1 };
    enum TabState { kTabNormal = 0, kTabSelected = 1, kTabHover = 2 };
    static constexpr Rect kJoinTabRect{20, 35, 166, 63};
    static constexpr Rect kCreateTabRect{166, 35, 350, 63};

    // The item data of one list row, owned by the dialog while the row exists. The list's record
    // state is the row's status (MergeFileStatus).
    struct FileItem_t : CCustomListCtrl::ItemRecord_t {
        int status() const { return static_cast<int>(state); }
        void setStatus(int status) { state = static_cast<uint32_t>(status); }
    };

    // One file's answer from the worker: the path and its information (reset when unreadable).
    struct GetImgInfoResult_t {
        std::string path;
        qivutil::ImageInfo_t info;
    };
    using GetImgInfoAnswer = std::vector<GetImgInfoResult_t>;
    // Called on the worker with the heap answer (one element per requested path, in request
    // order) and its count; the callee owns the answer.
    using GetImgInfoCallback = void (*)(GetImgInfoAnswer* answer, int count, void* context);

    // A request to the worker, which frees it with its path list.
    struct GetImgInfoRequest_t {
        std::unique_ptr<std::vector<std::string>> paths;
        GetImgInfoCallback callback = nullptr;
        void* context = nullptr;
    };

    // The worker "GetImgInfo": reads the media information of the requested files in order.
    class CGetImgInfoThread : public CThreadBase {
    public:
        // Thread message: wParam a heap GetImgInfoRequest_t, which the worker frees.
        static constexpr uint32_t WM_GETIMGINFO_REQUEST = WM_APP + 0x10;

        CGetImgInfoThread();
        ~CGetImgInfoThread() override;

        // Builds the answer (no poses read) and hands it to the request's callback; nothing
        // without a callback.
        virtual void onGetImgInfo(GetImgInfoRequest_t& request);

    protected:
        uint32_t threadProc(void* parameter) override;
    };

    explicit CJoinVideoDlg(platform::ui::Window* parent);
    // Stops the worker; an answer it still posts is freed with the dialog.
    ~CJoinVideoDlg() override;

    // Results, valid after IDOK.
    int m_isJoinMode = 1;                   // 1 Join Videos, 0 Create Video
    std::string m_outputPath;               // the output field's text
    std::vector<std::string> m_sourceFiles;  // the usable rows' paths, in list order

    // Checks every row (checkJVFiles or checkCVFiles by the mode), sets the rows' texts and OK.
    virtual void CheckFiles();
    virtual void checkJVFiles();
    virtual void checkCVFiles();
    // Deletes every row and its item data.
    virtual void ClearItems();
    // Appends a row for `path` with status 8 (not yet examined).
    virtual void AddItem(const std::string& path);
    // The selected rows' indices, ascending; empty when nothing is selected.
    virtual std::vector<int> GetSelectedItems();
    // The default output file name in `folder` for the current mode: "JoinVideo.mp4" or
    // "CreateVideo.mp4", numbered "(1)", "(2)"... while the name exists there; empty when the
    // folder is empty.
    virtual std::string MakeOutputName(const std::string& folder);

    bool OnInitDialog() override;
    virtual void OnOK();
    virtual void OnCancel();
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // The worker's completion callback (worker thread): posts the answer to the dialog, or frees
    // it when the dialog has no window.
    static void _getImgInfoCBR(GetImgInfoAnswer* answer, int count, void* context);

    // For inspection.
    CCustomListCtrl& GetList() { return m_list; }
    COutputEdit& GetOutputEdit() { return m_output; }
    CBmpButton* GetButton(int id);
    const std::map<std::string, qivutil::ImageInfo_t>& GetInfoCache() const { return m_infoCache; }
    const FileItem_t* GetItem(int row) const;
    bool IsBusy() const { return m_pProcessing != nullptr; }
    int GetTabState(Tab tab) const { return m_tabState[tab]; }
    // The folder of default names and dialogs: the profile's Settings\InputPath.
    std::string GetInputPath() const;

protected:
    // The message boxes and file choosers, replaced by tests.
    virtual intptr_t showWarning(const WarningParam_t& param);
    // The system's error box (caption "Error", warning icon) with a built-in text.
    virtual void showMessageBox(const std::string& text);
    virtual std::vector<std::string> chooseSourceFiles(const std::string& filter);
    virtual std::string chooseOutputFile(const platform::ui::FileDialogOptions& options);

    void OnPaint();
    void OnDropFiles(uintptr_t drop);
    void OnDestroy();
    void OnMoveUp();
    void OnMoveDown();
    void OnAdd();
    void OnRemove();
    void OnClear();
    void OnBrowse();
    void OnGetImgInfoDone(WPARAM wParam, LPARAM lParam);
    void OnLButtonDown(uint32_t flags, Point point);
    void OnMouseMove(uint32_t flags, Point point);

    void checkRows(bool joinMode);
    // Collects paths into a request to the worker, stopping at the row limit with its warning.
    // Dropped paths are taken only with the mode's extension (others are skipped silently).
    void requestInfo(const std::vector<std::string>& paths, bool drop);
    void showBusy();
    void hideBusy();
    void setMode(int joinMode);
    void fillDefaultOutput();
    void setTabState(Tab tab, int state);
    void enableOk(bool enable);
    void enableAdd(bool enable);
    void insertRow(int index, std::unique_ptr<FileItem_t> item, const std::string& status_text);
    std::unique_ptr<FileItem_t> takeRow(int index, std::string* status_text);
    void reselect(const std::vector<const FileItem_t*>& selected);
    void warnTooManyFiles();

    // Declared first so that it outlives the worker and the window's message queue.
    CPostedObjects m_posted;
    std::atomic<platform::ui::WindowHandle> m_postTarget{0};

    int m_tabState[2] = {kTabSelected, kTabNormal};
    CImage m_imgJoinTab[3];    // normal, selected, hover
    CImage m_imgCreateTab[3];
    CBmpButton m_btnClose, m_btnMoveUp, m_btnMoveDown, m_btnAdd, m_btnRemove, m_btnClear, m_btnBrowse, m_btnOk;
    CCustomListCtrl m_list;
    COutputEdit m_output;
    std::vector<std::unique_ptr<FileItem_t>> m_rows;  // in list order
    std::map<std::string, qivutil::ImageInfo_t> m_infoCache;
    std::unique_ptr<CProcessing> m_pProcessing;
    int m_pendingPaths = 0;      // paths asked for and not answered yet
    std::deque<int> m_requestModes;  // the mode of each request not answered yet, oldest first
    CImage m_memBitmap;
    std::unique_ptr<CDC> m_memDC;
    std::unique_ptr<CGetImgInfoThread> m_pThread;
};
