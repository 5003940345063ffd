#pragma once
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/pipe/pipe_accessor.h"
#include "app/share/run_output.h"
#include "ui/base_dlg.h"
#include "ui/bmp_button.h"
#include "ui/warning_dlg.h"

// The "Save as" progress of one trim job of the media engine. The opener notes the output
// (SetOutput), sends TRIM_START through m_accessor ("TrimProg") and runs the dialog modally; the
// dialog follows the engine's TRIM_NOTIFY notices of its own job (those naming the accessor's
// TrimJobId, and the end the main program gives every trim when the engine is gone; the notices
// of another trim are logged and dropped): a running job shows 0-99 %, the finished one
// 100 % and enables Close (IDOK) and Share (2114), a failed one shows "Save Failed!" and ends with
// IDCANCEL. Escape (or a window manager's close) on a running job aborts it: the buttons give way
// to a line saying that the dialog waits for the engine, which ends the trim (its unfinished
// output deleted, an earlier file of that name left as it was); the dialog then ends with
// IDCANCEL. A trim the engine finished before the abort reached it stays made, and the dialog
// shows its end as without an abort. The dialog waits for the engine's answer at most
// kAbortAnswerTimeoutMs: then it removes the engine's part files (so that nothing appears under
// the output's name when the engine moves again later), says that the engine did not answer and
// ends with IDCANCEL; a trim the engine finished before it stood still stays and is shown as made. Enter only closes a finished job; after the end Escape closes
// as Close does. UI thread, except TrimProgReplyCallback.
class CTrimProgDlg : public CBaseDlg {
public:
    // Posted by TrimProgReplyCallback; wParam the TrimNotify_t, which the handler frees.
    static constexpr uint32_t WM_TRIM_NOTIFY = WM_APP + 0x10;
    static constexpr int IDC_SHARE = 2114;
    static constexpr uintptr_t kAbortTimer = 1;
    static constexpr uint32_t kAbortAnswerTimeoutMs = 30000;
    // The line shown while the dialog waits for the engine's answer to the abort.
    static constexpr uint32_t kWaitingText = 2090;

    explicit CTrimProgDlg(platform::ui::Window* parent);
    // Ends the subscription; the accessor then waits for replies still pending; notices that never
    // reached the window are freed.
    ~CTrimProgDlg() override;

    // The trim's output, followed from before TRIM_START goes (CRunOutput): what lies under its
    // name now (none, or the user's earlier file) is never removed, and a give-up tells a trim the
    // engine finished from the kernel's record of its rename, not from a look at that file.
    void SetOutput(const std::string& outputPath) { m_output.Begin(outputPath); }

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;
    // The program is ending: a running trim is aborted as Escape aborts it, and the dialog ends
    // (IDCANCEL) without waiting for the answer; after the end it closes (IDOK).
    void EndForShutdown() override;

    // Notice callback (pipe reader thread): 0 for a null context, a dialog whose window is gone or
    // any kind but RM_TRIM_NOTIFY (the accessor frees the object); otherwise hands the notice to
    // the dialog's window (kept until the window exists) and returns 1.
    static int TrimProgReplyCallback(int replyMsg, void* object, void* context);
    // Notice callback of the accessor: as TrimProgReplyCallback, but it takes every object it is
    // handed, so it frees what it does not keep (a notice that comes once the window is gone).
    static int TrimProgNotifyCallback(int replyMsg, void* object, void* context);

    int GetPercent() const { return m_percent; }
    // True from an abort until the engine answered it or the dialog gave up.
    bool IsAborting() const { return m_run == Run::Aborting; }
    CBmpButton& GetCloseButton() { return m_btnClose; }
    CBmpButton& GetShareButton() { return m_btnShare; }

private:
    enum class Phase { BeforeWindow, Live, Gone };

    // Declared before the accessor, so that replies arriving while it winds down still find them.
    // Notices that came before the window existed (the opener sends TRIM_START before DoModal, so
    // a short job may end by then) wait in m_early and are posted once it does. Notices posted but
    // not yet handled stay in m_posted: a message still queued when the window goes is dropped
    // unread, so whatever is left in either is freed by the destructor.
    std::mutex m_postedLock;
    Phase m_phase = Phase::BeforeWindow;
    platform::ui::WindowHandle m_postTarget = 0;
    std::vector<void*> m_early;
    std::set<void*> m_posted;

public:
    // The opener sends TRIM_START through it.
    CPipeAccessor m_accessor;

protected:
    enum class Run { Running, Aborting, Finished, Ended };

    void OnPaint();
    void OnTrimNotify(WPARAM wParam);
    void OnCommand(int id);
    // Sends the abort and waits for the engine's answer.
    void abortTrim();
    // The trim is made: 100 %, Close and Share.
    void finishTrim();
    // The engine did not answer the abort in time.
    virtual void OnAbortTimeout();
    virtual intptr_t showWarning(const WarningParam_t& param);
    // Repaints the bar and the capsule.
    virtual void invalidateProgress();

    CBmpButton m_btnClose;
    CBmpButton m_btnShare;
    int m_percent = 0;
    Run m_run = Run::Running;
    // Ends the engine still reports after an abort, each naming this dialog's trim: the trim's
    // own (finished or failed), then the failed notice that answers the abort itself.
    int m_endsDue = 0;
    uint32_t m_abortTimeoutMs = kAbortAnswerTimeoutMs;  // tests shorten it
    CRunOutput m_output;
};
