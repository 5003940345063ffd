// The trim progress dialog fed with decoded TRIM_NOTIFY notices as the pipe reader hands them
// over, and the progress-only dialog that shares its face.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/playback/dummy_prog_dlg.h"
#include "app/playback/trim_prog_dlg.h"
#include "app/pipe/reply_decoder.h"
#include "platform/base/pending_file.h"
#include "platform/ui/testing/synthetic_input.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/platform/ui/shown_texts.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;
using playback_test::ControlRect;
using platform::ui::Bgra;

namespace {

class RecordingTrimDlg : public CTrimProgDlg {
public:
    // As the opener does: the trim is sent (numbered) before the dialog runs. No engine reads it.
    explicit RecordingTrimDlg(platform::ui::Window* parent) : CTrimProgDlg(parent) {
        EXPECT_TRUE(m_accessor.TrimStart("/v/a.mp4", "/v/cut.mp4", 0, 1, 1, 1, 0));
    }
    std::vector<WarningParam_t> warnings;
    int progressPaints = 0;
    void SetAbortTimeout(uint32_t timeout_ms) { m_abortTimeoutMs = timeout_ms; }

protected:
    intptr_t showWarning(const WarningParam_t& param) override {
        warnings.push_back(param);
        return 0;
    }
    void invalidateProgress() override {
        ++progressPaints;
        CTrimProgDlg::invalidateProgress();
    }
};
using TrimDlg = playback_test::Scripted<RecordingTrimDlg>;
using DummyDlg = playback_test::Scripted<CDummyProgDlg>;

using orvika_test::ShownTexts;
const std::string kWaiting = orvika_test::kWaitingForTheEngine;

// A notice about trim `jobId` as the pipe reader decodes it: a heap object the callback takes or
// leaves.
void* NoticeObject(int32_t jobId, int32_t finished, int32_t error, int32_t percent, int32_t maximum) {
    PipeMsg_t record{};
    record.id = TRIM_NOTIFY;
    record.status = 1;
    const TrimNotify_t notice{finished, error, percent, maximum, jobId};
    std::memcpy(record.body, &notice, sizeof notice);
    int kind = -1;
    void* object = nullptr;
    EXPECT_TRUE(DecodeReply(record, &kind, &object));
    EXPECT_EQ(kind, CPipeAccessor::RM_TRIM_NOTIFY);
    return object;
}

// Hands a notice about trim `jobId` to the dialog as the reader thread would; frees it when the
// dialog left it.
void DeliverOf(CTrimProgDlg& dlg, int32_t jobId, int32_t finished, int32_t error, int32_t percent, int32_t maximum) {
    void* object = NoticeObject(jobId, finished, error, percent, maximum);
    if (CTrimProgDlg::TrimProgReplyCallback(CPipeAccessor::RM_TRIM_NOTIFY, object, &dlg) == 0) FreeReplyObject(object);
    Pump();
}

// A notice about the dialog's own trim.
void Deliver(CTrimProgDlg& dlg, int32_t finished, int32_t error, int32_t percent, int32_t maximum) {
    DeliverOf(dlg, dlg.m_accessor.TrimJobId(), finished, error, percent, maximum);
}

class TrimProgDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        CPipeAccessor::SetPendingWaitTurnForTesting(2);
        ASSERT_TRUE(owner_.Make());
    }
    void TearDown() override {
        owner_.DestroyWindow();
        Pump();
        CPipeAccessor::SetPendingWaitTurnForTesting(0);
    }
    playback_test::OwnerWindow owner_;
};

}  // namespace

