// The viewer's viewing sequences without the media engine: the Auto Move dialog opened and ended
// through its callback, AutoMove points added from the dialog, tracking that blocks the main
// window's mouse until it ends, and REC refused while sequences exist.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/playback/seq_rec_table.h"
#include "app/playback/sequence_dlg.h"
#include "app/playback/single_review_wnd.h"
#include "platform/ui/testing/synthetic_input.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/app/playback/seq_rec_fixtures.h"
#include "tests/platform/ui/ui_test_environment.h"
#include "ui/mouse_block_window.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;

namespace {

// A viewer whose warnings and re-recording dialog are recorded instead of shown, so no test waits
// for a user, and which does without the camera link.
class SeqViewer : public CSingleReviewWnd {
public:
    using CSingleReviewWnd::CSingleReviewWnd;
    std::vector<WarningParam_t> warnings;
    int reRecordingDialogs = 0;

    std::string GetTempStillPath() const override { return playback_test::ScratchFolder("seq_viewer_still") + "still.jpg"; }

protected:
    bool UseCameraLink() const override { return false; }
    int ShowWarning(const WarningParam_t& param, bool*) override {
        warnings.push_back(param);
        return 0;
    }
    int RunReRecordingDialog(int, BOOL, ExportParam_t*) override {
        ++reRecordingDialogs;
        // Answers as a user who cancels; the counter alone tells that the command got as far as
        // this dialog.
        return IDCANCEL;
    }
};

// Puts a viewer inside a page window for each test. The sequence table is global to the process,
// so it is emptied both before and after, or entries left by one test would change the next.
class ViewerSequencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        CSeqRecTable::Clear(CSeqRec::Global());
        ASSERT_TRUE(page_.Make());
        viewer_ = std::make_unique<SeqViewer>(&page_);
        platform::ui::CreateParams params;
        params.parent = &page_;
        params.rect = Rect{0, 0, 800, 600};
        params.control_id = 2100;
        ASSERT_TRUE(viewer_->CreateEx(params));
        page_.ShowWindow(true);
        Pump();
    }
    void TearDown() override {
        // The viewer goes first, while its parent window still exists, and the table is cleared
        // once both are gone.
        viewer_.reset();
        page_.DestroyWindow();
        Pump();
        CSeqRecTable::Clear(CSeqRec::Global());
    }
    // Sends the Auto Move command itself rather than clicking the button, so it also reaches the
    // handler while the button is disabled. Gives the dialog already open if there is one, and
    // null if none could be opened.
    CSequenceDlg* OpenDialog() {
        viewer_->SendMessage(WM_COMMAND, 2196, 0);
        Pump();
        return viewer_->GetSequenceDlg();
    }
    // The control must exist, as its pointer is used unchecked. Pump then lets anything the click
    // posted run. After IDCANCEL the dialog has ended, so callers do not touch it again.
    static void Click(CSequenceDlg& dlg, int id) {
        synthetic::Click(*dlg.GetDlgItem(id), {5, 5});
        Pump();
    }
    bool ExportEnabled() { return viewer_->GetButton(CSingleReviewWnd::kExport).IsWindowEnabled(); }

    playback_test::OwnerWindow page_;
    std::unique_ptr<SeqViewer> viewer_;
};

TEST_F(ViewerSequencesTest, AutoMoveOpensOneDialogAndItsCloseEventForgetsIt) {
    EXPECT_EQ(viewer_->GetSequenceDlg(), nullptr);
    CSequenceDlg* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->IsWindow());
    EXPECT_TRUE(dialog->IsWindowVisible());
    // The disabled button is one guard against a second dialog; the command sent next bypasses it
    // and tests the handler's own.
    EXPECT_FALSE(viewer_->GetButton(CSingleReviewWnd::kAutoMove).IsWindowEnabled());
    EXPECT_EQ(OpenDialog(), dialog) << "a second Auto Move keeps the open dialog";

    // The dialog's Close button raises SEQ_CLOSE through the callback and ends the dialog.
    Click(*dialog, IDCANCEL);
    EXPECT_EQ(viewer_->GetSequenceDlg(), nullptr);
    EXPECT_TRUE(viewer_->GetButton(CSingleReviewWnd::kAutoMove).IsWindowEnabled());
    // No tracking was started, so closing must not leave a blocker behind.
    EXPECT_EQ(viewer_->GetMouseBlock(), nullptr);

    // It opens again, and closing the option dialogs closes it too.
    ASSERT_NE(OpenDialog(), nullptr);
    // The second way to end it: the viewer closes the dialog itself, with no event from a Close
    // button.
    viewer_->CloseOptionDialogs();
    Pump();
    EXPECT_EQ(viewer_->GetSequenceDlg(), nullptr);
    EXPECT_TRUE(viewer_->GetButton(CSingleReviewWnd::kAutoMove).IsWindowEnabled());
}

