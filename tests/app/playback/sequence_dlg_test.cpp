// The "Auto Move" sequence editor: its layout, the events its buttons raise, the list of the
// recorder's entries, deleting and clearing, and the states the owner drives.
#include <gtest/gtest.h>

#include <vector>

#include "app/playback/seq_rec_table.h"
#include "app/playback/sequence_dlg.h"
#include "platform/ui/testing/synthetic_input.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/app/playback/seq_rec_fixtures.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;
using playback_test::ControlRect;
using seq_test::kSecond;
using seq_test::Move;

namespace {

struct Event {
    int event;
    int64_t entryTime;  // -1 without an entry
    // Lets a whole event list be compared at once, which checks the order and also that nothing
    // extra was raised.
    bool operator==(const Event&) const = default;
};
// Globals, because the plain callback function and the dialog's destructor both write to them;
// SetUp resets them for each test.
std::vector<Event> g_events;
int g_deleted = 0;
// What the owner does on Point: adds an entry at the next free second.
bool g_addOnPoint = false;

void Record(int event, const CSeqRec::Param* entry, void* context) {
    // Only the start time is kept, so no entry pointer outlives the callback.
    g_events.push_back({event, entry ? entry->startTime : -1});
    if (event == SEQ_ADD_POINT && g_addOnPoint) {
        // An empty recorder gives 1 s, one entry gives 2 s. The time stays free as long as the
        // entries sit at 1 s, 2 s and so on without gaps.
        const int64_t t = (CSeqRecTable::Copy(CSeqRec::Global()).size() + 1) * kSecond;
        CSeqRecTable::Add(CSeqRec::Global(), Move(t, 1, 2, 3));
    }
}

class CountedDlg : public CSequenceDlg {
public:
    using CSequenceDlg::CSequenceDlg;
    // The tests never delete a dialog themselves; this count shows that destroying the window also
    // frees the object, and that it happens once.
    ~CountedDlg() override { ++g_deleted; }
};

class SequenceDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        g_deleted = 0;
        g_addOnPoint = false;
        CSeqRecTable::Clear(CSeqRec::Global());
        ASSERT_TRUE(owner_.Make());
    }
    // The owner window goes first and the queue is drained, so leftover messages are handled
    // before the recorder is emptied for the next test.
    void TearDown() override {
        owner_.DestroyWindow();
        Pump();
        CSeqRecTable::Clear(CSeqRec::Global());
    }
    CountedDlg* Open(SequenceDlgCB_t callback = &Record) {
        // The dialog frees itself when its window is destroyed, so the returned pointer must not
        // be used after DestroyWindow or after a close.
        auto* dlg = new CountedDlg(callback, this, &owner_);
        // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be
        // used in a function that returns a pointer.
        EXPECT_TRUE(dlg->IsWindow());
        Pump();
        return dlg;
    }
    // The point is relative to the control and lies inside even the smallest one. The id must
    // exist, since the result of GetDlgItem is dereferenced unchecked.
    static void Click(CSequenceDlg& dlg, int id) { synthetic::Click(*dlg.GetDlgItem(id), {5, 5}); }
    static bool Visible(CSequenceDlg& dlg, int id) { return dlg.GetDlgItem(id)->IsWindowVisible(); }
    static bool Enabled(CSequenceDlg& dlg, int id) { return dlg.GetDlgItem(id)->IsWindowEnabled(); }
    static void ClickLine(CSequenceDlg& dlg, int index) {
        synthetic::Click(dlg.GetList(), {20, index * CSeqListBox::kItemHeight + 5});
    }

    playback_test::OwnerWindow owner_;
};

}  // namespace

TEST(SequenceDlgFormatTest, ListLinesFromTimeFractions) {
    struct Case { int64_t num, den; const char* line; };
    // The value is num / den seconds: 3723004 / 1000 is 3723.004 s, or 1 h, 2 min and 3.004 s.
    // Negative times, a zero denominator and anything from 24 h up give dashes, so 23:59:59.999 is
    // the last time shown.
    for (const Case& c : {Case{150000000, 10000000, "00:00:15.000"}, Case{-1, 1, "--:--:--.---"},
                          Case{24LL * 3600 * kSecond, kSecond, "--:--:--.---"}, Case{(24LL * 3600 - 1) * 1000 + 999, 1000, "23:59:59.999"},
                          Case{3723004, 1000, "01:02:03.004"}, Case{1, 3, "00:00:00.333"}, Case{0, 1, "00:00:00.000"},
                          Case{5, 0, "--:--:--.---"}}) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(CSequenceDlg::FormatTime(c.num, c.den), c.line);
    }
}

