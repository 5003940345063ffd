#include "app/pipe/pipe_accessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/pipe/exit_deadline.h"
#include "app/pipe/pipe_writer.h"
#include "common/base/debug_log.h"
#include "common/base/text_util.h"
#include "common/ipc/pipe_client.h"
#include "common/ipc/queue_wait_end.h"
#include "fake_engine.h"
#include "platform/base/clock.h"
#include "platform/base/process.h"
#include "reply_inbox.h"

namespace {

using RM = CPipeAccessor::ReplyMsg;

// Console log lines of the test, captured into a file.
class LogCapture {
public:
    LogCapture() {
        path_ = std::filesystem::path(ORVIKA_TEST_BINARY_DIR) / "tests" / "output" / "app_shell";
        std::filesystem::create_directories(path_);
        path_ /= "log_" + std::to_string(platform::CurrentProcessId()) + ".txt";
        std::filesystem::remove(path_);
        OpenLogStream(path_.c_str());
    }
    ~LogCapture() {
        CloseLogStream();
        std::filesystem::remove(path_);
    }
    std::string Text() const {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // For a line another thread writes after the event the test saw: waits until `part` shows (a
    // guard against a hang, not a speed limit).
    bool WaitForText(const std::string& part) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Text().find(part) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            platform::SleepMs(5);
        }
        return true;
    }

private:
    std::filesystem::path path_;
};

class PipeClientTest : public ::testing::Test {
protected:
    void SetUp() override { CPipeClient::SetConnectRetriesForTest(100, 10); }
    void TearDown() override {
        CPipeClient::SetConnectRetriesForTest(0, 0);
        CPipeAccessor::SetPendingWaitTurnForTesting(0);
        EXPECT_EQ(CPipeAccessor::GetAccessorCount(), 0);
        ClearFrameQueuePeerLost();
    }
    // The main program names the pipes after its own process: the engine's peer check needs a
    // live process.
    const uint32_t pid_ = platform::CurrentProcessId();
};

template <typename T>
T BodyAs(const std::vector<uint8_t>& bytes) {
    T value{};
    std::memcpy(&value, bytes.data(), std::min(sizeof(T), bytes.size()));
    return value;
}

template <typename T>
T BodyAs(const PipeMsg_t& record) {
    T value{};
    std::memcpy(&value, record.body, sizeof(T));
    return value;
}

bool AllZero(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes)
        if (b != 0) return false;
    return true;
}

}  // namespace

TEST_F(PipeClientTest, ConnectIsAnsweredByTheEngine) {
    FakeEngine engine(pid_);
    ReplyInbox inbox;
    CPipeAccessor main("MainWnd", ReplyInbox::Collect, &inbox);
    ASSERT_TRUE(main.Connect(pid_));
    ASSERT_TRUE(inbox.WaitFor(1));

    const auto items = inbox.Items();
    EXPECT_EQ(items[0].replyMsg, RM::RM_GET_FM_NAME);
    EXPECT_EQ(items[0].bytes.size(), 108u);
    EXPECT_TRUE(AllZero(items[0].bytes));
    EXPECT_EQ(main.GetPendingCount(), 0);
    EXPECT_TRUE(main.EngineAnswered());

    const auto requests = engine.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].id, GET_FM_NAME);
    EXPECT_NE(requests[0].seq, 0);
    EXPECT_EQ(requests[0].status, 0);
}

TEST_F(PipeClientTest, SequenceNumbersSkipZeroOnWrap) {
    FakeEngine engine(pid_);
    ReplyInbox inbox;
    CPipeAccessor main("MainWnd", ReplyInbox::Collect, &inbox);
    CPipeWriter::SetLastSequenceForTesting(-2);
    ASSERT_TRUE(main.Connect(pid_));                       // -1
    ASSERT_TRUE(main.Subscribe(RM::RM_TRIM_NOTIFY));        // 1: numbered, nothing written
    ASSERT_TRUE(main.SetSourceFile("/v/clip.mp4"));         // 2
    ASSERT_TRUE(engine.WaitForRequests(2));

    const auto requests = engine.Requests();
    EXPECT_EQ(requests[0].seq, -1);
    EXPECT_EQ(requests[1].id, SET_SOURCE_FILE);
    EXPECT_EQ(requests[1].seq, 2);
    EXPECT_EQ(WideFieldToUtf8(reinterpret_cast<const char16_t*>(requests[1].body), kPipePathChars),
              "/v/clip.mp4");

    // Let the SET_SOURCE_FILE registration go, so the accessor need not wait for it.
    engine.Send(FakeEngine::Reply(requests[1]));
    ASSERT_TRUE(inbox.WaitFor(2));
    EXPECT_EQ(inbox.Items()[1].replyMsg, RM::RM_SET_SOURCE_FILE);
}

