// The trim progress dialog following a trim of the real media engine to its end, a trim that
// fails, and trims aborted with Escape, by an engine that answers and by one that stands still.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/playback/trim_prog_dlg.h"
#include "platform/base/process.h"
#include "platform/ui/testing/synthetic_input.h"
#include "platform/ui/ui_application.h"
#include "tests/app/playback/playback_dialog_test_support.h"
#include "tests/engine/command/engine_session.h"
#include "tests/engine/test_media.h"
#include "tests/app/pipe/notice_holder.h"
#include "tests/app/pipe/notice_stopper.h"
#include "tests/platform/ui/shown_texts.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace synthetic = platform::ui::synthetic;

namespace {

class RecordingTrimDlg : public CTrimProgDlg {
public:
    using CTrimProgDlg::CTrimProgDlg;
    std::vector<WarningParam_t> warnings;
    std::vector<int> percents;
    void SetAbortTimeout(uint32_t timeout_ms) { m_abortTimeoutMs = timeout_ms; }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        const LRESULT result = CTrimProgDlg::WindowProc(message, wParam, lParam);
        if (message == WM_TRIM_NOTIFY) percents.push_back(GetPercent());
        return result;
    }

protected:
    intptr_t showWarning(const WarningParam_t& param) override {
        warnings.push_back(param);
        return 0;
    }
};
using TrimDlg = playback_test::Scripted<RecordingTrimDlg>;

// Delivers messages until `done` holds; false after the time-out.
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        platform::ui::UiApplication::ProcessPendingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// 120000 small pictures without sound: the engine takes a few tenths of a second to trim what is
// left of it halfway, against the thousandths that an abort takes to reach its trim thread.
std::string LongMovie() {
    return test_media::Clip("trim_long_120000_frames.mp4", "-f lavfi -i testsrc2=s=64x48:r=50:d=2400 -c:v libx264 "
                            "-preset ultrafast -g 50 -pix_fmt yuv420p");
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every name in a folder, hidden ones too, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Stops the engine on the pipe reader's thread once it reports a running trim at `percent` or beyond.
class EngineStopper : public orvika_test::NoticeStopper<TrimNotify_t> {
public:
    EngineStopper(const orvika_test::StoppedProcessWatchdog& engine, int percent)
        : NoticeStopper(engine, CPipeAccessor::RM_TRIM_NOTIFY, [percent](const TrimNotify_t& notice) {
              return notice.finished == 0 && notice.error == 0 && notice.percent >= percent;
          }) {}
    // The percentage the engine had reported when it was stopped; -1 before.
    int StoppedAtPercent() const { return Stopped() ? StoppedAt().percent : -1; }
};

int CountFrames(const std::string& path) {
    const std::string count = test_media::ProbeVideo(path)["nb_read_frames"];
    return count.empty() ? -1 : std::atoi(count.c_str());
}

class TrimProgEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        folder_ = playback_test::ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        session_ = std::make_unique<engine_test::EngineSession>();
        ASSERT_TRUE(session_->connected());
        ASSERT_TRUE(owner_.Make());
    }
    void TearDown() override {
        session_.reset();
        owner_.DestroyWindow();
        platform::ui::UiApplication::ProcessPendingMessages();
    }

    std::string folder_;
    std::unique_ptr<engine_test::EngineSession> session_;
    playback_test::OwnerWindow owner_;
};

}  // namespace

TEST_F(TrimProgEngineTest, FollowsATrimToTheEndAndOffersShare) {
    const std::string output = folder_ + "cut.mp4";
    TrimDlg dlg(&owner_);
    // As the viewer does: TRIM_START through the dialog's accessor, then the modal run.
    ASSERT_TRUE(dlg.m_accessor.TrimStart(test_media::H264Stereo(), output, 1, 4, 3, 4, 0));
    dlg.script = [](TrimDlg& d) {
        ASSERT_TRUE(PumpUntil([&] { return d.GetShareButton().IsWindowEnabled() || !d.warnings.empty(); }));
        EXPECT_EQ(d.GetPercent(), 100);
        EXPECT_TRUE(d.GetCloseButton().IsWindowEnabled());
        synthetic::Click(d.GetShareButton(), {5, 5});
    };
    EXPECT_EQ(dlg.DoModal(), CTrimProgDlg::IDC_SHARE);
    EXPECT_TRUE(dlg.warnings.empty());
    ASSERT_FALSE(dlg.percents.empty());
    EXPECT_TRUE(std::is_sorted(dlg.percents.begin(), dlg.percents.end()));
    EXPECT_EQ(dlg.percents.back(), 100);
    // The middle half of a 101-frame clip.
    const int frames = CountFrames(output);
    EXPECT_GE(frames, 40);
    EXPECT_LE(frames, 60);
}

