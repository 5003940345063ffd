#include "app/playback/trim_prog_dlg.h"

#include <cstring>

#include "ui/buffered_paint.h"
#include "ui/dialog_placement.h"
#include "app/playback/output_failure_warning.h"
#include "app/playback/trim_progress_face.h"
#include "app/pipe/reply_decoder.h"
#include "common/base/debug_log.h"
#include "resources/string_table.h"

namespace {

constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kBody = RGB(0x3C, 0x3C, 0x3C);

}  // namespace

CTrimProgDlg::CTrimProgDlg(platform::ui::Window* parent)
    : CBaseDlg(parent), m_accessor("TrimProg", &CTrimProgDlg::TrimProgReplyCallback, this) {
    m_accessor.SetNotifyCallback(&CTrimProgDlg::TrimProgNotifyCallback, this);
    m_accessor.Subscribe(CPipeAccessor::RM_TRIM_NOTIFY);
}

CTrimProgDlg::~CTrimProgDlg() {
    {
        std::lock_guard<std::mutex> lock(m_postedLock);
        m_phase = Phase::Gone;
    }
    m_accessor.Unsubscribe(CPipeAccessor::RM_TRIM_NOTIFY);
    if (IsWindow()) DestroyWindow();
    std::lock_guard<std::mutex> lock(m_postedLock);
    for (void* object : m_posted) FreeReplyObject(object);
    for (void* object : m_early) FreeReplyObject(object);
    m_posted.clear();
    m_early.clear();
}

bool CTrimProgDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    MoveWindow(CentredOver(GetParent(), trim_progress::kWidth, trim_progress::kHeight, Unparented::Origin));
    const std::string close = resources::LoadResString(1065);
    const std::string share = resources::LoadResString(1240);
    struct Spec { CBmpButton* button; const std::string* caption; Rect rect; int id; };
    for (const Spec& s : {Spec{&m_btnClose, &close, trim_progress::kCloseRect, IDOK}, Spec{&m_btnShare, &share, Rect{168, 81, 234, 105}, IDC_SHARE}}) {
        if (!s.button->Create({s.caption->c_str(), 276, 277, 277}, WS_CHILD | WS_VISIBLE | WS_DISABLED, s.rect, this, s.id)) continue;
        s.button->SetTextColors(kWhite, kWhite, kWhite);
        s.button->SetBkColor(true, kBody);
    }
    std::lock_guard<std::mutex> lock(m_postedLock);
    m_phase = Phase::Live;
    m_postTarget = GetSafeHwnd();
    for (void* object : m_early) {
        m_posted.insert(object);
        if (!platform::ui::PostMessage(m_postTarget, WM_TRIM_NOTIFY, reinterpret_cast<WPARAM>(object), 0)) {
            m_posted.erase(object);
            FreeReplyObject(object);
        }
    }
    m_early.clear();
    return true;
}

int CTrimProgDlg::TrimProgReplyCallback(int replyMsg, void* object, void* context) {
    auto* dialog = static_cast<CTrimProgDlg*>(context);
    if (dialog == nullptr || replyMsg != CPipeAccessor::RM_TRIM_NOTIFY || object == nullptr) return 0;
    std::lock_guard<std::mutex> lock(dialog->m_postedLock);
    switch (dialog->m_phase) {
    case Phase::BeforeWindow:
        dialog->m_early.push_back(object);
        return 1;
    case Phase::Live:
        // Registered first: the handler may run before PostMessage returns (it waits for the lock).
        dialog->m_posted.insert(object);
        if (platform::ui::PostMessage(dialog->m_postTarget, WM_TRIM_NOTIFY, reinterpret_cast<WPARAM>(object), 0)) return 1;
        dialog->m_posted.erase(object);
        return 0;
    case Phase::Gone:
        break;
    }
    return 0;
}

int CTrimProgDlg::TrimProgNotifyCallback(int replyMsg, void* object, void* context) {
    FreeUnkeptNotice(TrimProgReplyCallback(replyMsg, object, context), replyMsg, object);
    return 1;
}

void CTrimProgDlg::invalidateProgress() {
    InvalidateRect(trim_progress::kBarRect, false);
    InvalidateRect(trim_progress::kPercentBox, false);
}

intptr_t CTrimProgDlg::showWarning(const WarningParam_t& param) {
    CWarningDlg warning(param, this);
    return warning.DoModal();
}