TEST_F(PipeClientTest, RepliesFindTheirRequesterInAnyOrder) {
    FakeEngine engine(pid_);
    ReplyInbox mainInbox, viewerInbox;
    CPipeAccessor main("MainWnd", ReplyInbox::Collect, &mainInbox);
    CPipeAccessor viewer("PrsntThrd", ReplyInbox::Collect, &viewerInbox);
    viewer.SetNotifyCallback(ReplyInbox::CollectAndKeep, &viewerInbox);
    ASSERT_TRUE(main.Connect(pid_));
    ASSERT_TRUE(viewer.Subscribe(RM::RM_SEEK_FRAME));
    ASSERT_TRUE(viewer.SetSourceFile("/v/a.mp4"));
    ASSERT_TRUE(main.SeekFrame(3, 3));
    ASSERT_TRUE(engine.WaitForRequests(3));
    const auto requests = engine.Requests();
    ASSERT_EQ(requests[1].id, SET_SOURCE_FILE);
    ASSERT_EQ(requests[2].id, SEEK_FRAME);
    EXPECT_EQ(BodyAs<SeekPos_t>(requests[2]).position, 3);

    // The later request is answered first.
    PipeMsg_t seek = FakeEngine::Reply(requests[2]);
    const SeekResult_t seekResult{2, 2, {1001, 30000}, 0, 667333};
    std::memcpy(seek.body, &seekResult, sizeof(seekResult));
    engine.Send(seek);
    PipeMsg_t source = FakeEngine::Reply(requests[1]);
    SourceInfo_t info{};
    info.kind = 1;
    info.width = 1920;
    info.frameCount = 3;
    std::memcpy(source.body, &info, sizeof(info));
    engine.Send(source);
    // A second answer under an answered number is unsolicited: it goes to the subscribers.
    engine.Send(seek);

    ASSERT_TRUE(mainInbox.WaitFor(2));
    ASSERT_TRUE(viewerInbox.WaitFor(2));
    const auto mainItems = mainInbox.Items();
    EXPECT_EQ(mainItems[1].replyMsg, RM::RM_SEEK_FRAME);
    EXPECT_EQ(BodyAs<SeekResult_t>(mainItems[1].bytes).time100ns, 667333);
    const auto viewerItems = viewerInbox.Items();
    EXPECT_EQ(viewerItems[0].replyMsg, RM::RM_SET_SOURCE_FILE);
    EXPECT_EQ(viewerItems[0].bytes.size(), 520u);
    EXPECT_EQ(BodyAs<SourceInfo_t>(viewerItems[0].bytes).width, 1920);
    EXPECT_EQ(viewerItems[1].replyMsg, RM::RM_SEEK_FRAME);
    EXPECT_EQ(mainItems.size(), 2u);
    EXPECT_EQ(main.GetPendingCount(), 0);
    EXPECT_EQ(viewer.GetPendingCount(), 0);
}

TEST_F(PipeClientTest, NoticesReachEverySubscriber) {
    FakeEngine engine(pid_);
    ReplyInbox mainInbox, trimInbox, joinInbox;
    CPipeAccessor main("MainWnd", ReplyInbox::Collect, &mainInbox);
    CPipeAccessor trim("TrimProg", ReplyInbox::Collect, &trimInbox);
    CPipeAccessor join("JoinVideo", ReplyInbox::Collect, &joinInbox);
    trim.SetNotifyCallback(ReplyInbox::CollectAndKeep, &trimInbox);
    join.SetNotifyCallback(ReplyInbox::CollectAndKeep, &joinInbox);
    ASSERT_TRUE(main.Connect(pid_));
    ASSERT_TRUE(mainInbox.WaitFor(1));  // Connect returns once the request is written, before the reply
    ASSERT_TRUE(trim.Subscribe(RM::RM_TRIM_NOTIFY));
    ASSERT_TRUE(join.Subscribe(RM::RM_TRIM_NOTIFY));
    ASSERT_TRUE(join.Subscribe(RM::RM_FCMB_NOTIFY));

    engine.Send(FakeEngine::Notice(TRIM_NOTIFY, TrimNotify_t{0, 0, 42, 100}));
    ASSERT_TRUE(trimInbox.WaitFor(1));
    ASSERT_TRUE(joinInbox.WaitFor(1));
    EXPECT_EQ(trimInbox.Items()[0].replyMsg, RM::RM_TRIM_NOTIFY);
    EXPECT_EQ(BodyAs<TrimNotify_t>(trimInbox.Items()[0].bytes).percent, 42);
    EXPECT_EQ(BodyAs<TrimNotify_t>(joinInbox.Items()[0].bytes).percent, 42);

    // Unsubscribing one kind silences all of the accessor's notices.
    ASSERT_TRUE(join.Unsubscribe(RM::RM_TRIM_NOTIFY));
    engine.Send(FakeEngine::Notice(FCMB_NOTIFY, FcmbNotify_t{0, 0, 500}));
    engine.Send(FakeEngine::Notice(TRIM_NOTIFY, TrimNotify_t{1, 0, 100, 100}));
    ASSERT_TRUE(trimInbox.WaitFor(2));  // pipe order: the join notice was handled before
    EXPECT_EQ(joinInbox.Items().size(), 1u);
    EXPECT_EQ(mainInbox.Items().size(), 1u);  // the connect reply only

    // A new callback brings the remaining subscription back.
    join.SetNotifyCallback(ReplyInbox::CollectAndKeep, &joinInbox);
    engine.Send(FakeEngine::Notice(FCMB_NOTIFY, FcmbNotify_t{1, 0, 1000}));
    ASSERT_TRUE(joinInbox.WaitFor(2));
    EXPECT_EQ(joinInbox.Items()[1].replyMsg, RM::RM_FCMB_NOTIFY);
    EXPECT_EQ(BodyAs<FcmbNotify_t>(joinInbox.Items()[1].bytes).progress, 1000);
    ASSERT_TRUE(join.Unsubscribe(RM::RM_FCMB_NOTIFY));
    ASSERT_TRUE(trim.Unsubscribe(RM::RM_TRIM_NOTIFY));
}

