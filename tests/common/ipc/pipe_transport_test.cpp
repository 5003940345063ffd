#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/base/debug_log.h"
#include "common/ipc/pipe_client.h"
#include "common/ipc/pipe_media_bodies.h"
#include "common/ipc/pipe_name.h"
#include "common/ipc/pipe_server.h"
#include "platform/base/known_folders.h"
#include "platform/ipc/ipc_wait.h"
#include "tests/platform/ipc/forked_child.h"

namespace {

// A pipe base of its own per test process, so that parallel test runs never meet.
std::string TestBase() { return "ipct" + std::to_string(getpid()) + "_"; }

PipeMsg_t Request(int32_t id, int32_t seq) {
    PipeMsg_t msg{};
    msg.id = id;
    msg.seq = seq;
    for (size_t i = 0; i < kPipeMsgBodyBytes; ++i) msg.body[i] = static_cast<uint8_t>(seq + i);
    return msg;
}

class ConnectRetries {
public:
    ConnectRetries(int attempts, uint32_t pause_ms) { CPipeClient::SetConnectRetriesForTest(attempts, pause_ms); }
    ~ConnectRetries() { CPipeClient::SetConnectRetriesForTest(0, 0); }
};

}  // namespace

TEST(PipeNameTest, NamesCarryIdentifierAndDirection) {
    const std::string folder = platform::RuntimeFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(BuildPipeName(true, "decode", 0xABC), folder + "/decode00000ABCIB");
    EXPECT_EQ(BuildPipeName(false, "decode", 0), folder + "/decode00000000OB");
}

// The engine end answers every request with the request itself, status 1, as its echo of EXIT
// does, until the main program closes its ends.
TEST(PipeTransportTest, RecordsRoundTripBetweenEngineAndMainProgram) {
    ConnectRetries retries(100, 20);
    const std::string base = TestBase() + "rt";
    const uint32_t main_pid = static_cast<uint32_t>(getpid());
    ForkedChild engine([&] {
        CPipeServer server;
        if (!server.Open(base, main_pid)) return 1;
        int answered = 0;
        PipeMsg_t msg{};
        while (server.Read(&msg)) {
            msg.status = 1;
            if (!server.Write(&msg)) return 2;
            ++answered;
        }
        if (msg.id != -1) return 3;  // a failed read leaves no message
        server.Close();
        return answered == 40 ? 0 : 4;
    });
    CPipeClient client;
    ASSERT_TRUE(client.Connect(base, main_pid));
    for (int32_t seq = 1; seq <= 40; ++seq) {
        const PipeMsg_t sent = Request(seq % kPipeMsgIdCount, seq);
        ASSERT_TRUE(client.Write(&sent));
        PipeMsg_t reply{};
        ASSERT_TRUE(client.Read(&reply));
        EXPECT_EQ(reply.id, sent.id);
        EXPECT_EQ(reply.seq, seq);
        EXPECT_EQ(reply.status, 1);
        EXPECT_EQ(std::memcmp(reply.body, sent.body, kPipeMsgBodyBytes), 0);
    }
    client.Close();
    EXPECT_EQ(engine.Join(), 0);
}

TEST(PipeTransportTest, ClientWithoutEngineConnectsButFailsAtFirstUse) {
    ConnectRetries retries(3, 5);
    CPipeClient client;
    EXPECT_TRUE(client.Connect(TestBase() + "none", 0x1234));
    PipeMsg_t msg = Request(GET_FM_NAME, 1);
    EXPECT_FALSE(client.Write(&msg));
    EXPECT_FALSE(client.Read(&msg));
    EXPECT_EQ(msg.id, -1);
}

// A client told which process serves the pipes stops trying once that process has ended, and
// one that cannot open the outbound pipe does not try the inbound one: the engine makes both
// before it waits, so neither wait could end in a connection.
TEST(PipeTransportTest, ClientGivesUpWhenTheServingProcessHasEnded) {
    ConnectRetries retries(50, 1);
    const std::string log_path = testing::TempDir() + "pipe_client_log_" + std::to_string(getpid()) + ".txt";
    ASSERT_TRUE(OpenLogStream(log_path.c_str()));
    ForkedChild ended([] { return 0; });
    ended.Join();
    CPipeClient gone;
    gone.SetPeerProcess(static_cast<platform::ProcessId>(ended.pid()));
    EXPECT_TRUE(gone.Connect(TestBase() + "gone", 0x1234));
    CPipeClient unknown;  // no serving process known: every attempt is made
    EXPECT_TRUE(unknown.Connect(TestBase() + "unknown", 0x1234));
    CloseLogStream();
    std::ifstream in(log_path);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    std::remove(log_path.c_str());
    const std::string outbound = BuildPipeName(false, TestBase() + "gone", 0x1234);
    EXPECT_NE(log.find("Not connected[" + outbound + "]: process " + std::to_string(ended.pid()) + " ended(retry:0)"),
              std::string::npos) << log;
    EXPECT_NE(log.find("Not connected[" + BuildPipeName(false, TestBase() + "unknown", 0x1234) + "](retry:50)"),
              std::string::npos) << log;
    EXPECT_EQ(log.find("IB"), std::string::npos) << log;
    PipeMsg_t msg = Request(GET_FM_NAME, 1);
    EXPECT_FALSE(gone.Write(&msg));
}

TEST(PipeTransportTest, EngineSeesEndOfFileWhenMainProgramDies) {
    ConnectRetries retries(100, 20);
    const std::string base = TestBase() + "eof";
    const uint32_t main_pid = static_cast<uint32_t>(getpid());
    ForkedChild main_program([&] {
        auto* client = new CPipeClient;  // never closed: the process dies with it open
        client->Connect(base, static_cast<uint32_t>(getppid()));
        PipeMsg_t msg = Request(GET_FM_NAME, 1);
        if (!client->Write(&msg)) return 1;
        ForkedChild::SignalReady();
        pause();
        return 0;
    });
    CPipeServer server;
    ASSERT_TRUE(server.Open(base, main_pid));
    PipeMsg_t msg{};
    ASSERT_TRUE(server.Read(&msg));
    EXPECT_EQ(msg.id, GET_FM_NAME);
    ASSERT_TRUE(main_program.WaitReady());
    main_program.KillHard();
    EXPECT_FALSE(server.Read(&msg));
    EXPECT_EQ(msg.id, -1);
    // Writing into the dead program's pipe fails and does not end this one.
    PipeMsg_t reply = Request(GET_FM_NAME, 1);
    bool failed = false;
    for (int i = 0; i < 100 && !failed; ++i) failed = !server.Write(&reply);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(server.Close());
}

TEST(PipeTransportTest, EngineStopsWaitingWhenMainProgramIsGone) {
    platform::SetIpcWaitSliceMsForTest(50);
    ForkedChild gone([] { return 0; });
    gone.Join();
    CPipeServer server;
    EXPECT_FALSE(server.Open(TestBase() + "gone", static_cast<uint32_t>(gone.pid())));
    PipeMsg_t msg{};
    EXPECT_FALSE(server.Read(&msg));
    EXPECT_FALSE(server.Close());
    platform::SetIpcWaitSliceMsForTest(0);
}
