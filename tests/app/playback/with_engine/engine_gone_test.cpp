// Closing a movie whose engine has ended, or lives but no longer answers: the stop is never
// answered, and Close must still return.
#include <signal.h>

#include <chrono>
#include <future>

#include "app/playback/present_thread.h"
#include "app/pipe/exit_deadline.h"
#include "app/pipe/pipe_accessor.h"
#include "tests/app/playback/with_engine/playback_session.h"
#include "tests/platform/base/stopped_process_watchdog.h"

namespace {

using namespace playback_test;

TEST(MediaCtrlEngineGone, CloseReturnsWhenTheEngineNoLongerAnswers) {
    CPresentThread::SetCloseWaitForTesting(300);
    CPipeAccessor::SetPendingWaitTurnForTesting(10);
    {
        Stand stand;
        ASSERT_TRUE(stand.ready());
        Notices notices;
        CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices);
        ASSERT_NE(ctrl.Open(Movie(1.0, false).c_str()), 0);
        ASSERT_TRUE(notices.Take(MCN_OPENED).has_value());
        ASSERT_EQ(kill(static_cast<pid_t>(stand.enginePid()), SIGKILL), 0);
        ASSERT_TRUE(engine_test::WaitForProcessEnd(stand.enginePid(), 60s));

        const auto start = std::chrono::steady_clock::now();
        ctrl.Close();
        EXPECT_FALSE(ctrl.IsOpen());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    }
    CPipeAccessor::SetPendingWaitTurnForTesting(0);
    CPresentThread::SetCloseWaitForTesting(0);
}

// At the program's end, an engine that was stopped (SIGSTOP, as a hung engine or disk does) holds
// the player's close, its threads and their accessors, no longer than the exit deadline, whether
// the movie was only opened or was playing.
TEST(MediaCtrlEngineGone, AtTheProgramsEndAStoppedEngineHoldsTheCloseOnlyUntilTheExitDeadline) {
    // Every bound but the deadline is far beyond the guard below: only the deadline can end it.
    CPresentThread::SetCloseWaitForTesting(120000);
    CExitDeadline::SetAnswerTimeForTesting(300);
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "opened");
        Stand stand;
        ASSERT_TRUE(stand.ready());
        Notices notices;
        CMediaCtrl ctrl(nullptr, &Notices::Callback, &notices);
        ASSERT_NE(ctrl.Open(Movie(4.0, true).c_str()), 0);
        ASSERT_TRUE(notices.Take(MCN_OPENED).has_value());
        if (playing) {
            ASSERT_TRUE(ctrl.Play());
            ASSERT_TRUE(notices.Take(MCN_PLAYED).has_value());
        }
        const orvika_test::StoppedProcessWatchdog watchdog(static_cast<pid_t>(stand.enginePid()));
        ASSERT_TRUE(watchdog.Stop());

        CPipeAccessor::SetPendingWaitTurnForTesting(3000);
        CExitDeadline::Start();  // the main window closes
        auto closed = std::async(std::launch::async, [&] { ctrl.Close(); });
        const bool ended_while_stopped = closed.wait_for(30s) == std::future_status::ready;
        watchdog.Resume();  // lets a close still waiting go, so that the test ends
        closed.get();
        EXPECT_TRUE(ended_while_stopped);
        EXPECT_FALSE(ctrl.IsOpen());
        CPipeAccessor::SetPendingWaitTurnForTesting(0);
        CExitDeadline::Clear();
    }
    CExitDeadline::SetAnswerTimeForTesting(0);
    CPresentThread::SetCloseWaitForTesting(0);
}

}  // namespace
