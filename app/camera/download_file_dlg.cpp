/*
 * Shows the progress of a download worker and answers its questions, keeping window work on the
 * dialog's thread. The constructor copies the file list and starts the worker, which has no job
 * until OnInitDialog posts DLREQ_START. Worker callbacks post heap records to m_postTarget;
 * WindowProc takes ownership of them and passes them to the handlers. When a local file cannot be
 * created, askSaveAs blocks the worker until OnDlSaveAs fills a promise or the worker is
 * cancelled.
 */
#include "app/camera/download_file_dlg.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <future>

#include "app/camera/file_progress_paint.h"
#include "common/base/base64.h"
#include "platform/ui/file_dialog.h"
#include "resources/string_table.h"
#include "ui/file_filter.h"

// Held through a shared_ptr on both threads: a cancelled worker may stop waiting while the dialog
// is still asking, and the promise must live until the later of the two is done.
struct DlSaveAs_t {
    std::string fileName;
    std::string extension;
    std::string startFolder;
    std::promise<std::optional<std::string>> answer;
};

namespace {

// `b` must be lower case, since only `a` is converted: MP4 matches mp4.
bool EqualsNoCase(const std::string& a, const char* b) {
    if (a.size() != std::char_traits<char>::length(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

}  // namespace

CDownloadFileDlg::CDownloadFileDlg(int product, const std::string& destinationFolder, const reviewfileinfo::FileInfo_t* files,
                                   int count, const std::optional<std::string>& keyText, platform::ui::Window* parent)
    : CFileProgressDlg(parent), m_start(std::make_unique<DownloadStart_t>()), m_nCount(count) {
    if (files != nullptr && count > 0) {
        m_start->files = std::make_unique<reviewfileinfo::FileInfo_t[]>(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) m_start->files[i].Assign(files[i]);
    }
    m_start->count = count;
    m_start->fn = &CDownloadFileDlg::_progressCBR;
    // The worker keeps this raw pointer, so the destructor has to stop it before the dialog goes
    // away.
    m_start->user = this;
    m_pThread = std::make_unique<CDLThread>(product, destinationFolder,
                                            keyText ? std::optional<std::string>(Base64Encode(*keyText)) : std::nullopt);
    m_pThread->SetSaveAsHandler([this](const std::string& fileName, const std::string& extension, const std::string& startFolder) {
        return askSaveAs(fileName, extension, startFolder);
    });
    m_pThread->Start(nullptr);
}

CDownloadFileDlg::~CDownloadFileDlg() {
    // Cleared first, so that later callbacks post nothing. The worker is stopped before m_pThread
    // is reset, because askSaveAs reads m_pThread on the worker while it waits.
    m_postTarget = 0;
    if (m_pThread) {
        m_pThread->Cancel();  // also ends a wait for a save-as answer that will not come
        m_pThread->Stop();
    }
    m_pThread.reset();
    if (IsWindow()) DestroyWindow();
}

void CDownloadFileDlg::_progressCBR(int index, int value, int done, void* dialog) {
    auto* self = static_cast<CDownloadFileDlg*>(dialog);
    const platform::ui::WindowHandle target = self != nullptr ? self->m_postTarget.load() : 0;
    if (target == 0) return;
    auto progress = std::make_unique<DlProgress_t>(DlProgress_t{index, value, done});
    // Once posted, the record belongs to WindowProc; if the post fails, the unique_ptr frees it
    // here.
    if (platform::ui::PostMessage(target, WM_DL_PROGRESS, reinterpret_cast<WPARAM>(progress.get()), 0)) progress.release();
}

bool CDownloadFileDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    initProgressWindow(1064);
    // m_start is given up only when the post succeeded; otherwise the dialog still owns it and
    // frees it.
    if (m_start && m_pThread->PostMsg(DLREQ_START, reinterpret_cast<uintptr_t>(m_start.get()))) m_start.release();
    return true;
}

intptr_t CDownloadFileDlg::showWarning(const WarningParam_t& param) {
    CWarningDlg warning(param, this);
    return warning.DoModal();
}

std::optional<std::string> CDownloadFileDlg::askSaveAs(const std::string& fileName, const std::string& extension,
                                                       const std::string& startFolder) {
    auto request = std::make_shared<DlSaveAs_t>();
    request->fileName = fileName;
    request->extension = extension;
    request->startFolder = startFolder;
    std::future<std::optional<std::string>> answer = request->answer.get_future();
    const platform::ui::WindowHandle target = m_postTarget.load();
    // The message carries a plain pointer, so a heap-allocated shared_ptr travels in it and holds
    // the dialog's share of the request.
    auto record = std::make_unique<std::shared_ptr<DlSaveAs_t>>(request);
    if (target == 0 || !platform::ui::PostMessage(target, WM_DL_SAVE_AS, reinterpret_cast<WPARAM>(record.get()), 0))
        return std::nullopt;
    record.release();
    // Wakes every 100 ms to look for a cancel, since a dialog being destroyed cancels the worker
    // and gives no answer.
    while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (m_pThread->IsCancelled()) return std::nullopt;
    }
    return answer.get();
}

std::string CDownloadFileDlg::runSaveAsDialog(const std::string& fileName, const std::string& extension,
                                              const std::string& startFolder) {
    platform::ui::FileDialogOptions options;
    options.folder = startFolder;
    options.file_name = fileName;
    options.filter = FileFilterFor(EqualsNoCase(extension, "mp4") ? "mp4" : "jpg");
    return platform::ui::ShowSaveFileDialog(this, options);
}

void CDownloadFileDlg::OnDlSaveAs(DlSaveAs_t& request) {
    std::string chosen = runSaveAsDialog(request.fileName, request.extension, request.startFolder);
    if (chosen.empty()) {
        request.answer.set_value(std::nullopt);
        return;
    }
    // The default extension, as the dialog adds it to a name typed without one.
    const size_t slash = chosen.rfind('/');
    // The search starts after the last slash, so a dot in a folder name does not count: /a.b/clip
    // with mp4 becomes /a.b/clip.mp4.
    if (chosen.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) chosen += "." + request.extension;
    request.answer.set_value(chosen);
}

void CDownloadFileDlg::OnDlProgress(std::unique_ptr<DlProgress_t> progress) {
    if (!progress) return;
    // Negative values end the job. Only kDownloadFailed shows a warning first; the others close
    // the dialog without one.
    if (progress->value < 0) {
        m_nPercent = 0;
        if (progress->value == kDownloadFailed) {
            WarningParam_t param;
            param.icon = 545;
            param.caption = resources::LoadResString(1225);
            param.message = resources::LoadResString(1185);
            param.size_kind = 1;
            param.button_count = 1;
            param.buttons[0] = resources::LoadResString(1065);
            showWarning(param);
        }
        EndDialog(IDOK);
        return;
    }
    const bool saved = progress->done != 0;
    // A file whose bytes have all come has yet to be synced and given its name, which can fail:
    // 100 % waits for the worker's final report.
    const int percentage = saved ? progress->value : std::min(progress->value, 99);
    if (percentage != m_nPercent) {
        m_nPercent = percentage;
        InvalidateRect(CFileProgressPaint::kBar, false);
        InvalidateRect(CFileProgressPaint::kPercent, false);
    }
    // index counts from 0 and the counter from 1: index 1 of 3 files shows 2/3.
    if (progress->index + 1 != m_nCurrent) {
        m_nCurrent = progress->index + 1;
        InvalidateRect(CFileProgressPaint::kCounter, false);
    }
    // The final report of an earlier file changes only the display, as the worker goes on to the
    // next file by itself.
    if (saved && m_nCurrent == m_nCount) {
        // Cancel came too late to stop the last file; the job is over all the same.
        if (m_bCancelling) {
            EndDialog(IDOK);
            return;
        }
        m_bFinished = true;
        m_btn.SetWindowText(resources::LoadResString(1062));
        m_btn.Invalidate(false);
    }
}

void CDownloadFileDlg::OnOK() {
    if (m_bFinished) {
        EndDialog(IDOK);
        return;
    }
    // The worker ends the current file as cancelled; its report closes the dialog.
    m_bCancelling = true;
    // Disabled because one cancel is enough; the dialog stays open until the worker reports back.
    m_btn.EnableWindow(false);
    m_pThread->Cancel();
}

void CDownloadFileDlg::OnPaint() {
    char counter[32];
    // Two int values take at most 11 characters each, so with the slash and the ending zero 24 of
    // the 32 bytes are used.
    std::snprintf(counter, sizeof(counter), "%d/%d", m_nCurrent, m_nCount);
    paintProgress(1071, m_nPercent, counter);
}

LRESULT CDownloadFileDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DL_PROGRESS) {
        OnDlProgress(std::unique_ptr<DlProgress_t>(reinterpret_cast<DlProgress_t*>(wParam)));
        return 0;
    }
    if (message == WM_DL_SAVE_AS) {
        // Freeing this record drops just the dialog's share; the worker may still hold its own.
        std::unique_ptr<std::shared_ptr<DlSaveAs_t>> request(reinterpret_cast<std::shared_ptr<DlSaveAs_t>*>(wParam));
        if (request && *request) OnDlSaveAs(**request);
        return 0;
    }
    return CFileProgressDlg::WindowProc(message, wParam, lParam);
}