TEST_F(PipeClientTest, MissingEngineGetsTheLocalFailureReply) {
    CPipeClient::SetConnectRetriesForTest(3, 5);
    CPipeAccessor::SetPendingWaitTurnForTesting(1);
    LogCapture log;
    ReplyInbox inbox;
    {
        CPipeAccessor main("MainWnd", ReplyInbox::Collect, &inbox);
        // Connect waits for the writer, which answers before it lets go.
        ASSERT_TRUE(main.Connect(pid_));
        const auto items = inbox.Items();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].replyMsg, RM::RM_GET_FM_NAME);
        EXPECT_EQ(items[0].bytes.size(), 108u);
        EXPECT_TRUE(AllZero(items[0].bytes));
        EXPECT_EQ(main.GetPendingCount(), 0);
        // The same object as the engine's answer, but the accessor knows it was made locally.
        EXPECT_FALSE(main.EngineAnswered());

        // No engine serves the pipes: a later request is answered as failed before the call
        // returns, and nothing waits for it.
        ASSERT_TRUE(main.GetCurrentFrame());
        EXPECT_EQ(main.GetPendingCount(), 0);
        ASSERT_EQ(inbox.Items().size(), 2u);
        EXPECT_EQ(inbox.Items()[1].replyMsg, RM::RM_GET_CURRENT_FRAME);
    }
    EXPECT_EQ(inbox.Items().size(), 2u);
    const std::string text = log.Text();
    EXPECT_NE(text.find("Connect failed"), std::string::npos) << text;  // logged as an error
    EXPECT_NE(text.find("[EXP]["), std::string::npos) << text;
    EXPECT_EQ(text.find("[MainWnd]timeout"), std::string::npos) << text;
}

// The engine process named in the connect ends before it opened its pipes (a broken install, a
// lock held by another process): the writer stops trying and answers locally at once. An engine
// that marks its own answer as the writer marks local ones is still the engine.
TEST_F(PipeClientTest, AConnectToAnEngineThatEndedIsAnsweredLocallyAtOnce) {
    CPipeClient::SetConnectRetriesForTest(100, 10);
    LogCapture log;
    const std::optional<platform::ProcessId> ended = platform::StartProcess("/bin/true", {});
    ASSERT_TRUE(ended.has_value());
    while (platform::IsProcessAlive(*ended)) platform::SleepMs(5);
    {
        ReplyInbox inbox;
        CPipeAccessor main("MainWnd", ReplyInbox::Collect, &inbox);
        ASSERT_TRUE(main.Connect(pid_, *ended));
        ASSERT_EQ(inbox.Items().size(), 1u);
        EXPECT_EQ(inbox.Items()[0].replyMsg, RM::RM_GET_FM_NAME);
        EXPECT_FALSE(main.EngineAnswered());
    }
    EXPECT_NE(log.Text().find("process " + std::to_string(*ended) + " ended(retry:0)"), std::string::npos)
        << log.Text();

    FakeEngine marking(pid_, [](const PipeMsg_t& request, FakeEngine& engine) {
        PipeMsg_t reply = FakeEngine::Reply(request);
        reply.reserved = kLocalRecordMark;
        if (request.id == GET_FM_NAME || request.id == EXIT) engine.Send(reply);
    });
    ReplyInbox inbox;
    CPipeAccessor main("MainWnd", ReplyInbox::Collect, &inbox);
    ASSERT_TRUE(main.Connect(pid_, platform::CurrentProcessId()));
    ASSERT_TRUE(inbox.WaitFor(1));
    EXPECT_TRUE(main.EngineAnswered());
}

TEST_F(PipeClientTest, LateReplyToADestroyedAccessorReachesNobody) {
    FakeEngine engine(pid_);
    ReplyInbox mainInbox, lateInbox;
    CPipeAccessor main("MainWnd", ReplyInbox::Collect, &mainInbox);
    main.SetNotifyCallback(ReplyInbox::CollectAndKeep, &mainInbox);
    ASSERT_TRUE(main.Connect(pid_));
    ASSERT_TRUE(main.Subscribe(RM::RM_TRIM_NOTIFY));

    auto late = std::make_unique<CPipeAccessor>("TrimProg", ReplyInbox::Collect, &lateInbox);
    late->SetNotifyCallback(ReplyInbox::CollectAndKeep, &lateInbox);
    ASSERT_TRUE(late->Subscribe(RM::RM_TRIM_NOTIFY));  // and never unsubscribed
    ASSERT_TRUE(late->SetSourceFile("/v/late.mp4"));
    ASSERT_TRUE(engine.WaitForRequests(2));
    const PipeMsg_t request = engine.Requests()[1];

    CPipeAccessor::SetPendingWaitTurnForTesting(1);
    late.reset();  // its wait runs out with the reply still pending

    engine.Send(FakeEngine::Reply(request));
    engine.Send(FakeEngine::Notice(TRIM_NOTIFY, TrimNotify_t{0, 0, 7, 100}));
    // The notice comes after the late reply, so once main has it the late reply was handled.
    ASSERT_TRUE(mainInbox.WaitFor(2));
    EXPECT_EQ(mainInbox.Items()[1].replyMsg, RM::RM_TRIM_NOTIFY);
    EXPECT_TRUE(lateInbox.Items().empty());
    ASSERT_TRUE(main.Unsubscribe(RM::RM_TRIM_NOTIFY));
}

// An accessor withdrawn while its reply is pending (a dialog closed before the engine answered):
// its destruction waits for nothing, and neither that reply nor later notices reach it.
TEST_F(PipeClientTest, AWithdrawnAccessorWaitsForNothingAndHearsNothing) {
    FakeEngine engine(pid_);
    ReplyInbox mainInbox, closedInbox;
    LogCapture log;
    CPipeAccessor main("MainWnd", ReplyInbox::Collect, &mainInbox);
    main.SetNotifyCallback(ReplyInbox::CollectAndKeep, &mainInbox);
    ASSERT_TRUE(main.Connect(pid_));
    ASSERT_TRUE(main.Subscribe(RM::RM_FCMB_NOTIFY));
    PipeMsg_t request{};
    {
        CPipeAccessor closed("JoinVideo", ReplyInbox::Collect, &closedInbox);
        closed.SetNotifyCallback(ReplyInbox::CollectAndKeep, &closedInbox);
        ASSERT_TRUE(closed.Subscribe(RM::RM_FCMB_NOTIFY));
        ASSERT_TRUE(closed.FcmbStart(true, "/v/a.mp4"));
        ASSERT_TRUE(engine.WaitForRequests(2));
        request = engine.Requests()[1];
        EXPECT_EQ(closed.GetPendingCount(), 1);
        closed.Withdraw();
        EXPECT_EQ(closed.GetPendingCount(), 0);
        engine.Send(FakeEngine::Notice(FCMB_NOTIFY, FcmbNotify_t{0, 0, 100}));
        ASSERT_TRUE(mainInbox.WaitFor(2));  // handled: the withdrawn accessor did not get it
    }
    const std::string text = log.Text();
    EXPECT_NE(text.find("Destructed:JoinVideo"), std::string::npos) << text;
    EXPECT_EQ(text.find("[JoinVideo]waiting"), std::string::npos) << text;

    engine.Send(FakeEngine::Reply(request));
    engine.Send(FakeEngine::Notice(FCMB_NOTIFY, FcmbNotify_t{1, 0, 1000}));
    ASSERT_TRUE(mainInbox.WaitFor(3));  // pipe order: the late reply was handled before
    EXPECT_TRUE(closedInbox.Items().empty());
    ASSERT_TRUE(main.Unsubscribe(RM::RM_FCMB_NOTIFY));
}

