// The re-recording progress dialog without an engine: the request it builds, and the states its
// notices and buttons move it through.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <thread>
#include <vector>

#include "app/playback/re_rec_prog_dlg.h"
#include "app/pipe/pipe_accessor.h"
#include "app/pipe/reply_decoder.h"
#include "common/base/debug_log.h"
#include "platform/base/pending_file.h"
#include "platform/ui/testing/synthetic_input.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/platform/ui/shown_texts.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace synthetic = platform::ui::synthetic;
using orvika_test::Pump;

namespace {

std::u16string Field(const char16_t* field) { return std::u16string(field); }

TEST(ReRecJobTest, TheRequestFollowsTheRunRecord) {
    ReRecProgParam_t param;
    param.sourcePath = "/home/u/Movies/clip é.mp4";
    param.outputPath = "/home/u/Movies/out.mp4";
    param.width = 1920;
    param.height = 1080;
    param.startNum = -1;
    param.startDen = 4;
    param.endNum = 3;
    param.endDen = 4;
    // {output kind, codec, adjusted, job type, codec flag, iadj}
    struct Case { int32_t kind, codec, adjusted, jobType, codecFlag, iadj; };
    for (const Case& c : {Case{0, 0, 1, 1, 1, 1}, Case{2, 2, 0, 2, 0, 0}, Case{3, 1, 2, 0, 1, 0}, Case{1, 2, 1, 0, 0, 1}}) {
        SCOPED_TRACE(c.kind);
        param.outputKind = c.kind;
        param.codec = c.codec;
        param.adjusted = c.adjusted;
        ReRecJob_t job;
        ASSERT_TRUE(CReRecProgDlg::MakeJob(param, &job));
        EXPECT_EQ(job.jobType, c.jobType);
        EXPECT_EQ(job.codecFlag, c.codecFlag);
        EXPECT_EQ(job.iadj, c.iadj);
        EXPECT_EQ(Field(job.sourcePath), u"/home/u/Movies/clip é.mp4");
        EXPECT_EQ(Field(job.outputPath), u"/home/u/Movies/out.mp4");
        EXPECT_EQ(job.width, 1920);
        EXPECT_EQ(job.height, 1080);
        EXPECT_EQ(job.start.num, -1) << "widened with its sign";
        EXPECT_EQ(job.start.den, 4);
        EXPECT_EQ(job.end.num, 3);
        EXPECT_EQ(job.reserved, 0u);
    }
    // A path that does not fit is refused, never cut to name another file.
    param.outputPath = "/" + std::string(kPipePathChars - 1, 'a');
    ReRecJob_t job;
    EXPECT_FALSE(CReRecProgDlg::MakeJob(param, &job));
    param.outputPath = "/" + std::string(kPipePathChars - 2, 'a');
    EXPECT_TRUE(CReRecProgDlg::MakeJob(param, &job));
}

// A dialog whose job "starts" without an engine; notices are posted by the test.
class OfflineDlg : public CReRecProgDlg {
public:
    using CReRecProgDlg::CReRecProgDlg;
    bool startResult = true;
    std::vector<WarningParam_t> warnings;

    bool StartJob() override { return startResult; }

protected:
    intptr_t showWarning(const WarningParam_t& param) override {
        warnings.push_back(param);
        return 0;
    }
};
using Dlg = playback_test::Scripted<OfflineDlg>;

class ReRecProgDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        ASSERT_TRUE(owner_.Make());
    }
    void TearDown() override {
        owner_.DestroyWindow();
        Pump();
    }
    static void Post(CReRecProgDlg& dlg, int percent, int kind) { dlg.PostMessage(WM_REREC_PROGRESS, percent, kind); }

    playback_test::OwnerWindow owner_;
    ReRecProgParam_t param_;
};

