// The program closes while its engine stands still (stopped) in the middle of a frame queue's step,
// holding one of the queue's mutexes, and the render thread flushes that queue: the flush can only
// go on once the engine lets go of the mutex, and the close waits for the render thread. The close
// (the window manager's, or the one SIGTERM asks for) still ends the program a few seconds after the
// exit deadline; the engine is ended with it, and nothing of either is left behind. The Decode
// queue is flushed as the program flushes it (its render thread bounds the wait); the other queues
// are flushed without a bound, as a worker of the program waits on them, so that only the end
// itself can end the wait.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/pipe/exit_deadline.h"
#include "app/render/base_expander.h"
#include "app/render/decode_queue.h"
#include "app/render/expander_factory.h"
#include "app/render/render_messages.h"
#include "app/render/render_thread.h"
#include "app/shell/engine_ending.h"
#include "app/shell/orvika_pc_tool_app.h"
#include "app/shell/render_thread_glue.h"
#include "app/shell/render_thread_hook.h"
#include "common/ipc/decode_mbq.h"
#include "common/ipc/encode_mbq.h"
#include "common/ipc/first_frame_mbq.h"
#include "common/ipc/queue_wait_end.h"
#include "platform/base/known_folders.h"
#include "platform/base/process.h"
#include "platform/ui/testing/window_system_input.h"
#include "tests/app/render/render_test_stand_ins.h"
#include "tests/app/shell/window/shell_test_support.h"
#include "tests/platform/base/stopped_process_watchdog.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ...WhileHeld: the window thread itself waits behind the flush (as a paint's drawing would),
// and the window manager's close comes once it can be taken, or the request to end comes from
// another thread (the signal watcher's) meanwhile.
enum class CloseBy { kWindowManager, kTermSignal, kWindowManagerWhileHeld, kTermSignalWhileHeld };

struct HeldMutex {
    const char* name;
    const char* kind;    // the queue: "Decode", "Encode", "1stFrame"
    const char* mutex;   // its mutex's name without the program's id
    CloseBy close;
};

void PrintTo(const HeldMutex& held, std::ostream* out) { *out << held.name; }

// Every mutex of the three queues (the thumbnails come through "1stFrame"), and the one an engine
// stopped while it writes a decoded frame most likely holds closed both ways.
const HeldMutex kHeldMutexes[] = {
    {"DecodeInfo", "Decode", "MBQ_MtxQueInfo_Decode", CloseBy::kWindowManager},
    {"DecodeProducer", "Decode", "MBQ_MtxEnque_Decode", CloseBy::kTermSignal},
    {"DecodeConsumer", "Decode", "MBQ_MtxDeque_Decode", CloseBy::kWindowManager},
    {"DecodeInfoWhileTheWindowThreadWaits", "Decode", "MBQ_MtxQueInfo_Decode", CloseBy::kWindowManagerWhileHeld},
    {"EncodeInfo", "Encode", "MBQ_MtxQueInfo_Encode", CloseBy::kTermSignal},
    {"EncodeProducer", "Encode", "MBQ_MtxEnque_Encode", CloseBy::kWindowManager},
    {"EncodeConsumer", "Encode", "MBQ_MtxDeque_Encode", CloseBy::kTermSignal},
    {"EncodeInfoWhileTheWindowThreadWaits", "Encode", "MBQ_MtxQueInfo_Encode", CloseBy::kTermSignalWhileHeld},
    {"FirstFrameInfo", "1stFrame", "MBQ_MtxQueInfo_1stFrame", CloseBy::kWindowManager},
    {"FirstFrameProducer", "1stFrame", "MBQ_MtxEnque_1stFrame", CloseBy::kTermSignal},
    {"FirstFrameConsumer", "1stFrame", "MBQ_MtxDeque_1stFrame", CloseBy::kWindowManager},
};

std::atomic<bool> g_flushing{false};
std::atomic<bool> g_flushed{false};