// An owner withdraws before what its callbacks touch goes: the withdrawal returns only once a
// reply callback already running on the reader thread has returned. A callback may withdraw its
// own accessor (a dialog that closes on an answer) and the reader goes on with the next record.
TEST_F(PipeClientTest, AWithdrawalWaitsForTheCallbackThatRunsAndMayComeFromIt) {
    FakeEngine engine(pid_, [](const PipeMsg_t& request, FakeEngine& self) {
        FakeEngine::AnswerHandshake(request, self);
        if (request.id == SET_SOURCE_FILE || request.id == CLOSE_FILE) self.Send(FakeEngine::Reply(request));
    });
    ReplyInbox mainInbox;
    CPipeAccessor main("MainWnd", ReplyInbox::Collect, &mainInbox);
    ASSERT_TRUE(main.Connect(pid_));
    ASSERT_TRUE(mainInbox.WaitFor(1));

    // Runs until the withdrawal returned, or for half a second: a withdrawal that does not wait
    // for it is seen returning meanwhile.
    struct Running {
        std::promise<void> entered;
        std::atomic<bool> withdrawn{false};
        std::atomic<bool> withdrawnWhileRunning{false};
        static int Callback(int, void*, void* context) {
            auto* self = static_cast<Running*>(context);
            self->entered.set_value();
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            while (!self->withdrawn.load() && std::chrono::steady_clock::now() < until) platform::SleepMs(1);
            self->withdrawnWhileRunning.store(self->withdrawn.load());
            return 0;
        }
    } running;
    CPipeAccessor viewer("Viewer", &Running::Callback, &running);
    ASSERT_TRUE(viewer.SetSourceFile("/v/a.mp4"));
    ASSERT_EQ(running.entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    std::thread withdrawing([&] {
        viewer.Withdraw();
        running.withdrawn.store(true);
    });
    withdrawing.join();
    EXPECT_FALSE(running.withdrawnWhileRunning.load());

    struct Closing {
        CPipeAccessor* accessor = nullptr;
        std::atomic<bool> withdrew{false};
        static int Callback(int, void*, void* context) {
            auto* self = static_cast<Closing*>(context);
            self->accessor->Withdraw();
            self->withdrew.store(true);
            return 0;
        }
    } closing;
    CPipeAccessor dialog("Dialog", &Closing::Callback, &closing);
    closing.accessor = &dialog;
    ASSERT_TRUE(dialog.CloseFile());
    // Answered after the dialog's reply, in pipe order.
    ASSERT_TRUE(main.SetSourceFile("/v/b.mp4"));
    ASSERT_TRUE(mainInbox.WaitFor(2));
    EXPECT_TRUE(closing.withdrew.load());
}

TEST_F(PipeClientTest, RequestsAreWrittenAsTheEngineReadsThem) {
    // Answers every request; GET_1ST_FRAME with result 1.
    FakeEngine engine(pid_, [](const PipeMsg_t& request, FakeEngine& e) {
        PipeMsg_t reply = FakeEngine::Reply(request);
        if (request.id == GET_1ST_FRAME) {
            const int32_t result = 1;
            std::memcpy(reply.body, &result, sizeof(result));
        }
        if (request.id != EXIT) e.Send(reply);
    });
    ReplyInbox inbox;
    CPipeAccessor main("MainWnd", ReplyInbox::Collect, &inbox);
    ASSERT_TRUE(main.Connect(pid_));
    ASSERT_TRUE(inbox.WaitFor(1));

    // Refused requests send nothing.
    EXPECT_FALSE(main.SeekFrame(5, 3));
    EXPECT_FALSE(main.SeekFrame(0, 0));
    EXPECT_FALSE(main.StitchSeekFrame(1, 0));
    EXPECT_FALSE(main.SetSourceFile(std::string(260, 'a')));
    EXPECT_FALSE(main.TrimStart("/v/a.mp4", std::string(300, 'b'), 0, 1, 1, 1, 0));
    EXPECT_EQ(main.GetPendingCount(), 0);

    ASSERT_TRUE(main.SetSourceFile(std::string(259, 'a')));
    ASSERT_TRUE(main.PlayStart(true, false));
    ASSERT_TRUE(main.PlayStart(false, true));
    for (int code = 0; code <= 6; ++code) ASSERT_TRUE(main.PlayNextFrame(code));
    ASSERT_TRUE(main.FsSeekTime(1, 3, 4));
    ASSERT_TRUE(main.FcmbStartWithValue(1, "/v/out.mp4"));
    ASSERT_TRUE(main.StitchSetStartOffset(StitchOffsets_t{{1, 2}, {0, 0}}));
    ASSERT_TRUE(main.Get1stFrame("/v/still.jpg"));
    constexpr size_t kWritten = 1 + 1 + 2 + 7 + 4;
    ASSERT_TRUE(engine.WaitForRequests(kWritten));

    const auto requests = engine.Requests();
    for (size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].status, 0);
        EXPECT_EQ(requests[i].seq, CPipeWriter::NextSequence(requests[i - 1].seq));
    }
    size_t next = 1;
    EXPECT_EQ(requests[next].id, SET_SOURCE_FILE);
    EXPECT_EQ(WideFieldToUtf8(reinterpret_cast<const char16_t*>(requests[next++].body), kPipePathChars),
              std::string(259, 'a'));
    const struct {
        int32_t mode, noSkip;
    } starts[] = {{1, 0}, {0, 1}};
    for (const auto& start : starts) {
        EXPECT_EQ(requests[next].id, PLAY_START);
        EXPECT_EQ(BodyAs<PlayStart_t>(requests[next]).mode, start.mode);
        EXPECT_EQ(BodyAs<PlayStart_t>(requests[next++]).noSkip, start.noSkip);
    }
    for (int32_t step : {1, 2, 3, -1, -2, -3, 1}) {
        EXPECT_EQ(requests[next].id, PLAY_NEXT_FRAME);
        EXPECT_EQ(BodyAs<int32_t>(requests[next++]), step);
    }
    const auto seekTime = BodyAs<FsSeekTime_t>(requests[next++]);
    EXPECT_EQ(seekTime.row, 1);
    EXPECT_EQ(seekTime.position.num, 3);
    EXPECT_EQ(seekTime.position.den, 4);
    const PipeMsg_t& fcmb = requests[next++];
    EXPECT_EQ(fcmb.id, FCMB_START);
    EXPECT_EQ(BodyAs<FcmbParam_t>(fcmb).mode, 2);
    EXPECT_EQ(BodyAs<FcmbParam_t>(fcmb).is360, 1);
    const PipeMsg_t& offsets = requests[next++];
    EXPECT_EQ(offsets.id, STITCH_SET_START_OFFSET);
    EXPECT_EQ(BodyAs<StitchOffsets_t>(offsets).offset0.den, 2);
    EXPECT_EQ(requests[next++].id, GET_1ST_FRAME);

    // Replies of the registered requests: connect, source, two starts, the join's hand-over,
    // offsets, first frame.
    ASSERT_TRUE(inbox.WaitFor(7));
    const auto items = inbox.Items();
    EXPECT_EQ(items[2].replyMsg, RM::RM_PLAY_START);
    EXPECT_EQ(items[4].replyMsg, RM::RM_FCMB_START);
    // GET_1ST_FRAME hands a value, which the accessor must not free after the callback.
    EXPECT_EQ(items[6].replyMsg, RM::RM_GET_1ST_FRAME);
    EXPECT_EQ(items[6].value, 1);
    EXPECT_EQ(main.GetPendingCount(), 0);
}