TEST_F(ReRecProgDlgTest, RunsToTheEndAndClosesOrShares) {
    param_.outputPath = playback_test::ScratchFolder("rerec_end") + "out.mp4";
    for (const int ending : {IDOK, CReRecProgDlg::IDC_SHARE}) {
        SCOPED_TRACE(ending);
        std::filesystem::remove(param_.outputPath);
        Dlg dlg(param_, &owner_);
        dlg.script = [&](Dlg& d) {
            const Rect rect = d.GetWindowRect();
            const Rect over = owner_.GetWindowRect();
            EXPECT_EQ(rect, Rect::FromSize(over.left + (over.Width() - 320) / 2, over.top + (over.Height() - 120) / 2, 320, 120));
            EXPECT_EQ(playback_test::ControlRect(d, CReRecProgDlg::IDC_SHARE), (Rect{168, 81, 234, 105}));
            EXPECT_EQ(d.GetCancelButton().GetWindowText(), "Cancel");
            EXPECT_FALSE(d.GetShareButton().IsWindowVisible());
            // Esc and a window close do nothing while the job runs.
            synthetic::KeyPress(d, VK_ESCAPE);
            d.SendMessage(WM_CLOSE);
            Post(d, 40, 0);
            Pump();
            EXPECT_EQ(d.GetPercent(), 40);
            if (ending == IDOK) {
                EXPECT_TRUE(d.Snapshot().SavePng(playback_test::OutputDir() + "/re_recording_progress.png"));
            }
            playback_test::Touch(param_.outputPath);  // the engine gives the file its name
            Post(d, 100, 1);
            Pump();
            EXPECT_TRUE(d.IsFinished());
            EXPECT_EQ(d.GetCancelButton().GetWindowText(), "Close");
            EXPECT_TRUE(d.GetShareButton().IsWindowVisible());
            EXPECT_TRUE(d.GetCloseButton().IsWindowVisible());
            if (ending == IDOK) {
                EXPECT_TRUE(d.Snapshot().SavePng(playback_test::OutputDir() + "/re_recording_finished.png"));
            }
            synthetic::Click(ending == IDOK ? static_cast<platform::ui::Window&>(d.GetCancelButton()) : d.GetShareButton(), {5, 5});
        };
        EXPECT_EQ(dlg.DoModal(), ending);
    }
}