// The render thread's queue, watched: the program's own for the Decode queue, otherwise one whose
// flush flushes the queue of the case without a bound.
class WatchedQueue : public IDecodeQueue {
public:
    WatchedQueue(const std::string& kind, uint32_t owner, const DecodeQueueFactory& program) {
        if (kind == "Decode") {
            program_ = program(owner);
            return;
        }
        if (kind == "Encode") queue_ = std::make_unique<CEncodeMBQ>(owner);
        else queue_ = std::make_unique<CFirstFrameMBQ>(owner);
    }
    uint8_t* BeginDeque(uint32_t* itemSize) override {
        return program_ ? program_->BeginDeque(itemSize) : queue_->BeginDeque(itemSize);
    }
    void EndDeque() override { program_ ? program_->EndDeque() : queue_->EndDeque(); }
    void Flush() override {
        g_flushing = true;
        program_ ? program_->Flush() : queue_->Flush();
        g_flushed = true;
    }
    int Restructure(bool) override { return 0; }

private:
    std::unique_ptr<IDecodeQueue> program_;
    std::unique_ptr<CMapBufQueBase> queue_;
};

// The shared objects whose names carry this process's id (its frame queues, the engine's
// thumbnail cache) and the runtime folder's entries that do (the engine's pipes and lock file).
std::vector<std::string> LeftBehind() {
    char id[16];
    std::snprintf(id, sizeof id, "%08X", static_cast<unsigned>(getpid()));
    std::vector<std::string> found;
    std::error_code error;
    const std::string own = "orvika-" + std::to_string(getuid()) + "-";
    for (const auto& entry : fs::directory_iterator("/dev/shm", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(own, 0) == 0 && name.find(id) != std::string::npos) found.push_back(entry.path());
    }
    for (const auto& entry : fs::directory_iterator(platform::RuntimeFolder(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.find(id) != std::string::npos) found.push_back(entry.path());
    }
    return found;
}

class CloseWhileEngineStandsStillTest : public ::testing::TestWithParam<HeldMutex> {
protected:
    void SetUp() override {
        ResetRenderParameters();
        savedExpanders_ = GetDefaultExpanderFactory();
        SetDefaultExpanderFactory([](int32_t, int32_t) { return std::make_unique<render_test::FullViewExpander>(); });
        InstallRenderThreadGlue();
        const std::string kind = GetParam().kind;
        SetDecodeQueueFactory([kind, program = GetDecodeQueueFactory()](uint32_t owner) {
            return std::make_unique<WatchedQueue>(kind, owner, program);
        });
        ResetRenderThreadShutdownForTesting();
        g_flushing = false;
        g_flushed = false;
        // The engine's answers are due 500 ms after the close began; the end may run 1 s past that.
        CExitDeadline::SetAnswerTimeForTesting(500);
        CEngineEndBackstop::SetStallGraceForTesting(1000);

        const std::string standIn = engineFolder_.str() + "/OrvikaServer";
        std::ofstream(standIn) << "#!/bin/sh\nexec '" ENGINE_STAND_IN_PATH "' \"$1\"\n";
        fs::permissions(standIn, fs::perms::owner_all);
        setenv("ORVIKA_STAND_IN_MODE", "answering", 1);
        setenv("ORVIKA_STAND_IN_OUTPUT", (output_.str() + "/out.mp4").c_str(), 1);
        setenv("ORVIKA_STAND_IN_MARKS", marks_.str().c_str(), 1);
        setenv("ORVIKA_STAND_IN_HOLD", GetParam().mutex, 1);
    }
    void TearDown() override {
        for (const char* name : {"ORVIKA_STAND_IN_MODE", "ORVIKA_STAND_IN_OUTPUT", "ORVIKA_STAND_IN_MARKS", "ORVIKA_STAND_IN_HOLD"})
            unsetenv(name);
        COrvikaPCToolApp::ForgetTerminationRequestForTesting();
        CExitDeadline::Clear();
        CExitDeadline::SetAnswerTimeForTesting(0);
        CEngineEndBackstop::SetStallGraceForTesting(0);
        ClearFrameQueuePeerLost();
        DeleteRenderThread();
        SetRenderThreadHook(nullptr);
        SetDecodeQueueFactory({});
        SetDefaultExpanderFactory(savedExpanders_);
        ResetRenderThreadShutdownForTesting();
        ResetRenderParameters();
    }

    bool Marked(const char* mark) const { return fs::exists(marks_.path() / mark); }

    shell_test::PrivateUserFolders folders_;
    shell_test::TempFolder engineFolder_{"standing_engine"};
    shell_test::TempFolder output_{"standing_engine_output"};
    shell_test::TempFolder marks_{"standing_engine_marks"};
    ExpanderFactory savedExpanders_;
};

TEST_P(CloseWhileEngineStandsStillTest, TheCloseEndsTheProgramAndTheEngineSoonAfterTheExitDeadline) {
    std::optional<COrvikaPCToolApp> app;
    app.emplace(COrvikaPCToolApp::Options{engineFolder_.str() + "/", false});
    ASSERT_TRUE(app->InitInstance());
    ASSERT_TRUE(shell_test::PumpUntil([&] { return app->GetMainWnd().IsWindowVisible(); }, 60s));
    const platform::ProcessId engine = app->GetMainWnd().GetEnginePid();
    ASSERT_TRUE(shell_test::PumpUntil([&] { return Marked("holding"); }, 30s)) << "the engine did not take the mutex";
    // Far beyond the bound below: should the close wait for the engine for good, the watchdog ends
    // the case by killing it.
    orvika_test::StoppedProcessWatchdog watchdog(static_cast<pid_t>(engine), 60s);
    ASSERT_TRUE(watchdog.Stop());

    // The flush waits for the mutex of the engine that stands still.
    CRenderThread* render = GetRenderThread();
    ASSERT_NE(render, nullptr);
    ASSERT_TRUE(render->PostMsg(RTM_FLUSH_DECODE_QUEUE, 0));
    ASSERT_TRUE(shell_test::PumpUntil([] { return g_flushing.load(); }, 30s));
    EXPECT_FALSE(g_flushed.load());

    const auto closed = std::chrono::steady_clock::now();
    switch (GetParam().close) {
    case CloseBy::kWindowManager:
        platform::ui::window_system_input::CloseRequest(app->GetMainWnd());
        break;
    case CloseBy::kTermSignal:
        COrvikaPCToolApp::RequestTermination();
        break;
    case CloseBy::kWindowManagerWhileHeld: {
        int32_t unused = 0;
        CRenderThread::Send(RTM_GET_VIEW_DIR, &unused);
        const auto held = std::chrono::steady_clock::now() - closed;
        EXPECT_LT(held, 20s) << "the window thread waited "
                             << std::chrono::duration_cast<std::chrono::milliseconds>(held).count() << " ms";
        platform::ui::window_system_input::CloseRequest(app->GetMainWnd());
        break;
    }
    case CloseBy::kTermSignalWhileHeld: {
        std::thread watcher([] {
            std::this_thread::sleep_for(100ms);
            COrvikaPCToolApp::RequestTermination();
        });
        int32_t unused = 0;
        CRenderThread::Send(RTM_GET_VIEW_DIR, &unused);
        watcher.join();
        break;
    }
    }
    EXPECT_TRUE(shell_test::PumpUntil([&] { return !app->IsMainWindowAlive(); }, 120s));
    app.reset();
    const auto took = std::chrono::steady_clock::now() - closed;

    EXPECT_LT(took, 20s) << "the end took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                         << " ms";
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_TRUE(g_flushed.load()) << "the render thread is still in its flush";
    EXPECT_FALSE(platform::IsProcessAlive(engine));
    EXPECT_TRUE(Marked("cleaned")) << "the engine was killed rather than asked to end";
    EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(QueueMutexes, CloseWhileEngineStandsStillTest, ::testing::ValuesIn(kHeldMutexes),
                         [](const ::testing::TestParamInfo<HeldMutex>& info) { return std::string(info.param.name); });

}  // namespace