// Trims are numbered across the process, each anew, and an abort names the last trim of its
// accessor; an accessor that started no trim has none to abort and sends nothing.
TEST_F(PipeClientTest, TrimsAreNumberedAndAnAbortNamesItsTrim) {
    FakeEngine engine(pid_);
    ReplyInbox inbox;
    CPipeAccessor main("MainWnd", ReplyInbox::Collect, &inbox);
    ASSERT_TRUE(main.Connect(pid_));
    ASSERT_TRUE(inbox.WaitFor(1));
    CPipeAccessor first("TrimProg", ReplyInbox::Collect, &inbox);
    CPipeAccessor second("TrimProg", ReplyInbox::Collect, &inbox);
    EXPECT_EQ(first.TrimJobId(), kTrimJobNone);
    EXPECT_FALSE(first.TrimAbort());
    EXPECT_FALSE(first.TrimStart("/v/a.mp4", std::string(300, 'b'), 0, 1, 1, 1, 0));
    EXPECT_EQ(first.TrimJobId(), kTrimJobNone) << "a refused trim is not numbered";
    ASSERT_TRUE(first.TrimStart("/v/a.mp4", "/v/b.mp4", 1, 4, 3, 4, 1));
    ASSERT_TRUE(second.TrimStart("/v/a.mp4", "/v/c.mp4", 0, 1, 1, 1, 0));
    ASSERT_TRUE(first.TrimStart("/v/a.mp4", "/v/d.mp4", 0, 1, 1, 2, 0));
    ASSERT_TRUE(second.TrimAbort());
    ASSERT_TRUE(engine.WaitForRequests(5));

    const auto requests = engine.Requests();
    std::vector<TrimJob_t> jobs;
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(requests[i].id, TRIM_START);
        jobs.push_back(BodyAs<TrimJob_t>(requests[i]));
    }
    EXPECT_GT(jobs[0].jobId, kTrimJobNone);
    EXPECT_GT(jobs[1].jobId, jobs[0].jobId);
    EXPECT_GT(jobs[2].jobId, jobs[1].jobId);
    EXPECT_EQ(first.TrimJobId(), jobs[2].jobId);
    EXPECT_EQ(second.TrimJobId(), jobs[1].jobId);
    EXPECT_EQ(WideFieldToUtf8(jobs[2].outputPath, kPipePathChars), "/v/d.mp4");
    // The abort: no paths, no range, the id of the trim it aborts.
    EXPECT_EQ(jobs[3].jobId, jobs[1].jobId);
    EXPECT_EQ(jobs[3].sourcePath[0], u'\0');
    EXPECT_EQ(jobs[3].outputPath[0], u'\0');
    EXPECT_EQ(jobs[3].startDen, 0);
    EXPECT_EQ(jobs[3].endDen, 0);
}