TEST_F(ViewerSequencesTest, PointAddsAnAutoMoveEntryAndReplacesOneOfTheSameTime) {
    CSequenceDlg* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    Click(*dialog, CSequenceDlg::IDC_POINT);
    std::vector<CSeqRec::Param> entries = CSeqRecTable::Copy(CSeqRec::Global());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, CSeqRec::AutoMove_);
    // The kind tag and the object's real type are separate facts, and both must say AutoMove.
    EXPECT_NE(dynamic_cast<const CSeqRec::AutoMove*>(entries[0].sequence.get()), nullptr);
    EXPECT_EQ(entries[0].bookmarkId, -1) << "no play bar to mark";
    EXPECT_EQ(dialog->GetList().GetCount(), 1);

    // Nothing plays: the second point has the same time and takes the first one's place, and an
    // entry at another time stays beside it in time order.
    ASSERT_TRUE(CSeqRecTable::Add(CSeqRec::Global(), seq_test::Move(5 * seq_test::kSecond, 1, 2, 3)));
    Click(*dialog, CSequenceDlg::IDC_POINT);
    entries = CSeqRecTable::Copy(CSeqRec::Global());
    // Three additions leave two entries: the second point took the place of the first at time 0,
    // and the one at 5 seconds stayed.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].startTime, 0);
    EXPECT_EQ(entries[1].startTime, 5 * seq_test::kSecond);
    EXPECT_EQ(dialog->GetList().GetCount(), 2);
}

TEST_F(ViewerSequencesTest, TrackingBlocksTheMainWindowUntilItEnds) {
    // The ways tracking can end. Each gets a round of its own with a newly opened dialog, as they
    // leave the dialog in different states.
    enum Ender { kPause, kStop, kTrackEnd, kClose };
    for (Ender ender : {kPause, kStop, kTrackEnd, kClose}) {
        SCOPED_TRACE(ender);
        CSequenceDlg* dialog = OpenDialog();
        ASSERT_NE(dialog, nullptr);
        // The event is handed straight to the viewer, so neither a click on the dialog nor a media
        // engine is needed to start tracking.
        viewer_->OnSequenceEvent(SEQ_ADD_TARGET, nullptr);
        CMouseBlockWindow* blocker = viewer_->GetMouseBlock();
        ASSERT_NE(blocker, nullptr);
        EXPECT_TRUE(blocker->IsWindowVisible());
        EXPECT_EQ(blocker->GetWindowRect(), page_.GetWindowRect()) << "it covers the main window";
        EXPECT_EQ(dialog->GetState(), CSequenceDlg::kTracking);
        EXPECT_FALSE(ExportEnabled());
        // Resuming keeps the one blocker.
        viewer_->OnSequenceEvent(SEQ_RESUME, nullptr);
        // The same pointer means Resume made no second window; the viewer holds just one, so
        // another would take its place.
        EXPECT_EQ(viewer_->GetMouseBlock(), blocker);

        switch (ender) {
        case kPause:
            // Pausing frees the mouse but not Export, while Stop below releases both.
            viewer_->OnSequenceEvent(SEQ_PAUSE, nullptr);
            EXPECT_EQ(dialog->GetState(), CSequenceDlg::kPaused);
            EXPECT_FALSE(ExportEnabled()) << "paused tracking still holds Export";
            break;
        case kStop:
            viewer_->OnSequenceEvent(SEQ_STOP, nullptr);
            EXPECT_EQ(dialog->GetState(), CSequenceDlg::kIdle);
            EXPECT_TRUE(ExportEnabled());
            break;
        case kTrackEnd:
            // This ender arrives as a posted message, so nothing changes until Pump. It ends in
            // the paused state, not in the idle one that Stop gives.
            viewer_->PostMessage(WM_VIEWER_MC_TRACK_END, 0);
            Pump();
            EXPECT_EQ(dialog->GetState(), CSequenceDlg::kPaused);
            break;
        case kClose:
            Click(*dialog, IDCANCEL);
            // The dialog is gone here, so the outcome is read from the viewer instead of from the
            // dialog's state.
            EXPECT_EQ(viewer_->GetSequenceDlg(), nullptr);
            EXPECT_TRUE(ExportEnabled());
            EXPECT_EQ(viewer_->GetControlsState(), 0);
            break;
        }
        Pump();
        // Common to all the enders, and checked after Pump so that a blocker closed through a
        // posted message has had time to go.
        EXPECT_EQ(viewer_->GetMouseBlock(), nullptr);
        // Needed so that the next round opens a new dialog instead of getting this one back. After
        // kClose there is none left, and the call has to accept that.
        viewer_->CloseSequenceDlg();
        Pump();
    }
}

