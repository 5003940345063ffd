/*
 * Runs the window that lists the global recorder's entries and passes button presses on to its
 * owner. The constructor creates the window, OnInitDialog places it and builds the controls, and
 * WindowProc then routes commands through onCommand to a handler or straight to raise, the one
 * path to the owner's callback. SetState decides what is shown and enabled, and SetTracking,
 * Reset, SetWaiting and EnableTarget end in it. List rows hold just text, so the handlers use the
 * row number as an index into a fresh copy of the recorder's table; this works because ReloadList
 * fills the rows in that same order.
 */
#include "app/playback/sequence_dlg.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "ui/buffered_paint.h"
#include "app/playback/seq_rec_table.h"
#include "common/base/debug_log.h"
#include "resources/string_table.h"
#include "ui/ui_text.h"

namespace {

constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kFrame = RGB(0x18, 0x18, 0x18);
constexpr COLORREF kBody = RGB(0x3C, 0x3C, 0x3C);
constexpr Rect kTitleRect{5, 5, 235, 30};
constexpr Rect kTrackingLabelRect{10, 40, 78, 64};

}  // namespace

CSequenceDlg::CSequenceDlg(SequenceDlgCB_t callback, void* context, platform::ui::Window* parent)
    : CBaseDlg(parent), m_callback(callback), m_pContext(context) {
    Create();
}

CSequenceDlg::~CSequenceDlg() {
    if (IsWindow()) DestroyWindow();
}

bool CSequenceDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    Rect placed = Rect::FromSize(0, 0, kWidth, kHeight);
    if (platform::ui::Window* parent = GetParent(); parent && parent->IsWindow()) {
        const Rect over = parent->GetWindowRect();
        // The left edge goes 290 pixels in from the parent's right edge, which leaves 290 - 240 =
        // 50 pixels beside the dialog, and the height is centred. For a parent from y 100 with
        // height 720 the top is 100 + (720 - 320) / 2 = 300. Without a parent window the dialog
        // stays at 0, 0.
        placed = Rect::FromSize(over.right - 290, over.top + (over.Height() - kHeight) / 2, kWidth, kHeight);
    }
    MoveWindow(placed);

    // Captions: string-table texts, or the arrows as they stand.
    struct Spec { CBmpButton* button; int id; Rect rect; std::string caption; int normal, hover; bool visible; };
    const auto text = [](uint32_t id) { return resources::LoadResString(id); };
    // Point, Pause and Resume share one rectangle, and Target and Stop share another. SetState
    // must therefore keep at most one button of each group visible.
    const Spec specs[] = {
        {&m_btnClose, IDCANCEL, {189, 5, 235, 23}, "", 450, 451, true},
        {&m_btnPoint, IDC_POINT, {88, 40, 154, 64}, text(1907), 261, 262, true},       // "Point"
        {&m_btnTarget, IDC_TARGET, {164, 40, 230, 64}, text(1908), 261, 262, true},    // "Target"
        {&m_btnPause, IDC_PAUSE, {88, 40, 154, 64}, text(1909), 261, 262, false},      // "Pause"
        {&m_btnResume, IDC_RESUME, {88, 40, 154, 64}, text(1910), 261, 262, false},    // "Resume"
        {&m_btnStop, IDC_STOP, {164, 40, 230, 64}, text(1911), 261, 262, false},       // "Stop"
        {&m_btnDelete, IDC_DELETE, {88, 251, 154, 276}, text(1070), 261, 262, true},   // "Delete"
        {&m_btnClear, IDC_CLEAR, {164, 251, 230, 276}, text(1228), 261, 262, true},    // "Clear"
        {&m_btnSecondBack, IDC_SECOND_BACK, {57, 286, 81, 310}, "<<", 259, 260, true},
        {&m_btnStepBack, IDC_STEP_BACK, {91, 286, 115, 310}, "<", 259, 260, true},
        {&m_btnStepForward, IDC_STEP_FORWARD, {125, 286, 149, 310}, ">", 259, 260, true},
        {&m_btnSecondForward, IDC_SECOND_FORWARD, {159, 286, 183, 310}, ">>", 259, 260, true},
    };
    for (const Spec& s : specs) {
        uint32_t style = WS_CHILD | (s.visible ? WS_VISIBLE : 0);
        if (s.id == IDC_DELETE || s.id == IDC_CLEAR) style |= WS_DISABLED;
        // A button that cannot be created is skipped and the rest are still built. The hover
        // picture also serves as the third one.
        if (!s.button->Create({s.caption.c_str(), s.normal, s.hover, s.hover}, style, s.rect, this, s.id)) continue;
        s.button->SetTextColors(kWhite, kWhite, kWhite);
        s.button->SetDisabledImage(s.normal, kBody);
    }
    m_list.Create(WS_CHILD | WS_VISIBLE, Rect{10, 74, 230, 241}, this, IDC_LIST);
    // Gives the controls their first real state and fills the list. Target was created visible,
    // but m_nTargetAllowed starts at 0, so it is hidden here until the owner calls
    // EnableTarget(true).
    SetState(kIdle);
    ShowWindow(true);
    return true;
}