// Stitched exports are numbered across the process, each anew, whatever id the job came with, and
// a stop names the last stitched export of its accessor (none before its first start).
TEST_F(PipeClientTest, StitchedExportsAreNumberedAndAStopNamesItsRun) {
    FakeEngine engine(pid_, [](const PipeMsg_t& request, FakeEngine& self) {
        FakeEngine::AnswerHandshake(request, self);
        if (request.id == STITCH_STOP) self.Send(FakeEngine::Reply(request));
    });
    ReplyInbox inbox;
    CPipeAccessor main("MainWnd", ReplyInbox::Collect, &inbox);
    ASSERT_TRUE(main.Connect(pid_));
    ASSERT_TRUE(inbox.WaitFor(1));
    CPipeAccessor first("Stitch", ReplyInbox::Collect, &inbox);
    CPipeAccessor second("Stitch", ReplyInbox::Collect, &inbox);
    EXPECT_EQ(first.StitchJobId(), kStitchJobNone);
    ASSERT_TRUE(first.StitchStop());
    StitchJob_t job{};
    CopyToWideField("/v/stitched.mp4", job.outputPath, kPipePathChars);
    job.width = 3840;
    job.iadj = 7;
    job.jobId = 12345;  // not the caller's to choose
    job.start = {1, 4};
    ASSERT_TRUE(first.StitchStart(job));
    ASSERT_TRUE(second.StitchStart(job));
    ASSERT_TRUE(first.StitchStart(job));
    ASSERT_TRUE(second.StitchStop());
    ASSERT_TRUE(first.StitchStop());
    ASSERT_TRUE(engine.WaitForRequests(7));
    ASSERT_TRUE(inbox.WaitFor(4));  // the three stops' answers

    const auto requests = engine.Requests();
    std::vector<StitchJob_t> jobs;
    for (size_t i = 2; i < 5; ++i) {
        ASSERT_EQ(requests[i].id, STITCH_START);
        jobs.push_back(BodyAs<StitchJob_t>(requests[i]));
    }
    EXPECT_GT(jobs[0].jobId, kStitchJobNone);
    EXPECT_GT(jobs[1].jobId, jobs[0].jobId);
    EXPECT_GT(jobs[2].jobId, jobs[1].jobId);
    EXPECT_EQ(first.StitchJobId(), jobs[2].jobId);
    EXPECT_EQ(second.StitchJobId(), jobs[1].jobId);
    // The rest of the job goes as it was given.
    EXPECT_EQ(WideFieldToUtf8(jobs[2].outputPath, kPipePathChars), "/v/stitched.mp4");
    EXPECT_EQ(jobs[2].width, 3840);
    EXPECT_EQ(jobs[2].iadj, 7);
    EXPECT_EQ(jobs[2].start.num, 1);
    EXPECT_EQ(jobs[2].start.den, 4);
    const struct {
        size_t request;
        int32_t named;
    } stops[] = {{1, kStitchJobNone}, {5, jobs[1].jobId}, {6, jobs[2].jobId}};
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.request);
        ASSERT_EQ(requests[stop.request].id, STITCH_STOP);
        EXPECT_EQ(BodyAs<StitchStop_t>(requests[stop.request]).jobId, stop.named);
    }
    EXPECT_EQ(first.GetPendingCount(), 0);
    EXPECT_EQ(second.GetPendingCount(), 0);
}

TEST_F(PipeClientTest, RequestsAfterExitGetNoReply) {
    CPipeAccessor::SetPendingWaitTurnForTesting(1);
    LogCapture log;
    FakeEngine engine(pid_);
    ReplyInbox inbox;
    {
        CPipeAccessor main("MainWnd", ReplyInbox::Collect, &inbox);
        ASSERT_TRUE(main.Connect(pid_));
        ASSERT_TRUE(inbox.WaitFor(1));
        ASSERT_TRUE(main.Exit());
        ASSERT_TRUE(engine.WaitForRequests(2));
        EXPECT_EQ(engine.Requests()[1].id, EXIT);
        ASSERT_TRUE(main.GetCurrentFrame());
        EXPECT_EQ(main.GetPendingCount(), 1);
    }
    EXPECT_EQ(inbox.Items().size(), 1u);
    EXPECT_EQ(engine.Requests().size(), 2u);
    EXPECT_NE(log.Text().find("Pipe is invalid"), std::string::npos);
}

TEST_F(PipeClientTest, AnEngineThatStopsAnsweringHoldsTheExitOnlyUntilItsDeadline) {
    CExitDeadline::SetAnswerTimeForTesting(300);
    LogCapture log;
    // Alive but silent after the handshake: it takes one more request, then neither reads nor
    // answers nor closes its end until the test lets it go.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    FakeEngine engine(pid_, [released](const PipeMsg_t& request, FakeEngine& self) {
        if (request.id == GET_FM_NAME) {
            FakeEngine::AnswerHandshake(request, self);
            return;
        }
        released.wait();
    });
    ReplyInbox inbox;
    auto main = std::make_unique<CPipeAccessor>("MainWnd", ReplyInbox::Collect, &inbox);
    ASSERT_TRUE(main->Connect(pid_));
    ASSERT_TRUE(inbox.WaitFor(1));
    ASSERT_TRUE(main->GetCurrentFrame());  // never answered
    ASSERT_TRUE(engine.WaitForRequests(2));
    ASSERT_TRUE(main->Exit());
    auto gone = std::async(std::launch::async, [&] { main.reset(); });
    // The accessor and the pipe threads let go while the engine still sleeps (the bound guards
    // against a hang only).
    const bool ended_while_silent = gone.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    release.set_value();
    gone.get();
    EXPECT_TRUE(ended_while_silent);
    const std::string text = log.Text();
    EXPECT_NE(text.find("[MainWnd]timeout:1"), std::string::npos) << text;
    EXPECT_NE(text.find("read side cut"), std::string::npos) << text;
    CExitDeadline::SetAnswerTimeForTesting(0);
}