void CTrimProgDlg::OnTrimNotify(WPARAM wParam) {
    void* object = reinterpret_cast<void*>(wParam);
    if (object == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(m_postedLock);
        if (m_posted.erase(object) == 0) return;  // not one of ours
    }
    TrimNotify_t notice{};
    std::memcpy(&notice, object, sizeof notice);
    FreeReplyObject(object);
    // Only this dialog's trim, and the end of every trim when the engine is gone: the engine
    // still tells of a trim whose dialog gave up on it.
    if (notice.jobId != kTrimJobNone && notice.jobId != m_accessor.TrimJobId()) {
        LogPrint(1, "CTrimProgDlg::OnTrimNotify", __LINE__, "a notice of trim %d dropped: this dialog's is %d\n",
                 notice.jobId, m_accessor.TrimJobId());
        return;
    }

    // Once the end was handled, what still comes is the answer to an abort.
    if (m_run == Run::Finished || m_run == Run::Ended) return;
    const bool end = notice.finished != 0 || notice.error != 0;
    if (m_run == Run::Aborting) {
        if (!end) return;
        --m_endsDue;
        if (notice.finished != 0 && notice.error == 0) {
            // The trim was made before the abort reached the engine: it stays, and is shown so.
            KillTimer(kAbortTimer);
            finishTrim();
            return;
        }
        // The abort's own answer is still to come, unless the engine is gone (a notice naming no
        // trim): then none comes.
        if (m_endsDue > 0 && notice.jobId != kTrimJobNone) return;
        KillTimer(kAbortTimer);
        m_run = Run::Ended;
        EndDialog(IDCANCEL);
        return;
    }

    if (notice.error != 0) {
        m_run = Run::Ended;  // set first: a notice handled while the message shows is of no use
        WarningParam_t param;
        param.icon = 545;
        param.caption = resources::LoadResString(1225);
        param.message = resources::LoadResString(1164);
        param.size_kind = 1;
        param.button_count = 1;
        param.buttons[0] = resources::LoadResString(1062);
        showWarning(param);
        EndDialog(IDCANCEL);
        return;
    }
    if (notice.finished != 0) {
        finishTrim();
        return;
    }
    int percent = m_percent;
    if (notice.maximum > 0) {
        percent = static_cast<int>(static_cast<int64_t>(notice.percent) * 100 / notice.maximum);
        if (percent < 0 || percent > 99) percent = 99;
    } else {
        // No scale to read the progress against: the shown value stays.
        LogPrint(1, "CTrimProgDlg::OnTrimNotify", __LINE__, "progress %d of maximum %d ignored\n", notice.percent, notice.maximum);
    }
    if (percent != m_percent) {
        m_percent = percent;
        invalidateProgress();
    }
}

void CTrimProgDlg::finishTrim() {
    const bool waited = m_run == Run::Aborting;
    m_run = Run::Finished;
    m_btnClose.EnableWindow(true);
    m_btnShare.EnableWindow(true);
    m_btnClose.ShowWindow(true);
    m_btnShare.ShowWindow(true);
    m_percent = 100;
    if (waited) Invalidate(false);  // the waiting line goes
    invalidateProgress();
}

void CTrimProgDlg::abortTrim() {
    m_run = Run::Aborting;
    m_endsDue = 2;
    // The engine's answer ends the dialog; until then the buttons have nothing to offer.
    m_btnClose.ShowWindow(false);
    m_btnShare.ShowWindow(false);
    Invalidate(false);
    if (!m_accessor.TrimAbort()) LogPrint(1, "CTrimProgDlg::abortTrim", __LINE__, "the abort could not be sent\n");
    LogPrint(1, "CTrimProgDlg::abortTrim", __LINE__, "trim aborted at %d%%\n", m_percent);
    SetTimer(kAbortTimer, m_abortTimeoutMs);
}

void CTrimProgDlg::OnAbortTimeout() {
    KillTimer(kAbortTimer);
    if (m_run != Run::Aborting) return;
    LogPrint(1, "CTrimProgDlg::OnAbortTimeout", __LINE__, "no answer to the abort from the engine\n");
    // The engine may go on later: without its part file it cannot finish the trim. A trim it had
    // finished before it stood still is whole: it stays and is shown as made.
    if (m_output.GiveUp()) {
        LogPrint(1, "CTrimProgDlg::OnAbortTimeout", __LINE__, "the trim was finished before the abort: kept\n");
        finishTrim();
        return;
    }
    m_run = Run::Ended;  // set first: a notice handled while the message shows is of no use
    showWarning(playback::EngineSilentWarning());
    EndDialog(IDCANCEL);
}

void CTrimProgDlg::EndForShutdown() {
    KillTimer(kAbortTimer);
    if (m_run == Run::Finished) {
        EndDialog(IDOK);
        return;
    }
    if (m_run == Run::Running) m_accessor.TrimAbort();
    m_run = Run::Ended;
    EndDialog(IDCANCEL);
}

void CTrimProgDlg::OnCommand(int id) {
    switch (id) {
    case IDCANCEL:
        // Escape, or a window manager's close: a running trim is aborted, a made one closed.
        if (m_run == Run::Running) abortTrim();
        else if (m_run == Run::Finished) EndDialog(IDOK);
        return;
    case IDOK:
    case IDC_SHARE:
        // Close and Enter, and Share: only a finished trim has a file to close on or to share.
        if (m_run == Run::Finished) EndDialog(id);
        return;
    default:
        return;
    }
}

void CTrimProgDlg::OnPaint() {
    PaintBuffered(*this, [&](CDC& mem, const Rect&) {
        trim_progress::Paint(mem, m_percent, m_run == Run::Aborting ? kWaitingText : 0);
    });
}

LRESULT CTrimProgDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_TRIM_NOTIFY:
        OnTrimNotify(wParam);
        return 0;
    case WM_DESTROY: {
        std::lock_guard<std::mutex> lock(m_postedLock);
        m_phase = Phase::Gone;
        break;
    }
    case WM_TIMER:
        if (wParam == kAbortTimer) {
            OnAbortTimeout();
            return 0;
        }
        break;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
        case IDC_SHARE:
            OnCommand(LOWORD(wParam));
            return 0;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
