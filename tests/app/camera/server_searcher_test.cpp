#include "app/camera/server_searcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera_test_util.h"
#include "platform/net/route_table.h"
#include "tools/camera_sim/discovery_responder.h"

namespace {

struct Found {
    bool found = false;
    std::string name;
    int port = 0;
    std::string address;
};

// A searcher whose queries reach a discovery responder on 127.0.0.1. Each query waits for its
// answer as long as with a camera (2 s), so that a responder slowed down by a busy machine still
// answers the query it was sent; a search that is meant to end in silence waits 200 ms a query.
class ServerSearcherTest : public ::testing::Test {
protected:
    static constexpr uint32_t kAnsweredWaitMs = CServerSearcher::kReplyWaitMs;
    static constexpr uint32_t kSilentWaitMs = 200;
    // Answers that the searcher passes over, so that the search ends in nothing found after five
    // such waits.
    static constexpr uint32_t kIgnoredAnswerWaitMs = 1000;

    void SetUp() override {
        CServerSearcher::SetReplyPortForTesting(reply_port_);
        CServerSearcher::SetReplyWaitForTesting(kAnsweredWaitMs);
        CServerSearcher::SetTargetMapForTesting([this](std::string& address, uint16_t& port) {
            targets_.Push(address + ":" + std::to_string(port));
            address = "127.0.0.1";
            port = responder_.QueryPort();
        });
        ASSERT_TRUE(searcher_.Start(nullptr));
    }
    void TearDown() override {
        searcher_.Stop();
        CServerSearcher::SetTargetMapForTesting(nullptr);
        CServerSearcher::SetReplyPortForTesting(0);
        CServerSearcher::SetReplyWaitForTesting(0);
    }

    void Search(uint32_t query_number = 1, std::vector<uint8_t> address = {192, 168, 0, 10}) {
        auto* request = new SearchRequest_t;
        request->queryNumber = query_number;
        std::copy(address.begin(), address.end(), request->address);
        request->fn = &OnFound;
        request->user = this;
        ASSERT_TRUE(searcher_.PostMsg(SS_SEARCH, reinterpret_cast<uintptr_t>(request)));
    }

    static void OnFound(const char* name, int port, const char* address, void* user) {
        Found found{name != nullptr, name != nullptr ? name : "", port, address != nullptr ? address : ""};
        static_cast<ServerSearcherTest*>(user)->results_.Push(found);
    }