TEST_F(TrimProgDlgTest, ProgressStopsAt99UntilTheJobHasFinished) {
    TrimDlg dlg(&owner_);
    dlg.script = [&](TrimDlg& d) {
        const Rect over = owner_.GetWindowRect();
        EXPECT_EQ(d.GetWindowRect(), Rect::FromSize(over.left + (over.Width() - 320) / 2, over.top + (over.Height() - 120) / 2, 320, 120));
        EXPECT_EQ(ControlRect(d, IDOK), (Rect{244, 81, 310, 105}));
        EXPECT_EQ(ControlRect(d, 2114), (Rect{168, 81, 234, 105}));
        EXPECT_EQ(d.GetCloseButton().GetWindowText(), "Close");
        EXPECT_EQ(d.GetShareButton().GetWindowText(), "Share");
        struct Step { int32_t percent; int32_t maximum; int shown; };
        for (const Step& s : {Step{0, 100, 0}, Step{50, 100, 50}, Step{99, 100, 99}, Step{100, 100, 99}, Step{-1, 100, 99},
                              Step{3, 4, 75}, Step{7, 0, 75}}) {
            SCOPED_TRACE(testing::Message() << s.percent << " of " << s.maximum);
            Deliver(d, 0, 0, s.percent, s.maximum);
            EXPECT_EQ(d.GetPercent(), s.shown);
            EXPECT_FALSE(d.GetCloseButton().IsWindowEnabled());
            EXPECT_FALSE(d.GetShareButton().IsWindowEnabled());
        }
        EXPECT_EQ(d.progressPaints, 3) << "repainted only when the percentage changed";
        EXPECT_TRUE(d.Snapshot().SavePng(playback_test::OutputDir() + "/trim_progress_dialog.png"));
        Deliver(d, 1, 0, 100, 100);
        EXPECT_EQ(d.GetPercent(), 100);
        EXPECT_TRUE(d.GetCloseButton().IsWindowEnabled());
        EXPECT_TRUE(d.GetShareButton().IsWindowEnabled());
        const platform::ui::Bitmap shot = d.Snapshot();
        EXPECT_EQ(shot.GetPixel(297, 47), (Bgra{0xFF, 0x9B, 0x00, 0xFF})) << "the bar is full";
        synthetic::Click(d.GetShareButton(), {5, 5});
    };
    EXPECT_EQ(dlg.DoModal(), 2114);
    EXPECT_TRUE(dlg.warnings.empty());
}

