#include "common/base/thread_base.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/base/debug_log.h"
#include "platform/base/clock.h"
#include "platform/base/known_folders.h"
#include "platform/base/process.h"

namespace {

constexpr uint32_t kRecord = WM_APP + 1;  // recorded, nothing else
constexpr uint32_t kHold = WM_APP + 2;    // held until Observed::hold_release is set
constexpr uint32_t kEnd = WM_APP + 3;     // the body returns on its own, after wParam ms

// What a worker's body reports to its test; owned by the test, so that a body left running after
// its stop timed out never touches a destroyed worker.
struct Observed {
    std::mutex mutex;
    std::vector<platform::ThreadMessage> messages;
    std::vector<bool> results;  // what GetMsg returned, per message
    std::atomic<int> bodies_ended{0};
    std::atomic<int> stopped_calls{0};
    std::atomic<uint32_t> quit_ignore_ms{0};  // how long the body goes on after WM_QUIT
    std::atomic<bool> hold_after_quit{false};  // the body goes on after WM_QUIT until released
    platform::Event quit_release{platform::Event::Reset::Manual};
    platform::Event hold_release{platform::Event::Reset::Manual};
};

// A worker with the usual worker loop: GetMsg, leave on WM_QUIT, signal lParam last.
class TestWorker : public CThreadBase {
public:
    explicit TestWorker(Observed& observed, const char* name = "TestWorker")
        : CThreadBase(name), observed_(observed) {}
    ~TestWorker() override { Stop(); }

    uint32_t CallWait(platform::Waitable& object, const char* function, int line) {
        return Wait(object, function, line);
    }

protected:
    uint32_t threadProc(void* parameter) override {
        Observed& observed = observed_;  // not through `this` once the loop ends
        for (;;) {
            platform::ThreadMessage message;
            const bool got = GetMsg(&message.message, &message.wParam, &message.lParam);
            {
                std::lock_guard<std::mutex> lock(observed.mutex);
                observed.messages.push_back(message);
                observed.results.push_back(got);
            }
            if (!got) break;
            if (message.message == WM_QUIT) {
                platform::SleepMs(observed.quit_ignore_ms.load());
                if (observed.hold_after_quit.load()) observed.quit_release.WaitFor(INFINITE);
                break;
            }
            if (message.message == kHold) observed.hold_release.WaitFor(INFINITE);
            if (message.message == kEnd) {
                platform::SleepMs(static_cast<uint32_t>(message.wParam));
                platform::SignalMessageEvent(message.lParam);
                break;
            }
            platform::SignalMessageEvent(message.lParam);
        }
        ++observed.bodies_ended;
        return 0;
    }

    void stopped() override {
        ++observed_.stopped_calls;
        CThreadBase::stopped();
    }

private:
    Observed& observed_;
};

// Sets an event from inside the log as it is about to write its `lines`-th line from now: a wait
// that logs one line per slice finds the event set when it goes on, so it writes exactly `lines`.
// Should the lines never come, the event is set after 20 s, so that the test fails, not hangs.
class SetAtLogLine {
public:
    SetAtLogLine(platform::Event& event, int lines) {
        event_ = &event;
        left_ = lines;
        SetLogConsoleHookForTesting(&Hook);
        backstop_ = std::thread([this] {
            if (done_.WaitFor(20000) != WAIT_OBJECT_0) event_->Set();
        });
    }
    ~SetAtLogLine() {
        SetLogConsoleHookForTesting(nullptr);
        done_.Set();
        backstop_.join();
    }

private:
    platform::Event done_{platform::Event::Reset::Manual};
    std::thread backstop_;

    static void Hook() {
        if (--left_ == 0) event_->Set();
    }
    static inline std::atomic<int> left_{0};
    static inline platform::Event* event_ = nullptr;
};

class ThreadBaseTest : public testing::Test {
protected:
    void SetUp() override {
        log_path_ = platform::TempFolder() + "orvika_thread_base_" +
                    std::to_string(platform::CurrentProcessId()) + ".log";
        ASSERT_TRUE(OpenLogStream(log_path_.c_str()));
    }
    void TearDown() override {
        CThreadBase::SetWaitSliceForTesting(0);
        CThreadBase::SetStopTimeoutForTesting(0);
        CloseLogStream();
        unlink(log_path_.c_str());
    }

    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        std::ifstream file(log_path_);
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }

    int CountLines(const std::string& text) const {
        int count = 0;
        for (const std::string& line : LogLines()) count += line == text ? 1 : 0;
        return count;
    }

    int CountLinesContaining(const std::string& text) const {
        int count = 0;
        for (const std::string& line : LogLines()) count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    // Waits (up to 5 s) until the worker's stopped() has run `calls` times in all.
    static bool WaitForStopped(const Observed& observed, int calls) {
        const uint64_t start = platform::MonotonicMs();
        while (observed.stopped_calls.load() < calls) {
            if (platform::MonotonicMs() - start > 5000) return false;
            platform::SleepMs(1);
        }
        return true;
    }

    // Waits (up to 5 s) until the worker's thread is gone: posts to it fail.
    static bool WaitForEnd(CThreadBase& worker) {
        const uint64_t start = platform::MonotonicMs();
        while (worker.PostMsg(WM_USER, 0)) {
            if (platform::MonotonicMs() - start > 5000) return false;
            platform::SleepMs(1);
        }
        return true;
    }

    std::string log_path_;
};

TEST_F(ThreadBaseTest, NameAndThreadIdentifier) {
    Observed observed;
    TestWorker worker(observed, "Decode");
    EXPECT_STREQ(worker.GetName(), "Decode");
    EXPECT_EQ(worker.GetThreadId(), 0u);
    ASSERT_TRUE(worker.Start(nullptr));
    const platform::ThreadId id = worker.GetThreadId();
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, platform::CurrentThreadId());
    EXPECT_TRUE(worker.Stop());
    EXPECT_EQ(worker.GetThreadId(), id);  // kept after the end, as a field the callers read
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("[CThreadBase::started:", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("]Decode[" + std::to_string(id) + "] Started"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("[CThreadBase::stopped:", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("]Decode Stopped"), std::string::npos) << lines[1];
}

TEST_F(ThreadBaseTest, MessagePostedRightAfterStartIsReceived) {
    Observed observed;
    TestWorker worker(observed);
    for (uintptr_t round = 0; round < 50; ++round) {
        ASSERT_TRUE(worker.Start(nullptr));
        ASSERT_TRUE(worker.PostMsg(kRecord, round));
        ASSERT_TRUE(worker.Stop());
    }
    ASSERT_EQ(observed.messages.size(), 100u);
    for (uintptr_t round = 0; round < 50; ++round) {
        EXPECT_EQ(observed.messages[2 * round].message, kRecord);
        EXPECT_EQ(observed.messages[2 * round].wParam, round);
        EXPECT_EQ(observed.messages[2 * round].lParam, 0u);  // PostMsg carries no event
        EXPECT_EQ(observed.messages[2 * round + 1].message, WM_QUIT);
    }
}

TEST_F(ThreadBaseTest, StopOfAWorkerThatNeverRanReturnsFalseAndPostsNothing) {
    Observed observed;
    TestWorker worker(observed);
    EXPECT_FALSE(worker.Stop());
    EXPECT_FALSE(worker.PostMsg(kRecord, 0));
    EXPECT_FALSE(worker.SendMsg(kRecord, 0));
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(ThreadBaseTest, StopOfAWorkerWhoseBodyReturnedReturnsFalseAtOnce) {
    Observed observed;
    TestWorker worker(observed);
    ASSERT_TRUE(worker.Start(nullptr));
    ASSERT_TRUE(worker.PostMsg(kEnd, 0));
    ASSERT_TRUE(WaitForEnd(worker));
    EXPECT_EQ(observed.stopped_calls.load(), 1);
    const uint64_t start = platform::MonotonicMs();
    EXPECT_FALSE(worker.Stop());
    EXPECT_LT(platform::MonotonicMs() - start, 1000u);
    ASSERT_EQ(observed.messages.size(), 1u);  // no WM_QUIT reached anybody
    EXPECT_EQ(observed.messages[0].message, kEnd);
}

TEST_F(ThreadBaseTest, StartTwiceStopsTheFirstThreadBeforeTheSecondStarts) {
    Observed observed;
    TestWorker worker(observed, "Pipe");
    ASSERT_TRUE(worker.Start(nullptr));
    const platform::ThreadId first = worker.GetThreadId();
    ASSERT_TRUE(worker.Start(nullptr));
    const platform::ThreadId second = worker.GetThreadId();
    EXPECT_NE(first, second);
    EXPECT_FALSE(platform::PostThreadMessage(first, kRecord, 0, 0));  // the first thread is gone
    ASSERT_EQ(observed.messages.size(), 1u);
    EXPECT_EQ(observed.messages[0].message, WM_QUIT);

    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("]Pipe[" + std::to_string(first) + "] Started"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("]Pipe Stopped"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("]Pipe[" + std::to_string(second) + "] Started"), std::string::npos) << lines[2];
    EXPECT_TRUE(worker.Stop());
}

TEST_F(ThreadBaseTest, GetMsgReturnsTrueWithMessage0x0012ForQuit) {
    Observed observed;
    TestWorker worker(observed);
    ASSERT_TRUE(worker.Start(nullptr));
    ASSERT_TRUE(worker.Stop());
    ASSERT_EQ(observed.messages.size(), 1u);
    EXPECT_TRUE(observed.results[0]);
    EXPECT_EQ(observed.messages[0].message, 0x0012u);
    EXPECT_EQ(observed.messages[0].wParam, 0u);
    EXPECT_EQ(observed.messages[0].lParam, 0u);
}

// A worker that takes messages with null outputs: they are skipped.
class NullOutputWorker : public CThreadBase {
public:
    NullOutputWorker() : CThreadBase("NullOutput") {}
    ~NullOutputWorker() override { Stop(); }
    std::atomic<int> taken{0};

protected:
    uint32_t threadProc(void*) override {
        uint32_t message = 0;
        while (GetMsg(&message, nullptr, nullptr) && message != WM_QUIT) {
            ++taken;
            uintptr_t wParam = 1;
            uintptr_t lParam = 1;
            if (!GetMsg(nullptr, &wParam, &lParam)) break;
            ++taken;
            platform::SignalMessageEvent(lParam);
        }
        return 0;
    }
};

TEST_F(ThreadBaseTest, GetMsgSkipsNullOutputs) {
    NullOutputWorker worker;
    ASSERT_TRUE(worker.Start(nullptr));
    ASSERT_TRUE(worker.PostMsg(kRecord, 7));
    ASSERT_TRUE(worker.SendMsg(kRecord, 8));  // answered through the lParam of the second GetMsg
    EXPECT_EQ(worker.taken.load(), 2);
    EXPECT_TRUE(worker.Stop());
}

TEST_F(ThreadBaseTest, SendMsgWaitsUntilHandledAndLogsOneLinePerSlice) {
    // A message held for 12 s with 5 s slices gives two lines; here scaled down: the worker
    // answers as the second line is written, within the third slice.
    CThreadBase::SetWaitSliceForTesting(300);
    Observed observed;
    TestWorker worker(observed, "Decode");
    ASSERT_TRUE(worker.Start(nullptr));
    const uint64_t start = platform::MonotonicMs();
    {
        SetAtLogLine release(observed.hold_release, 2);
        EXPECT_TRUE(worker.SendMsg(kHold, 0));
    }
    EXPECT_GE(platform::MonotonicMs() - start, 600u);
    EXPECT_EQ(CountLines("Decode::SendMsg(0x00008002) Waiting"), 2);
    ASSERT_EQ(observed.messages.size(), 1u);
    EXPECT_NE(observed.messages[0].lParam, 0u);  // the sender's event

    // Answered within the slice: no line.
    EXPECT_TRUE(worker.SendMsg(kRecord, 0));
    EXPECT_EQ(CountLinesContaining("SendMsg"), 2);
    EXPECT_TRUE(worker.Stop());
}

TEST_F(ThreadBaseTest, SendMsgToAWorkerThatEndsWithoutTakingItReturnsFalse) {
    CThreadBase::SetWaitSliceForTesting(100);
    Observed observed;
    TestWorker worker(observed);
    ASSERT_TRUE(worker.Start(nullptr));
    ASSERT_TRUE(worker.PostMsg(kEnd, 150));  // the body returns 150 ms from now
    const uint64_t start = platform::MonotonicMs();
    EXPECT_FALSE(worker.SendMsg(kRecord, 0));  // queued behind kEnd, dropped with the queue
    EXPECT_LT(platform::MonotonicMs() - start, 3000u);
    EXPECT_FALSE(worker.SendMsg(kRecord, 0));  // no thread: fails at once
    EXPECT_EQ(observed.messages.size(), 1u);
}

TEST_F(ThreadBaseTest, WaitLogsOneLinePerSlice) {
    CThreadBase::SetWaitSliceForTesting(100);
    Observed observed;
    TestWorker worker(observed, "FilmStrip");
    platform::Event event;
    const uint64_t start = platform::MonotonicMs();
    {
        SetAtLogLine set(event, 2);
        EXPECT_EQ(worker.CallWait(event, "CFilmStrip::Run", 321), WAIT_OBJECT_0);
    }
    EXPECT_GE(platform::MonotonicMs() - start, 200u);  // two whole slices
    char expected[128];
    std::snprintf(expected, sizeof expected, "[CFilmStrip::Run:321][FilmStrip]Wait:0x%08X",
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&event)));
    EXPECT_EQ(CountLines(expected), 2);
    EXPECT_EQ(LogLines().size(), 2u);
}

TEST_F(ThreadBaseTest, WorkerThatEndedOnItsOwnIsStoppedCorrectlyAfterARestart) {
    Observed observed;
    TestWorker worker(observed);
    ASSERT_TRUE(worker.Start(nullptr));
    ASSERT_TRUE(worker.PostMsg(kEnd, 0));
    ASSERT_TRUE(WaitForEnd(worker));  // its stopped signal is left behind

    ASSERT_TRUE(worker.Start(nullptr));
    observed.quit_ignore_ms = 200;  // the new thread lingers after WM_QUIT
    const uint64_t start = platform::MonotonicMs();
    EXPECT_TRUE(worker.Stop());
    EXPECT_GE(platform::MonotonicMs() - start, 200u);  // it waited for the new thread's end
    EXPECT_EQ(observed.bodies_ended.load(), 2);
    EXPECT_EQ(observed.messages.back().message, WM_QUIT);
    EXPECT_FALSE(worker.Stop());
}

TEST_F(ThreadBaseTest, StopThatTimesOutReturnsFalseAndTheDestructorWaitsForTheThread) {
#if defined(__SANITIZE_THREAD__)
    // Destroying a worker whose thread still runs is what this case is about; the compiler's
    // vtable stores in the destructors then race, by the letter, with the thread's earlier call of
    // threadProc, and the thread sanitizer says so.
    GTEST_SKIP() << "destroys a worker under its running thread on purpose";
#endif
    CThreadBase::SetWaitSliceForTesting(100);
    CThreadBase::SetStopTimeoutForTesting(100);
    Observed observed;
    auto* worker = new TestWorker(observed, "PipeReader");
    ASSERT_TRUE(worker->Start(nullptr));
    observed.hold_after_quit = true;  // as a reader blocked outside its queue
    const uint64_t start = platform::MonotonicMs();
    EXPECT_FALSE(worker->Stop());
    EXPECT_GE(platform::MonotonicMs() - start, 100u);
    EXPECT_EQ(observed.bodies_ended.load(), 0);  // left running, never terminated

    // The body goes on once the destructor has logged two slices of waiting for it.
    std::thread releaser([&] {
        const uint64_t since = platform::MonotonicMs();
        while (CountLinesContaining("[CThreadBase::~CThreadBase:") < 2 && platform::MonotonicMs() - since < 10000) {
            platform::SleepMs(10);
        }
        observed.quit_release.Set();
    });
    delete worker;  // must not free the object under the running thread
    releaser.join();
    EXPECT_EQ(observed.bodies_ended.load(), 1);
    EXPECT_GE(CountLinesContaining("[CThreadBase::~CThreadBase:"), 2);
    EXPECT_EQ(CountLinesContaining("][PipeReader]Wait:0x"), CountLinesContaining("[CThreadBase::~CThreadBase:"));
    EXPECT_EQ(CountLinesContaining("]PipeReader Stopped"), 1);  // the base stopped() still ran
    EXPECT_EQ(observed.stopped_calls.load(), 0);  // but not the destroyed derived override
}

TEST_F(ThreadBaseTest, AThreadThatOutlivedItsStopLeavesTheNextThreadAlone) {
    CThreadBase::SetStopTimeoutForTesting(50);
    Observed observed;
    TestWorker worker(observed);
    ASSERT_TRUE(worker.Start(nullptr));
    observed.hold_after_quit = true;
    EXPECT_FALSE(worker.Stop());
    ASSERT_TRUE(worker.Start(nullptr));  // runs beside the lingering first thread
    const platform::ThreadId second = worker.GetThreadId();
    EXPECT_TRUE(worker.SendMsg(kRecord, 0));
    observed.quit_release.Set();
    ASSERT_TRUE(WaitForStopped(observed, 1));  // the first thread ends now
    platform::SleepMs(20);

    EXPECT_EQ(worker.GetThreadId(), second);
    EXPECT_TRUE(worker.SendMsg(kRecord, 0));  // the second still runs and answers
    CThreadBase::SetStopTimeoutForTesting(0);
    EXPECT_TRUE(worker.Stop());  // its stop was not lost to the first thread's end
    EXPECT_EQ(observed.bodies_ended.load(), 2);
}

TEST_F(ThreadBaseTest, ConcurrentCallersNeitherHangNorCrash) {
    Observed observed;
    TestWorker worker(observed);
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 4; ++caller) {
        callers.emplace_back([&, caller] {
            for (int round = 0; round < 100; ++round) {
                switch ((round + caller) % 4) {
                    case 0: worker.Start(nullptr); break;
                    case 1: worker.PostMsg(kRecord, 0); break;
                    case 2: worker.SendMsg(kRecord, 0); break;
                    default: worker.Stop(); break;
                }
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    worker.Stop();
    EXPECT_EQ(CountLinesContaining(" Started"), CountLinesContaining(" Stopped"));
    EXPECT_EQ(observed.bodies_ended.load(), CountLinesContaining(" Started"));
}

}  // namespace

namespace {

// Thread-local clean-up that runs after the worker's body and its stopped event, as a graphics
// driver's per-thread clean-up does; it is slow so that a stop that does not wait for it shows.
std::atomic<int> g_thread_cleanups_done{0};
struct SlowThreadCleanup {
    ~SlowThreadCleanup() {
        platform::SleepMs(150);
        ++g_thread_cleanups_done;
    }
};

class CleanupWorker : public TestWorker {
public:
    using TestWorker::TestWorker;

protected:
    uint32_t threadProc(void* parameter) override {
        static thread_local SlowThreadCleanup cleanup;
        (void)cleanup;
        return TestWorker::threadProc(parameter);
    }
};

}  // namespace

TEST_F(ThreadBaseTest, StopAndDestructionWaitForTheThreadsOwnCleanUp) {
    {
        SCOPED_TRACE("stopped");
        Observed observed;
        CleanupWorker worker(observed);
        const int before = g_thread_cleanups_done.load();
        ASSERT_TRUE(worker.Start(nullptr));
        EXPECT_TRUE(worker.Stop());
        EXPECT_EQ(g_thread_cleanups_done.load(), before + 1);
    }
    {
        SCOPED_TRACE("ended on its own, then destroyed");
        Observed observed;
        const int before = g_thread_cleanups_done.load();
        {
            CleanupWorker worker(observed);
            ASSERT_TRUE(worker.Start(nullptr));
            ASSERT_TRUE(worker.PostMsg(kEnd, 0));
            ASSERT_TRUE(WaitForStopped(observed, 1));
        }
        EXPECT_EQ(g_thread_cleanups_done.load(), before + 1);
    }
}
