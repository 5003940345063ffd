#include "app/share/create_vid_prog_dlg.h"

#include <cstring>
#include <optional>

#include "app/pipe/reply_decoder.h"
#include "app/share/merge_warning.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/handoff/create_vid_bridge.h"

namespace {

constexpr uint32_t kErrorCaption = 1225;
constexpr uint32_t kUnknownError = 1242;     // "An unknown error occurs."
constexpr uint32_t kFileNotWritten = 1243;   // "Unable to write the file."
constexpr uint32_t kPictureUnreadable = 2041;  // the picture "%s" cannot be read
constexpr uint32_t kVideoNotFinished = 2042;   // the video "%s" could not be finished
constexpr uint32_t kEngineSilent = 2060;       // no answer from the engine, the video not saved

}  // namespace

CCreateVidProgDlg::CCreateVidProgDlg(const MergeParam_t& param, platform::ui::Window* parent)
    : CMergeProgDlgBase(1222, param, parent), m_accessor("CreateVideo", &CCreateVidProgDlg::CreateVidReplyCallback, this) {
    m_accessor.SetNotifyCallback(&CCreateVidProgDlg::CreateVidReplyCallback, this);
    // The answers to this dialog's start and abort come to its accessor alone (the reply
    // callback): a late answer to a dialog that gave up on the engine reaches nobody, not the
    // next job's dialog. The job's notices go to whoever subscribed.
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
    // A failure is logged; the engine then reports the end with a failure code.
    m_handoffWritten = writeHandoff();
    if (m_accessor.CreateVideoStart()) m_state = kStarted;
    return true;
}

int CCreateVidProgDlg::CreateVidReplyCallback(int replyMsg, void* object, void* context) {
    auto* dialog = static_cast<CCreateVidProgDlg*>(context);
    switch (replyMsg) {
    case CPipeAccessor::RM_CREATE_VIDEO_START: {
        int32_t result = -1;
        if (object != nullptr) {
            std::memcpy(&result, object, sizeof result);
            FreeReplyObject(object);
        }
        if (dialog != nullptr) dialog->postPlain(WM_CREATEVID_START_REPLY, static_cast<uint32_t>(result));
        return 1;
    }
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
            showWaiting(true);
            startAbortTimer();
        }
        return;
    }
}

void CCreateVidProgDlg::OnStartReply() {
    // The engine answers once it has taken up the job (or failed to, which a notice then tells);
    // everything it reported before that was of an earlier job.
    m_startAnswered = true;
}

void CCreateVidProgDlg::OnAborted() {
    // The job's end came before the abort reached the engine: the dialog shows that end.
    if (m_state == kEnded) return;
    stopAbortTimer();
    EndDialog(IDCANCEL);
}

void CCreateVidProgDlg::OnAbortTimeout() {
    if (m_state != kAborting) return;
    LogPrint(1, QIV_HERE, "no answer to the abort from the engine\n");
    m_state = kEnded;  // set first: an answer or notice handled while the message shows is of no use
    // The engine may go on later: without its part file it cannot finish the video. A video it
    // had finished before it stood still is whole: it stays and is shown as made.
    if (m_output.GiveUp()) {
        showMade();
        return;
    }
    showWarning(MergeWarning(kErrorCaption, kEngineSilent));
    EndDialog(IDCANCEL);
}

void CCreateVidProgDlg::showMade() {
    m_outputMade = true;
    m_percent = 100;
    invalidateProgress();
    showWaiting(false);  // finished before the abort reached the engine
    showFinish();
    // A Cancel that came too late disabled the button: the user closes the dialog with it.
    m_btnCancel.EnableWindow(true);
}

void CCreateVidProgDlg::OnCreateNotify(WPARAM wParam) {
    void* object = reinterpret_cast<void*>(wParam);
    if (object == nullptr || !takePosted(object)) return;
    CreateVideoNotify_t notice{};
    std::memcpy(&notice, object, sizeof notice);
    FreeReplyObject(object);
    if (!m_startAnswered) {
        // An earlier job's, which the engine reported late (a dialog that gave up on it, an
        // engine that stood still): this job's hand-off file and state are not its to touch.
        LogPrint(1, QIV_HERE, "a notice of an earlier job ignored\n");
        return;
    }
    // The engine reports progress or the end only after it has read the job: the file with the
    // user's picture list is no longer needed.
    CCreateVidBridge::RemoveXML();

    if (m_state == kEnded) return;  // the job's end was handled: nothing of it is left to show
    if (notice.finished != 0) {
        stopAbortTimer();
        m_state = kEnded;  // from here an answer to an abort changes nothing
        if (notice.result == 0) {
            showMade();
            return;
        }
        if (notice.result == kCreateVideoEngineGone) {
            // No engine is left to have made the video: the job failed, whatever it had done.
            LogPrint(1, QIV_HERE, "the media engine ended during the job\n");
        } else {
            LogPrint(1, QIV_HERE, "the video %s was not made: result %d, picture %d\n", m_outputPath.c_str(),
                     notice.result, notice.done);
        }
        showWarning(failureWarning(notice));
        EndDialog(IDCANCEL);
        return;
    }
    if (notice.total <= 0) return;  // no count to show a share of
    setPercent(static_cast<int>(static_cast<int64_t>(notice.done) * 100 / notice.total));
}

WarningParam_t CCreateVidProgDlg::failureWarning(const CreateVideoNotify_t& notice) const {
    const bool pictureAtFault = (notice.result == kCreateVideoStartFailed || notice.result == kCreateVideoPictureFailed) &&
                                notice.done >= 1 && static_cast<size_t>(notice.done) <= m_sourceFiles.size();
    if (pictureAtFault) return MergeWarning(kErrorCaption, kPictureUnreadable, m_sourceFiles[static_cast<size_t>(notice.done - 1)]);
    switch (notice.result) {
    case kCreateVideoStartFailed:
        // The engine found no job when this dialog could not hand it over; otherwise the output
        // could not be set up.
        if (!m_handoffWritten) return MergeWarning(kErrorCaption, kUnknownError);
        return MergeOutputWarning(kErrorCaption, m_outputPath, kFileNotWritten);
    case kCreateVideoPictureFailed:  // no picture to blame: the encoder or the output
    case kCreateVideoFinishFailed:
        return MergeOutputWarning(kErrorCaption, m_outputPath, kVideoNotFinished);
    default:
        return MergeWarning(kErrorCaption, kUnknownError);
    }
}

intptr_t CCreateVidProgDlg::showWarning(const WarningParam_t& param) {
    CWarningDlg warning(param, this);
    return warning.DoModal();
}

LRESULT CCreateVidProgDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATEVID_START_REPLY:
        OnStartReply();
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
