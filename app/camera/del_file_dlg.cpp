/*
 * Deletes a list of files on a worker thread and shows the progress in a dialog. The constructors
 * pick and start the worker, OnInitDialog hands it the list, and the worker reports through
 * _progressCBR, which posts a window message so that the dialog's state changes in OnDelProgress
 * on the window's side. The worker holds a raw pointer to the dialog, so it has to be stopped
 * before the dialog goes away.
 */
#include "app/camera/del_file_dlg.h"

#include <algorithm>
#include <functional>

#include "app/camera/delete_thread.h"
#include "app/camera/file_progress_paint.h"

// The count is taken here because OnInitDialog moves the list out, and the percentage still needs
// the total afterwards.
CDelFileDlg::CDelFileDlg(const std::vector<uint32_t>& dcfIndexes, platform::ui::Window* parent)
    : CFileProgressDlg(parent), m_nMode(kCamera), m_dcfIndexes(dcfIndexes), m_nCount(static_cast<int>(dcfIndexes.size())) {
    // Descending order: 3, 10, 7 becomes 10, 7, 3.
    std::sort(m_dcfIndexes.begin(), m_dcfIndexes.end(), std::greater<>());
    m_pThread = std::make_unique<CHttpDelThread>();
    // The thread starts without work; the deletion begins with the DELREQ_START message from
    // OnInitDialog.
    m_pThread->Start(nullptr);
}

CDelFileDlg::CDelFileDlg(const std::vector<uint32_t>& dcfIndexes, CHttpDelThread::DeleteFilesFn deleteFiles,
                         platform::ui::Window* parent)
    : CFileProgressDlg(parent), m_nMode(kCamera), m_dcfIndexes(dcfIndexes), m_nCount(static_cast<int>(dcfIndexes.size())) {
    std::sort(m_dcfIndexes.begin(), m_dcfIndexes.end(), std::greater<>());
    m_pThread = std::make_unique<CHttpDelThread>(std::move(deleteFiles));
    m_pThread->Start(nullptr);
}

CDelFileDlg::CDelFileDlg(const std::vector<std::string>& paths, platform::ui::Window* parent)
    : CFileProgressDlg(parent), m_nMode(kLocal), m_paths(paths), m_nCount(static_cast<int>(paths.size())) {
    m_pThread = std::make_unique<CDeleteThread>();
    m_pThread->Start(nullptr);
}

// Order matters: clearing the target makes later progress calls post nothing, and stopping the
// worker comes before the window and the members it reports to are destroyed.
CDelFileDlg::~CDelFileDlg() {
    m_postTarget = 0;
    if (m_pThread) m_pThread->Stop();
    m_pThread.reset();
    if (IsWindow()) DestroyWindow();
}

// Called on the worker's thread, so it touches no dialog state beyond reading the target window
// and posts the values instead.
void CDelFileDlg::_progressCBR(int value, int done, void* dialog) {
    auto* self = static_cast<CDelFileDlg*>(dialog);
    const platform::ui::WindowHandle target = self != nullptr ? self->m_postTarget.load() : 0;
    if (target != 0) platform::ui::PostMessage(target, WM_DEL_PROGRESS, static_cast<WPARAM>(value), static_cast<LPARAM>(done));
}

bool CDelFileDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    initProgressWindow(1065);

    uintptr_t record = 0;
    std::unique_ptr<CameraDeleteStart_t> camera;
    std::unique_ptr<LocalDeleteStart_t> local;
    if (m_nMode == kCamera) {
        camera = std::make_unique<CameraDeleteStart_t>();
        camera->list = std::make_unique<std::vector<uint32_t>>(std::move(m_dcfIndexes));
        camera->fn = &CDelFileDlg::_progressCBR;
        camera->user = this;
        record = reinterpret_cast<uintptr_t>(camera.get());
    } else {
        local = std::make_unique<LocalDeleteStart_t>();
        local->list = std::make_unique<std::vector<std::string>>(std::move(m_paths));
        local->fn = &CDelFileDlg::_progressCBR;
        local->user = this;
        record = reinterpret_cast<uintptr_t>(local.get());
    }
    m_dcfIndexes.clear();
    m_paths.clear();
    // The worker frees the record on receipt, so ownership is given up only if the message was
    // queued; otherwise the unique_ptr frees it. Releasing the unused pointer of the other mode
    // does nothing.
    if (m_pThread->PostMsg(DELREQ_START, record)) {
        camera.release();
        local.release();
    }
    return true;
}

// Negative values are end codes and close the dialog, but only kDeleteFailed sets the failure
// flag; the nothing-to-do and cancel codes close it without.
void CDelFileDlg::OnDelProgress(int value, int /*done*/) {
    if (value < 0) {
        if (value == kDeleteFailed) m_bFailed = true;
        m_nPercent = 0;
        m_btn.EnableWindow(true);
        EndDialog(IDOK);
        return;
    }
    // The browser pane never opens the dialog without items; an empty job counts as complete.
    m_nPercent = m_nCount > 0 ? value * 100 / m_nCount : 100;
    InvalidateRect(CFileProgressPaint::kBar, false);
    InvalidateRect(CFileProgressPaint::kPercent, false);
    if (m_nPercent == 100) m_btn.EnableWindow(true);
}

void CDelFileDlg::OnOK() {
    if (m_nPercent == 100) {
        EndDialog(IDOK);
        return;
    }
    // The worker's cancel report closes the dialog.
    m_pThread->PostMsg(DELREQ_CANCEL, 0);
}

void CDelFileDlg::OnPaint() { paintProgress(1070, m_nPercent, std::string()); }

LRESULT CDelFileDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEL_PROGRESS) {
        OnDelProgress(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    }
    return CFileProgressDlg::WindowProc(message, wParam, lParam);
}