// Reduces the fraction to whole milliseconds, then takes off hours, minutes and seconds by
// division. 3723456/1000 gives 3723456 ms: 1 hour leaves 123456, 2 minutes leave 3456, and the
// result is 01:02:03.456.
std::string CSequenceDlg::FormatTime(int64_t numerator, int64_t denominator) {
    // A zero denominator gives no time; it is listed like any other time outside the day.
    if (denominator == 0) return "--:--:--.---";
    // Multiplying before dividing keeps the part below a second: 1/3 gives 333, while dividing
    // first would give 0. The numerator times 1000 has to fit in 64 bits.
    const int64_t ms = numerator * 1000 / denominator;
    const int64_t hours = ms / 3600000;
    int64_t rest = ms % 3600000;
    const int64_t minutes = rest / 60000;
    rest %= 60000;
    const int64_t seconds = rest / 1000;
    const int64_t millis = rest % 1000;
    // Compared as unsigned, so negative times fail too.
    if (static_cast<uint64_t>(hours) >= 24 || static_cast<uint64_t>(minutes) >= 60 || static_cast<uint64_t>(seconds) >= 60)
        return "--:--:--.---";
    char text[32];
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64, hours, minutes, seconds, millis);
    return text;
}

// Row n stands for entry n only until the recorder changes, so whoever changes the recorder has to
// call this again. The loop runs over a copy, so the recorder's mutex is not held while rows are
// added.
void CSequenceDlg::ReloadList() {
    m_list.ResetContent();
    for (const CSeqRec::Param& entry : CSeqRecTable::Copy(CSeqRec::Global()))
        m_list.AddString(FormatTime(entry.time[0], entry.time[1]));
}

void CSequenceDlg::enableClearForList() { m_btnClear.EnableWindow(m_list.GetCount() > 0); }

// Applies the whole control set of a state, even when that state is already current; EnableTarget
// relies on this to refresh the Target button.
void CSequenceDlg::SetState(int state) {
    auto show = [](CBmpButton& button, bool visible) { button.ShowWindow(visible); };
    auto enable = [](platform::ui::Window& window, bool on) { window.EnableWindow(on); };
    CBmpButton* steps[] = {&m_btnStepBack, &m_btnSecondBack, &m_btnStepForward, &m_btnSecondForward};
    switch (state) {
    case kIdle:
    case kWaiting: {
        // Read before m_nState is overwritten at the end; the waiting branch needs to know which
        // state it came from.
        const bool fromPaused = m_nState == kPaused;
        show(m_btnPoint, true);
        show(m_btnTarget, m_nTargetAllowed != 0);
        show(m_btnDelete, true);
        show(m_btnClear, true);
        show(m_btnPause, false);
        show(m_btnResume, false);
        show(m_btnStop, false);
        // With the flag cleared, losing activation no longer makes the window raise itself.
        m_nTracking = 0;
        if (state == kIdle) {
            for (CBmpButton* b : {&m_btnPoint, &m_btnTarget, &m_btnPause, &m_btnResume, &m_btnStop}) enable(*b, true);
            enable(m_list, true);
            for (CBmpButton* b : steps) enable(*b, true);
            // The refill that follows starts from an empty list, so there is no chosen row to
            // delete until OnSelChange enables the button again.
            enable(m_btnDelete, false);
            ReloadList();
            enableClearForList();
        } else {
            for (CBmpButton* b : {&m_btnPoint, &m_btnTarget, &m_btnPause, &m_btnResume, &m_btnStop, &m_btnDelete, &m_btnClear})
                enable(*b, false);
            enable(m_list, false);
            for (CBmpButton* b : steps) enable(*b, false);
            // Waiting normally keeps the rows as they stand; they are refreshed only when it
            // follows a pause.
            if (fromPaused) ReloadList();
        }
        break;
    }
    case kTracking:
    case kPaused:
        show(m_btnPause, state == kTracking);
        show(m_btnResume, state == kPaused);
        show(m_btnStop, true);
        show(m_btnDelete, true);
        show(m_btnClear, true);
        show(m_btnPoint, false);
        show(m_btnTarget, false);
        for (CBmpButton* b : {&m_btnPoint, &m_btnTarget, &m_btnPause, &m_btnResume, &m_btnStop}) enable(*b, true);
        // The list is locked while tracking or paused, so the two buttons that change its entries
        // are disabled too, though they stay visible.
        enable(m_btnDelete, false);
        enable(m_btnClear, false);
        enable(m_list, false);
        for (CBmpButton* b : steps) enable(*b, false);
        m_nTracking = state == kTracking ? 1 : 0;
        if (state == kTracking) PostMessage(WM_SEQDLG_RAISE);
        break;
    default:
        break;
    }
    m_nState = state;
}

