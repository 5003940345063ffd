#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/camera/http_del_thread.h"
#include "common/base/thread_base.h"
#include "app/camera/file_progress_dlg.h"

// Progress of a deleting worker: wParam the value, lParam done.
inline constexpr uint32_t WM_DEL_PROGRESS = WM_APP + 0x13;

// Modal deletion of camera files (by DCF index, through the camera link) or of local files, with
// a progress bar and percentage. Closes by itself on a failure or a cancel; at 100 % it waits for
// its "Close" button, which before that cancels.
class CDelFileDlg : public CFileProgressDlg {
public:
    enum Mode { kLocal = 0, kCamera = 1 };

    // Camera files: deleted largest index first, each through the Wi-Fi manager's DeleteFiles
    // (or through `deleteFiles` when given).
    CDelFileDlg(const std::vector<uint32_t>& dcfIndexes, platform::ui::Window* parent);
    CDelFileDlg(const std::vector<uint32_t>& dcfIndexes, CHttpDelThread::DeleteFilesFn deleteFiles, platform::ui::Window* parent);
    // Local files, in the given order.
    CDelFileDlg(const std::vector<std::string>& paths, platform::ui::Window* parent);
    ~CDelFileDlg() override;

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // The workers' progress callback; posts WM_DEL_PROGRESS while the dialog has a window.
    static void _progressCBR(int value, int done, void* dialog);

    // For inspection.
    int GetPercentage() const { return m_nPercent; }
    int GetMode() const { return m_nMode; }
    const std::vector<uint32_t>& GetIndexes() const { return m_dcfIndexes; }
    // True once the worker reported an item it could not delete (the dialog then closes).
    bool EndedOnFailure() const { return m_bFailed; }

protected:
    void OnDelProgress(int value, int done);
    void OnOK() override;
    void OnPaint() override;

    int m_nMode = kLocal;
    std::vector<std::string> m_paths;
    std::vector<uint32_t> m_dcfIndexes;
    int m_nPercent = 0;
    int m_nCount = 0;
    bool m_bFailed = false;
    std::unique_ptr<CThreadBase> m_pThread;
};
