#pragma once
// The join progress dialog: hands the sources of a join to the media engine one at a time
// (FCMB_START mode 0, then 1), then the output path (mode 2), and follows the engine's
// FCMB_NOTIFY notices until the join ends, with a Cancel button that aborts it. It takes only the
// notices of the join it handed over (those that come once its output path went out); a refused
// hand-over (another join still runs, the engine is gone) is told and ends the dialog, and so is
// an abort the engine leaves unanswered too long, with nothing of the join left under the
// output's name, unless the engine had finished the join before the abort reached it: that whole
// file stays and is shown as made. UI thread, except JoinVidReplyCallback.
#include <cstdint>
#include <string>

#include "app/share/merge_prog_dlg_base.h"
#include "app/pipe/pipe_accessor.h"
#include "common/ipc/pipe_job_bodies.h"
#include "ui/warning_dlg.h"

class CJoinVidProgDlg : public CMergeProgDlgBase {
public:
    // Posted by JoinVidReplyCallback; wParam the reply object, which the handler frees.
    static constexpr uint32_t WM_JOIN_START_REPLY = WM_APP + 0x10;
    static constexpr uint32_t WM_JOIN_NOTIFY = WM_APP + 0x11;

    enum State : int {
        kConstructed = -1,  // nothing sent
        kFirstSent = 0,     // the first source went out (mode 0)
        kSourcesSent = 1,   // further sources are going out (mode 1)
        kJoining = 2,       // the output path went out (mode 2): the join runs
        kFinished = 3,      // the button reads "Finish"
        kCancelling = 4,    // FCMB_ABORT went out
        kFailed = 5,        // the join failed; its output was removed
    };

    CJoinVidProgDlg(const MergeParam_t& param, platform::ui::Window* parent);
    // Ends the subscriptions and forgets the answers still pending: nothing waits for them.
    ~CJoinVidProgDlg() override;

    bool OnInitDialog() override;
    // Enter: the base behaviour (IDOK), except while a join runs in the engine.
    void OnOK() override;
    void OnCancel() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // Reply and notice callback of the accessor (pipe reader thread): posts FCMB_START replies
    // and FCMB_NOTIFY notices to the dialog, which frees them; frees them itself when the dialog
    // has no window. Returns 0 for other kinds (the accessor frees those), else 1.
    static int JoinVidReplyCallback(int replyMsg, void* object, void* context);

    int GetState() const { return m_state; }
    int GetNextSource() const { return m_nextSource; }

protected:
    virtual intptr_t showWarning(const WarningParam_t& param);

    void OnStartReply(WPARAM wParam);
    void OnJoinNotify(WPARAM wParam);
    void OnAbortTimeout() override;
    // The join's file is made: 100 % reached, the button reads "Finish" and closes the dialog.
    void showMade();
    void failureSteps();
    void warn(uint32_t caption, uint32_t message);
    // The message of a failed join: the source it failed on, by name, when the engine names one.
    void warnOfFailure(const FcmbNotify_t& notice);

    int m_nextSource = 0;
    int m_state = kConstructed;
    CPipeAccessor m_accessor;
};
