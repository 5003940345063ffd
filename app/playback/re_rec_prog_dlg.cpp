#include "app/playback/re_rec_prog_dlg.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "ui/buffered_paint.h"
#include "ui/dialog_placement.h"
#include "app/playback/output_failure_warning.h"
#include "app/playback/render_calls.h"
#include "app/playback/trim_progress_face.h"
#include "app/render/render_messages.h"
#include "app/pipe/reply_decoder.h"
#include "common/base/debug_log.h"
#include "common/base/text_util.h"
#include "common/ipc/queue_wait_end.h"
#include "resources/string_table.h"

namespace {

constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kFrame = RGB(0x18, 0x18, 0x18);
constexpr COLORREF kBody = RGB(0x3C, 0x3C, 0x3C);

std::atomic<uint32_t> g_stop_answer_timeout_ms{CReRecProgDlg::kStopAnswerTimeoutMs};

// Copies a UTF-8 path into a request field; false when it does not fit with its terminator (a cut
// path would name another file).
bool CopyPath(const std::string& utf8, char16_t (&field)[kPipePathChars]) {
    const std::u16string wide = Utf8ToWide(utf8);
    if (wide.size() >= kPipePathChars) return false;
    std::copy(wide.begin(), wide.end(), field);
    field[wide.size()] = u'\0';
    return true;
}

}  // namespace

CReRecProgDlg::CReRecProgDlg(const ReRecProgParam_t& param, platform::ui::Window* parent) : CBaseDlg(parent), m_param(param) {}

void CReRecProgDlg::SetStopAnswerTimeoutForTesting(uint32_t timeout_ms) {
    g_stop_answer_timeout_ms.store(timeout_ms != 0 ? timeout_ms : kStopAnswerTimeoutMs);
}

CReRecProgDlg::~CReRecProgDlg() {
    if (m_pWorker) {
        m_pWorker->Stop();
        m_pWorker.reset();
    }
    if (IsWindow()) DestroyWindow();
}

bool CReRecProgDlg::MakeJob(const ReRecProgParam_t& param, ReRecJob_t* job) {
    std::memset(job, 0, sizeof *job);
    job->jobType = param.outputKind == 0 ? 1 : param.outputKind == 2 ? 2 : 0;
    job->codecFlag = param.codec == 2 ? 0 : 1;
    if (!CopyPath(param.sourcePath, job->sourcePath) || !CopyPath(param.outputPath, job->outputPath)) return false;
    job->width = param.width;
    job->height = param.height;
    job->iadj = param.adjusted == 1 ? 1 : 0;
    job->start = {param.startNum, param.startDen};
    job->end = {param.endNum, param.endDen};
    return true;
}

bool CReRecProgDlg::StartJob() {
    ReRecJob_t job;
    if (!m_pWorker) return false;
    if (!MakeJob(m_param, &job)) {
        LogPrint(1, "CReRecProgDlg::StartJob", __LINE__, "path too long\n");
        return false;
    }
    playback::PostRenderRecord(RTM_SET_RENDER_SIZE, new RenderSizeMsg_t{m_param.width, m_param.height});
    return m_pWorker->StartReRecording(job);
}

bool CReRecProgDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    MoveWindow(CentredOver(GetParent(), kWidth, kHeight, Unparented::Origin));
    m_target.Set(GetSafeHwnd());

    if (m_btnClose.Create({"", 450, 451, 451}, WS_CHILD | WS_VISIBLE, Rect{269, 5, 315, 23}, this, IDOK))
        m_btnClose.SetBkColor(true, kFrame);
    const std::string cancel = resources::LoadResString(1064);
    if (m_btnCancel.Create({cancel.c_str(), 276, 277, 277}, WS_CHILD | WS_VISIBLE, Rect{244, 81, 310, 105}, this, IDOK)) {
        m_btnCancel.SetTextColors(kWhite, kWhite, kWhite);
        m_btnCancel.SetBkColor(true, kBody);
    }
    const std::string share = resources::LoadResString(1240);
    if (m_btnShare.Create({share.c_str(), 276, 277, 277}, WS_CHILD, Rect{168, 81, 234, 105}, this, IDC_SHARE)) {
        m_btnShare.SetTextColors(kWhite, kWhite, kWhite);
        m_btnShare.SetBkColor(true, kBody);
    }
    m_output.Begin(m_param.outputPath);
    if (!StartJob()) {
        if (m_pWorker) m_pWorker->Stop();
        EndDialog(kNotStarted);
    }
    return true;
}

void CReRecProgDlg::OnOK() {
    // Only the engine's final notice ends the run: at 100 % it may still be writing the file.
    if (m_bFinished) {
        EndDialog(IDOK);
        return;
    }
    if (m_bCancelling) return;
    m_bCancelling = true;
    m_btnCancel.ShowWindow(false);
    m_btnClose.ShowWindow(false);
    InvalidateRect(trim_progress::kLineRect, false);  // the line saying that the dialog waits
    // The worker flushes the Decode queue and asks the engine to stop; both may stand still with
    // an engine that does, so nothing here waits for them.
    if (m_pWorker) m_pWorker->PostMsg(RRT_STOP, 0);
    // An engine that has read the whole range (100 %) may be finishing the file already, and the
    // stop would come after: without its part file that file cannot take the output's name. Only a
    // file the engine had given the name before this point stays.
    m_output.RemovePartFiles();
    SetTimer(kStopAnswerTimer, g_stop_answer_timeout_ms.load());
}

