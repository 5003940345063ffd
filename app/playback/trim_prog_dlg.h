#pragma once
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "app/pipe/pipe_accessor.h"
#include "ui/base_dlg.h"
#include "ui/bmp_button.h"
#include "ui/warning_dlg.h"

// The "Save as" progress of one trim job of the media engine. The opener sends TRIM_START through
// m_accessor ("TrimProg") and runs the dialog modally; the dialog follows the engine's TRIM_NOTIFY
// notices: a running job shows 0-99 %, the finished one 100 % and enables Close (IDOK) and Share
// (2114), a failed one shows "Save Failed!" and ends with IDCANCEL. Escape ends it with IDCANCEL
// at any time (the engine cannot stop a trim). UI thread, except TrimProgReplyCallback.
class CTrimProgDlg : public CBaseDlg {
public:
    // Posted by TrimProgReplyCallback; wParam the TrimNotify_t, which the handler frees.
    static constexpr uint32_t WM_TRIM_NOTIFY = WM_APP + 0x10;
    static constexpr int IDC_SHARE = 2114;

    explicit CTrimProgDlg(platform::ui::Window* parent);
    // Ends the subscription; the accessor then waits for replies still pending; notices that never
    // reached the window are freed.
    ~CTrimProgDlg() override;

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // Notice callback (pipe reader thread): 0 for a null context, a dialog whose window is gone or
    // any kind but RM_TRIM_NOTIFY (the accessor frees the object); otherwise hands the notice to
    // the dialog's window (kept until the window exists) and returns 1.
    static int TrimProgReplyCallback(int replyMsg, void* object, void* context);

    int GetPercent() const { return m_percent; }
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
    void OnPaint();
    void OnTrimNotify(WPARAM wParam);
    virtual intptr_t showWarning(const WarningParam_t& param);
    // Repaints the bar and the capsule.
    virtual void invalidateProgress();

    CBmpButton m_btnClose;
    CBmpButton m_btnShare;
    int m_percent = 0;
};
