#pragma once
// What the join and create-video progress dialogs share: their place over the parent, the Cancel
// button, the painted face with the output name and the percentage, the hand-over of engine
// replies from the pipe reader to the window, and the wait for an abort's answer: a line that says
// so, and its limit.
// UI thread, except postObject.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/share/merge_param.h"
#include "app/share/posted_objects.h"
#include "app/share/run_output.h"
#include "ui/base_dlg.h"
#include "ui/bmp_button.h"

class CMergeProgDlgBase : public CBaseDlg {
public:
    // Gives up waiting for the engine's answer to an abort after this long (the engine may be gone).
    static constexpr uintptr_t kAbortTimer = 1;
    static constexpr uint32_t kAbortAnswerTimeoutMs = 30000;

    ~CMergeProgDlgBase() override;

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;
    // Enter (IDOK) and Cancel, the button or Escape (IDCANCEL).
    virtual void OnOK() = 0;
    virtual void OnCancel() = 0;

    int GetPercent() const { return m_percent; }
    // The string shown beside the percentage; 0 none.
    uint32_t GetNote() const { return m_noteId; }
    // The line shown in the note's place while the dialog waits for the engine's answer to an
    // abort (kWaitingText); 0 none.
    static constexpr uint32_t kWaitingText = 2090;
    uint32_t GetLine() const { return m_lineId; }
    CBmpButton& GetCancelButton() { return m_btnCancel; }
    // True once the engine reported the job's output complete under its name: only then has a
    // new file come to be (a failed or cancelled job leaves an earlier file of that name alone).
    bool OutputMade() const { return m_outputMade; }

protected:
    // titleId: the string shown in the title band.
    CMergeProgDlgBase(uint32_t titleId, const MergeParam_t& param, platform::ui::Window* parent);

    // The first steps of OnInitDialog: centred on the parent at 284 x 172 and shown, the Cancel
    // button, the memory picture the face is painted into; replies may be posted from now on.
    void initWindow();
    // Shows `percent`, repainting the bar and the capsule only when it changed.
    void setPercent(int percent);
    // Shows string `noteId` beside the percentage (0: none).
    void setNote(uint32_t noteId);
    // Shows, in place of the note, that the dialog waits for the engine's answer to an abort.
    void showWaiting(bool waiting);
    // Asks for the bar and the percent capsule to be repainted.
    virtual void invalidateProgress();
    // The button reads "Finish".
    void showFinish();
    void startAbortTimer();
    void stopAbortTimer();
    // The abort's answer did not come in time.
    virtual void OnAbortTimeout() = 0;

    // Any thread: hands a heap reply object (freed with `deleter`) to the window in wParam of
    // `message`; frees it at once when the window is gone. takePosted gives the handler
    // ownership back; false for an object that did not come this way.
    void postObject(uint32_t message, void* object, CPostedObjects::Deleter deleter);
    bool takePosted(void* object) { return m_posted.Take(object); }
    // Any thread: posts a message without an object; false when the window is gone.
    bool postPlain(uint32_t message, WPARAM wParam);

    // Declared before everything a derived dialog adds (its accessor above all), so that replies
    // arriving while that winds down still find them.
    CPostedObjects m_posted;
    std::atomic<platform::ui::WindowHandle> m_postTarget{0};
    uint32_t m_abortTimeoutMs = kAbortAnswerTimeoutMs;  // tests shorten it

    std::string m_outputPath;
    // The job's output: a give-up or a failure removes the engine's part files, never what stands
    // under the output's name; a give-up tells a file the engine finished by CRunOutput.
    CRunOutput m_output;
    std::vector<std::string> m_sourceFiles;
    int m_percent = 0;
    uint32_t m_noteId = 0;
    uint32_t m_lineId = 0;
    bool m_outputMade = false;
    CBmpButton m_btnCancel;

private:
    void OnPaint();

    const uint32_t m_titleId;
    CImage m_memBitmap;
    std::unique_ptr<CDC> m_memDC;
};
