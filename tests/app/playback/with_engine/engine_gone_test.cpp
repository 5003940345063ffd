// Closing a movie whose engine has ended: the stop is never answered, and Close must still return.
#include <signal.h>

#include <chrono>

#include "app/playback/present_thread.h"
#include "app/pipe/pipe_accessor.h"
#include "tests/app/playback/with_engine/playback_session.h"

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

}  // namespace