void CSequenceDlg::SetTracking(bool running) { SetState(running ? kTracking : kPaused); }
void CSequenceDlg::Reset() { SetState(kIdle); }
void CSequenceDlg::SetWaiting(bool waiting) { SetState(waiting ? kWaiting : kIdle); }

void CSequenceDlg::EnableTarget(bool allowed) {
    m_nTargetAllowed = allowed ? 1 : 0;
    // In the idle state this also reloads the list and disables Delete. While tracking or paused
    // Target stays hidden either way, and the new value shows at the next idle or waiting state.
    SetState(m_nState);
}

bool CSequenceDlg::IsTrackingShown() const { return m_btnStop.IsWindow() && m_btnStop.IsWindowVisible(); }

void CSequenceDlg::EnableStepButtons(bool enable) {
    for (CBmpButton* b : {&m_btnStepBack, &m_btnSecondBack, &m_btnStepForward, &m_btnSecondForward}) b->EnableWindow(enable);
    Invalidate(true);
}

// With a null callback the event is dropped without a log line, so the buttons that go straight
// here do nothing then.
void CSequenceDlg::raise(int event, const CSeqRec::Param* entry) {
    if (m_callback) m_callback(event, entry, m_pContext);
}

void CSequenceDlg::OnBtAddPoint() {
    if (!m_callback) {
        LogPrint(1, "CSequenceDlg::OnBtAddPoint", __LINE__, "CBR is null\n");
        return;
    }
    raise(SEQ_ADD_POINT);
    // Run after the event, so a point that the owner adds before its callback returns is listed at
    // once.
    ReloadList();
    if (m_list.GetCount() > 0) m_btnClear.EnableWindow(true);
}

void CSequenceDlg::OnBtAddTarget() {
    if (!m_callback) {
        LogPrint(1, "CSequenceDlg::OnBtAddTarget", __LINE__, "CBR is null\n");
        return;
    }
    // Unlike Point, this does not refill the list; rows for a target appear with a later
    // ReloadList, such as the one in Reset.
    raise(SEQ_ADD_TARGET);
}

void CSequenceDlg::OnSelChange() {
    const int selected = m_list.GetCurSel();
    if (selected < 0) return;
    m_btnDelete.EnableWindow(true);
    const std::vector<CSeqRec::Param> entries = CSeqRecTable::Copy(CSeqRec::Global());
    // The recorder may have changed since the list was filled: then no event.
    if (static_cast<size_t>(selected) < entries.size()) raise(SEQ_SELECT, &entries[static_cast<size_t>(selected)]);
}

