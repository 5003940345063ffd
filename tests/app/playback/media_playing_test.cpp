// The playing state's speed table and time scaling, without an engine.
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "app/playback/frame_notice_gate.h"
#include "app/playback/media_playing.h"
#include "app/playback/paused_flag.h"
#include "app/render/render_thread.h"

namespace {

using Playing = CMediaStatusManager::CMediaPlaying;

TEST(MediaPlaying, TrickPlayTargets) {
    // {current, direction, target}; -1: no change (x4 forward and reverse x4 are the ends).
    struct Case { int32_t current, direction, target; };
    for (const Case& c : {Case{0, 1, 1}, Case{0, 0, 3}, Case{1, 1, 2}, Case{1, 0, 0}, Case{2, 1, -1}, Case{2, 0, 1},
                          Case{3, 1, 0}, Case{3, 0, 4}, Case{4, 1, 3}, Case{4, 0, 5}, Case{5, 1, 4}, Case{5, 0, -1}}) {
        SCOPED_TRACE(::testing::Message() << c.current << " dir " << c.direction);
        EXPECT_EQ(Playing::TrickTarget(c.current, c.direction), c.target);
    }
    EXPECT_EQ(Playing::TrickTarget(6, 1), -1);
    EXPECT_EQ(Playing::TrickTarget(-1, 0), -1);
}

// The playing state with a speed code set through the trick-play requests it would make.
class SpeedProbe : public Playing {
public:
    SpeedProbe() : Playing(nullptr, nullptr, CMediaStatusManager::kPlaying) {}
    void SetSpeed(int32_t code) { m_nCurrentSpeed = code; }
    int32_t Pending() const { return m_nSpeedChangePending; }
    int32_t Target() const { return m_nTargetSpeed; }
};

TEST(MediaPlaying, TimesScaleBySpeedAndGrowInReverse) {
    SpeedProbe probe;
    FrmHdr_t header{};
    // {speed, time, scaled}: integer division towards zero, negated in reverse.
    struct Case { int32_t speed; int64_t time, scaled; };
    for (const Case& c : {Case{0, 400000, 400000}, Case{1, 400001, 200000}, Case{2, 400003, 100000},
                          Case{3, 400000, -400000}, Case{4, 400001, -200000}, Case{5, 400003, -100000}}) {
        SCOPED_TRACE(c.speed);
        probe.SetSpeed(c.speed);
        header.time = c.time;
        EXPECT_EQ(probe.ScalePts(header), c.scaled);
    }
    // In reverse the frames come with falling time stamps, so their scaled times rise.
    probe.SetSpeed(3);
    header.time = 800000;
    const int64_t earlier = probe.ScalePts(header);
    header.time = 760000;
    EXPECT_GT(probe.ScalePts(header), earlier);
}

TEST(MediaPlaying, TheFirstFrameIsShownAtOnceAndBecomesTheTimingBase) {
    SpeedProbe probe;
    const auto start = std::chrono::steady_clock::now();
    // Far in the future, but the first frame after a (re)start sets the base instead of waiting.
    probe.WaitUntil(3600LL * 10000000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A frame 20 ms after the base waits about that long (a lower bound only).
    const auto before = std::chrono::steady_clock::now();
    probe.WaitUntil(3600LL * 10000000 + 200000);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(15));
}

// A file being closed must not wait for a frame due far ahead (timestamps with a gap of hours).
TEST(MediaPlaying, ThePacingWakeEndsAFramesWaitAtOnce) {
    SpeedProbe probe;
    platform::Event wake;
    probe.SetPacingWake(&wake);
    probe.WaitUntil(0);  // the timing base
    wake.Set();
    auto waited = std::async(std::launch::async, [&] { probe.WaitUntil(3600LL * 10000000); });
    EXPECT_EQ(waited.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(wake.IsSet()) << "the wait took the wake";
    wake.Set();  // lets a wait still running (the failure above) end
}

// A run leaves nothing behind for the next: entering Playing starts with no pending pause or speed
// change, the normal speed and no phase; a pause reply then belongs to an earlier run and is
// ignored.
TEST(MediaPlaying, EachRunStartsAfreshAndALatePauseReplyIsIgnored) {
    DeleteRenderThread();
    CMediaStatusManager::SetFrameCount(100);
    SpeedProbe probe;
    probe.OnEnter(CMediaStatusManager::kIdle);
    probe.SetSpeed(1);
    probe.TrickPlay(0);  // a speed change the engine never answered...
    probe.Pause();       // ...and a pause: one PLAY_PAUSE for both
    EXPECT_EQ(probe.Pending(), 1);
    probe.OnExit(CMediaStatusManager::kIdleLast);  // the movie ran out first
    EXPECT_FALSE(CPausedFlag::Instance().IsPaused());
    probe.OnEnter(CMediaStatusManager::kIdleLast);
    EXPECT_EQ(probe.Pending(), 0);
    EXPECT_EQ(probe.Target(), -1);
    EXPECT_EQ(probe.GetSpeedCode(), 0);
    EXPECT_EQ(probe.Paused(), -1) << "the late reply starts no pause and no reverse play";
    EXPECT_EQ(probe.GetSpeedCode(), 0);
    ResetRenderThreadShutdownForTesting();
}

TEST(MediaPlaying, SpeedRequestsBeforeThePauseReplyMakeOneChangeAndTheLaterTargetWins) {
    // No render thread and no engine: only the state's own bookkeeping runs.
    DeleteRenderThread();
    SpeedProbe probe;
    EXPECT_EQ(probe.TrickPlay(1), -1);
    EXPECT_EQ(probe.Pending(), 1);
    EXPECT_TRUE(CPausedFlag::Instance().IsPaused()) << "the speed change pauses the engine first";
    EXPECT_EQ(probe.TrickPlay(0), -1);
    EXPECT_EQ(probe.Target(), 3);
    EXPECT_EQ(probe.Paused(), -1) << "a speed change stays in Playing";
    EXPECT_EQ(probe.GetSpeedCode(), 3);
    EXPECT_EQ(probe.Pending(), 0);
    EXPECT_EQ(probe.Target(), -1);
    EXPECT_FALSE(CPausedFlag::Instance().IsPaused());

    // From reverse x4, a faster-reverse request gives no change; while another change is pending it
    // leaves no target, and the pending change goes on at the current speed.
    probe.SetSpeed(5);
    probe.TrickPlay(1);
    EXPECT_EQ(probe.Target(), 4);
    probe.TrickPlay(0);
    EXPECT_EQ(probe.Target(), -1);
    EXPECT_EQ(probe.Paused(), -1);
    EXPECT_EQ(probe.GetSpeedCode(), 5);
    EXPECT_FALSE(CPausedFlag::Instance().IsPaused());
    ResetRenderThreadShutdownForTesting();
}

TEST(MediaPlaying, APauseWithNoFrameToSeekToEndsAtOnce) {
    DeleteRenderThread();
    // A movie of one frame: the frame after the one shown does not exist and the engine cannot be
    // asked for it, so the pause ends at once in IdleSought instead of waiting for a reply.
    CMediaStatusManager::SetFrameCount(1);
    SpeedProbe probe;
    probe.Pause();
    EXPECT_EQ(probe.Paused(), CMediaStatusManager::kIdleSought);
    CPausedFlag::Instance().Set(0);
    ResetRenderThreadShutdownForTesting();
}

// The engine empties the Decode queue for a stop and for a seek, so notices of the ended play that
// are still on their way must not take items: the next one would be the sought frame. They are
// refused from the stop or seek on until a play starts again, and stay refused when the seek ends
// paused.
TEST(MediaPlaying, FrameNoticesAreRefusedFromAStopOrSeekUntilThePlayStartsAgain) {
    DeleteRenderThread();
    CMediaStatusManager::SetFrameCount(50);
    const SeekResult_t reply{30, 49, {30, 30}, 0, 10000000};
    for (const bool pauseDuringSeek : {false, true}) {
        SCOPED_TRACE(pauseDuringSeek ? "seek, then pause" : "seek");
        CFrameNoticeGate::Instance().Open();
        SpeedProbe probe;
        probe.Seek(SeekPos_t{30, 49});
        EXPECT_FALSE(CFrameNoticeGate::Instance().IsOpen()) << "closed as the stop is asked for";
        if (pauseDuringSeek) probe.Pause();
        probe.Stopped();
        EXPECT_FALSE(CFrameNoticeGate::Instance().IsOpen());
        const int32_t next = probe.Sought(reply);
        if (pauseDuringSeek) {
            EXPECT_EQ(next, CMediaStatusManager::kIdleSought);
            EXPECT_FALSE(CFrameNoticeGate::Instance().IsOpen()) << "paused at the sought frame";
        } else {
            EXPECT_EQ(next, -1);
            EXPECT_TRUE(CFrameNoticeGate::Instance().IsOpen()) << "the play goes on from the sought frame";
        }
    }
    CFrameNoticeGate::Instance().Open();
    CPausedFlag::Instance().Set(0);
    ResetRenderThreadShutdownForTesting();
}

}  // namespace
