#pragma once
// The progress dialog of one stitched-video export: switches the renderer to EqRect at the
// output size, runs the worker "Stitch" with the job and shows the output name and the
// percentage. Its one button reads "STOP" while the run goes on and "OK" once the worker
// reported the end. UI thread, except ExportProgressCallback.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/stitch/stitch_export_thread.h"
#include "common/ipc/pipe_job_bodies.h"
#include "ui/base_dlg.h"
#include "ui/bmp_button.h"

class CStchExportProgDlg : public CBaseDlg {
public:
    // wParam the done flag, lParam the percent (-1 after a failure).
    static constexpr uint32_t WM_STITCH_EXPORT_PROGRESS = WM_APP + 0x13;

    // Copies the job and builds the worker (not started) for this process's queues.
    CStchExportProgDlg(const StitchJob_t& job, platform::ui::Window* parent);
    // Stops the worker (no effect when it ended) and deletes it.
    ~CStchExportProgDlg() override;

    bool OnInitDialog() override;
    // The button and Enter: the preview's MagicFlat back, the worker stopped (it waits for the
    // engine's answer to STITCH_STOP), then IDOK when the run had ended, IDCANCEL when it was
    // stopped. A run that did not end well leaves no file under the output name.
    virtual void OnOK();
    // Escape does nothing. A window manager's close closes the program's window instead, which
    // ends the run as the program's end does.
    virtual void OnCancel() {}
    // The program is ending: as the button, the run stopped and what it left removed.
    void EndForShutdown() override;
    // True when the dialog was ended by the program's end, not by the user: a finished file is
    // kept but not handed to the uploader.
    bool EndedForShutdown() const { return m_bEndedForShutdown; }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // Worker thread: posts WM_STITCH_EXPORT_PROGRESS to the dialog while it has a window.
    static void ExportProgressCallback(int done, int percent, void* context);

    bool IsDone() const { return m_bDone != 0; }
    // True once the run ended with every pair written (percent 100, not a failure).
    bool Succeeded() const { return m_bDone != 0 && m_nPercent != -1; }
    int GetPercent() const { return m_nPercent; }
    CBmpButton& GetButton() { return m_btn; }
    std::string GetOutputPath() const;

protected:
    virtual bool CreateBackBuffer(int width, int height);
    void OnProgress(WPARAM wParam, LPARAM lParam);
    void OnPaint();
    // Removes what a stopped or failed run left at the output path, unless it is the file that
    // was there before the run.
    void removeUnfinishedOutput();
    // The top-level window of the page the dialog runs over, or null.
    platform::ui::Window* ownerTopLevel() const;

    struct FileStamp {
        uint64_t device = 0, inode = 0;
        int64_t modified_ns = 0;
        int64_t size = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static std::optional<FileStamp> stampOf(const std::string& path);

    StitchJob_t m_job{};
    std::unique_ptr<CStitchThread> m_pThread;
    std::atomic<platform::ui::WindowHandle> m_postTarget{0};
    CBmpButton m_btn;
    CImage m_backBitmap;
    std::unique_ptr<CDC> m_backDC;
    std::optional<FileStamp> m_outputBefore;
    int m_bDone = 0;
    int m_nPercent = 0;
    bool m_bEndedForShutdown = false;
};