// Looks the row up in a copy and removes it from the recorder by its start time, not by its row
// number. The copy also keeps the entry readable for SEQ_DELETED after the recorder has dropped
// it.
void CSequenceDlg::OnBtDelete() {
    const int selected = m_list.GetCurSel();
    if (selected >= 0) {
        const std::vector<CSeqRec::Param> entries = CSeqRecTable::Copy(CSeqRec::Global());
        if (static_cast<size_t>(selected) < entries.size()) {
            const CSeqRec::Param& taken = entries[static_cast<size_t>(selected)];
            CSeqRecTable::Remove(CSeqRec::Global(), taken.startTime);
            raise(SEQ_DELETED, &taken);
            ReloadList();
            enableClearForList();
        }
    }
    if (!IsWindow()) return;
    m_btnDelete.EnableWindow(false);
    m_list.SetCurSel(-1);
}

void CSequenceDlg::OnBtClear() {
    // The recorder is emptied first, so the reload below finds nothing and the owner already sees
    // an empty recorder when SEQ_CLEARED arrives.
    CSeqRecTable::Clear(CSeqRec::Global());
    m_btnDelete.EnableWindow(false);
    m_btnClear.EnableWindow(false);
    ReloadList();
    m_list.SetCurSel(-1);
    raise(SEQ_CLEARED);
}

// The flag is set before the event, so a second cancel, even one made from inside the callback,
// returns at once and SEQ_CLOSE is raised a single time. DestroyWindow comes last because it leads
// to PostNcDestroy, which deletes the object; no member may be used after it.
void CSequenceDlg::OnCancel() {
    if (m_bEnded) return;
    m_bEnded = true;
    raise(SEQ_CLOSE);
    DestroyWindow();
}

void CSequenceDlg::PostNcDestroy() { delete this; }

void CSequenceDlg::OnPaint() {
    PaintBuffered(*this, [](CDC& dc, const Rect& client) {
        dc.FillSolidRect(client, kFrame);
        // Leaves the frame colour as a 30 pixel title strip and a 5 pixel border. In a client area
        // of 240 x 320 the body runs from 5, 30 to 235, 315.
        dc.FillSolidRect(Rect{5, 30, client.right - 5, client.bottom - 5}, kBody);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(kWhite);
        DrawUIText(dc, resources::LoadResString(1906), kTitleRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 10, 0);  // "Auto Move"
        DrawUIText(dc, resources::LoadResString(1912), kTrackingLabelRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE, 0, 0);  // "Tracking"
    });
}

void CSequenceDlg::onCommand(int id, int code) {
    switch (id) {
    case IDC_POINT: OnBtAddPoint(); break;
    case IDC_TARGET: OnBtAddTarget(); break;
    case IDC_PAUSE: raise(SEQ_PAUSE); break;
    case IDC_RESUME: raise(SEQ_RESUME); break;
    case IDC_STOP: raise(SEQ_STOP); break;
    case IDC_DELETE: OnBtDelete(); break;
    case IDC_CLEAR: OnBtClear(); break;
    case IDC_STEP_BACK: raise(SEQ_STEP_BACK); break;
    case IDC_SECOND_BACK: raise(SEQ_SECOND_BACK); break;
    case IDC_STEP_FORWARD: raise(SEQ_STEP_FORWARD); break;
    case IDC_SECOND_FORWARD: raise(SEQ_SECOND_FORWARD); break;
    case IDC_LIST:
        // The list reports several things under one id; only a changed selection matters here. The
        // buttons ignore the code.
        if (code == CSeqListBox::LBN_SELCHANGE) OnSelChange();
        break;
    default: break;
    }
}

LRESULT CSequenceDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        // Claims the background as erased, since OnPaint fills the whole client area itself;
        // erasing first would flicker.
        return 1;
    case WM_ACTIVATE:
        // Posted instead of done at once, so the window comes forward after the activation change
        // has finished.
        if (LOWORD(wParam) == 0 /* WA_INACTIVE */ && m_nTracking && !m_bEnded) PostMessage(WM_SEQDLG_RAISE);
        break;
    case WM_SEQDLG_RAISE:
        // The message may still be queued when the window is closing, hence the check.
        if (!m_bEnded) BringToTop();
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDCANCEL: OnCancel(); return 0;
        // Enter would end the window without SEQ_CLOSE and leave the owner a stale pointer.
        case IDOK: return 0;
        default: onCommand(LOWORD(wParam), HIWORD(wParam)); return 0;
        }
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
