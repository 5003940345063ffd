#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/camera/dl_thread.h"
#include "app/camera/file_info.h"
#include "app/camera/file_progress_dlg.h"
#include "ui/warning_dlg.h"

// Progress of the "Download" worker, posted to the dialog with a heap DlProgress_t in wParam.
inline constexpr uint32_t WM_DL_PROGRESS = WM_APP + 0x12;
// The worker asks for a save-as path: wParam a heap std::shared_ptr<DlSaveAs_t>.
inline constexpr uint32_t WM_DL_SAVE_AS = WM_APP + 0x15;

struct DlProgress_t {
    int32_t index;
    int32_t value;
    int32_t done;
};
static_assert(sizeof(DlProgress_t) == 12);

struct DlSaveAs_t;

// Modal download of selected camera files into the media folder: progress bar, percentage of the
// current file, file counter, Cancel (which becomes OK once the last file is saved under its
// name). A failed file shows "Operation Failed!"; a failed, cancelled or empty job closes the
// dialog, and so does a last file saved after the user pressed Cancel.
class CDownloadFileDlg : public CFileProgressDlg {
public:
    // files: `count` records, copied; the caller keeps its own. keyText: the camera key text.
    CDownloadFileDlg(int product, const std::string& destinationFolder, const reviewfileinfo::FileInfo_t* files, int count,
                     const std::optional<std::string>& keyText, platform::ui::Window* parent);
    ~CDownloadFileDlg() override;

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // The worker's progress callback; posts WM_DL_PROGRESS while the dialog has a window.
    static void _progressCBR(int index, int value, int done, void* dialog);

    // For inspection.
    int GetPercentage() const { return m_nPercent; }
    int GetCurrent() const { return m_nCurrent; }
    CDLThread& GetWorker() { return *m_pThread; }

protected:
    // Runs the warning dialog; a seam for tests.
    virtual intptr_t showWarning(const WarningParam_t& param);
    // Runs the save-as dialog for a file the media folder cannot take: the chosen path, empty
    // when the user cancelled. A seam for tests.
    virtual std::string runSaveAsDialog(const std::string& fileName, const std::string& extension,
                                        const std::string& startFolder);

    void OnDlProgress(std::unique_ptr<DlProgress_t> progress);
    void OnDlSaveAs(DlSaveAs_t& request);
    // On the worker: asks the dialog's thread for a path and waits for it (or for a cancel).
    std::optional<std::string> askSaveAs(const std::string& fileName, const std::string& extension,
                                         const std::string& startFolder);
    void OnOK() override;
    void OnPaint() override;

    std::unique_ptr<DownloadStart_t> m_start;
    int m_nPercent = 0;
    int m_nCurrent = 1;
    int m_nCount = 0;
    bool m_bFinished = false;    // the last file is saved; the button says OK
    bool m_bCancelling = false;  // the user pressed Cancel; the worker's report closes the dialog
    std::unique_ptr<CDLThread> m_pThread;
};
