#pragma once
// The progress dialog of one stitched-video export: switches the renderer to EqRect at the
// output size, runs the worker "Stitch" with the job and shows the output name and the
// percentage. Its one button reads "STOP" while the run goes on and "OK" once the worker
// reported the end. UI thread, except the two worker callbacks.
//
// The window never waits for the engine: a stop, the end of a failed run and OK before the
// engine finished the file wait for the worker's end message, at most m_engineAnswerTimeoutMs,
// with a line saying that the program waits for the engine; past that the dialog gives up on the
// engine, says so and ends, keeping nothing of the run, unless the engine had given the file its
// name before it stood still (CRunOutput): that whole file stays and the run is shown as made. Nor
// does it wait for the worker without a bound (CStitchThread::Dispose).
// A STOP is a stop until the engine answered the run's end, also once every pair went out: it takes
// the engine's part files away, so that the engine keeps nothing, and the dialog ends as cancelled
// once the engine answered; only a file the engine had already given its name to stays, shown as
// made. The program's end takes in what the worker reported even before the window handled it,
// so that it never gives up a finished run's file that the engine is writing.
// A failed run is told in words (the folder that cannot be written, a full disk, or the general
// failure; not when the engine is lost, which the program's window tells), then the dialog ends.
// A disk the run filled is told as full although it has room again once the part file went: the
// engine says so. A run that did not end well leaves nothing of its own (its part files go), and
// a file that was there before the run stays as it was: nothing under the output's name is ever
// removed.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/share/run_output.h"
#include "app/stitch/stitch_export_thread.h"
#include "common/ipc/pipe_job_bodies.h"
#include "ui/base_dlg.h"
#include "ui/bmp_button.h"
#include "ui/warning_dlg.h"

class CStchExportProgDlg : public CBaseDlg {
public:
    // wParam the done flag, lParam the percent (-1 after a failure).
    static constexpr uint32_t WM_STITCH_EXPORT_PROGRESS = WM_APP + 0x13;
    // The worker ended; wParam the StitchStopAnswer, lParam the StitchFailureCause.
    static constexpr uint32_t WM_STITCH_EXPORT_ENDED = WM_APP + 0x14;

    // How long the dialog waits for the engine to end the job (a stop, a failed run, OK before
    // the file was finished) before it gives up on it.
    static constexpr uint32_t kEngineAnswerTimeoutMs = 30000;
    static constexpr uintptr_t kEngineAnswerTimer = 1;

    enum class State {
        kRunning,    // button "STOP"
        kStopping,   // stopped by the user: waiting for the engine's answer to the stop
        kFailed,     // the run failed: waiting for the worker's end before it is told
        kDone,       // every pair was handed back: button "OK", waiting for the user
        kFinishing,  // OK (or the program's end) came before the engine finished the file
        kEnded,      // the dialog ends
    };

    // Copies the job and builds the worker (not started) for this process's queues.
    CStchExportProgDlg(const StitchJob_t& job, platform::ui::Window* parent);
    // Gives the worker up (no effect when it ended), stops and deletes it.
    ~CStchExportProgDlg() override;

    bool OnInitDialog() override;
    // The button and Enter: "STOP" asks the run to stop and waits (the window still answers)
    // for the engine's answer, then IDCANCEL; "OK" ends with IDOK once the engine finished the
    // file. The renderer goes back to the preview's MagicFlat when the dialog ends.
    virtual void OnOK();
    // Escape does nothing. A window manager's close closes the program's window instead, which
    // ends the run as the program's end does.
    virtual void OnCancel() {}
    // The program is ending: a run under way is stopped and given up at once, leaving nothing; a
    // finished run's file (also one whose STOP came too late) is waited for a moment (the engine's
    // exit time) and left to the engine, which writes it whole or not at all. No message.
    void EndForShutdown() override;
    // True when the dialog was ended by the program's end, not by the user: a finished file is
    // kept but not handed to the uploader.
    bool EndedForShutdown() const { return m_bEndedForShutdown; }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // Worker thread: note the report in the dialog's WorkerReports (the context) and post
    // WM_STITCH_EXPORT_PROGRESS and WM_STITCH_EXPORT_ENDED to the dialog while it has a window.
    static void ExportProgressCallback(int done, int percent, void* context);
    static void ExportEndedCallback(StitchStopAnswer answer, StitchFailureCause cause, void* context);