// Until the engine's final notice a Cancel is a Cancel, at 100 % too (the engine shows 100 % once it
// has read the range, before it finishes the file): the dialog waits for the engine's word, and the
// Cancel takes the engine's part file away, so that a file the engine is finishing cannot take the
// output's name after the click. A run the engine stopped, or could not finish without its part
// file, kept nothing: the dialog ends without a word or Share and the earlier file stays. Only a
// file the engine had given the name before the click stays, shown as made.
TEST_F(ReRecProgDlgTest, ACancelBeforeTheEnginesFinalNoticeKeepsOnlyAFileTheEngineHadFinished) {
    enum class Engine { kStopsTheJob, kHadFinished, kFinishesAfterTheClick };
    struct Case {
        const char* what;
        int percent;  // shown when Cancel is clicked
        Engine engine;
    };
    const Case cases[] = {
        {"at 30 %, the engine stops the job", 30, Engine::kStopsTheJob},
        {"at 100 %, the engine stops the job", 100, Engine::kStopsTheJob},
        {"at 100 %, the engine finishes the file after the click", 100, Engine::kFinishesAfterTheClick},
        {"at 30 %, the engine had finished the file", 30, Engine::kHadFinished},
        {"at 100 %, the engine had finished the file", 100, Engine::kHadFinished},
    };
    const std::string folder = playback_test::ScratchFolder("rerec_cancel");
    param_.outputPath = folder + "out.mp4";
    const std::string part = folder + ".out.mp4.4242-1.part.mp4";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(param_.outputPath) << "the user's earlier file";
        const bool made = c.engine == Engine::kHadFinished;
        // A worker with no engine behind it: the stop request goes nowhere, the final notice comes
        // from the test.
        Dlg dlg(param_, &owner_);
        dlg.SetWorker(std::make_unique<CReRecFrmHdrThread>(nullptr, new ReRecFrmHdrThrd_t(dlg.GetPostTarget(), qivutil::ImageInfo_t{})));
        bool shareSeen = false;
        dlg.script = [&](Dlg& d) {
            std::ofstream(part) << "the whole new movie";  // the engine's output on its way
            Post(d, c.percent, 0);
            Pump();
            d.UpdateWindow();
            // The engine gives the whole file its name, as its rename does, before the click.
            if (made) std::filesystem::rename(part, param_.outputPath);
            {
                const orvika_test::ShownTexts shown;
                synthetic::Click(d.GetCancelButton(), {5, 5});
                EXPECT_TRUE(d.IsWindow()) << "open until the engine's final notice";
                EXPECT_TRUE(d.IsCancelling());
                EXPECT_FALSE(d.GetCancelButton().IsWindowVisible());
                EXPECT_FALSE(d.GetCloseButton().IsWindowVisible());
                // In the buttons' place the dialog says that it waits for the engine.
                Pump();
                d.UpdateWindow();
                EXPECT_TRUE(shown.Has(orvika_test::kWaitingForTheEngine));
                if (c.percent == 30 && c.engine == Engine::kStopsTheJob) {
                    EXPECT_TRUE(d.Snapshot().SavePng(playback_test::OutputDir() + "/export_progress_waiting.png"));
                }
            }
            EXPECT_FALSE(std::filesystem::exists(part)) << "the Cancel takes the part file away";
            // Progress the engine told before it took the stop ends nothing.
            Post(d, c.percent, 0);
            Pump();
            EXPECT_TRUE(d.IsWindow());
            EXPECT_TRUE(d.IsCancelling());
            switch (c.engine) {
            case Engine::kStopsTheJob: Post(d, c.percent, kReRecProgressStopped); break;
            case Engine::kFinishesAfterTheClick: {
                // Its rename finds no part file, and the engine says that it could not finish.
                std::error_code error;
                std::filesystem::rename(part, param_.outputPath, error);
                EXPECT_TRUE(error);
                Post(d, 100, 2);
                break;
            }
            case Engine::kHadFinished: Post(d, 100, 1); break;
            }
            Pump();
            if (!made) return;  // the dialog has ended
            const orvika_test::ShownTexts shown;
            d.Invalidate(false);
            d.UpdateWindow();
            EXPECT_TRUE(shown.Has("100%"));
            EXPECT_FALSE(shown.Has(orvika_test::kWaitingForTheEngine)) << "the engine has answered";
            EXPECT_TRUE(d.GetCancelButton().IsWindowVisible());
            shareSeen = d.GetShareButton().IsWindowVisible();
            synthetic::Click(d.GetCancelButton(), {5, 5});
        };
        EXPECT_EQ(dlg.DoModal(), made ? IDOK : IDCANCEL);
        EXPECT_EQ(shareSeen, made) << "only a file the run made is offered to share";
        EXPECT_TRUE(dlg.warnings.empty());
        std::ifstream kept(param_.outputPath);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), made ? "the whole new movie" : "the user's earlier file");
        EXPECT_FALSE(std::filesystem::exists(part));
        auto worker = dlg.TakeWorker();
        ASSERT_TRUE(worker);
        worker->Stop();
    }
}