TEST_F(SequenceDlgTest, OpensBesideTheOwnersRightEdgeWithItsControls) {
    ASSERT_TRUE(CSeqRecTable::Add(CSeqRec::Global(), Move(15 * kSecond, 1, 2, 3)));
    ASSERT_TRUE(CSeqRecTable::Add(CSeqRec::Global(), Move(75 * kSecond, 1, 2, 3)));
    CountedDlg* dlg = Open();
    const Rect rect = dlg->GetWindowRect();
    const Rect over = owner_.GetWindowRect();
    // The left edge lies 290 inside the owner's right edge; with a width of 240 that leaves a gap
    // of 50. Vertically the 320 high dialog is centred on the owner.
    EXPECT_EQ(rect, Rect::FromSize(over.right - 290, over.top + (over.Height() - 320) / 2, 240, 320));
    struct Control { int id; Rect rect; const char* caption; bool visible; bool enabled; };
    // Point, Pause and Resume share one rectangle, and Target and Stop another, so the states swap
    // buttons by visibility alone. Delete starts disabled because nothing is selected, while Clear
    // is enabled because the recorder already has two entries.
    for (const Control& c : {Control{IDCANCEL, {189, 5, 235, 23}, "", true, true}, Control{2191, {88, 40, 154, 64}, "Point", true, true},
                             Control{2201, {164, 40, 230, 64}, "Target", false, true}, Control{2202, {88, 40, 154, 64}, "Pause", false, true},
                             Control{2203, {88, 40, 154, 64}, "Resume", false, true}, Control{2204, {164, 40, 230, 64}, "Stop", false, true},
                             Control{2193, {88, 251, 154, 276}, "Delete", true, false}, Control{2195, {164, 251, 230, 276}, "Clear", true, true},
                             Control{2194, {10, 74, 230, 241}, "", true, true}, Control{2198, {57, 286, 81, 310}, "<<", true, true},
                             Control{2197, {91, 286, 115, 310}, "<", true, true}, Control{2199, {125, 286, 149, 310}, ">", true, true},
                             Control{2200, {159, 286, 183, 310}, ">>", true, true}}) {
        SCOPED_TRACE(c.id);
        ASSERT_NE(dlg->GetDlgItem(c.id), nullptr);
        EXPECT_EQ(ControlRect(*dlg, c.id), c.rect);
        // The list has no caption to compare; its lines are checked below.
        if (c.id != 2194) {
            EXPECT_EQ(dlg->GetDlgItem(c.id)->GetWindowText(), c.caption);
        }
        EXPECT_EQ(Visible(*dlg, c.id), c.visible);
        EXPECT_EQ(Enabled(*dlg, c.id), c.enabled);
    }
    ASSERT_EQ(dlg->GetList().GetCount(), 2);
    EXPECT_EQ(dlg->GetList().GetText(0), "00:00:15.000");
    EXPECT_EQ(dlg->GetList().GetText(1), "00:01:15.000");

    // The Target button shows only once the owner allows it.
    dlg->EnableTarget(true);
    EXPECT_TRUE(Visible(*dlg, 2201));
    Pump();
    const platform::ui::Bitmap shot = dlg->Snapshot();
    ASSERT_EQ(shot.Width(), 240);
    // Three sample pixels cover the frame area, the panel and the list field; the saved images are
    // for looking at and are not compared.
    EXPECT_EQ(shot.GetPixel(2, 2), (platform::ui::Bgra{0x18, 0x18, 0x18, 0xFF}));
    EXPECT_EQ(shot.GetPixel(7, 250), (platform::ui::Bgra{0x3C, 0x3C, 0x3C, 0xFF}));
    EXPECT_EQ(shot.GetPixel(225, 230), (platform::ui::Bgra{0x28, 0x28, 0x28, 0xFF})) << "the list field";
    EXPECT_TRUE(shot.SavePng(playback_test::OutputDir() + "/sequence_dialog.png"));
    dlg->SetTracking(true);
    Pump();
    EXPECT_TRUE(dlg->Snapshot().SavePng(playback_test::OutputDir() + "/sequence_dialog_tracking.png"));
    dlg->DestroyWindow();
    // No Pump lies between DestroyWindow and this check, so the object is freed within the call
    // itself.
    EXPECT_EQ(g_deleted, 1);
}

