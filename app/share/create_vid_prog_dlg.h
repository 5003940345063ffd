#pragma once
// The create-video progress dialog: writes the picture-to-video job into the hand-off file
// createVid.xml, starts it in the media engine with CREATE_VIDEO_START and follows its
// CREATE_VIDEO_NOTIFY notices, with a Cancel button that aborts it and reads "Finish" once the
// video is made. A job that fails (or ends because the engine is gone) is told, saying what failed
// where that is known, and the dialog then ends; so does an abort the engine leaves unanswered too
// long, with nothing of the job left under the output's name, unless the engine had finished the
// video before the abort reached it: that whole file stays and is shown as made. UI thread, except
// CreateVidReplyCallback.
#include <cstdint>

#include "app/share/merge_prog_dlg_base.h"
#include "app/pipe/pipe_accessor.h"
#include "common/ipc/pipe_job_bodies.h"
#include "ui/warning_dlg.h"

class CCreateVidProgDlg : public CMergeProgDlgBase {
public:
    // Posted by CreateVidReplyCallback.
    static constexpr uint32_t WM_CREATEVID_START_REPLY = WM_APP + 0x10;  // wParam the engine's result
    static constexpr uint32_t WM_CREATEVID_ABORTED = WM_APP + 0x11;      // no parameters
    static constexpr uint32_t WM_CREATEVID_NOTIFY = WM_APP + 0x12;       // wParam the notice, freed by the handler

    enum State : int {
        kConstructed = -1,  // also: the start could not be handed to the pipe writer
        kStarted = 0,
        kAborting = 1,
        kEnded = 2,
    };

    CCreateVidProgDlg(const MergeParam_t& param, platform::ui::Window* parent);
    // Ends the subscriptions and forgets the answers still pending: nothing waits for them.
    ~CCreateVidProgDlg() override;

    bool OnInitDialog() override;
    // Enter never closes the dialog.
    void OnOK() override {}
    void OnCancel() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // Reply and notice callback of the accessor (pipe reader thread); posts to the dialog and
    // returns 1 for the three create-video kinds, 0 for others.
    static int CreateVidReplyCallback(int replyMsg, void* object, void* context);

    int GetState() const { return m_state; }
    // The engine answered the start: the notices that follow are of this dialog's job.
    bool StartAnswered() const { return m_startAnswered; }

protected:
    void OnStartReply();
    void OnAborted();
    void OnCreateNotify(WPARAM wParam);
    void OnAbortTimeout() override;
    // The video is made: 100 %, and the button reads "Finish" and closes the dialog.
    void showMade();
    bool writeHandoff();
    // The message for the end of a failed job.
    WarningParam_t failureWarning(const CreateVideoNotify_t& notice) const;
    // Shows a message box over the dialog (tests replace it).
    virtual intptr_t showWarning(const WarningParam_t& param);

    int m_state = kConstructed;
    bool m_handoffWritten = false;
    bool m_startAnswered = false;
    CPipeAccessor m_accessor;
};