TEST_F(ReRecProgDlgTest, AFailedRunWarnsAndEndsWithCancelAndAJobThatDidNotStartEndsWith3) {
    Dlg failed(param_, &owner_);
    failed.script = [](Dlg& d) {
        // A refused frame is only logged.
        auto* record = static_cast<ReRecFrameErr_t*>(std::calloc(1, sizeof(ReRecFrameErr_t)));
        record->value = 7;
        d.PostMessage(WM_REREC_SET_FRAME_ERR, reinterpret_cast<WPARAM>(record), 0);
        Post(d, 12, 2);
    };
    EXPECT_EQ(failed.DoModal(), IDCANCEL);
    ASSERT_EQ(failed.warnings.size(), 1u);
    EXPECT_EQ(failed.warnings[0].icon, 545);
    EXPECT_EQ(failed.warnings[0].caption, "Error");
    EXPECT_EQ(failed.warnings[0].message, "An unknown error occurs.");
    EXPECT_EQ(failed.warnings[0].size_kind, 1);
    EXPECT_EQ(failed.warnings[0].button_count, 1);
    EXPECT_EQ(failed.warnings[0].buttons[0], "Close");

    // The engine's notice after a failed start comes too: the run was over already.
    const std::string blocker = playback_test::ScratchFolder("rerec_failed") + "not_a_folder";
    playback_test::Touch(blocker);
    param_.outputPath = blocker + "/out.mp4";
    Dlg unwritable(param_, &owner_);
    unwritable.script = [](Dlg& d) {
        Post(d, 0, 2);
        Post(d, 0, 2);
        Post(d, 0, 1);
    };
    EXPECT_EQ(unwritable.DoModal(), IDCANCEL);
    ASSERT_EQ(unwritable.warnings.size(), 1u);
    EXPECT_EQ(unwritable.warnings[0].message, "The folder \"" + blocker + "\" cannot be written. Choose another folder.");
    EXPECT_FALSE(unwritable.IsFinished());

    Dlg notStarted(param_, &owner_);
    notStarted.startResult = false;
    EXPECT_EQ(notStarted.DoModal(), CReRecProgDlg::kNotStarted);

    // Without a worker the real start fails the same way.
    playback_test::Scripted<CReRecProgDlg> bare(param_, &owner_);
    EXPECT_EQ(bare.DoModal(), CReRecProgDlg::kNotStarted);
}