TEST_F(SequenceDlgTest, ButtonsRaiseTheirEvents) {
    CountedDlg* dlg = Open();
    // Target is hidden until the owner allows it, and the click below needs it visible.
    dlg->EnableTarget(true);
    struct Press { int id; int event; };
    for (const Press& p : {Press{2191, SEQ_ADD_POINT}, Press{2201, SEQ_ADD_TARGET}, Press{2197, SEQ_STEP_BACK},
                           Press{2198, SEQ_SECOND_BACK}, Press{2199, SEQ_STEP_FORWARD}, Press{2200, SEQ_SECOND_FORWARD}}) {
        SCOPED_TRACE(p.id);
        // Cleared for each button, so the comparison proves that one click raises exactly one
        // event, without an entry.
        g_events.clear();
        Click(*dlg, p.id);
        Pump();  // the step buttons post their command
        EXPECT_EQ(g_events, (std::vector<Event>{{p.event, -1}}));
    }
    // Pause is on show only while tracking, Resume only after tracking has been switched off, so
    // the state changes between the clicks. The final list of three events also shows that
    // SetTracking raises none itself.
    dlg->SetTracking(true);
    g_events.clear();
    Click(*dlg, 2202);
    dlg->SetTracking(false);
    Click(*dlg, 2203);
    Click(*dlg, 2204);
    EXPECT_EQ(g_events, (std::vector<Event>{{SEQ_PAUSE, -1}, {SEQ_RESUME, -1}, {SEQ_STOP, -1}}));
    dlg->DestroyWindow();
}

TEST_F(SequenceDlgTest, PointListsTheNewEntryAndDeletingTheOnlyOneEmptiesTheList) {
    // Makes the callback add an entry to the recorder during the Point event, as the owner would.
    g_addOnPoint = true;
    CountedDlg* dlg = Open();
    EXPECT_FALSE(Enabled(*dlg, 2195)) << "Clear with an empty list";
    Click(*dlg, 2191);
    // The callback has added the entry before it returns, and the dialog reads the recorder again
    // afterwards, so the new line is there without a Pump.
    ASSERT_EQ(dlg->GetList().GetCount(), 1);
    EXPECT_EQ(dlg->GetList().GetText(0), "00:00:01.000");
    EXPECT_TRUE(Enabled(*dlg, 2195));
    EXPECT_FALSE(Enabled(*dlg, 2193)) << "Delete waits for a selection";

    g_events.clear();
    ClickLine(*dlg, 0);
    EXPECT_EQ(g_events, (std::vector<Event>{{SEQ_SELECT, kSecond}}));
    EXPECT_TRUE(Enabled(*dlg, 2193));
    Click(*dlg, 2193);
    // The deletion event still carries the entry's time, although the recorder no longer holds the
    // entry when the click returns.
    EXPECT_EQ(g_events, (std::vector<Event>{{SEQ_SELECT, kSecond}, {SEQ_DELETED, kSecond}}));
    EXPECT_EQ(dlg->GetList().GetCount(), 0);
    EXPECT_TRUE(CSeqRecTable::Copy(CSeqRec::Global()).empty());
    EXPECT_FALSE(Enabled(*dlg, 2195));
    EXPECT_FALSE(Enabled(*dlg, 2193));
    EXPECT_EQ(dlg->GetList().GetCurSel(), -1);
    dlg->DestroyWindow();
}