// The engine ends in the middle of a job without having been asked to (a crash, the out-of-memory
// killer): every request still waiting for it is answered as failed at once, the subscribers of
// every job's notices hear that the job ended failed, and later requests are answered the same
// way, before their calls return, instead of going into the closed pipe.
TEST_F(PipeClientTest, AnEngineThatEndsUnaskedLeavesNothingWaiting) {
    LogCapture log;
    FakeEngine engine(pid_, [](const PipeMsg_t& request, FakeEngine& self) {
        FakeEngine::AnswerHandshake(request, self);
        if (request.id == TRIM_START) self.EndNow();
    });
    ReplyInbox mainInbox, viewerInbox, trimInbox, joinInbox;
    CPipeAccessor main("MainWnd", ReplyInbox::Collect, &mainInbox);
    ASSERT_TRUE(main.Connect(pid_));
    ASSERT_TRUE(mainInbox.WaitFor(1));
    CPipeAccessor viewer("Present", ReplyInbox::Collect, &viewerInbox);
    CPipeAccessor trim("TrimProg", ReplyInbox::Collect, &trimInbox);
    trim.SetNotifyCallback(ReplyInbox::CollectAndKeep, &trimInbox);
    ASSERT_TRUE(trim.Subscribe(RM::RM_TRIM_NOTIFY));
    CPipeAccessor join("JoinVideo", ReplyInbox::Collect, &joinInbox);
    join.SetNotifyCallback(ReplyInbox::CollectAndKeep, &joinInbox);
    ASSERT_TRUE(join.Subscribe(RM::RM_FCMB_NOTIFY));
    ReplyInbox otherJobsInbox;
    CPipeAccessor otherJobs("OtherJobs", ReplyInbox::Collect, &otherJobsInbox);
    otherJobs.SetNotifyCallback(ReplyInbox::CollectAndKeep, &otherJobsInbox);
    for (const int kind : {RM::RM_CREATE_VIDEO_NOTIFY, RM::RM_REREC_FRAME_NOTIFY, RM::RM_STITCH_FRAME_NOTIFY})
        ASSERT_TRUE(otherJobs.Subscribe(kind));
    ASSERT_TRUE(viewer.SetSourceFile("/v/a.mp4"));
    ASSERT_TRUE(viewer.PlayStart(false, false));
    ASSERT_TRUE(join.FcmbStart(true, "/v/a.mp4"));
    ASSERT_TRUE(engine.WaitForRequests(4));
    EXPECT_EQ(viewer.GetPendingCount(), 2);
    ASSERT_TRUE(trim.TrimStart("/v/a.mp4", "/v/b.mp4", 0, 1, 1, 2, 1));  // the engine ends on it

    ASSERT_TRUE(viewerInbox.WaitFor(2));
    auto items = viewerInbox.Items();
    ASSERT_EQ(items[0].replyMsg, RM::RM_SET_SOURCE_FILE);
    EXPECT_EQ(BodyAs<SourceInfo_t>(items[0].bytes).kind, -1);
    EXPECT_EQ(BodyAs<SourceInfo_t>(items[0].bytes).frameCount, 0);
    ASSERT_EQ(items[1].replyMsg, RM::RM_PLAY_START);
    EXPECT_EQ(BodyAs<PlayStartResult_t>(items[1].bytes).kind, -1);
    EXPECT_EQ(viewer.GetPendingCount(), 0);
    ASSERT_TRUE(trimInbox.WaitFor(1));
    ASSERT_EQ(trimInbox.Items()[0].replyMsg, RM::RM_TRIM_NOTIFY);
    const auto trimEnd = BodyAs<TrimNotify_t>(trimInbox.Items()[0].bytes);
    EXPECT_NE(trimEnd.finished, 0);
    EXPECT_NE(trimEnd.error, 0);
    EXPECT_EQ(trimEnd.jobId, kTrimJobNone) << "the end of whatever trim runs";
    // The join's hand-over is refused, and the join hears of its failed end.
    ASSERT_TRUE(joinInbox.WaitFor(2));
    for (const ReplyInbox::Item& item : joinInbox.Items()) {
        if (item.replyMsg == RM::RM_FCMB_START) {
            EXPECT_NE(BodyAs<int32_t>(item.bytes), 0);
        }
        if (item.replyMsg == RM::RM_FCMB_NOTIFY) {
            EXPECT_EQ(BodyAs<FcmbNotify_t>(item.bytes).result, -1);
        }
    }
    EXPECT_EQ(join.GetPendingCount(), 0);
    // Nobody waits for the engine on a frame queue any more.
    EXPECT_TRUE(FrameQueuePeerLost());
    // So do the other jobs: pictures to video, re-recording and stitch export.
    ASSERT_TRUE(otherJobsInbox.WaitFor(3));
    for (const ReplyInbox::Item& item : otherJobsInbox.Items()) {
        SCOPED_TRACE(item.replyMsg);
        if (item.replyMsg == RM::RM_CREATE_VIDEO_NOTIFY) {
            EXPECT_NE(BodyAs<CreateVideoNotify_t>(item.bytes).finished, 0);
            EXPECT_EQ(BodyAs<CreateVideoNotify_t>(item.bytes).result, kCreateVideoEngineGone);
        } else if (item.replyMsg == RM::RM_REREC_FRAME_NOTIFY) {
            EXPECT_EQ(BodyAs<ReRecNotify_t>(item.bytes).ok, 0);
        } else {
            EXPECT_EQ(item.replyMsg, RM::RM_STITCH_FRAME_NOTIFY);
            EXPECT_EQ(BodyAs<StitchNotify_t>(item.bytes).ok, 0);
            EXPECT_EQ(BodyAs<StitchNotify_t>(item.bytes).jobId, kStitchJobNone) << "the end of every stitched export";
        }
    }

    // Later requests: answered before the call returns; a job started now ends failed at once.
    ASSERT_TRUE(viewer.GetCurrentFrame());
    EXPECT_EQ(viewer.GetPendingCount(), 0);
    ASSERT_EQ(viewerInbox.Items().size(), 3u);
    EXPECT_EQ(viewerInbox.Items()[2].replyMsg, RM::RM_GET_CURRENT_FRAME);
    ASSERT_TRUE(trim.TrimStart("/v/a.mp4", "/v/c.mp4", 0, 1, 1, 2, 1));
    ASSERT_TRUE(trimInbox.WaitFor(2));
    EXPECT_NE(BodyAs<TrimNotify_t>(trimInbox.Items()[1].bytes).error, 0);
    EXPECT_EQ(BodyAs<TrimNotify_t>(trimInbox.Items()[1].bytes).jobId, trim.TrimJobId()) << "the end of that trim";
    // A stitched export started now ends failed at once, and so does its stop; neither names a
    // run, as every stitched export takes them.
    ASSERT_TRUE(otherJobs.StitchStart(StitchJob_t{}));
    ASSERT_TRUE(otherJobs.StitchStop());
    ASSERT_TRUE(otherJobsInbox.WaitFor(5));
    const auto stitchEnd = otherJobsInbox.Items()[3];
    ASSERT_EQ(stitchEnd.replyMsg, RM::RM_STITCH_FRAME_NOTIFY);
    EXPECT_EQ(BodyAs<StitchNotify_t>(stitchEnd.bytes).ok, 0);
    EXPECT_EQ(BodyAs<StitchNotify_t>(stitchEnd.bytes).jobId, kStitchJobNone);
    const auto stopAnswer = otherJobsInbox.Items()[4];
    ASSERT_EQ(stopAnswer.replyMsg, RM::RM_STITCH_STOP);
    EXPECT_EQ(BodyAs<ResultTriple_t>(stopAnswer.bytes).result, 0);
    EXPECT_EQ(BodyAs<ResultTriple_t>(stopAnswer.bytes).jobId, kStitchJobNone);
    EXPECT_EQ(engine.Requests().size(), 5u);  // nothing was written after the engine's end

    ASSERT_TRUE(trim.Unsubscribe(RM::RM_TRIM_NOTIFY));
    ASSERT_TRUE(join.Unsubscribe(RM::RM_FCMB_NOTIFY));
    for (const int kind : {RM::RM_CREATE_VIDEO_NOTIFY, RM::RM_REREC_FRAME_NOTIFY, RM::RM_STITCH_FRAME_NOTIFY})
        ASSERT_TRUE(otherJobs.Unsubscribe(kind));
    // The reader logs the loss after it has answered everyone, so the line may come after all of
    // the above.
    EXPECT_TRUE(log.WaitForText("the engine's pipe ended unasked")) << log.Text();
    EXPECT_EQ(log.Text().find("waiting("), std::string::npos) << log.Text();
}

