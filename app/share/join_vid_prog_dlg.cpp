#include "app/share/join_vid_prog_dlg.h"

#include <cstring>

#include "app/share/merge_warning.h"
#include "app/pipe/reply_decoder.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/media/image_info.h"

namespace {

// "Re-encoding…": the join cannot copy every source and takes longer.
constexpr uint32_t kReencodingNote = 1992;
// The join failed on one source, named in the message: it cannot be read, or does not match.
constexpr uint32_t kSourceUnreadable = 1993;
constexpr uint32_t kSourceMismatched = 1994;
// The engine refused the join because another one still runs in it.
constexpr uint32_t kAnotherJoinRuns = 2040;
// The engine did not answer the abort in time; the join was not kept.
constexpr uint32_t kEngineSilent = 2060;

}  // namespace

CJoinVidProgDlg::CJoinVidProgDlg(const MergeParam_t& param, platform::ui::Window* parent)
    : CMergeProgDlgBase(1221, param, parent), m_accessor("JoinVideo", &CJoinVidProgDlg::JoinVidReplyCallback, this) {
    m_accessor.SetNotifyCallback(&CJoinVidProgDlg::JoinVidReplyCallback, this);
    // The answers to FCMB_START come to this accessor alone (the reply callback); the join's
    // notices to whoever subscribed.
    m_accessor.Subscribe(CPipeAccessor::RM_FCMB_NOTIFY);
}

CJoinVidProgDlg::~CJoinVidProgDlg() {
    m_postTarget = 0;
    // Closed before the engine answered a hand-over (Cancel while the sources go out): the answer
    // is of no use any more, and the window the dialog leaves must not wait for it.
    m_accessor.Withdraw();
}

bool CJoinVidProgDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    initWindow();
    if (m_sourceFiles.size() < 2) {
        // A join needs two sources; with fewer nothing is sent and Cancel closes the dialog.
        LogPrint(1, QIV_HERE, "a join of %zu source(s) refused\n", m_sourceFiles.size());
        warn(1225, 1242);
        return true;
    }
    m_state = kFirstSent;
    m_nextSource = 1;
    m_accessor.FcmbStart(true, m_sourceFiles[0]);
    return true;
}

int CJoinVidProgDlg::JoinVidReplyCallback(int replyMsg, void* object, void* context) {
    if (replyMsg != CPipeAccessor::RM_FCMB_START && replyMsg != CPipeAccessor::RM_FCMB_NOTIFY) return 0;
    auto* dialog = static_cast<CJoinVidProgDlg*>(context);
    if (dialog == nullptr) {
        FreeReplyObject(object);
        return 1;
    }
    dialog->postObject(replyMsg == CPipeAccessor::RM_FCMB_START ? WM_JOIN_START_REPLY : WM_JOIN_NOTIFY, object,
                       &FreeReplyObject);
    return 1;
}

void CJoinVidProgDlg::warn(uint32_t caption, uint32_t message) { showWarning(MergeWarning(caption, message)); }

void CJoinVidProgDlg::warnOfFailure(const FcmbNotify_t& notice) {
    const bool named = notice.input >= 1 && static_cast<size_t>(notice.input) <= m_sourceFiles.size();
    const uint32_t message = notice.inputProblem == kFcmbInputMismatch ? kSourceMismatched : kSourceUnreadable;
    if (named && notice.inputProblem != kFcmbInputNone) {
        const std::string& source = m_sourceFiles[static_cast<size_t>(notice.input - 1)];
        LogPrint(1, QIV_HERE, "the join failed on %s\n", source.c_str());
        showWarning(MergeWarning(1225, message, source));
    } else {
        warn(1225, 1242);
    }
}

void CJoinVidProgDlg::OnStartReply(WPARAM wParam) {
    void* object = reinterpret_cast<void*>(wParam);
    if (!takePosted(object)) return;
    int32_t result = 0;
    std::memcpy(&result, object, sizeof result);
    FreeReplyObject(object);

    if (result != 0) {
        // Refused: no join of this dialog's runs or will run, and nothing of it was written. Only
        // a hand-over still under way (or a join asked to stop before its output was taken) can
        // be refused; a late answer to an earlier state changes nothing.
        if (m_state != kFirstSent && m_state != kSourcesSent && m_state != kJoining && m_state != kCancelling) return;
        stopAbortTimer();
        m_state = kFailed;  // set first: a notice handled while the message shows is not this dialog's
        LogPrint(1, QIV_HERE, "the engine refused the join: %d\n", result);
        warn(1225, result == kFcmbStartBusy ? kAnotherJoinRuns : 1242);
        EndDialog(IDCANCEL);
        return;
    }
    if (m_state == kFirstSent) {
        m_accessor.FcmbStart(false, m_sourceFiles[static_cast<size_t>(m_nextSource++)]);
        m_state = kSourcesSent;
    } else if (m_state == kSourcesSent) {
        if (m_nextSource < static_cast<int>(m_sourceFiles.size())) {
            m_accessor.FcmbStart(false, m_sourceFiles[static_cast<size_t>(m_nextSource++)]);
            return;
        }
        m_state = kJoining;
        qivutil::ImageInfo_t info;
        int32_t value = 1;
        if (qivutil::GetImageInfo(m_sourceFiles[0].c_str(), &info, false))
            value = info.viewKind == qivutil::kViewEquirect ? 1 : 0;
        m_accessor.FcmbStartWithValue(value, m_outputPath);
    }
}