void CReRecProgDlg::OnStopAnswerTimeout() {
    KillTimer(kStopAnswerTimer);
    if (!m_bCancelling || m_bFinished || m_bEnded) return;
    LogPrint(1, "CReRecProgDlg::OnStopAnswerTimeout", __LINE__, "no answer to the stop from the engine\n");
    // Without its part file the engine cannot finish the output later. A file it had given the
    // output's name before it stood still is whole: it stays and is shown as made.
    if (m_output.GiveUp()) {
        m_bCancelling = false;
        showFinished(100);
        return;
    }
    m_bEnded = true;  // a notice that comes later changes nothing
    showWarning(playback::EngineSilentWarning());
    EndDialog(IDCANCEL);
}

void CReRecProgDlg::showFinished(int percent) {
    m_nPercent = percent;
    m_btnCancel.SetWindowText(resources::LoadResString(1065));
    m_btnCancel.ShowWindow(true);
    m_btnClose.ShowWindow(true);
    m_btnShare.ShowWindow(true);
    m_bFinished = 1;
    if (IsWindow()) Invalidate(false);
}

void CReRecProgDlg::EndForShutdown() {
    KillTimer(kStopAnswerTimer);
    if (m_bFinished) {
        EndDialog(IDOK);
        return;
    }
    OnOK();
    KillTimer(kStopAnswerTimer);
    EndDialog(IDCANCEL);
}

intptr_t CReRecProgDlg::showWarning(const WarningParam_t& param) {
    CWarningDlg warning(param, this);
    return warning.DoModal();
}

LRESULT CReRecProgDlg::OnReRecProgress(WPARAM wParam, LPARAM lParam) {
    // After the end or a failure the run is over: a late notice (a failed start is told twice,
    // by the start's answer and by a notice) changes nothing.
    if (m_bFinished || m_bEnded) return 0;
    m_nPercent = static_cast<int>(wParam);
    const bool cancelled = m_bCancelling;
    if (lParam != 0) {  // the engine's final notice
        KillTimer(kStopAnswerTimer);
        if (m_bCancelling && IsWindow()) InvalidateRect(trim_progress::kLineRect, false);
        m_bCancelling = false;
    }
    // The engine says finished also for a job that wrote no picture and so no file: after a Cancel
    // its word counts once its part file really became the output, before the Cancel took it away.
    const bool madeBeforeTheCancel = cancelled && lParam == 1 && m_output.Committed();
    if (lParam == 1 && (!cancelled || madeBeforeTheCancel)) {
        // The engine finished the file; a stop that reached it after that keeps the file.
        if (cancelled)
            LogPrint(1, "CReRecProgDlg::OnReRecProgress", __LINE__, "%s was finished before the stop: kept\n",
                     m_param.outputPath.c_str());
        showFinished(m_nPercent);
    } else if (lParam != 0 && cancelled) {
        // The engine kept nothing of the cancelled run (it stopped it, or could not finish a file
        // whose part file the Cancel took away): the file under the output's name (if any) is the
        // one that was there before.
        LogPrint(1, "CReRecProgDlg::OnReRecProgress", __LINE__, "cancelled at %d%%; nothing was written (%d)\n",
                 m_nPercent, static_cast<int>(lParam));
        m_bEnded = true;  // the run is over: a late notice changes nothing
        m_output.RemovePartFiles();
        EndDialog(IDCANCEL);
        return 0;
    } else if (lParam == 2 || lParam == kReRecProgressDiskFull || lParam == kReRecProgressStopped) {
        // A run stopped that this dialog did not stop made nothing either: it failed.
        m_bEnded = true;
        // An engine that is gone is told by the main window; an "unknown error" on top of that
        // would only be a second box to close.
        if (!FrameQueuePeerLost())
            showWarning(playback::OutputFailureWarning(m_param.outputPath, lParam == kReRecProgressDiskFull ? 2061 : 1242));
        EndDialog(IDCANCEL);
    }
    if (IsWindow()) {
        InvalidateRect(trim_progress::kBarRect, false);
        InvalidateRect(trim_progress::kPercentBox, false);
    }
    return 0;
}

LRESULT CReRecProgDlg::OnReRecSetFrameErr(WPARAM wParam) {
    auto* record = reinterpret_cast<ReRecFrameErr_t*>(wParam);
    LogPrint(1, "CReRecProgDlg::OnReRecSetFrameErr", __LINE__, "SetFrameErr:%d\n", record ? record->value : 0);
    FreeReplyObject(record);
    return 0;
}

void CReRecProgDlg::OnPaint() {
    // The same face as the trim progress: "Save as", the bar and the percent capsule.
    PaintBuffered(*this, [this](CDC& dc, const Rect&) {
        trim_progress::Paint(dc, std::clamp(m_nPercent, 0, 100), m_bCancelling ? kWaitingText : 0);
    });
}

LRESULT CReRecProgDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_REREC_PROGRESS:
        return OnReRecProgress(wParam, lParam);
    case WM_REREC_SET_FRAME_ERR:
        return OnReRecSetFrameErr(wParam);
    case WM_DESTROY:
        m_target.Set(0);
        break;
    case WM_TIMER:
        if (wParam == kStopAnswerTimer) {
            OnStopAnswerTimeout();
            return 0;
        }
        break;
    case WM_CLOSE:
        return 0;  // the run ends only through its buttons (or the limit on a stop)
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: OnOK(); return 0;
        case IDCANCEL: return 0;  // Esc does nothing
        case IDC_SHARE: EndDialog(IDC_SHARE); return 0;
        default: break;
        }
        break;
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
