#include "app/stitch/stch_export_prog_dlg.h"

#include <cstdio>

#include "app/pipe/exit_deadline.h"
#include "app/render/render_messages.h"
#include "app/render/render_thread.h"
#include "app/stitch/stitch_export_failure.h"
#include "app/stitch/stitch_export_paint.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/base/text_util.h"
#include "common/ipc/queue_wait_end.h"
#include "platform/base/process.h"
#include "resources/string_table.h"

namespace paint = stitch_export_paint;

namespace {

// "Waiting for the media engine (OrvikaServer) to answer…"
constexpr uint32_t kEngineWaitLine = 2090;

void PostVrExpMode(int32_t mode) {
    if (CRenderThread* thread = GetRenderThread()) thread->PostMsg(RTM_SET_VR_EXP_MODE, static_cast<uintptr_t>(mode));
}

void PostRenderSize(int32_t width, int32_t height) {
    CRenderThread* thread = GetRenderThread();
    if (!thread) return;
    auto* size = new RenderSizeMsg_t{width, height};
    if (!thread->PostMsg(RTM_SET_RENDER_SIZE, reinterpret_cast<uintptr_t>(size))) delete size;
}

}  // namespace

CStchExportProgDlg::CStchExportProgDlg(const StitchJob_t& job, platform::ui::Window* parent)
    : CBaseDlg(parent), m_job(job), m_pThread(new CStitchThread(platform::CurrentProcessId())) {
    m_output.Begin(GetOutputPath());
}

CStchExportProgDlg::~CStchExportProgDlg() {
    m_reports->postTarget = 0;
    // Given up first: whatever the worker waits for, its end does not wait for the engine, and the
    // window waits for that end only so long (Dispose).
    m_pThread.reset();
    m_backDC.reset();
    if (IsWindow()) DestroyWindow();
}

std::string CStchExportProgDlg::GetOutputPath() const {
    return WideFieldToUtf8(m_job.outputPath, kPipePathChars);
}

bool CStchExportProgDlg::CreateBackBuffer(int width, int height) {
    if (!m_backBitmap.Create(width, height, 32)) return false;
    m_backDC = std::make_unique<CDC>(m_backBitmap);
    return true;
}

bool CStchExportProgDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    SetWindowSize({paint::kProgressWidth, paint::kProgressHeight});
    CreateBackBuffer(paint::kProgressWidth, paint::kProgressHeight);
    const std::string stop = resources::LoadResString(1114);
    m_btn.Create({stop.c_str(), 269, 270, 270}, WS_CHILD | WS_VISIBLE, paint::kProgressButton, this, IDOK);
    m_btn.SetTextColors(paint::kWhite, paint::kWhite, paint::kWhite);
    m_reports->postTarget = GetSafeHwnd();

    PostVrExpMode(0);  // EqRect
    PostRenderSize(m_job.width, m_job.height);
    auto* run = new StitchRunParam_t{m_job, &CStchExportProgDlg::ExportProgressCallback, m_reports.get(),
                                     &CStchExportProgDlg::ExportEndedCallback, m_reports};
    if (!m_pThread->Start(run)) {
        delete run;
        LogPrint(1, QIV_HERE, "the export worker did not start\n");
        // Told as a failed run once the dialog runs.
        ExportProgressCallback(1, -1, m_reports.get());
        ExportEndedCallback(StitchStopAnswer::kNoAnswer, StitchFailureCause::kNotTold, m_reports.get());
    }
    return true;
}

void CStchExportProgDlg::ExportProgressCallback(int done, int percent, void* context) {
    auto* reports = static_cast<WorkerReports*>(context);
    if (reports == nullptr) return;
    if (done != 0 && percent != -1) reports->completedPercent.store(percent);
    const platform::ui::WindowHandle target = reports->postTarget.load();
    if (target == 0) return;
    platform::ui::PostMessage(target, WM_STITCH_EXPORT_PROGRESS, static_cast<WPARAM>(done), static_cast<LPARAM>(percent));
}

void CStchExportProgDlg::ExportEndedCallback(StitchStopAnswer answer, StitchFailureCause cause, void* context) {
    auto* reports = static_cast<WorkerReports*>(context);
    if (reports == nullptr) return;
    reports->cause.store(static_cast<int>(cause));
    reports->answer.store(static_cast<int>(answer));
    const platform::ui::WindowHandle target = reports->postTarget.load();
    if (target == 0) return;
    platform::ui::PostMessage(target, WM_STITCH_EXPORT_ENDED, static_cast<WPARAM>(static_cast<int>(answer)),
                              static_cast<LPARAM>(static_cast<int>(cause)));
}