TEST_F(TrimProgDlgTest, AFailedJobWarnsAndEndsCancelled) {
    TrimDlg dlg(&owner_);
    dlg.script = [&](TrimDlg& d) {
        Deliver(d, 0, 0, 30, 100);
        Deliver(d, 1, -1, -1, 100);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_EQ(dlg.warnings.size(), 1u);
    EXPECT_EQ(dlg.warnings[0].icon, 545);
    EXPECT_EQ(dlg.warnings[0].caption, "Error");
    EXPECT_EQ(dlg.warnings[0].message, "Save Failed!");
    EXPECT_EQ(dlg.warnings[0].size_kind, 1);
    EXPECT_EQ(dlg.warnings[0].button_count, 1);
    EXPECT_EQ(dlg.warnings[0].buttons[0], "OK");
}

// Close and Enter end a finished trim; before the end Enter does nothing (it would leave the trim
// running with nobody to tell its end), and after it Escape closes as Close does.
TEST_F(TrimProgDlgTest, CloseEnterAndEscapeAfterTheEnd) {
    {
        TrimDlg dlg(&owner_);
        dlg.script = [](TrimDlg& d) {
            Deliver(d, 1, 0, 100, 100);
            synthetic::Click(d.GetCloseButton(), {5, 5});
        };
        EXPECT_EQ(dlg.DoModal(), IDOK);
    }
    for (const int key : {VK_RETURN, VK_ESCAPE}) {
        SCOPED_TRACE(key);
        TrimDlg dlg(&owner_);
        dlg.script = [key](TrimDlg& d) {
            Deliver(d, 0, 0, 40, 100);
            synthetic::KeyPress(d, VK_RETURN);
            ASSERT_TRUE(d.IsWindow());
            EXPECT_FALSE(d.IsAborting());
            Deliver(d, 1, 0, 100, 100);
            synthetic::KeyPress(d, key);
        };
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_TRUE(dlg.warnings.empty());
    }
}

// Escape on a running trim aborts it: the buttons give way to a line saying that the dialog waits
// for the engine, progress that still comes is not shown, and the dialog ends without a message
// once the engine has answered: the trim's failed notice, then the one that answers the abort.
TEST_F(TrimProgDlgTest, EscapeAbortsARunningTrimAndEndsOnTheEnginesAnswer) {
    const ShownTexts shown;
    TrimDlg dlg(&owner_);
    dlg.script = [&](TrimDlg& d) {
        Deliver(d, 0, 0, 40, 100);
        d.Invalidate(false);
        d.UpdateWindow();
        EXPECT_TRUE(shown.Has("40%"));
        EXPECT_FALSE(shown.Has(kWaiting));
        synthetic::KeyPress(d, VK_ESCAPE);
        ASSERT_TRUE(d.IsWindow());
        EXPECT_TRUE(d.IsAborting());
        EXPECT_FALSE(d.GetCloseButton().IsWindowVisible());
        EXPECT_FALSE(d.GetShareButton().IsWindowVisible());
        Pump();
        d.UpdateWindow();
        EXPECT_TRUE(shown.Has(kWaiting));
        EXPECT_TRUE(d.Snapshot().SavePng(playback_test::OutputDir() + "/trim_progress_waiting.png"));
        synthetic::KeyPress(d, VK_ESCAPE);  // a second Escape changes nothing
        synthetic::KeyPress(d, VK_RETURN);
        Deliver(d, 0, 0, 60, 100);
        EXPECT_EQ(d.GetPercent(), 40);
        Deliver(d, 0, -1, -1, 100);
        ASSERT_TRUE(d.IsWindow()) << "the abort's own answer is still to come";
        EXPECT_TRUE(d.IsAborting());
        Deliver(d, 0, -1, -1, 100);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(dlg.warnings.empty());
}

// A trim the engine finished before the abort reached it stays made: the dialog shows its end
// (100 %, Close and Share, the waiting line gone), and the failed notice that answers the abort
// changes nothing.
TEST_F(TrimProgDlgTest, ATrimFinishedBeforeTheAbortReachedTheEngineStaysMade) {
    TrimDlg dlg(&owner_);
    dlg.script = [&](TrimDlg& d) {
        Deliver(d, 0, 0, 50, 100);
        synthetic::KeyPress(d, VK_ESCAPE);
        ASSERT_TRUE(d.IsAborting());
        Deliver(d, 1, 0, 100, 100);
        EXPECT_FALSE(d.IsAborting());
        EXPECT_EQ(d.GetPercent(), 100);
        EXPECT_TRUE(d.GetCloseButton().IsWindowVisible());
        EXPECT_TRUE(d.GetCloseButton().IsWindowEnabled());
        EXPECT_TRUE(d.GetShareButton().IsWindowEnabled());
        const ShownTexts shown;
        Pump();
        d.Invalidate(false);
        d.UpdateWindow();
        EXPECT_TRUE(shown.Has("100%"));
        EXPECT_FALSE(shown.Has(kWaiting));
        Deliver(d, 0, -1, -1, 100);
        ASSERT_TRUE(d.IsWindow());
        synthetic::Click(d.GetCloseButton(), {5, 5});
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(dlg.warnings.empty());
}

// An abort the engine does not answer holds the dialog only up to the bound: then the dialog says
// that the engine did not answer and ends. What the engine made of the output goes with it (its
// part file, so that the trim cannot take the name later), and the earlier file stays byte for byte.
TEST_F(TrimProgDlgTest, AnAbortTheEngineDoesNotAnswerIsToldAfterTheBound) {
    const std::string folder = playback_test::ScratchFolder("trim_give_up");
    const std::string output = folder + "cut.mp4";
    const std::string earlier = "the user's earlier cut\n";
    std::ofstream(output, std::ios::binary) << earlier;
    platform::PendingFile engineFile(output);
    TrimDlg dlg(&owner_);
    dlg.SetOutput(output);
    dlg.SetAbortTimeout(100);
    dlg.script = [&](TrimDlg& d) {
        ASSERT_TRUE(engineFile.Create());
        std::ofstream(engineFile.TempPath(), std::ios::binary) << "half a cut";
        Deliver(d, 0, 0, 30, 100);
        synthetic::KeyPress(d, VK_ESCAPE);
        ASSERT_TRUE(d.IsAborting());
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_EQ(dlg.warnings.size(), 1u);
    EXPECT_EQ(dlg.warnings[0].caption, "Error");
    EXPECT_EQ(dlg.warnings[0].message, "The media engine (OrvikaServer) did not answer. The video was not saved.");
    EXPECT_FALSE(std::filesystem::exists(engineFile.TempPath()));
    EXPECT_FALSE(engineFile.Commit()) << "the engine's trim cannot take the name later";
    std::ifstream kept(output, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), earlier);
}

// The engine goes on telling of a trim whose dialog gave up on it, in the same notices as any
// other's: a dialog takes only those naming its own trim, and the end that the main program gives
// every trim when the engine is gone. Another trim's progress, failure or end changes nothing,
// nor does it count as one of the two ends an abort waits for.
TEST_F(TrimProgDlgTest, OnlyTheOwnTrimsNoticesAndTheEnginesLossAreTaken) {
    {
        TrimDlg given(&owner_);  // an earlier trim, given up on
        TrimDlg dlg(&owner_);
        const int32_t own = dlg.m_accessor.TrimJobId();
        const int32_t earlier = given.m_accessor.TrimJobId();
        ASSERT_NE(own, kTrimJobNone);
        ASSERT_NE(own, earlier);
        dlg.script = [&](TrimDlg& d) {
            Deliver(d, 0, 0, 30, 100);
            for (const int32_t other : {earlier, own + 1}) {
                SCOPED_TRACE(other);
                DeliverOf(d, other, 0, 0, 70, 100);
                DeliverOf(d, other, 1, 0, 100, 100);
                DeliverOf(d, other, 0, -1, -1, 100);
                ASSERT_TRUE(d.IsWindow());
                EXPECT_EQ(d.GetPercent(), 30);
                EXPECT_FALSE(d.GetCloseButton().IsWindowEnabled());
                EXPECT_FALSE(d.GetShareButton().IsWindowEnabled());
            }
            synthetic::KeyPress(d, VK_ESCAPE);
            ASSERT_TRUE(d.IsAborting());
            DeliverOf(d, earlier, 0, -1, -1, 100);
            DeliverOf(d, earlier, 0, -1, -1, 100);
            DeliverOf(d, earlier, 1, 0, 100, 100);
            ASSERT_TRUE(d.IsAborting()) << "another trim's ends answer nothing of this one's";
            Deliver(d, 0, -1, -1, 100);
            ASSERT_TRUE(d.IsAborting()) << "the abort's own answer is still to come";
            Deliver(d, 0, -1, -1, 100);
        };
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_TRUE(dlg.warnings.empty());
        EXPECT_EQ(dlg.GetPercent(), 30);
    }
    // The engine is gone: the end the main program gives itself names no trim, and is taken.
    TrimDlg dlg(&owner_);
    dlg.script = [](TrimDlg& d) {
        Deliver(d, 0, 0, 10, 100);
        DeliverOf(d, kTrimJobNone, 1, 1, 0, 0);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_EQ(dlg.warnings.size(), 1u);
    EXPECT_EQ(dlg.warnings[0].message, "Save Failed!");
    // Also while an abort waits for its answers: no answer comes from an engine that is gone, and
    // the dialog ends at once without saying that the engine did not answer.
    TrimDlg aborting(&owner_);
    aborting.script = [](TrimDlg& d) {
        Deliver(d, 0, 0, 10, 100);
        synthetic::KeyPress(d, VK_ESCAPE);
        ASSERT_TRUE(d.IsAborting());
        DeliverOf(d, kTrimJobNone, 1, 1, 0, 0);
    };
    EXPECT_EQ(aborting.DoModal(), IDCANCEL);
    EXPECT_TRUE(aborting.warnings.empty());
}

TEST_F(TrimProgDlgTest, ANoticeBeforeTheWindowIsShownOnceItExists) {
    // The opener sends TRIM_START before DoModal: a short job may end before the window exists.
    TrimDlg dlg(&owner_);
    void* early = NoticeObject(dlg.m_accessor.TrimJobId(), 1, 0, 100, 100);
    EXPECT_EQ(CTrimProgDlg::TrimProgReplyCallback(CPipeAccessor::RM_TRIM_NOTIFY, early, &dlg), 1);
    dlg.script = [](TrimDlg& d) {
        Pump();
        EXPECT_EQ(d.GetPercent(), 100);
        EXPECT_TRUE(d.GetShareButton().IsWindowEnabled());
        d.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(IDOK), 0u), 0);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // Once the window is gone, notices are left to the accessor; other kinds always are.
    void* late = NoticeObject(dlg.m_accessor.TrimJobId(), 0, 0, 5, 100);
    EXPECT_EQ(CTrimProgDlg::TrimProgReplyCallback(CPipeAccessor::RM_TRIM_NOTIFY, late, &dlg), 0);
    EXPECT_EQ(CTrimProgDlg::TrimProgReplyCallback(CPipeAccessor::RM_FCMB_NOTIFY, late, &dlg), 0);
    EXPECT_EQ(CTrimProgDlg::TrimProgReplyCallback(CPipeAccessor::RM_TRIM_NOTIFY, late, nullptr), 0);
    FreeReplyObject(late);

    // The notice callback takes every object it is handed: those it does not keep it frees, so
    // thousands of notices after the window went leave the heap as it was.
    const size_t before = mallinfo2().uordblks;
    for (int round = 0; round < 4000; ++round) {
        EXPECT_EQ(CTrimProgDlg::TrimProgNotifyCallback(CPipeAccessor::RM_TRIM_NOTIFY,
                                                        NoticeObject(dlg.m_accessor.TrimJobId(), 0, 0, 5, 100), &dlg),
                  1);
    }
    const size_t after = mallinfo2().uordblks;
    EXPECT_LT(after, before + 16 * 1024) << "before " << before << " bytes, after " << after;
}

TEST_F(TrimProgDlgTest, TheProgressOnlyDialogIsFullAndClosesEitherWay) {
    struct Ending { const char* how; intptr_t result; };
    for (const Ending& e : {Ending{"x", IDOK}, Ending{"close", IDOK}, Ending{"enter", IDOK}, Ending{"escape", IDCANCEL}}) {
        SCOPED_TRACE(e.how);
        DummyDlg dlg("/tmp/a.jpg", &owner_);
        dlg.script = [&](DummyDlg& d) {
            EXPECT_EQ(d.GetWindowRect(), orvika_test::CentredOn(owner_.GetWindowRect(), {320, 120}));
            EXPECT_EQ(ControlRect(d, IDOK), (Rect{269, 5, 315, 23})) << "the first control with IDOK is the X button";
            EXPECT_EQ(d.ScreenToClient(d.GetCloseButton().GetWindowRect()), (Rect{244, 81, 310, 105}));
            EXPECT_EQ(d.GetCloseButton().GetWindowText(), "Close");
            EXPECT_TRUE(d.GetXButton().IsWindowEnabled());
            EXPECT_TRUE(d.GetCloseButton().IsWindowEnabled());
            const platform::ui::Bitmap shot = d.Snapshot();
            EXPECT_EQ(shot.GetPixel(23, 47), (Bgra{0xFF, 0x9B, 0x00, 0xFF}));
            EXPECT_EQ(shot.GetPixel(297, 47), (Bgra{0xFF, 0x9B, 0x00, 0xFF}));
            if (e.how[0] == 'x') {
                EXPECT_TRUE(shot.SavePng(playback_test::OutputDir() + "/progress_only_dialog.png"));
                synthetic::Click(d.GetXButton(), {3, 3});
            } else if (e.how[0] == 'c') {
                synthetic::Click(d.GetCloseButton(), {3, 3});
            } else {
                synthetic::KeyPress(d, e.how[1] == 'n' ? VK_RETURN : VK_ESCAPE);
            }
        };
        EXPECT_EQ(dlg.DoModal(), e.result);
        EXPECT_EQ(dlg.GetPath(), "/tmp/a.jpg");
    }
    DummyDlg noPath(nullptr, nullptr);
    noPath.script = [](DummyDlg& d) {
        EXPECT_EQ(d.GetWindowRect().left, 0);
        EXPECT_EQ(d.GetWindowRect().top, 0);
        d.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(IDOK), 0u), 0);
    };
    EXPECT_EQ(noPath.DoModal(), IDOK);
}