TEST_F(SequenceDlgTest, KeysSelectAndDeleteRemovesTheSelectedEntryOnly) {
    for (int64_t s : {3, 1, 2}) ASSERT_TRUE(CSeqRecTable::Add(CSeqRec::Global(), Move(s * kSecond, 0, 0, 0)));
    CountedDlg* dlg = Open();
    ClickLine(*dlg, 0);
    synthetic::KeyPress(dlg->GetList(), VK_DOWN);
    synthetic::KeyPress(dlg->GetList(), VK_DOWN);
    synthetic::KeyPress(dlg->GetList(), VK_DOWN);  // at the end: no change, no event
    // The click selects 1 s and two key presses move to 2 s and 3 s. The third press leaves the
    // selection where it is, so there are three events and not four.
    EXPECT_EQ(g_events, (std::vector<Event>{{SEQ_SELECT, kSecond}, {SEQ_SELECT, 2 * kSecond}, {SEQ_SELECT, 3 * kSecond}}));
    // Moves back to the middle entry, so a deletion that took the first or last line instead would
    // be noticed.
    synthetic::KeyPress(dlg->GetList(), VK_UP);
    g_events.clear();
    Click(*dlg, 2193);
    EXPECT_EQ(g_events, (std::vector<Event>{{SEQ_DELETED, 2 * kSecond}}));
    const auto left = CSeqRecTable::Copy(CSeqRec::Global());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].startTime, kSecond);
    EXPECT_EQ(left[1].startTime, 3 * kSecond);
    // Clear depends on entries being left, not on a selection, so it stays enabled after this
    // deletion.
    EXPECT_TRUE(Enabled(*dlg, 2195));

    // A selected line whose entry is gone meanwhile raises nothing; Delete still resets itself.
    ClickLine(*dlg, 1);
    CSeqRecTable::Clear(CSeqRec::Global());
    g_events.clear();
    Click(*dlg, 2193);
    EXPECT_TRUE(g_events.empty());
    EXPECT_FALSE(Enabled(*dlg, 2193));
    EXPECT_EQ(dlg->GetList().GetCurSel(), -1);
    dlg->DestroyWindow();
}

TEST_F(SequenceDlgTest, ClearEmptiesTheRecorder) {
    for (int64_t s : {1, 2}) ASSERT_TRUE(CSeqRecTable::Add(CSeqRec::Global(), Move(s * kSecond, 0, 0, 0)));
    CountedDlg* dlg = Open();
    // A selection enables Delete first, so the check below shows that Clear disables it again.
    ClickLine(*dlg, 1);
    g_events.clear();
    Click(*dlg, 2195);
    // One event without an entry stands for the whole clearing; there is no deletion event per
    // entry.
    EXPECT_EQ(g_events, (std::vector<Event>{{SEQ_CLEARED, -1}}));
    EXPECT_TRUE(CSeqRecTable::Copy(CSeqRec::Global()).empty());
    EXPECT_EQ(dlg->GetList().GetCount(), 0);
    EXPECT_FALSE(Enabled(*dlg, 2193));
    EXPECT_FALSE(Enabled(*dlg, 2195));
    dlg->DestroyWindow();
}

