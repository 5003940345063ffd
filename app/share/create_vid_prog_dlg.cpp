#include "app/share/create_vid_prog_dlg.h"

#include <cstring>
#include <optional>

#include "app/pipe/reply_decoder.h"
#include "app/share/merge_warning.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/handoff/create_vid_bridge.h"

CCreateVidProgDlg::CCreateVidProgDlg(const MergeParam_t& param, platform::ui::Window* parent)
    : CMergeProgDlgBase(1222, param, parent), m_accessor("CreateVideo", &CCreateVidProgDlg::CreateVidReplyCallback, this) {
    m_accessor.SetNotifyCallback(&CCreateVidProgDlg::CreateVidReplyCallback, this);
    m_accessor.Subscribe(CPipeAccessor::RM_CREATE_VIDEO_START);
    m_accessor.Subscribe(CPipeAccessor::RM_CREATE_VIDEO_ABORT);
    m_accessor.Subscribe(CPipeAccessor::RM_CREATE_VIDEO_NOTIFY);
}

CCreateVidProgDlg::~CCreateVidProgDlg() {
    // The job's list of private pictures must not outlive the dialog.
    CCreateVidBridge::RemoveXML();
    m_postTarget = 0;
    // The dialog is done with the engine's answers (an abort the engine never answered, a start
    // still unanswered): they reach nobody, and the window the dialog leaves waits for none.
    m_accessor.Withdraw();
}

bool CCreateVidProgDlg::writeHandoff() {
    std::vector<std::optional<std::string>> sources(m_sourceFiles.begin(), m_sourceFiles.end());
    const CCreateVidBridge::Elements_t job(m_outputPath, std::move(sources));
    if (CCreateVidBridge::WriteXML(job)) return true;
    // The engine must not find a previous job's file and make that video again: without a
    // hand-off file it reports a start failure instead.
    if (!CCreateVidBridge::RemoveXML()) LogPrint(1, QIV_HERE, "the previous hand-off file stays\n");
    return false;
}

bool CCreateVidProgDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    initWindow();
    writeHandoff();  // a failure is logged; the engine then reports the end with a failure code
    if (m_accessor.CreateVideoStart()) m_state = kStarted;
    return true;
}

int CCreateVidProgDlg::CreateVidReplyCallback(int replyMsg, void* object, void* context) {
    auto* dialog = static_cast<CCreateVidProgDlg*>(context);
    switch (replyMsg) {
    case CPipeAccessor::RM_CREATE_VIDEO_START:
        if (object != nullptr) {
            int32_t result = 0;
            std::memcpy(&result, object, sizeof result);
            FreeReplyObject(object);
            if (dialog != nullptr) dialog->postPlain(WM_CREATEVID_START_REPLY, static_cast<uint32_t>(result));
        }
        return 1;
    case CPipeAccessor::RM_CREATE_VIDEO_ABORT:
        if (dialog != nullptr) dialog->postPlain(WM_CREATEVID_ABORTED, 0);
        return 1;
    case CPipeAccessor::RM_CREATE_VIDEO_NOTIFY:
        if (dialog != nullptr)
            dialog->postObject(WM_CREATEVID_NOTIFY, object, &FreeReplyObject);
        else
            FreeReplyObject(object);
        return 1;
    default:
        return 0;
    }
}

void CCreateVidProgDlg::OnCancel() {
    switch (m_state) {
    case kAborting:
        return;
    case kEnded:
        EndDialog(IDCANCEL);
        return;
    default:
        if (m_accessor.CreateVideoAbort()) {
            m_state = kAborting;
            m_btnCancel.EnableWindow(false);
            startAbortTimer();
        }
        return;
    }
}

void CCreateVidProgDlg::OnAborted() {
    stopAbortTimer();
    EndDialog(IDCANCEL);
}

void CCreateVidProgDlg::OnAbortTimeout() {
    if (m_state != kAborting) return;
    LogPrint(1, QIV_HERE, "no answer to the abort from the engine\n");
    EndDialog(IDCANCEL);
}

void CCreateVidProgDlg::OnCreateNotify(WPARAM wParam) {
    void* object = reinterpret_cast<void*>(wParam);
    if (object == nullptr || !takePosted(object)) return;
    // The engine reports progress or the end only after it has read the job: the file with the
    // user's picture list is no longer needed.
    CCreateVidBridge::RemoveXML();
    CreateVideoNotify_t notice{};
    std::memcpy(&notice, object, sizeof notice);
    FreeReplyObject(object);

    if (notice.finished != 0 && notice.result == kCreateVideoEngineGone) {
        // No engine is left to have made the video: the job failed, whatever it had done.
        m_state = kEnded;
        LogPrint(1, QIV_HERE, "the media engine ended during the job\n");
        showWarning(MergeWarning(1225, 1242));
        EndDialog(IDCANCEL);
        return;
    }
    if (notice.finished != 0) {
        // The engine's result is not examined: a job it failed ends showing "Finish" as well.
        m_state = kEnded;
        m_percent = 100;
        invalidateProgress();
        showFinish();
        return;
    }
    if (notice.total <= 0) return;  // no count to show a share of
    setPercent(static_cast<int>(static_cast<int64_t>(notice.done) * 100 / notice.total));
}

intptr_t CCreateVidProgDlg::showWarning(const WarningParam_t& param) {
    CWarningDlg warning(param, this);
    return warning.DoModal();
}

LRESULT CCreateVidProgDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATEVID_START_REPLY:
        return 0;
    case WM_CREATEVID_ABORTED:
        OnAborted();
        return 0;
    case WM_CREATEVID_NOTIFY:
        OnCreateNotify(wParam);
        return 0;
    default:
        return CMergeProgDlgBase::WindowProc(message, wParam, lParam);
    }
}
