/*
 * Runs the window side that the two progress dialogs share. Worker threads call postObject or
 * postPlain, which read the window handle from the atomic m_postTarget. The setters change a field
 * and invalidate only the area it affects; OnPaint later draws the whole face from these fields
 * into a memory bitmap and copies the damaged part to the screen. initWindow has to run before
 * replies are expected, because m_postTarget is 0 until then and objects handed over earlier are
 * freed at once.
 */
#include "app/share/merge_prog_dlg_base.h"

#include "app/share/merge_progress_view.h"
#include "resources/string_table.h"

namespace {

constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);

}  // namespace

CMergeProgDlgBase::CMergeProgDlgBase(uint32_t titleId, const MergeParam_t& param, platform::ui::Window* parent)
    : CBaseDlg(parent), m_titleId(titleId) {
    // Path and list are copied, so the caller's strings need to live only as long as this
    // constructor call.
    if (param.outputPath) m_outputPath = *param.outputPath;
    m_output.Begin(m_outputPath);
    if (param.sourceFiles) m_sourceFiles = *param.sourceFiles;
}

CMergeProgDlgBase::~CMergeProgDlgBase() {
    // Cleared before the window goes, so that a reply arriving from now on is freed by postObject
    // and not queued. A paint during DestroyWindow finds m_memDC empty and draws nothing.
    m_postTarget = 0;
    m_memDC.reset();
    if (IsWindow()) DestroyWindow();
}

void CMergeProgDlgBase::initWindow() {
    m_postTarget = GetSafeHwnd();
    const platform::ui::Window* parent = GetParent();
    if (parent != nullptr && parent->IsWindow())
        MoveWindow(merge_progress::PlaceOver(parent->GetWindowRect()));
    else
        SetWindowSize({merge_progress::kWidth, merge_progress::kHeight});
    ShowWindow(true);

    const std::string caption = resources::LoadResString(1064);
    m_btnCancel.Create({caption.c_str(), 269, 270, 270}, WS_CHILD | WS_VISIBLE, merge_progress::kCancelRect, this, IDCANCEL);
    m_btnCancel.SetTextColors(kWhite, kWhite, kWhite);

    if (m_memBitmap.Create(merge_progress::kWidth, merge_progress::kHeight, 32)) m_memDC = std::make_unique<CDC>(m_memBitmap);
}

void CMergeProgDlgBase::setPercent(int percent) {
    if (percent == m_percent) return;
    m_percent = percent;
    invalidateProgress();
}

void CMergeProgDlgBase::setNote(uint32_t noteId) {
    if (noteId == m_noteId) return;
    m_noteId = noteId;
    InvalidateRect(merge_progress::kNoteRect, false);
}

void CMergeProgDlgBase::showWaiting(bool waiting) {
    const uint32_t lineId = waiting ? kWaitingText : 0;
    if (lineId == m_lineId) return;
    m_lineId = lineId;
    // kLineRect covers kNoteRect, so this one call also brings the note back when the waiting line
    // goes.
    InvalidateRect(merge_progress::kLineRect, false);
}

void CMergeProgDlgBase::invalidateProgress() {
    InvalidateRect(merge_progress::kBarRect, false);
    InvalidateRect(merge_progress::kPercentBox, false);
}

void CMergeProgDlgBase::showFinish() {
    m_btnCancel.SetWindowText(resources::LoadResString(1153));
    m_btnCancel.Invalidate(false);
}

void CMergeProgDlgBase::startAbortTimer() { SetTimer(kAbortTimer, m_abortTimeoutMs); }

void CMergeProgDlgBase::stopAbortTimer() { KillTimer(kAbortTimer); }

void CMergeProgDlgBase::postObject(uint32_t message, void* object, CPostedObjects::Deleter deleter) {
    const platform::ui::WindowHandle target = m_postTarget.load();
    if (target == 0 || object == nullptr) {
        if (object != nullptr) deleter(object);
        return;
    }
    // Registered first: the handler may run before PostMessage returns.
    m_posted.Add(object, deleter);
    // A failed post leaves the object with the sender. It is freed through the register, which
    // also drops the entry, so the destructor cannot free it a second time.
    if (!platform::ui::PostMessage(target, message, reinterpret_cast<WPARAM>(object), 0)) m_posted.Free(object);
}

bool CMergeProgDlgBase::postPlain(uint32_t message, WPARAM wParam) {
    const platform::ui::WindowHandle target = m_postTarget.load();
    return target != 0 && platform::ui::PostMessage(target, message, wParam, 0);
}

void CMergeProgDlgBase::OnPaint() {
    auto dc = BeginPaint();
    if (!dc || !m_memDC) return;
    merge_progress::Paint(*m_memDC, m_titleId, m_outputPath, m_percent, m_noteId, m_lineId);
    // PaintRect may reach beyond the face; clipping it keeps the copy inside the bitmap.
    const Rect dirty = PaintRect().Intersect(Rect{0, 0, merge_progress::kWidth, merge_progress::kHeight});
    if (!dirty.IsEmpty()) dc->BitBlt(dirty.left, dirty.top, dirty.Width(), dirty.Height(), m_memBitmap, dirty.left, dirty.top);
}

LRESULT CMergeProgDlgBase::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_TIMER:
        if (wParam == kAbortTimer) {
            // The timer would repeat, so it is stopped first and OnAbortTimeout runs once for each
            // start.
            stopAbortTimer();
            OnAbortTimeout();
            return 0;
        }
        break;
    case WM_DESTROY:
        m_postTarget = 0;
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            OnCancel();
            return 0;
        }
        if (LOWORD(wParam) == IDOK) {
            OnOK();
            return 0;
        }
        break;
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