void CJoinVidProgDlg::OnJoinNotify(WPARAM wParam) {
    void* object = reinterpret_cast<void*>(wParam);
    if (!takePosted(object)) return;
    FcmbNotify_t notice{};
    std::memcpy(&notice, object, sizeof notice);
    FreeReplyObject(object);

    // Only the join this dialog handed over is its own, and only until its end: before the output
    // went out, and after the end was handled, a notice tells of another join (one the engine
    // still ran when this dialog began, or one whose dialog gave up waiting for it).
    if (m_state != kJoining && m_state != kCancelling) return;
    if (notice.finished == 0 && notice.result == kFcmbReencoding) {
        setNote(kReencodingNote);
        setPercent(notice.progress / 10);
        return;
    }
    if (notice.result == 0) {
        setPercent(notice.progress / 10);  // progress counts in thousandths
        if (notice.finished != 0) showMade();
        return;
    }
    // The end of a failed or aborted join: settled before the message shows, so that nothing
    // handled meanwhile is taken for this join's.
    stopAbortTimer();
    m_state = kFailed;
    switch (notice.result) {
    case -1:
        warnOfFailure(notice);
        break;
    case -2:
        showWarning(MergeOutputWarning(1225, m_outputPath, 1243));
        break;
    default:
        break;  // an aborted join, or sources the engine could not join this way
    }
    failureSteps();
}

void CJoinVidProgDlg::showMade() {
    stopAbortTimer();
    setNote(0);  // the note told of the work under way, which is done
    showWaiting(false);  // finished before the abort reached the engine
    showFinish();
    // A Cancel that came too late disabled the button; it closes the dialog now.
    GetCancelButton().EnableWindow(true);
    m_state = kFinished;
    m_outputMade = true;
}

void CJoinVidProgDlg::failureSteps() {
    stopAbortTimer();
    // What the failed join left is only its part files: the file under the output's name is not
    // this join's (the engine names only a whole join), and an earlier one stays.
    m_output.RemovePartFiles();
    m_state = kFailed;
    OnCancel();
}

void CJoinVidProgDlg::OnCancel() {
    if (m_state == kJoining) {
        m_state = kCancelling;
        m_accessor.FcmbAbort();
        GetCancelButton().EnableWindow(false);
        showWaiting(true);
        startAbortTimer();
        return;
    }
    // Leaving before the engine answered the abort would leave its end unheard: a join that
    // finished meanwhile would replace the output with nobody told.
    if (m_state == kCancelling) return;
    EndDialog(IDCANCEL);
}

void CJoinVidProgDlg::OnOK() {
    // Leaving with Enter would leave the join running with nobody to report its end.
    if (m_state == kJoining || m_state == kCancelling) return;
    EndDialog(IDOK);
}

void CJoinVidProgDlg::OnAbortTimeout() {
    if (m_state != kCancelling) return;
    LogPrint(1, QIV_HERE, "no answer to the abort from the engine\n");
    // The engine may go on later: without its part file it cannot finish the output. A join it
    // had finished before it stood still is whole: it stays and is shown as made.
    if (m_output.GiveUp()) {
        setPercent(100);
        showMade();
        return;
    }
    m_state = kFailed;
    warn(1225, kEngineSilent);
    EndDialog(IDCANCEL);
}

intptr_t CJoinVidProgDlg::showWarning(const WarningParam_t& param) {
    CWarningDlg warning(param, this);
    return warning.DoModal();
}

LRESULT CJoinVidProgDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_JOIN_START_REPLY:
        OnStartReply(wParam);
        return 0;
    case WM_JOIN_NOTIFY:
        OnJoinNotify(wParam);
        return 0;
    default:
        return CMergeProgDlgBase::WindowProc(message, wParam, lParam);
    }
}