TEST_F(TrimProgEngineTest, AFailedTrimSaysSoAndEndsCancelled) {
    const std::string output = folder_ + "cut.mp4";
    TrimDlg dlg(&owner_);
    ASSERT_TRUE(dlg.m_accessor.TrimStart(folder_ + "missing.mp4", output, 0, 1, 1, 2, 0));
    dlg.script = [](TrimDlg&) {};  // the failure notice ends the dialog
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_EQ(dlg.warnings.size(), 1u);
    EXPECT_EQ(dlg.warnings[0].message, "Save Failed!");
    EXPECT_FALSE(std::filesystem::exists(output));
}

// Escape halfway through a trim onto an earlier file aborts it: the dialog ends without a message
// once the engine has answered, the earlier file stays byte for byte and no part file is left. The
// engine takes the next trim as usual, and nothing of the aborted one reaches its dialog.
TEST_F(TrimProgEngineTest, EscapeHalfwayAbortsTheTrimAndKeepsTheEarlierFile) {
    const std::string output = folder_ + "cut.mp4";
    std::filesystem::copy_file(test_media::H264Stereo(), output);
    const std::string earlier = Bytes(output);
    const pid_t engine = static_cast<pid_t>(session_->enginePid());
    const orvika_test::StoppedProcessWatchdog watchdog(engine);
    {
        EngineStopper stopper(watchdog, 50);
        TrimDlg dlg(&owner_);
        dlg.SetOutput(output);
        ASSERT_TRUE(dlg.m_accessor.TrimStart(LongMovie(), output, 0, 1, 1, 1, 0));
        dlg.script = [&](TrimDlg& d) {
            ASSERT_TRUE(PumpUntil([&] { return stopper.Stopped() || !d.warnings.empty(); }));
            ASSERT_TRUE(d.warnings.empty());
            synthetic::KeyPress(d, VK_ESCAPE);
            EXPECT_TRUE(d.IsAborting());
            // The pipe writer takes requests in turn: once this one went through, the abort has.
            ASSERT_TRUE(session_->pipe().Subscribe(CPipeAccessor::RM_TRIM_NOTIFY));
            ASSERT_TRUE(watchdog.Resume());
            ASSERT_TRUE(PumpUntil([&] { return !d.IsAborting(); }));
            if (d.GetCloseButton().IsWindowEnabled()) {
                ADD_FAILURE() << "the trim was made before the abort reached the engine";
                synthetic::Click(d.GetCloseButton(), {5, 5});
            }
        };
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_TRUE(dlg.warnings.empty());
        EXPECT_GE(stopper.StoppedAtPercent(), 50);
        EXPECT_LT(stopper.StoppedAtPercent(), 100);
    }
    EXPECT_EQ(Bytes(output), earlier);
    EXPECT_EQ(NamesIn(folder_), std::vector<std::string>{"cut.mp4"});

    const std::string next = folder_ + "next.mp4";
    TrimDlg dlg(&owner_);
    dlg.SetOutput(next);
    ASSERT_TRUE(dlg.m_accessor.TrimStart(test_media::H264Stereo(), next, 1, 4, 3, 4, 0));
    dlg.script = [](TrimDlg& d) {
        ASSERT_TRUE(PumpUntil([&] { return d.GetCloseButton().IsWindowEnabled() || !d.warnings.empty(); }));
        synthetic::Click(d.GetCloseButton(), {5, 5});
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(dlg.warnings.empty());
    EXPECT_EQ(NamesIn(folder_), (std::vector<std::string>{"cut.mp4", "next.mp4"}));
    EXPECT_EQ(Bytes(output), earlier);
}

// Escape while the engine stands still (stopped in the middle of the trim): the dialog says that
// it waits for the engine and, after the bound, that the engine did not answer, and ends while the
// engine still stands. Nothing of the trim is under the output's name then, nor once the engine
// goes on and answers; the earlier file stays byte for byte.
TEST_F(TrimProgEngineTest, EscapeWhileTheEngineStandsStillGivesUpAfterTheBound) {
    using namespace std::chrono_literals;
    const std::string output = folder_ + "cut.mp4";
    std::filesystem::copy_file(test_media::H264Stereo(), output);
    const std::string earlier = Bytes(output);
    const pid_t engine = static_cast<pid_t>(session_->enginePid());
    const orvika_test::StoppedProcessWatchdog watchdog(engine);
    ASSERT_TRUE(session_->pipe().Subscribe(CPipeAccessor::RM_TRIM_NOTIFY));  // follows the engine's answers
    EngineStopper stopper(watchdog, 20);

    TrimDlg dlg(&owner_);
    dlg.SetOutput(output);
    dlg.SetAbortTimeout(1500);
    ASSERT_TRUE(dlg.m_accessor.TrimStart(LongMovie(), output, 0, 1, 1, 1, 0));
    std::atomic<platform::ui::WindowHandle> window{0};
    bool waitingShown = false;
    std::chrono::steady_clock::time_point escaped;
    dlg.script = [&](TrimDlg& d) {
        window = d.GetSafeHwnd();
        ASSERT_TRUE(PumpUntil([&] { return stopper.Stopped() || !d.warnings.empty(); }));
        const orvika_test::ShownTexts shown;
        synthetic::KeyPress(d, VK_ESCAPE);
        escaped = std::chrono::steady_clock::now();
        ASSERT_TRUE(d.IsAborting());
        platform::ui::UiApplication::ProcessPendingMessages();
        d.UpdateWindow();
        waitingShown = shown.Has(orvika_test::kWaitingForTheEngine);
    };
    // Should the dialog wait for the engine, the engine goes on after a while and then the dialog
    // is made to give up, so that the case ends (failing) rather than hangs.
    std::atomic<bool> ended{false};
    std::thread giveUpGuard([&] {
        for (int i = 0; i < 900 && !ended; ++i) std::this_thread::sleep_for(100ms);
        if (ended) return;
        watchdog.Resume();
        for (int i = 0; i < 300 && !ended; ++i) std::this_thread::sleep_for(100ms);
        if (const platform::ui::WindowHandle target = window; !ended && target != 0)
            platform::ui::PostMessage(target, WM_TIMER, CTrimProgDlg::kAbortTimer, 0);
    });
    const intptr_t result = dlg.DoModal();
    const auto waited = std::chrono::steady_clock::now() - escaped;
    const std::optional<platform::ProcessStatus> status = platform::ReadProcessStatus(engine);
    ended = true;
    giveUpGuard.join();
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(waitingShown);
    // The bound, less what the window system's timers may come early.
    EXPECT_GE(waited, 1000ms);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->state, 'T') << "the dialog ended while the engine stood still";
    ASSERT_EQ(dlg.warnings.size(), 1u);
    EXPECT_EQ(dlg.warnings[0].message, "The media engine (OrvikaServer) did not answer. The video was not saved.");
    EXPECT_EQ(NamesIn(folder_), std::vector<std::string>{"cut.mp4"});
    EXPECT_EQ(Bytes(output), earlier);

    // The engine goes on: whether the abort or the trim's end comes first, the trim is not made
    // (its part file is gone), and both end with the failed notice.
    ASSERT_TRUE(watchdog.Resume());
    int failed = 0;
    while (failed < 2) {
        const std::optional<engine_test::Reply> notice = session_->replies().Take(CPipeAccessor::RM_TRIM_NOTIFY);
        ASSERT_TRUE(notice.has_value());
        const TrimNotify_t body = notice->As<TrimNotify_t>();
        ASSERT_EQ(body.finished, 0) << "the trim was not made";
        if (body.error != 0) ++failed;
    }
    EXPECT_EQ(NamesIn(folder_), std::vector<std::string>{"cut.mp4"});
    EXPECT_EQ(Bytes(output), earlier);
}