// A Cancel the engine never answers (it stands still): after the limit the dialog removes the
// engine's hidden part file (so that it can finish nothing later) but never the file under the
// output's name, says that the engine did not answer and ends; a notice that comes later changes
// nothing. When the engine had given its whole file the name before it stood still, that file stays
// and is shown as made. What another program does to the earlier file meanwhile (a touch, a copy
// put in its place) is not taken for the engine's file. The window thread never waits for the
// worker meanwhile.
TEST_F(ReRecProgDlgTest, ACancelTheEngineDoesNotAnswerEndsAfterTheLimitKeepingOnlyAWholeFile) {
    CReRecProgDlg::SetStopAnswerTimeoutForTesting(300);
    const std::string folder = playback_test::ScratchFolder("rerec_silent");
    const std::string unrelated = folder + ".other.mp4.4242-0.part.mp4";
    playback_test::Touch(unrelated);
    enum class Meanwhile { kNothing, kEngineFinished, kEarlierFileTouched, kEarlierFileReplacedByACopy };
    struct Case {
        bool hadFile;  // an earlier file under the output's name
        Meanwhile meanwhile;
    };
    const Case cases[] = {
        {false, Meanwhile::kNothing},
        {true, Meanwhile::kNothing},
        {false, Meanwhile::kEngineFinished},
        {true, Meanwhile::kEngineFinished},
        {true, Meanwhile::kEarlierFileTouched},
        {true, Meanwhile::kEarlierFileReplacedByACopy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hadFile ? "over an earlier file" : "a new file") + ", meanwhile " +
                     std::to_string(static_cast<int>(c.meanwhile)));
        const bool made = c.meanwhile == Meanwhile::kEngineFinished;
        param_.outputPath = folder + "out.mp4";
        std::filesystem::remove(param_.outputPath);
        if (c.hadFile) std::ofstream(param_.outputPath) << "the user's earlier file";
        const std::string part = folder + ".out.mp4.4242-7.part.mp4";
        Dlg dlg(param_, &owner_);
        dlg.SetWorker(std::make_unique<CReRecFrmHdrThread>(nullptr, new ReRecFrmHdrThrd_t(dlg.GetPostTarget(), qivutil::ImageInfo_t{})));
        bool shareSeen = false;
        dlg.script = [&](Dlg& d) {
            Post(d, 30, 0);
            Pump();
            std::ofstream(part) << "the whole new movie";  // the engine's output on its way
            switch (c.meanwhile) {
            case Meanwhile::kNothing: break;
            case Meanwhile::kEngineFinished: std::filesystem::rename(part, param_.outputPath); break;
            case Meanwhile::kEarlierFileTouched: ASSERT_EQ(::utimensat(AT_FDCWD, param_.outputPath.c_str(), nullptr, 0), 0); break;
            case Meanwhile::kEarlierFileReplacedByACopy: {
                const std::string copy = folder + "out.mp4.sync";
                std::filesystem::copy_file(param_.outputPath, copy);
                std::filesystem::rename(copy, param_.outputPath);
                break;
            }
            }
            synthetic::Click(d.GetCancelButton(), {5, 5});
            EXPECT_TRUE(d.IsCancelling());
            if (!made) return;  // the limit ends the dialog
            // Shown as made once the limit ran out; a late notice changes nothing.
            for (int i = 0; i < 3000 && !d.IsFinished(); ++i) {
                Pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(d.IsFinished());
            EXPECT_EQ(d.GetPercent(), 100);
            shareSeen = d.GetShareButton().IsWindowVisible();
            Post(d, 30, 2);
            Pump();
            EXPECT_TRUE(d.IsWindow());
            synthetic::Click(d.GetCancelButton(), {5, 5});
        };
        EXPECT_EQ(dlg.DoModal(), made ? IDOK : IDCANCEL);
        if (made) {
            EXPECT_TRUE(dlg.warnings.empty());
            EXPECT_TRUE(shareSeen);
        } else {
            ASSERT_EQ(dlg.warnings.size(), 1u);
            EXPECT_EQ(dlg.warnings[0].caption, "Error");
            EXPECT_EQ(dlg.warnings[0].message, "The media engine (OrvikaServer) did not answer. The video was not saved.");
        }
        EXPECT_FALSE(std::filesystem::exists(part));
        std::ifstream kept(param_.outputPath);
        const std::string content = kept ? std::string(std::istreambuf_iterator<char>(kept), {}) : "(none)";
        EXPECT_EQ(content, made ? "the whole new movie" : c.hadFile ? "the user's earlier file" : "(none)");
        EXPECT_TRUE(std::filesystem::exists(unrelated)) << "another output's part file is not this run's";
        auto worker = dlg.TakeWorker();
        ASSERT_TRUE(worker);
        worker->Stop();
    }

    // The final notice before the limit ends the wait as before; no warning.
    CReRecProgDlg::SetStopAnswerTimeoutForTesting(60000);
    Dlg answered(param_, &owner_);
    answered.script = [](Dlg& d) {
        Post(d, 30, 0);
        Pump();
        synthetic::Click(d.GetCancelButton(), {5, 5});
        Post(d, 30, kReRecProgressStopped);
        Pump();
        EXPECT_FALSE(d.IsCancelling());
    };
    EXPECT_EQ(answered.DoModal(), IDCANCEL);
    EXPECT_TRUE(answered.warnings.empty());
    CReRecProgDlg::SetStopAnswerTimeoutForTesting(0);
}