void CStchExportProgDlg::OnProgress(WPARAM wParam, LPARAM lParam) {
    const int percent = static_cast<int>(lParam);
    // Once the run is being stopped its reports change nothing, its last pair handed over
    // included: the STOP took the part files away, and only the engine's answer tells whether it
    // had given the file its name before.
    if (m_state != State::kRunning) return;
    m_bDone = wParam != 0 ? 1 : 0;
    if (m_bDone) {
        m_btn.SetWindowText(resources::LoadResString(1062));
        m_btn.Invalidate(false);
    }
    if (percent != m_nPercent) {
        m_nPercent = percent;
        InvalidateRect(paint::kProgressBar, false);
        InvalidateRect(paint::kProgressPercent, false);
    }
    if (!m_bDone) return;
    if (percent == -1) {
        // Told once the worker has ended the job in the engine, so that what is left is final.
        m_state = State::kFailed;
        awaitWorkerEnd(m_engineAnswerTimeoutMs);
    } else {
        m_state = State::kDone;
    }
}

void CStchExportProgDlg::OnEnded(StitchStopAnswer answer, StitchFailureCause cause) {
    if (m_workerEnded) return;
    m_workerEnded = true;
    m_stopAnswer = answer;
    m_failureCause = cause;
    KillTimer(kEngineAnswerTimer);
    showEngineWait(false);
    switch (m_state) {
    case State::kRunning:  // ended without telling the run's end: it never ran
        m_bDone = 1;
        m_nPercent = -1;
        endFailed();
        break;
    case State::kStopping:
        // The engine keeps what it was handed, which is nothing when no pair had come back: its
        // word counts once its part file really became the output, before the STOP took it away.
        if (answer == StitchStopAnswer::kWritten && m_output.Committed()) {
            // The whole file stays and the run is shown as made.
            LogPrint(1, QIV_HERE, "%s was finished before the stop: kept\n", GetOutputPath().c_str());
            showMade();
            break;
        }
        m_output.RemovePartFiles();
        endDialog(IDCANCEL);
        break;
    case State::kFailed:
        endFailed();
        break;
    case State::kDone:
    case State::kFinishing:
        // The engine could not finish the file (its end was written to a full disk, say).
        if (answer != StitchStopAnswer::kWritten) {
            LogPrint(1, QIV_HERE, "the engine did not finish %s\n", GetOutputPath().c_str());
            endFailed();
        } else if (m_state == State::kFinishing) {
            endDialog(IDOK);
        }
        break;
    case State::kEnded:
        break;
    }
}

void CStchExportProgDlg::awaitWorkerEnd(uint32_t timeout_ms) {
    if (m_workerEnded) return;
    KillTimer(kEngineAnswerTimer);
    SetTimer(kEngineAnswerTimer, timeout_ms);
    showEngineWait(true);
}

void CStchExportProgDlg::showEngineWait(bool show) {
    if (show == m_showEngineWait) return;
    m_showEngineWait = show;
    if (IsWindow()) InvalidateRect(paint::kProgressNote, false);
}

void CStchExportProgDlg::takeUnhandledReports() {
    const int percent = m_reports->completedPercent.load();
    if (percent == -1) return;
    if (m_state == State::kRunning) OnProgress(1, percent);
    const int answer = m_reports->answer.load();
    if (answer != WorkerReports::kNotEnded)
        OnEnded(static_cast<StitchStopAnswer>(answer), static_cast<StitchFailureCause>(m_reports->cause.load()));
}

void CStchExportProgDlg::OnEngineAnswerTimeout() {
    KillTimer(kEngineAnswerTimer);
    if (m_workerEnded || (m_state != State::kStopping && m_state != State::kFailed && m_state != State::kFinishing))
        return;
    LogPrint(1, QIV_HERE, "no answer to the abort from the engine\n");
    showEngineWait(false);
    if (m_bEndedForShutdown && m_state == State::kFinishing) {
        // Every pair went out: what the engine writes is whole, and it may still write it before
        // it exits; the program's end waits for nothing more.
        if (m_pThread) m_pThread->GiveUp();
        endDialog(IDOK);
        return;
    }
    if (giveUpOnEngine()) {
        showMade();
        return;
    }
    const bool tell = !m_bEndedForShutdown;
    m_state = State::kEnded;
    if (tell) showWarning(StitchExportNoAnswerWarning());
    endDialog(m_bDone ? IDOK : IDCANCEL);
}

bool CStchExportProgDlg::giveUpOnEngine() {
    if (m_pThread) m_pThread->GiveUp();
    // The engine may go on later and end the job: without its part file it has nothing to keep. A
    // file it had given the output's name before it stood still (every pair had gone out) is
    // whole: it stays.
    return m_output.GiveUp();
}

void CStchExportProgDlg::showMade() {
    // The worker was given up: whatever it reports later changes nothing.
    m_workerEnded = true;
    m_stopAnswer = StitchStopAnswer::kWritten;
    m_bDone = 1;
    m_nPercent = 100;
    if (m_state == State::kFinishing) {
        endDialog(IDOK);  // OK was pressed already
        return;
    }
    m_state = State::kDone;
    m_btn.SetWindowText(resources::LoadResString(1062));
    m_btn.EnableWindow(true);
    m_btn.Invalidate(false);
    InvalidateRect(paint::kProgressBar, false);
    InvalidateRect(paint::kProgressPercent, false);
}