// The engine finishes the trim, putting the whole new file over the earlier one, and then does not
// answer (its notices from then on are held on their way) while the user presses Escape: after the
// bound the dialog keeps that file and shows it as made (100 %, Close and Share) without a message;
// the answers that come later change nothing.
TEST_F(TrimProgEngineTest, AGiveUpAfterTheEngineFinishedTheTrimKeepsItAsMade) {
    using namespace std::chrono_literals;
    const std::string output = folder_ + "cut.mp4";
    std::filesystem::copy_file(test_media::H264Stereo(), output);
    const std::string earlier = Bytes(output);
    struct stat before {};
    ASSERT_EQ(::stat(output.c_str(), &before), 0);
    const auto replaced = [&] {
        struct stat now {};
        return ::stat(output.c_str(), &now) == 0 && now.st_ino != before.st_ino;
    };
    // Follows the engine's answers; held with the dialog's.
    ASSERT_TRUE(session_->pipe().Subscribe(CPipeAccessor::RM_TRIM_NOTIFY));
    // A late progress notice: only a few more follow before the trim's end, which the socket holds.
    orvika_test::NoticeHolder<TrimNotify_t> holder(CPipeAccessor::RM_TRIM_NOTIFY, [](const TrimNotify_t& notice) {
        return notice.finished == 0 && notice.error == 0 && notice.percent >= 90;
    });

    TrimDlg dlg(&owner_);
    dlg.SetOutput(output);
    dlg.SetAbortTimeout(1500);
    // A tenth of the long movie: 12000 pictures.
    ASSERT_TRUE(dlg.m_accessor.TrimStart(LongMovie(), output, 0, 1, 1, 10, 0));
    bool madeAfterTheBound = false;
    bool shareOffered = false;
    int ends = 0;
    dlg.script = [&](TrimDlg& d) {
        // Every step is bounded; a step that fails leaves the rest out, and the dialog still ends.
        const bool held = PumpUntil([&] { return holder.Held() || !d.warnings.empty(); }) && holder.Held();
        EXPECT_TRUE(held);
        // The engine goes on to the end of the trim and gives the file its name.
        const bool finished = held && PumpUntil(replaced);
        EXPECT_TRUE(finished) << "the engine did not finish the trim";
        EXPECT_LE(d.GetPercent(), holder.HeldAt().percent) << "nothing after the held notice reached the dialog";
        synthetic::KeyPress(d, VK_ESCAPE);
        EXPECT_TRUE(d.IsAborting());
        EXPECT_TRUE(PumpUntil([&] { return !d.IsAborting(); }));
        madeAfterTheBound = d.GetPercent() == 100 && d.GetCloseButton().IsWindowEnabled();
        shareOffered = d.GetShareButton().IsWindowEnabled() && d.GetShareButton().IsWindowVisible();
        // The engine's answers (the trim's end, the abort's) now reach the dialog: nothing changes.
        holder.Release();
        while (ends < 2) {
            const std::optional<engine_test::Reply> notice = session_->replies().Take(CPipeAccessor::RM_TRIM_NOTIFY);
            if (!notice) break;
            const TrimNotify_t body = notice->As<TrimNotify_t>();
            if (body.finished != 0 || body.error != 0) ++ends;
        }
        platform::ui::UiApplication::ProcessPendingMessages();
        EXPECT_EQ(d.GetPercent(), 100);
        if (d.GetCloseButton().IsWindowEnabled()) {
            synthetic::Click(d.GetCloseButton(), {5, 5});
        } else {
            d.EndDialog(-1);  // not made: the case has failed above
        }
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(ends, 2) << "the engine's late answers did not all come";
    EXPECT_TRUE(madeAfterTheBound);
    EXPECT_TRUE(shareOffered);
    EXPECT_TRUE(dlg.warnings.empty());
    EXPECT_EQ(NamesIn(folder_), std::vector<std::string>{"cut.mp4"});
    ASSERT_NE(Bytes(output), earlier);
    // The whole tenth, as ffprobe counts it.
    EXPECT_EQ(CountFrames(output), 12000);
}

// A trim started onto an earlier file after the dialog of another trim gave up on the engine (it
// stood still), while the engine still stands: once the engine goes on, it ends the given-up trim
// and answers its abort, each with a failed notice, and then makes the new trim. The new dialog is
// told only of its own job: it shows the end as made (100 %, Close and Share), never "Save
// Failed!", and the file under its name is the whole new cut.
TEST_F(TrimProgEngineTest, ATrimAfterAGivenUpTrimIsToldOnlyOfItsOwnJob) {
    const std::string keepA = folder_ + "keepA.mp4", keepB = folder_ + "keepB.mp4";
    std::filesystem::copy_file(test_media::H264Stereo(), keepA);
    std::filesystem::copy_file(test_media::H264Stereo(), keepB);
    // 100 pictures at 25 a second, each a key frame: the cut of 1/4 to 3/4 is pictures 25 to 74.
    const std::string source = test_media::Clip("trim_intra_100_frames.mp4", "-f lavfi -i testsrc2=s=64x48:r=25:d=4 "
                                                "-c:v libx264 -preset ultrafast -g 1 -bf 0 -pix_fmt yuv420p");
    const pid_t engine = static_cast<pid_t>(session_->enginePid());
    const orvika_test::StoppedProcessWatchdog watchdog(engine);
    ASSERT_TRUE(session_->pipe().Subscribe(CPipeAccessor::RM_TRIM_NOTIFY));  // follows the engine's notices
    EngineStopper stopper(watchdog, 20);
    {
        TrimDlg given(&owner_);
        given.SetOutput(keepA);
        given.SetAbortTimeout(1500);
        ASSERT_TRUE(given.m_accessor.TrimStart(LongMovie(), keepA, 0, 1, 1, 1, 0));
        given.script = [&](TrimDlg& d) {
            ASSERT_TRUE(PumpUntil([&] { return stopper.Stopped() || !d.warnings.empty(); }));
            ASSERT_TRUE(d.warnings.empty());
            synthetic::KeyPress(d, VK_ESCAPE);
            ASSERT_TRUE(d.IsAborting());
        };
        EXPECT_EQ(given.DoModal(), IDCANCEL);
        ASSERT_EQ(given.warnings.size(), 1u);
        EXPECT_EQ(given.warnings[0].message, "The media engine (OrvikaServer) did not answer. The video was not saved.");
    }
    ASSERT_EQ(watchdog.State(), 'T') << "the engine went on before the next trim was asked";

    TrimDlg next(&owner_);
    next.SetOutput(keepB);
    ASSERT_TRUE(next.m_accessor.TrimStart(source, keepB, 1, 4, 3, 4, 0));
    next.script = [&](TrimDlg& d) {
        ASSERT_TRUE(watchdog.Resume());
        ASSERT_TRUE(PumpUntil([&] { return d.GetCloseButton().IsWindowEnabled() || !d.warnings.empty(); }));
        ASSERT_TRUE(d.warnings.empty()) << d.warnings[0].message;
        EXPECT_EQ(d.GetPercent(), 100);
        EXPECT_TRUE(d.GetShareButton().IsWindowEnabled());
        synthetic::Click(d.GetCloseButton(), {5, 5});
    };
    EXPECT_EQ(next.DoModal(), IDOK);
    EXPECT_TRUE(next.warnings.empty());

    // The engine's notices after it went on: the given-up trim's failure and the answer to its
    // abort (both failed) before the new trim's end; so the new dialog did meet them.
    int failed = 0;
    for (;;) {
        const std::optional<engine_test::Reply> notice = session_->replies().Take(CPipeAccessor::RM_TRIM_NOTIFY);
        ASSERT_TRUE(notice.has_value());
        const TrimNotify_t body = notice->As<TrimNotify_t>();
        if (body.error != 0) ++failed;
        if (body.finished != 0) break;
    }
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(NamesIn(folder_), (std::vector<std::string>{"keepA.mp4", "keepB.mp4"}));
    // The whole new cut, as ffprobe reads it: 50 pictures, 2 s.
    EXPECT_EQ(CountFrames(keepB), 50);
    const std::string duration = test_media::Run("ffprobe -v error -select_streams v:0 -show_entries stream=duration "
                                                 "-of default=nw=1:nk=1 '" + keepB + "'");
    EXPECT_NEAR(std::atof(duration.c_str()), 2.0, 0.001) << duration;
}