// Frame notices that come before the answer to the worker's own start are an earlier run's (a
// dialog gave up on an engine that stood still, and the engine went on): that run's end or failure
// is not this run's. Only what follows the start's answer reaches the dialog.
TEST_F(ReRecProgDlgTest, AnEarlierRunsEndBeforeTheStartsAnswerDoesNotEndThisRun) {
    Dlg dlg(param_, &owner_);
    dlg.SetWorker(std::make_unique<CReRecFrmHdrThread>(nullptr, new ReRecFrmHdrThrd_t(dlg.GetPostTarget(), qivutil::ImageInfo_t{})));
    const auto deliver = [](CReRecFrmHdrThread* worker, ReRecNotify_t body) {
        auto* notice = static_cast<ReRecNotify_t*>(std::calloc(1, sizeof(ReRecNotify_t)));
        *notice = body;
        if (CReRecFrmHdrThread::ReRecFrmHdrCallback(CPipeAccessor::RM_REREC_FRAME_NOTIFY, notice, worker) == 0)
            FreeReplyObject(notice);
    };
    dlg.script = [&](Dlg& d) {
        auto held = d.TakeWorker();
        CReRecFrmHdrThread* worker = held.get();
        d.SetWorker(std::move(held));
        deliver(worker, ReRecNotify_t{1, 1, 40});  // the earlier run's end
        deliver(worker, ReRecNotify_t{0, 0, 0});   // and a failure of it
        // This run's start is answered, and its end follows.
        CReRecFrmHdrThread::ReRecFrmHdrCallback(CPipeAccessor::RM_REREC_START, reinterpret_cast<void*>(intptr_t{1}), worker);
        deliver(worker, ReRecNotify_t{1, 1, 100});
        for (int i = 0; i < 3000 && !d.IsFinished() && d.IsWindow(); ++i) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(d.IsWindow()) << "ended by the earlier run's failure";
        EXPECT_TRUE(d.IsFinished());
        EXPECT_EQ(d.GetPercent(), 100) << "ended by the earlier run's end";
        synthetic::Click(d.GetCancelButton(), {5, 5});
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(dlg.warnings.empty());
    if (auto held = dlg.TakeWorker()) held->Stop();
}

// Notices of an earlier run (before this run's start was answered) are dropped by the notice
// callback, which takes every object it is handed: it frees them, so thousands leave the heap as it
// was.
TEST_F(ReRecProgDlgTest, NoticesOfAnEarlierRunAreFreed) {
    CReRecFrmHdrThread worker(nullptr, new ReRecFrmHdrThrd_t(nullptr, qivutil::ImageInfo_t{}));
    ASSERT_TRUE(OpenLogStream("NUL"));  // a line for each dropped notice
    const size_t before = mallinfo2().uordblks;
    for (int round = 0; round < 4000; ++round) {
        auto* notice = static_cast<ReRecNotify_t*>(std::calloc(1, sizeof(ReRecNotify_t)));
        *notice = ReRecNotify_t{1, 0, 40};
        EXPECT_EQ(CReRecFrmHdrThread::ReRecFrmHdrNotifyCallback(CPipeAccessor::RM_REREC_FRAME_NOTIFY, notice, &worker), 1);
    }
    const size_t after = mallinfo2().uordblks;
    CloseLogStream();
    EXPECT_LT(after, before + 16 * 1024) << "before " << before << " bytes, after " << after;
    worker.Stop();
}

// After a Cancel the engine's final notice says what it kept, through the worker as the engine
// sends it: a job it stopped ends the dialog as cancelled, without a word or Share; a file it had
// finished is shown as made. The engine says finished also for a job that wrote nothing (no
// picture came): without its file under the name that is no file made either.
TEST_F(ReRecProgDlgTest, TheEnginesFinalNoticeTellsWhatACancelKept) {
    struct Case {
        const char* what;
        ReRecNotify_t end;
        bool committed;  // the engine's part file became the output
        intptr_t result;
    };
    const Case cases[] = {
        {"stopped, nothing kept", ReRecNotify_t{kReRecStopped, 1, 40}, false, IDCANCEL},
        {"finished before the stop", ReRecNotify_t{1, 1, 100}, true, IDOK},
        {"finished without a file", ReRecNotify_t{1, 1, 100}, false, IDCANCEL},
    };
    param_.outputPath = playback_test::ScratchFolder("rerec_word") + "out.mp4";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(param_.outputPath);
        std::ofstream(param_.outputPath) << "the user's earlier file";
        Dlg dlg(param_, &owner_);
        dlg.SetWorker(std::make_unique<CReRecFrmHdrThread>(nullptr, new ReRecFrmHdrThrd_t(dlg.GetPostTarget(), qivutil::ImageInfo_t{})));
        bool shareSeen = false;
        dlg.script = [&](Dlg& d) {
            auto held = d.TakeWorker();
            CReRecFrmHdrThread* worker = held.get();
            d.SetWorker(std::move(held));
            CReRecFrmHdrThread::ReRecFrmHdrCallback(CPipeAccessor::RM_REREC_START, reinterpret_cast<void*>(intptr_t{1}), worker);
            Post(d, 40, 0);
            Pump();
            if (c.committed) {
                platform::PendingFile engineFile(param_.outputPath);
                ASSERT_TRUE(engineFile.Create());
                std::ofstream(engineFile.TempPath()) << "the whole new movie";
                ASSERT_TRUE(engineFile.Commit());
            }
            synthetic::Click(d.GetCancelButton(), {5, 5});
            auto* notice = static_cast<ReRecNotify_t*>(std::calloc(1, sizeof(ReRecNotify_t)));
            *notice = c.end;
            if (CReRecFrmHdrThread::ReRecFrmHdrCallback(CPipeAccessor::RM_REREC_FRAME_NOTIFY, notice, worker) == 0)
                FreeReplyObject(notice);
            // The worker hands the notice on from its own thread.
            for (int i = 0; i < 3000 && d.IsCancelling(); ++i) {
                Pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_FALSE(d.IsCancelling());
            if (!d.IsFinished()) return;  // ended
            shareSeen = d.GetShareButton().IsWindowVisible();
            synthetic::Click(d.GetCancelButton(), {5, 5});
        };
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_EQ(shareSeen, c.result == IDOK);
        EXPECT_TRUE(dlg.warnings.empty());
        std::ifstream kept(param_.outputPath);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}),
                  c.committed ? "the whole new movie" : "the user's earlier file");
        if (auto held = dlg.TakeWorker()) held->Stop();
    }
}