TEST_F(ViewerSequencesTest, DestroyingThePageWhileTrackingEndsTheDialogAndTheBlockerWithIt) {
    CSequenceDlg* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    viewer_->OnSequenceEvent(SEQ_ADD_TARGET, nullptr);
    ASSERT_NE(viewer_->GetMouseBlock(), nullptr);
    // Handles are kept because the objects may not outlive their windows: looking up a handle is
    // still possible afterwards, following the old pointer is not.
    const platform::ui::WindowHandle dialogHandle = dialog->GetSafeHwnd();
    const platform::ui::WindowHandle blockerHandle = viewer_->GetMouseBlock()->GetSafeHwnd();
    page_.DestroyWindow();
    Pump();
    EXPECT_EQ(platform::ui::Window::FromHandle(dialogHandle), nullptr);
    EXPECT_EQ(platform::ui::Window::FromHandle(blockerHandle), nullptr);
    // The viewer object is still alive and must have dropped both pointers, or its destruction
    // below would reach for windows that have ended.
    EXPECT_EQ(viewer_->GetSequenceDlg(), nullptr);
    EXPECT_EQ(viewer_->GetMouseBlock(), nullptr);
    viewer_.reset();  // touches neither window again
}

TEST_F(ViewerSequencesTest, RecordIsRefusedWhileSequencesExist) {
    ASSERT_TRUE(CSeqRecTable::Add(CSeqRec::Global(), seq_test::Move(seq_test::kSecond, 1, 2, 3)));
    viewer_->PostMessage(WM_VIEWER_PLAY_CTRL, 6);
    Pump();
    // Stops the test if the list is empty, since its first element is read next.
    ASSERT_EQ(viewer_->warnings.size(), 1u);
    const WarningParam_t& warning = viewer_->warnings[0];
    EXPECT_EQ(warning.message, "When AutoMove or TargetTracking is enabled, REC functions is disabled.");
    EXPECT_EQ(warning.caption, "Error");
    EXPECT_EQ(warning.icon, 548);
    EXPECT_EQ(warning.size_kind, 1);
    ASSERT_EQ(warning.button_count, 1);
    EXPECT_EQ(warning.buttons[0], "Close");
    // The refusal must come before the re-recording dialog, not after it.
    EXPECT_EQ(viewer_->reRecordingDialogs, 0);

    CSeqRecTable::Clear(CSeqRec::Global());
    viewer_->PostMessage(WM_VIEWER_PLAY_CTRL, 6);
    Pump();
    // Still the one warning from the refused attempt: the second Record adds none.
    EXPECT_EQ(viewer_->warnings.size(), 1u);
    EXPECT_EQ(viewer_->reRecordingDialogs, 1) << "without sequences Record goes on to its dialog";
}

}  // namespace
