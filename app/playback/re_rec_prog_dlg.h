#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "app/playback/re_rec_frm_hdr_thread.h"
#include "app/share/run_output.h"
#include "ui/base_dlg.h"
#include "ui/bmp_button.h"
#include "ui/warning_dlg.h"

// The run record of one re-recording or export, copied into the dialog by the viewer.
struct ReRecProgParam_t {
    int32_t outputKind = 3;  // 0 square view, 2 2:1 view or "VR360" output, 3 any other view
    int32_t adjusted = 0;    // 1: the source's "iadj" is 1 or a picture effect is active
    int32_t codec = 0;       // the encoder choice of the settings dialog
    std::string sourcePath;  // UTF-8
    std::string outputPath;  // UTF-8
    int32_t width = 0;
    int32_t height = 0;
    int32_t startNum = 0, startDen = 1;  // range marks as fractions of the source
    int32_t endNum = 1, endDen = 1;
};

// The "Save as" progress of a re-recording or export run. OnInitDialog starts the job through the
// worker the opener handed over (SetWorker) and follows its progress; the end (the engine's final
// notice that the file is complete under its name) offers Close and Share. A failure is shown
// (naming the output's folder when the user cannot create files there, or saying that its disk is
// full) before the dialog ends, unless the engine is gone (the main window tells that). DoModal:
// IDOK (closed after the end), IDCANCEL (after a failure, a Cancel that kept nothing, or a stop
// the engine did not answer), 3 (the job did not start), 2104 (Share). Esc does nothing.
// Cancel before the end, 100 % included (the engine shows 100 % once it read the whole range,
// before it finishes the file), hides the buttons, shows in their place that the dialog waits for
// the engine (kWaitingText), asks the worker to stop the job, takes the engine's part files away
// (so that a file the engine is finishing cannot take the output's name after the click) and waits
// for the engine's final notice: the engine then says that it kept nothing (a file under the
// output's name stays as it was) and the dialog ends, or, when the engine had given the file its
// name before, that file is shown as made. The wait is never longer than kStopAnswerTimeoutMs: then the dialog
// removes the engine's part files (so that nothing appears under the output's name when the
// engine moves again later) and says that the engine did not answer and ends, unless the engine
// had given the file its name before it stood still (CRunOutput), which is then shown as made.
// The window thread never waits for the worker or the engine. UI thread only.
class CReRecProgDlg : public CBaseDlg {
public:
    static constexpr int IDC_SHARE = 2104;
    static constexpr int kNotStarted = 3;
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 120;
    static constexpr uintptr_t kStopAnswerTimer = 1;
    static constexpr uint32_t kStopAnswerTimeoutMs = 30000;
    // The line shown in place of the buttons while a Cancel waits for the engine.
    static constexpr uint32_t kWaitingText = 2090;

    // Test hook: how long a Cancel waits for the engine's final notice; 0 restores 30000 ms.
    static void SetStopAnswerTimeoutForTesting(uint32_t timeout_ms);

    CReRecProgDlg(const ReRecProgParam_t& param, platform::ui::Window* parent);
    // A worker still held is stopped and deleted.
    ~CReRecProgDlg() override;

    // Hands over the worker, built with {GetPostTarget(), source information}, before DoModal.
    void SetWorker(std::unique_ptr<CReRecFrmHdrThread> worker) { m_pWorker = std::move(worker); }
    // Gives the worker back after DoModal (the opener stops and deletes it).
    std::unique_ptr<CReRecFrmHdrThread> TakeWorker() { return std::move(m_pWorker); }
    CReRecPostTarget* GetPostTarget() { return &m_target; }
    // The program is ending: a run not finished is stopped as Cancel stops it, and the dialog ends
    // (IDCANCEL) without waiting for the engine's last notice, which an engine told to exit may
    // never send (it drops an output it did not finish); after the end it closes (IDOK).
    void EndForShutdown() override;
    bool IsCancelling() const { return m_bCancelling; }

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // Builds REREC_START from the run record, sets the render size and asks the worker to start.
    // False when there is no worker, a path does not fit the request, or it was not handed over.
    virtual bool StartJob();
    // The request of a run record; false when a path does not fit its 259 characters.
    static bool MakeJob(const ReRecProgParam_t& param, ReRecJob_t* job);

    int GetPercent() const { return m_nPercent; }
    bool IsFinished() const { return m_bFinished != 0; }
    CBmpButton& GetCancelButton() { return m_btnCancel; }
    CBmpButton& GetCloseButton() { return m_btnClose; }
    CBmpButton& GetShareButton() { return m_btnShare; }

protected:
    virtual void OnOK();
    // The engine did not answer a Cancel in time.
    virtual void OnStopAnswerTimeout();
    void OnPaint();
    LRESULT OnReRecProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnReRecSetFrameErr(WPARAM wParam);
    virtual intptr_t showWarning(const WarningParam_t& param);
    // The run made the file: Close in place of Cancel, and Share.
    void showFinished(int percent);

    CBmpButton m_btnClose;
    CBmpButton m_btnCancel;
    CBmpButton m_btnShare;
    ReRecProgParam_t m_param;
    int m_nPercent = 0;
    int m_bFinished = 0;
    bool m_bEnded = false;  // failed, cancelled with nothing written or given up: later notices change nothing
    bool m_bCancelling = false;  // the stop was asked; no final notice yet
    CRunOutput m_output;
    std::unique_ptr<CReRecFrmHdrThread> m_pWorker;
    CReRecPostTarget m_target;
};