    // How the dialog shows a message box (its parent the dialog); a modal CWarningDlg when none
    // is set.
    using ShowWarning = std::function<intptr_t(const WarningParam_t& param, platform::ui::Window* parent)>;
    void SetShowWarning(ShowWarning show) { m_showWarning = std::move(show); }

    bool IsDone() const { return m_bDone != 0; }
    // True once the run ended with every pair written and the engine finished the file.
    bool Succeeded() const {
        return m_bDone != 0 && m_nPercent != -1 && m_stopAnswer == StitchStopAnswer::kWritten;
    }
    int GetPercent() const { return m_nPercent; }
    State GetState() const { return m_state; }
    CBmpButton& GetButton() { return m_btn; }
    std::string GetOutputPath() const;

protected:
    virtual bool CreateBackBuffer(int width, int height);
    intptr_t showWarning(const WarningParam_t& param);
    void OnProgress(WPARAM wParam, LPARAM lParam);
    void OnEnded(StitchStopAnswer answer, StitchFailureCause cause);
    void OnEngineAnswerTimeout();
    void OnPaint();
    // Starts the wait for the worker's end, and shows that the program waits for the engine.
    void awaitWorkerEnd(uint32_t timeout_ms);
    // Takes in what the worker reported that the window has not handled yet, when it keeps a file:
    // the run handed every pair over, and perhaps how the engine ended it.
    void takeUnhandledReports();
    // Shows or hides the line saying that the program waits for the engine.
    void showEngineWait(bool show);
    // The engine does not answer: the worker stops waiting for it and the engine's part files go,
    // so that the engine cannot finish the run later. True when the engine had given the file its
    // name before it stood still: that whole file stays.
    bool giveUpOnEngine();
    // Shows a run given up on whose file the engine had finished as made ("OK", 100 %), or ends
    // with IDOK when OK was pressed already.
    void showMade();
    // A failed run: its part files go, the failure is told (not at the program's end), the
    // dialog ends.
    void endFailed();
    void endDialog(intptr_t result);
    // The top-level window of the page the dialog runs over, or null.
    platform::ui::Window* ownerTopLevel() const;

    // What the worker reports, shared with it, so that the worker may outlive the dialog. Written
    // on the worker before the matching message is posted.
    struct WorkerReports {
        static constexpr int kNotEnded = -2;
        std::atomic<platform::ui::WindowHandle> postTarget{0};  // 0: post nothing
        std::atomic<int> completedPercent{-1};  // the percent of a done report of a whole run
        std::atomic<int> answer{kNotEnded};     // a StitchStopAnswer once the worker ended
        std::atomic<int> cause{0};              // its StitchFailureCause
    };

    StitchJob_t m_job{};
    CStitchThread::Owner m_pThread;
    std::shared_ptr<WorkerReports> m_reports = std::make_shared<WorkerReports>();
    CBmpButton m_btn;
    CImage m_backBitmap;
    std::unique_ptr<CDC> m_backDC;
    CRunOutput m_output;  // followed from before the run starts
    int m_bDone = 0;
    int m_nPercent = 0;
    bool m_bEndedForShutdown = false;
    State m_state = State::kRunning;
    bool m_workerEnded = false;
    bool m_showEngineWait = false;
    StitchStopAnswer m_stopAnswer = StitchStopAnswer::kNoAnswer;
    StitchFailureCause m_failureCause = StitchFailureCause::kNotTold;
    uint32_t m_engineAnswerTimeoutMs = kEngineAnswerTimeoutMs;  // tests shorten it
    ShowWarning m_showWarning;
};