void CStchExportProgDlg::endFailed() {
    m_output.RemovePartFiles();
    // An engine that is gone is told by the program's window, which then ends the program.
    const bool tell = !m_bEndedForShutdown && !FrameQueuePeerLost();
    m_state = State::kEnded;
    if (tell) {
        LogPrint(1, QIV_HERE, "the export to %s failed\n", GetOutputPath().c_str());
        StitchOutputFolderState_t folder = LookAtOutputFolder(GetOutputPath());
        folder.filledByTheRun = m_failureCause == StitchFailureCause::kDiskFull;
        showWarning(StitchExportFailureWarning(GetOutputPath(), folder));
    }
    endDialog(m_bDone ? IDOK : IDCANCEL);
}

void CStchExportProgDlg::endDialog(intptr_t result) {
    KillTimer(kEngineAnswerTimer);
    m_state = State::kEnded;
    PostVrExpMode(1);  // MagicFlat, the stitch page's preview
    m_reports->postTarget = 0;
    EndDialog(result);
}

intptr_t CStchExportProgDlg::showWarning(const WarningParam_t& param) {
    if (m_showWarning) return m_showWarning(param, this);
    CWarningDlg warning(param, this);
    return warning.DoModal();
}

void CStchExportProgDlg::OnOK() {
    switch (m_state) {
    case State::kRunning:
        // The run's part files go now, also when the worker has handed the last pair over (the
        // window may not have taken that in yet): the engine's end of the job then keeps nothing,
        // unless it had given the file its name already.
        m_state = State::kStopping;
        m_btn.EnableWindow(false);
        if (m_pThread) m_pThread->RequestStop();
        m_output.RemovePartFiles();
        awaitWorkerEnd(m_engineAnswerTimeoutMs);
        break;
    case State::kDone:
        if (m_workerEnded) {
            endDialog(IDOK);
        } else {
            m_state = State::kFinishing;
            m_btn.EnableWindow(false);
            awaitWorkerEnd(m_engineAnswerTimeoutMs);
        }
        break;
    default:
        break;  // already waiting for the engine, or ending
    }
}

void CStchExportProgDlg::EndForShutdown() {
    m_bEndedForShutdown = true;
    // The window may not have handled yet that the worker handed the last pair over (it was busy):
    // giving that run up would remove the file the engine finishes.
    takeUnhandledReports();
    switch (m_state) {
    case State::kEnded:
        return;
    case State::kDone:
    case State::kFinishing:
        // A finished run's file is being written: the engine gets the time it has to exit anyway.
        if (m_workerEnded) {
            endDialog(IDOK);
            return;
        }
        m_state = State::kFinishing;
        awaitWorkerEnd(CExitDeadline::kEngineAnswerMs);
        return;
    default: {
        const bool made = giveUpOnEngine();
        if (made) {
            m_stopAnswer = StitchStopAnswer::kWritten;
            m_bDone = 1;
            m_nPercent = 100;
        }
        endDialog(m_bDone ? IDOK : IDCANCEL);
        return;
    }
    }
}

platform::ui::Window* CStchExportProgDlg::ownerTopLevel() const {
    platform::ui::Window* window = GetParent();
    while (window && window->GetKind() == platform::ui::WindowKind::Child) window = window->GetParent();
    return window && window->IsWindow() ? window : nullptr;
}

void CStchExportProgDlg::OnPaint() {
    auto dc = BeginPaint();
    if (!dc || !m_backDC) return;
    char text[16] = "";
    // A failed run has no share to show: the bar is empty and so is the capsule.
    if (m_nPercent >= 0) std::snprintf(text, sizeof text, "%d%%", m_nPercent);
    const std::string note = m_showEngineWait ? resources::LoadResString(kEngineWaitLine) : std::string();
    paint::PaintProgress(*m_backDC, GetOutputPath(), m_nPercent, text, note);
    dc->BitBlt(0, 0, paint::kProgressWidth, paint::kProgressHeight, m_backBitmap, 0, 0);
}

LRESULT CStchExportProgDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_STITCH_EXPORT_PROGRESS:
        OnProgress(wParam, lParam);
        return 0;
    case WM_STITCH_EXPORT_ENDED:
        OnEnded(static_cast<StitchStopAnswer>(static_cast<int>(wParam)),
                static_cast<StitchFailureCause>(static_cast<int>(lParam)));
        return 0;
    case WM_TIMER:
        if (wParam == kEngineAnswerTimer) {
            OnEngineAnswerTimeout();
            return 0;
        }
        break;
    case WM_DESTROY:
        m_reports->postTarget = 0;
        break;
    case WM_CLOSE:
        // The window manager's close (Escape does nothing here): the program's window is closed,
        // which ends this run as the program's end does, then the program.
        if (platform::ui::Window* top = ownerTopLevel()) top->PostMessage(WM_CLOSE);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            OnOK();
            return 0;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            OnCancel();
            return 0;
        }
        break;
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