// The engine's failure for want of room on the output's disk is told as such, whether the engine
// found the disk full before it began the file or while it wrote it.
TEST_F(ReRecProgDlgTest, AFullDiskIsToldAsAFullDisk) {
    param_.outputPath = playback_test::ScratchFolder("rerec_full") + "out.mp4";
    const std::string expected = "There is not enough space on the disk to save \"" + param_.outputPath + "\".";
    struct Case {
        const char* name;
        int replyMsg;
        std::function<void*()> object;
    };
    const Case cases[] = {
        {"the start", CPipeAccessor::RM_REREC_START, [] { return reinterpret_cast<void*>(static_cast<intptr_t>(kReRecDiskFull)); }},
        {"a notice", CPipeAccessor::RM_REREC_FRAME_NOTIFY,
         [] {
             auto* notice = static_cast<ReRecNotify_t*>(std::calloc(1, sizeof(ReRecNotify_t)));
             *notice = ReRecNotify_t{kReRecDiskFull, 0, 0};
             return static_cast<void*>(notice);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dlg dlg(param_, &owner_);
        dlg.SetWorker(std::make_unique<CReRecFrmHdrThread>(nullptr, new ReRecFrmHdrThrd_t(dlg.GetPostTarget(), qivutil::ImageInfo_t{})));
        CReRecFrmHdrThread* worker = nullptr;
        dlg.script = [&](Dlg& d) {
            // As the pipe reader hands the engine's answer to the worker.
            auto held = d.TakeWorker();
            worker = held.get();
            d.SetWorker(std::move(held));
            // The start's answer is a value; a notice, which follows it, the worker keeps and frees.
            if (c.replyMsg == CPipeAccessor::RM_REREC_FRAME_NOTIFY)
                CReRecFrmHdrThread::ReRecFrmHdrCallback(CPipeAccessor::RM_REREC_START, reinterpret_cast<void*>(intptr_t{1}), worker);
            CReRecFrmHdrThread::ReRecFrmHdrCallback(c.replyMsg, c.object(), worker);
        };
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        ASSERT_EQ(dlg.warnings.size(), 1u);
        EXPECT_EQ(dlg.warnings[0].message, expected);
        EXPECT_EQ(dlg.warnings[0].size_kind, 0) << "a path needs the wider face";
        if (auto held = dlg.TakeWorker()) held->Stop();
    }
}

}  // namespace