    uint16_t reply_port_ = DiscoveryResponder::FreeUdpPort();
    DiscoveryResponder responder_{reply_port_};
    CServerSearcher searcher_;
    EventQueue<Found> results_;
    EventQueue<std::string> targets_;
};

TEST_F(ServerSearcherTest, AnswerGivesNameAddressAndPort) {
    responder_.SetReplies({"ZARERURA:DVMk3,1,x,192.168.0.10,a,b,c,9000"});
    Search(1, {192, 168, 0, 10});
    Found found;
    ASSERT_TRUE(results_.Pop(&found));
    EXPECT_TRUE(found.found);
    EXPECT_EQ(found.name, "DVMk3");
    EXPECT_EQ(found.address, "192.168.0.10");
    EXPECT_EQ(found.port, 9000);
    std::string target;
    ASSERT_TRUE(targets_.Pop(&target, 0));
    EXPECT_EQ(target, "192.168.0.10:5175");
    EXPECT_EQ(responder_.Queries(), std::vector<std::string>{"RIZIRIVA:WIFILIB,1"});
}

// Only the camera's address may answer: the queried host, or for a broadcast the gateway of the
// camera's network. Another host's answer is waited past, and the search ends as not found.
TEST_F(ServerSearcherTest, AnswersFromAnotherHostAreNotTaken) {
    const struct {
        const char* name;
        std::vector<uint8_t> target;
        const char* reply_source;  // "" for 127.0.0.1
        const char* gateway;
        bool taken;
    } cases[] = {
        {"queried host", {192, 168, 0, 10}, "", "", true},
        {"another host", {192, 168, 0, 10}, "127.0.0.2", "", false},
        {"broadcast answered by the gateway", {172, 16, 0, 255}, "", "127.0.0.1", true},
        {"broadcast answered by another host", {172, 16, 0, 255}, "127.0.0.2", "127.0.0.1", false},
        {"broadcast without a known gateway, host of another network", {172, 16, 0, 255}, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const std::string gateway = c.gateway;
        CServerSearcher::SetGatewayLookupForTesting([gateway](const std::string& address) {
            EXPECT_EQ(address, "172.16.0.255");
            return gateway;
        });
        responder_.SetReplySource(c.reply_source);
        responder_.SetReplies({"ZARERURA:DVMk3,1,x,127.0.0.1,a,b,c,9000"});
        CServerSearcher::SetReplyWaitForTesting(c.taken ? kAnsweredWaitMs : kIgnoredAnswerWaitMs);
        Search(1, c.target);
        Found found;
        ASSERT_TRUE(results_.Pop(&found, 20000));
        EXPECT_EQ(found.found, c.taken);
        if (!c.taken) {
            // The search went on to its last query, and what came meanwhile was passed over: on
            // a busy machine the last answer may still be on its way when the search ends.
            EXPECT_EQ(log.Count("SendCt:5/5\n"), 1u);
            const size_t ignored = log.Count(" ignored: not the camera's address\n");
            EXPECT_GE(ignored, 1u);
            EXPECT_LE(ignored, 5u);
        }
    }
    CServerSearcher::SetGatewayLookupForTesting(nullptr);
    EXPECT_TRUE(CServerSearcher::IsCameraSender("172.16.0.254", "172.16.0.255", "172.16.0.255", ""));
}

TEST(RouteTable, GatewayOfTheLinkThatReachesAnAddress) {
    const std::string table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
        "wlan0\t00000000\tFE0010AC\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "wlan0\t000010AC\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n"
        "wlan1\t0000000A\t00000000\t0001\t0\t0\t600\t000000FF\t0\t0\t0\n";
    EXPECT_EQ(platform::GatewayTowards("172.16.0.255", table), "172.16.0.254");
    EXPECT_EQ(platform::GatewayTowards("192.168.1.77", table), "192.168.1.1");
    EXPECT_EQ(platform::GatewayTowards("10.1.2.3", table), "");  // a link without a gateway
    EXPECT_EQ(platform::GatewayTowards("8.8.8.8", table), "");    // reached only through a gateway
    EXPECT_EQ(platform::GatewayTowards("not an address", table), "");
    EXPECT_EQ(platform::GatewayTowards("172.16.0.255", "Iface\tDestination\nbroken line\n"), "");
}

TEST_F(ServerSearcherTest, AnswersThatNameNoCameraAreLoggedAndWaitedPast) {
    const std::string good = "ZARERURA:DVMk1,1,x,127.0.0.1,a,b,c,15740";
    const struct {
        const char* name;
        std::string reply;
        const char* log_line;
    } cases[] = {
        {"not an answer", "HELLO", "ERR ZARERURA(HELLO)\n"},
        {"status not 1", "ZARERURA:DVMk3,0,x,127.0.0.1,a,b,c,9000", "ERR:[1][0] recv[0]\n"},
        {"too few fields", "ZARERURA:DVMk3,1", "ERR address[] port[]\n"},
        {"port out of range", "ZARERURA:DVMk3,1,x,127.0.0.1,a,b,c,70000", "ERR address[127.0.0.1] port[70000]\n"},
        {"port with text", "ZARERURA:DVMk3,1,x,127.0.0.1,a,b,c,80;x", "ERR address[127.0.0.1] port[80;x]\n"},
        {"address not IPv4", "ZARERURA:DVMk3,1,x,127.0.0.1/../x,a,b,c,9000",
         "ERR address[127.0.0.1/../x] port[9000]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        responder_.SetReplies({c.reply, good});
        Search();
        Found found;
        ASSERT_TRUE(results_.Pop(&found));
        EXPECT_EQ(found.name, "DVMk1");  // the bad answer was passed over
        EXPECT_EQ(found.port, 15740);
        EXPECT_EQ(log.Count(c.log_line), 1u);
    }
}

TEST_F(ServerSearcherTest, EmptyAndOverlongFieldsAreKeptInTheirBuffers) {
    const std::string long_name(100, 'N');
    const struct {
        const char* name;
        std::string reply;
        std::string expected_name;
    } cases[] = {
        {"empty name", "ZARERURA:,1,x,127.0.0.1,a,b,c,9000", "(empty)"},
        {"100-character name", "ZARERURA:" + long_name + ",1,x,127.0.0.1,a,b,c,9000", std::string(63, 'N')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        responder_.SetReplies({c.reply});
        Search();
        Found found;
        ASSERT_TRUE(results_.Pop(&found));
        EXPECT_EQ(found.name, c.expected_name);
        EXPECT_EQ(found.address, "127.0.0.1");
    }
    // A datagram past 249 bytes is cut: here the port is lost with the cut, so nothing is found.
    responder_.SetReplies({"ZARERURA:DVMk3,1,x,127.0.0.1," + std::string(240, 'p') + ",b,c,9000"});
    CServerSearcher::SetReplyWaitForTesting(kSilentWaitMs);
    Search();
    Found found;
    ASSERT_TRUE(results_.Pop(&found, 10000));
    EXPECT_FALSE(found.found);
}

TEST_F(ServerSearcherTest, SilenceEndsAfterFiveQueriesAndANewSearchStartsAtOnce) {
    LogCapture log;
    CServerSearcher::SetReplyWaitForTesting(kSilentWaitMs);
    Search(7);
    // A second request while the first runs is dropped without a callback or queries of its own.
    Search(8);
    Found found;
    ASSERT_TRUE(results_.Pop(&found, 10000));
    EXPECT_FALSE(found.found);
    EXPECT_EQ(found.port, 0);
    // The responder counts on its own thread: the last query may still be on its way to it.
    ASSERT_TRUE(responder_.WaitForQueries(5, 10000));
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(log.Count("SendCt:" + std::to_string(i) + "/5\n"), 1u) << i;
    EXPECT_FALSE(results_.Pop(nullptr, 300));
    // Five in all, every one of the first search.
    EXPECT_EQ(responder_.QueryCount(), 5);
    for (const std::string& query : responder_.Queries()) EXPECT_EQ(query, "RIZIRIVA:WIFILIB,7");

    responder_.SetReplies({"ZARERURA:DVMk2,1,x,127.0.0.1,a,b,c,9001"});
    CServerSearcher::SetReplyWaitForTesting(kAnsweredWaitMs);
    Search(9);
    ASSERT_TRUE(results_.Pop(&found));
    EXPECT_EQ(found.name, "DVMk2");
    EXPECT_EQ(responder_.Queries().back(), "RIZIRIVA:WIFILIB,9");
}

TEST_F(ServerSearcherTest, SetupFailureEndsTheSearchWithoutACallback) {
    // Another socket holds the reply port without SO_REUSEADDR: the bind fails.
    platform::UdpSocket holder;
    ASSERT_EQ(holder.Open(), 0);
    ASSERT_EQ(holder.Bind("0.0.0.0", reply_port_), 0);
    LogCapture log;
    Search();
    EXPECT_FALSE(results_.Pop(nullptr, 500));
    EXPECT_EQ(log.Count("m_hRecvSocket bind failed\n"), 1u);
    EXPECT_EQ(responder_.QueryCount(), 0);
    // Both sockets were closed: the next search runs.
    holder.Close();
    responder_.SetReplies({"ZARERURA:DVMk3,1,x,127.0.0.1,a,b,c,9000"});
    Search();
    Found found;
    ASSERT_TRUE(results_.Pop(&found));
    EXPECT_EQ(found.name, "DVMk3");
}

TEST(ServerSearcherSplitTest, FieldsAreCountedAndCut) {
    std::string many = "ZARERURA:";
    for (int i = 0; i < 100; ++i) many += std::to_string(i) + ",";
    const std::vector<std::string> fields = CServerSearcher::SplitReply(many.c_str());
    ASSERT_EQ(fields.size(), 90u);
    EXPECT_EQ(fields[89], "89");
    const std::string overlong = "ZARERURA:" + std::string(400, 'z') + ",";
    const std::vector<std::string> cut = CServerSearcher::SplitReply(overlong.c_str());
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].size(), 319u);
    EXPECT_EQ(cut[1], "(empty)");
    EXPECT_TRUE(CServerSearcher::SplitReply("zarerura:DVMk3,1").empty());
    EXPECT_TRUE(CServerSearcher::SplitReply(nullptr).empty());
}

}  // namespace