// Its owner learns that the engine's process ended before the pipe tells the reader (or the pipe
// never does): the waiters are answered all the same, once.
TEST_F(PipeClientTest, AnEngineWhoseProcessEndedIsAnsweredForOnce) {
    LogCapture log;
    FakeEngine engine(pid_);  // answers the handshake and EXIT, nothing else
    ReplyInbox mainInbox, viewerInbox;
    CPipeAccessor main("MainWnd", ReplyInbox::Collect, &mainInbox);
    ASSERT_TRUE(main.Connect(pid_));
    ASSERT_TRUE(mainInbox.WaitFor(1));
    {
        CPipeAccessor viewer("Present", ReplyInbox::Collect, &viewerInbox);
        ASSERT_TRUE(viewer.GetCurrentFrame());
        ASSERT_TRUE(engine.WaitForRequests(2));
        EXPECT_EQ(viewer.GetPendingCount(), 1);
        EXPECT_FALSE(FrameQueuePeerLost());
        EXPECT_TRUE(main.EngineEnded());
        EXPECT_TRUE(FrameQueuePeerLost());
        EXPECT_EQ(viewer.GetPendingCount(), 0);
        ASSERT_EQ(viewerInbox.Items().size(), 1u);
        EXPECT_EQ(viewerInbox.Items()[0].replyMsg, RM::RM_GET_CURRENT_FRAME);
        EXPECT_FALSE(main.EngineEnded());
    }
    EXPECT_EQ(log.Text().find("[Present]waiting"), std::string::npos) << log.Text();
}

// An engine that ends once EXIT was asked of it, even without echoing it, is no loss: the job
// subscribers hear nothing and nothing is answered for it.
TEST_F(PipeClientTest, AnEngineAskedToExitEndsUnheard) {
    LogCapture log;
    FakeEngine engine(pid_, [](const PipeMsg_t& request, FakeEngine& self) {
        if (request.id == GET_FM_NAME) FakeEngine::AnswerHandshake(request, self);
        if (request.id == EXIT) self.EndNow();
    });
    ReplyInbox mainInbox, trimInbox;
    CPipeAccessor main("MainWnd", ReplyInbox::Collect, &mainInbox);
    ASSERT_TRUE(main.Connect(pid_));
    ASSERT_TRUE(mainInbox.WaitFor(1));
    CPipeAccessor trim("TrimProg", ReplyInbox::Collect, &trimInbox);
    trim.SetNotifyCallback(ReplyInbox::CollectAndKeep, &trimInbox);
    ASSERT_TRUE(trim.Subscribe(RM::RM_TRIM_NOTIFY));
    ASSERT_TRUE(main.Exit());
    ASSERT_TRUE(engine.WaitForRequests(2));
    // The reader has met the end of the pipe.
    EXPECT_TRUE(log.WaitForText("Read failed"));
    EXPECT_FALSE(main.EngineEnded());
    EXPECT_FALSE(FrameQueuePeerLost());
    EXPECT_TRUE(trimInbox.Items().empty());
    EXPECT_EQ(log.Text().find("ended unasked"), std::string::npos) << log.Text();
    ASSERT_TRUE(trim.Unsubscribe(RM::RM_TRIM_NOTIFY));
}