TEST_F(SequenceDlgTest, StatesShowAndLockTheControls) {
    ASSERT_TRUE(CSeqRecTable::Add(CSeqRec::Global(), Move(kSecond, 0, 0, 0)));
    CountedDlg* dlg = Open();
    const int steps[] = {2197, 2198, 2199, 2200};

    dlg->SetTracking(true);
    // The states seen here are 0 for idle, 1 for tracking, 2 for paused and 3 for waiting.
    EXPECT_EQ(dlg->GetState(), 1);
    EXPECT_TRUE(dlg->IsTrackingFlagSet());
    EXPECT_TRUE(dlg->IsTrackingShown());
    EXPECT_TRUE(Visible(*dlg, 2202));
    EXPECT_FALSE(Visible(*dlg, 2203));
    EXPECT_FALSE(Visible(*dlg, 2191));
    EXPECT_FALSE(Enabled(*dlg, 2194));
    EXPECT_FALSE(Enabled(*dlg, 2195));
    for (int id : steps) EXPECT_FALSE(Enabled(*dlg, id)) << id;
    // A click on the disabled list or step buttons does nothing.
    g_events.clear();
    // The synthetic input goes straight to the controls, so the disabled state itself has to stop
    // it. Pump is needed before the check because the step buttons post their command.
    ClickLine(*dlg, 0);
    Click(*dlg, 2199);
    Pump();
    EXPECT_TRUE(g_events.empty());
    // Losing activation while tracking brings it back to the front.
    dlg->SendMessage(WM_ACTIVATE, 0, 0);
    Pump();

    dlg->SetTracking(false);
    // Switching tracking off pauses and does not return to idle. The flag drops, but
    // IsTrackingShown stays true because the run can still be resumed or stopped.
    EXPECT_EQ(dlg->GetState(), 2);
    EXPECT_FALSE(dlg->IsTrackingFlagSet());
    EXPECT_TRUE(dlg->IsTrackingShown());
    EXPECT_TRUE(Visible(*dlg, 2203));
    EXPECT_FALSE(Visible(*dlg, 2202));

    // A run added meanwhile is listed when waiting begins after a pause.
    ASSERT_TRUE(CSeqRecTable::Add(CSeqRec::Global(), Move(2 * kSecond, 0, 0, 0)));
    // The recorder does not tell the dialog about new entries. The list is read again on entering
    // the waiting state, which takes it from one line to two.
    dlg->SetWaiting(true);
    EXPECT_EQ(dlg->GetState(), 3);
    EXPECT_EQ(dlg->GetList().GetCount(), 2);
    EXPECT_FALSE(dlg->IsTrackingShown());
    // Waiting locks the list and every button checked here, including Point, until
    // SetWaiting(false).
    for (int id : {2191, 2193, 2195, 2194, 2197, 2198, 2199, 2200}) EXPECT_FALSE(Enabled(*dlg, id)) << id;
    EXPECT_FALSE(Visible(*dlg, 2201)) << "Target not allowed";

    dlg->SetWaiting(false);
    EXPECT_EQ(dlg->GetState(), 0);
    EXPECT_TRUE(Enabled(*dlg, 2194));
    EXPECT_TRUE(Enabled(*dlg, 2195));
    // Leaving the waiting state unlocks the list, Clear and the step buttons, but Delete stays off
    // until a line is selected.
    EXPECT_FALSE(Enabled(*dlg, 2193));
    for (int id : steps) EXPECT_TRUE(Enabled(*dlg, id)) << id;
    // The step buttons can also be locked on their own, without a change of state.
    dlg->EnableStepButtons(false);
    for (int id : steps) EXPECT_FALSE(Enabled(*dlg, id)) << id;
    // SetState stores a value outside the four states as it is; nothing clamps or rejects it.
    dlg->SetState(7);
    EXPECT_EQ(dlg->GetState(), 7);
    dlg->DestroyWindow();
}

TEST_F(SequenceDlgTest, WithoutACallbackOnlyDeleteAndClearAct) {
    ASSERT_TRUE(CSeqRecTable::Add(CSeqRec::Global(), Move(kSecond, 0, 0, 0)));
    // With a null callback Point and Target have no effect, since adding entries is the owner's
    // job. Delete works on the recorder directly and so needs no owner.
    CountedDlg* dlg = Open(nullptr);
    dlg->EnableTarget(true);
    Click(*dlg, 2191);
    Click(*dlg, 2201);
    EXPECT_EQ(dlg->GetList().GetCount(), 1);
    ClickLine(*dlg, 0);
    Click(*dlg, 2193);
    EXPECT_TRUE(CSeqRecTable::Copy(CSeqRec::Global()).empty());
    dlg->DestroyWindow();
}

TEST_F(SequenceDlgTest, CloseAndEscapeRaiseCloseAndEndTheDialog) {
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape);
        g_events.clear();
        g_deleted = 0;
        CountedDlg* dlg = Open();
        // Typed text and Enter leave it open.
        dlg->SetFocus();
        synthetic::TypeText(*dlg, "ab\r");
        Pump();
        // Fatal on purpose: if typing had closed the dialog, the pointer would be dangling and the
        // input below would use freed memory.
        ASSERT_EQ(g_deleted, 0);
        if (escape) {
            synthetic::KeyPress(*dlg, VK_ESCAPE);
        } else {
            Click(*dlg, IDCANCEL);
        }
        // Closing may finish through posted messages, so the queue is drained before counting.
        // From here on the dialog is gone and only the globals are read.
        Pump();
        // Both ways out must raise a single close event and free the object once; a second event
        // would mean the closing path ran twice.
        EXPECT_EQ(g_events, (std::vector<Event>{{SEQ_CLOSE, -1}}));
        EXPECT_EQ(g_deleted, 1);
    }
}
