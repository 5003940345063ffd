#include "app/camera/wifi_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/camera/notify_kind.h"
#include "link_fixture.h"
#include "platform/base/clock.h"
#include "platform/net/testing/network_observer_script.h"
#include "tools/camera_sim/discovery_responder.h"

namespace {

// A connection result as a subscriber copies it.
struct ConnectRecord {
    int errCode = 0;
    int product = 0;
    bool has_params = false;
    DscParams_t params{};
    bool has_status = false;
    DscStatus_t status{};
    bool has_key = false;
    std::string key;
};

// One subscribed window: what each of its three callbacks received.
struct Subscriber {
    EventQueue<ConnectRecord> connects;
    EventQueue<LinkNotice> notices;
    EventQueue<ParamsNotice> param_changes;

    static void OnConnect(const ServerConnected_t* rec, void* user) {
        ConnectRecord copy;
        copy.errCode = rec->errCode;
        copy.product = rec->product;
        copy.has_params = rec->params != nullptr;
        if (rec->params) copy.params = *rec->params;
        copy.has_status = rec->status != nullptr;
        if (rec->status) copy.status = *rec->status;
        copy.has_key = rec->dscKey != nullptr;
        if (rec->dscKey) copy.key = rec->dscKey.get();
        static_cast<Subscriber*>(user)->connects.Push(std::move(copy));
    }
    static void OnNotify(int code, int kind, const DscStatus_t* status, void* user) {
        static_cast<Subscriber*>(user)->notices.Push(
            LinkNotice{code, kind, status != nullptr, status != nullptr ? *status : DscStatus_t{}});
    }
    static void OnParams(int code, const DscParams_t* params, void* user) {
        static_cast<Subscriber*>(user)->param_changes.Push(
            ParamsNotice{code, params != nullptr ? *params : DscParams_t{}});
    }

    // The next notice of that kind, skipping others.
    bool NextNotice(int kind, LinkNotice* notice) {
        LinkNotice next;
        while (notices.Pop(&next)) {
            if (next.kind == kind) {
                *notice = next;
                return true;
            }
        }
        return false;
    }

    void RegisterAll(CWiFiManager& manager) {
        connect_handle = manager.RegisterConnectSvrCB(&OnConnect, this);
        notify_handle = manager.RegisterNotifyCB(&OnNotify, this);
        params_handle = manager.RegisterPrmChgNotifyCB(&OnParams, this);
    }
    uint64_t connect_handle = 0;
    uint64_t notify_handle = 0;
    uint64_t params_handle = 0;
};

// The Wi-Fi manager on a scripted network, with discovery answered on 127.0.0.1 and a simulated
// camera that completes the handshake. Link time-outs are those of the link tests; a discovery
// query waits for its answer as long as with a camera (2 s), which a busy machine may delay.
class WiFiManagerTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        platform::SetNetworkObserverFactoryForTesting([this] { return script_.Open(); });
        CServerSearcher::SetReplyPortForTesting(reply_port_);
        CServerSearcher::SetReplyWaitForTesting(CServerSearcher::kReplyWaitMs);
        CServerSearcher::SetTargetMapForTesting([this](std::string& address, uint16_t& port) {
            targets_.Push(address);
            address = "127.0.0.1";
            port = responder_.QueryPort();
        });
        // The first generation's broadcast is answered by the gateway of its network: here the
        // responder on 127.0.0.1.
        CServerSearcher::SetGatewayLookupForTesting([](const std::string&) { return std::string("127.0.0.1"); });
        camera_.SetResponder(CameraSimulator::HandshakeResponder(status_element_, parameter_elements_, kKey));
        responder_.SetReplies({DiscoveryResponder::CameraReply("DVMk3", camera_.Port())});
    }
    void TearDown() override {
        managers_.clear();
        CServerSearcher::SetGatewayLookupForTesting(nullptr);
        platform::SetNetworkObserverFactoryForTesting(nullptr);
        CServerSearcher::SetTargetMapForTesting(nullptr);
        CServerSearcher::SetReplyPortForTesting(0);
        CServerSearcher::SetReplyWaitForTesting(0);
        LinkTest::TearDown();
    }

    CWiFiManager& NewManager() {
        managers_.push_back(std::make_unique<CWiFiManager>());
        return *managers_.back();
    }

    // Joins a camera network and waits for the handshake's result at `subscriber`.
    ConnectRecord JoinAndConnect(Subscriber& subscriber, CameraSimulator& camera, const char* ssid = "ORVIKA_CAM") {
        script_.Join(ssid);
        EXPECT_TRUE(camera.Accept());
        ConnectRecord record;
        record.errCode = 0x7FFFFFFF;
        EXPECT_TRUE(subscriber.connects.Pop(&record, 30000));  // a handshake may end by its time-outs
        return record;
    }

    // Polls a condition that no callback announces; false after a minute (a generous bound for a
    // busy machine; the condition usually holds within milliseconds).
    template <typename Pred>
    static bool WaitUntil(Pred pred) {
        for (int i = 0; i < 6000; ++i) {
            if (pred()) return true;
            platform::SleepMs(10);
        }
        return pred();
    }

    static void OnStatusDone(int code, const DscStatus_t* status, void* user) {
        static_cast<WiFiManagerTest*>(user)->status_codes_.Push(code);
    }
    static void OnPlainDone(int code, void* user) { static_cast<WiFiManagerTest*>(user)->plain_codes_.Push(code); }

    static constexpr const char* kKey = "KEY-0123456789-ABCDEFGH";
    platform::NetworkObserverScript script_;
    uint16_t reply_port_ = DiscoveryResponder::FreeUdpPort();
    DiscoveryResponder responder_{reply_port_};
    EventQueue<std::string> targets_;
    EventQueue<int> status_codes_;
    EventQueue<int> plain_codes_;
    std::vector<std::unique_ptr<CWiFiManager>> managers_;
};

TEST_F(WiFiManagerTest, CameraIsFoundConnectedAndFollowedUntilTheNetworkIsLeft) {
    CWiFiManager& manager = NewManager();
    Subscriber first;
    Subscriber second;
    first.RegisterAll(manager);
    second.RegisterAll(NewManager());
    // Handles count across the three registries, starting at 0.
    EXPECT_EQ(first.connect_handle, 0u);
    EXPECT_EQ(first.notify_handle, 1u);
    EXPECT_EQ(first.params_handle, 2u);
    EXPECT_EQ(second.connect_handle, 3u);

    // Nothing connected: requests fail without a callback.
    EXPECT_FALSE(manager.IsConnected());
    EXPECT_EQ(manager.GetProduct(), -1);
    EXPECT_FALSE(manager.GetStatus(&OnStatusDone, this));
    EXPECT_FALSE(manager.StillCapture(&OnPlainDone, this));
    EXPECT_EQ(status_codes_.Size() + plain_codes_.Size(), 0u);

    LogCapture log;
    const ConnectRecord connected = JoinAndConnect(first, camera_);
    std::string target;
    ASSERT_TRUE(targets_.Pop(&target, 0));
    EXPECT_EQ(target, "192.168.0.10");
    EXPECT_EQ(responder_.Queries().front(), "RIZIRIVA:WIFILIB,1");
    EXPECT_EQ(connected.errCode, 0);
    EXPECT_EQ(connected.product, 2);
    ASSERT_TRUE(connected.has_params && connected.has_status && connected.has_key);
    EXPECT_EQ(connected.params.Word(DscParamOffset::kInfo10Supported), 0x10101010u);
    EXPECT_EQ(connected.status.word16, 0x13121110u);
    EXPECT_EQ(connected.key, kKey);
    ConnectRecord also;
    ASSERT_TRUE(second.connects.Pop(&also));
    EXPECT_EQ(also.errCode, 0);
    EXPECT_EQ(also.key, kKey);
    EXPECT_TRUE(manager.IsConnected());
    EXPECT_EQ(manager.GetProduct(), 2);
    EXPECT_EQ(log.Count("DV connected:1 [ORVIKA_CAM]\n"), 1u);
    EXPECT_EQ(log.Count("dev[DVMk3] port:" + std::to_string(camera_.Port()) + " IP:127.0.0.1\n"), 1u);

    // Link events reach every notify subscriber, always with a status record.
    LinkNotice notice;
    ASSERT_TRUE(second.NextNotice(NotifyKind::SOCKET_STATUS, &notice));
    EXPECT_TRUE(notice.has_status);
    EXPECT_EQ(notice.status.word16, 0u);
    // So do the camera's notices and parameter changes.
    DrainCamera();
    ASSERT_TRUE(camera_.Send(CameraCmd::NOTIFY_DSC_STATUS, SynAck::SYN_NOTIFY, 0,
                             {CameraSimulator::Words({10, 0}), CameraSimulator::Bytes(224, 0x5A)}));
    for (Subscriber* subscriber : {&first, &second}) {
        ASSERT_TRUE(subscriber->NextNotice(NotifyKind::REMAIN_RECTIME, &notice));
        EXPECT_EQ(notice.code, 0);
        EXPECT_EQ(notice.status.word16, 0x5A5A5A5Au);
    }
    ASSERT_TRUE(camera_.Send(CameraCmd::NOTIFY_DSC_PARA_CHANGE, SynAck::SYN_NOTIFY, 0,
                             {CameraSimulator::Words({35}), CameraSimulator::Bytes(32, 4, 35),
                              CameraSimulator::Bytes(4, 6, 28)}));
    for (Subscriber* subscriber : {&first, &second}) {
        ParamsNotice changed;
        ASSERT_TRUE(subscriber->param_changes.Pop(&changed));
        EXPECT_EQ(changed.params.infoId, 35u);
        EXPECT_EQ(changed.params.Word(DscParamOffset::kInfo35Current), 0x04040404u);
    }

    // Requests go to the link; one while another awaits its answer is refused with code 10.
    CameraSimulator::Packet answer;
    ASSERT_TRUE(camera_.WaitFor(CameraCmd::NOTIFY_DSC_PARA_CHANGE, SynAck::ACK_RESPONSE, &answer));
    camera_.SetResponder(nullptr);
    CAckTimeout::SetDelaysForTesting(0, 0);  // the full 5 seconds: the answer below must come first
    EXPECT_TRUE(manager.GetStatus(&OnStatusDone, this));
    EXPECT_FALSE(manager.StillCapture(&OnPlainDone, this));
    int code = 0;
    ASSERT_TRUE(plain_codes_.Pop(&code, 0));
    EXPECT_EQ(code, kWiFiResultNotQueued);
    ASSERT_TRUE(camera_.WaitFor(CameraCmd::GET_DSC_STATUS, SynAck::SYN_REQUEST, nullptr));
    ASSERT_TRUE(camera_.Send(CameraCmd::GET_DSC_STATUS, SynAck::ACK_SUCCESS, 0, {CameraSimulator::Bytes(224, 1)}));
    ASSERT_TRUE(status_codes_.Pop(&code));
    EXPECT_EQ(code, 0);

    // An unsubscribed window hears nothing more.
    EXPECT_TRUE(manager.UnregisterConnectSvrCB(second.connect_handle));

    // Leaving the network: the loss reaches the connect subscribers and the link is gone.
    script_.Leave();
    ConnectRecord lost;
    ASSERT_TRUE(first.connects.Pop(&lost));
    EXPECT_EQ(lost.errCode, -1);
    EXPECT_EQ(lost.product, -1);
    EXPECT_FALSE(lost.has_params || lost.has_status || lost.has_key);
    EXPECT_FALSE(manager.IsConnected());
    EXPECT_EQ(manager.GetProduct(), -1);
    EXPECT_EQ(manager.GetCurrentDV(), nullptr);
    EXPECT_FALSE(manager.GetStatus(&OnStatusDone, this));
    EXPECT_FALSE(status_codes_.Pop(nullptr, 100));
    EXPECT_FALSE(second.connects.Pop(nullptr, 0));
    EXPECT_EQ(log.Count("WiFiMk3 Stopped\n"), 1u);
}

// A window made after the camera was connected (the program started on the camera's network)
// hears of the connection when it subscribes, with the camera's status and parameters as its
// notices left them; once the camera is gone a new subscriber hears nothing.
TEST_F(WiFiManagerTest, LateSubscriberHearsOfTheConnectionAsItIsNow) {
    CWiFiManager& manager = NewManager();
    Subscriber first;
    first.RegisterAll(manager);
    ASSERT_EQ(JoinAndConnect(first, camera_).errCode, 0);
    DrainCamera();
    ASSERT_TRUE(camera_.Send(CameraCmd::NOTIFY_DSC_STATUS, SynAck::SYN_NOTIFY, 0,
                             {CameraSimulator::Words({10, 0}), CameraSimulator::Bytes(224, 0x5A)}));
    ASSERT_TRUE(camera_.Send(CameraCmd::NOTIFY_DSC_PARA_CHANGE, SynAck::SYN_NOTIFY, 0,
                             {CameraSimulator::Words({35}), CameraSimulator::Bytes(32, 4, 35), CameraSimulator::Bytes(4, 6, 28)}));
    LinkNotice notice;
    ASSERT_TRUE(first.NextNotice(NotifyKind::REMAIN_RECTIME, &notice));
    ASSERT_TRUE(first.param_changes.Pop(nullptr));

    LogCapture log;
    Subscriber late;
    late.RegisterAll(NewManager());
    ConnectRecord record;
    ASSERT_TRUE(late.connects.Pop(&record, 0));  // handed over while it registered
    EXPECT_EQ(record.errCode, 0);
    EXPECT_EQ(record.product, 2);
    EXPECT_EQ(record.key, kKey);
    ASSERT_TRUE(record.has_params && record.has_status);
    EXPECT_EQ(record.status.word16, 0x5A5A5A5Au);  // the notice's, not the handshake's
    EXPECT_EQ(record.params.Word(DscParamOffset::kInfo35Current), 0x04040404u);
    EXPECT_EQ(record.params.Word(DscParamOffset::kInfo10Supported), 0x10101010u);  // the handshake's
    EXPECT_FALSE(first.connects.Pop(nullptr, 100));  // the earlier subscriber is not told again
    EXPECT_EQ(log.Count("connection handed to a new subscriber\n"), 1u);

    script_.Leave();
    ASSERT_TRUE(late.connects.Pop(&record));
    EXPECT_EQ(record.errCode, -1);
    Subscriber after;
    after.RegisterAll(NewManager());
    EXPECT_FALSE(after.connects.Pop(nullptr, 200));
}

TEST_F(WiFiManagerTest, DiscoveryIsAimedByTheNetworkName) {
    // The answer names no known camera: each search ends at once and no link is made.
    responder_.SetReplies({DiscoveryResponder::CameraReply("DVMk9", camera_.Port())});
    NewManager();
    LogCapture log;
    const struct {
        const char* ssid;
        const char* target;
    } cases[] = {
        {"ORVIKA_QV110-4K_0042", "172.16.0.255"},
        {"ORVIKA_QV110_0042", "172.16.0.255"},
        {"ORVIKA_QV120_0042", "192.168.0.10"},
        {"ORVIKA", "192.168.0.10"},
    };
    size_t queries = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ssid);
        script_.Join(c.ssid);
        std::string target;
        ASSERT_TRUE(targets_.Pop(&target));
        EXPECT_EQ(target, c.target);
        ASSERT_TRUE(responder_.WaitForQueries(static_cast<int>(++queries)));
        ASSERT_TRUE(WaitUntil([&] { return log.Count("dev[DVMk9]") == queries; }));
        script_.Leave();
        // The leave must be seen before the next join, or both would read as one state.
        ASSERT_TRUE(WaitUntil([&] { return log.Count("DV connected:0 [(null)]\n") == queries; }));
    }
    EXPECT_EQ(camera_.ConnectionCount(), 0);
    const std::array<uint8_t, 4> first_generation = {172, 16, 0, 255};
    EXPECT_EQ(CWiFiMgrBody::DiscoveryTarget("ORVIKA_QV110-4K_1"), first_generation);
}

TEST_F(WiFiManagerTest, ANewCameraReplacesTheLinkAndAnUnknownOneLeavesNone) {
    CWiFiManager& manager = NewManager();
    Subscriber subscriber;
    subscriber.RegisterAll(manager);
    CameraSimulator first_generation;
    first_generation.SetResponder(CameraSimulator::HandshakeResponder(status_element_, parameter_elements_, kKey));
    responder_.SetReplies({DiscoveryResponder::CameraReply("DVMk1", first_generation.Port())});
    ConnectRecord record = JoinAndConnect(subscriber, first_generation);
    EXPECT_EQ(record.errCode, 0);
    EXPECT_EQ(record.product, 0);
    EXPECT_EQ(manager.GetProduct(), 0);

    LogCapture log;
    auto* found = new ServerFound_t;
    found->hasName = found->hasIp = true;
    found->name = "DVMk3";
    found->ip = "127.0.0.1";
    found->port = camera_.Port();
    manager.PostMsg(WIFIMGR_SERVER_FOUND, reinterpret_cast<uintptr_t>(found));
    ASSERT_TRUE(camera_.Accept());
    ASSERT_TRUE(subscriber.connects.Pop(&record));
    EXPECT_EQ(record.errCode, 0);
    EXPECT_EQ(record.product, 2);
    EXPECT_EQ(manager.GetProduct(), 2);
    // The old link was stopped before the new one started.
    const std::string text = log.Text();
    const size_t old_stopped = text.find("WiFiMk1 Stopped\n");
    const size_t new_started = text.find("WiFiMk3[");
    ASSERT_NE(old_stopped, std::string::npos);
    ASSERT_NE(new_started, std::string::npos);
    EXPECT_LT(old_stopped, new_started);

    // Answers without name, address or port are ignored; an unknown name drops the link.
    for (const auto& [name, ip, port] : {std::tuple<const char*, const char*, uint16_t>{nullptr, "127.0.0.1", 1},
                                         {"DVMk1", nullptr, 1},
                                         {"DVMk1", "127.0.0.1", 0}}) {
        CWiFiMgrBody::_serverFoundCBR(name, port, ip, nullptr);  // no context: nothing at all
        auto* partial = new ServerFound_t;
        partial->hasName = name != nullptr;
        partial->name = name != nullptr ? name : "";
        partial->hasIp = ip != nullptr;
        partial->ip = ip != nullptr ? ip : "";
        partial->port = port;
        manager.PostMsg(WIFIMGR_SERVER_FOUND, reinterpret_cast<uintptr_t>(partial));
    }
    auto* unknown = new ServerFound_t;
    unknown->hasName = unknown->hasIp = true;
    unknown->name = "DVMk9";
    unknown->ip = "127.0.0.1";
    unknown->port = camera_.Port();
    manager.PostMsg(WIFIMGR_SERVER_FOUND, reinterpret_cast<uintptr_t>(unknown));
    ASSERT_TRUE(WaitUntil([&] { return log.Count("WiFiMk3 Stopped\n") == 1; }));
    EXPECT_FALSE(manager.IsConnected());
    EXPECT_EQ(log.Count("dev["), 2u);  // the DVMk3 and DVMk9 answers only
    EXPECT_FALSE(subscriber.connects.Pop(nullptr, 100));
}

TEST_F(WiFiManagerTest, FailedHandshakeReachesSubscribersAndDropsTheLink) {
    CWiFiManager& manager = NewManager();
    Subscriber subscriber;
    subscriber.RegisterAll(manager);
    auto answer = CameraSimulator::HandshakeResponder(status_element_, parameter_elements_, kKey);
    camera_.SetResponder([answer](CameraSimulator& camera, const CameraSimulator::Packet& packet) {
        if (packet.header.command != CameraCmd::GET_DSC_KEY) answer(camera, packet);
    });
    const ConnectRecord record = JoinAndConnect(subscriber, camera_);
    EXPECT_EQ(record.errCode, 1020);
    EXPECT_EQ(record.product, 2);
    ASSERT_TRUE(record.has_params && record.has_status && record.has_key);
    EXPECT_EQ(record.params.Word(DscParamOffset::kInfo10Supported), 0x10101010u);
    EXPECT_EQ(record.status.word16, 0x13121110u);
    EXPECT_EQ(record.key, "");
    EXPECT_FALSE(manager.IsConnected());
    EXPECT_EQ(manager.GetProduct(), -1);
}

TEST_F(WiFiManagerTest, TheLastManagerEndsTheWorkerAndItsLink) {
    Subscriber subscriber;
    NewManager().RegisterConnectSvrCB(&Subscriber::OnConnect, &subscriber);
    CWiFiManager& second = NewManager();
    EXPECT_EQ(CWiFiManager::UseCount(), 2);
    ASSERT_EQ(JoinAndConnect(subscriber, camera_).errCode, 0);

    LogCapture log;
    managers_.pop_back();
    EXPECT_EQ(CWiFiManager::UseCount(), 1);
    EXPECT_TRUE(managers_.front()->IsConnected());
    EXPECT_EQ(managers_.front()->RegisterNotifyCB(&Subscriber::OnNotify, &subscriber), 1u);
    (void)second;

    managers_.clear();
    EXPECT_EQ(CWiFiManager::UseCount(), 0);
    for (const char* line : {"WiFiMgr Stopped\n", "ServerSearcher Stopped\n", "NetworkObserver Stopped\n",
                             "WiFiMk3 Stopped\n"}) {
        EXPECT_EQ(log.Count(line), 1u) << line;
    }
    // A new first manager starts a fresh worker: handles begin at 0 again.
    EXPECT_EQ(NewManager().RegisterConnectSvrCB(&Subscriber::OnConnect, &subscriber), 0u);
}

TEST_F(WiFiManagerTest, SubscriberMayUnsubscribeFromItsOwnCallback) {
    struct Once {
        CWiFiManager* manager = nullptr;
        uint64_t handle = 0;
        EventQueue<int> calls;
        static void OnConnect(const ServerConnected_t* rec, void* user) {
            auto* once = static_cast<Once*>(user);
            once->calls.Push(rec->errCode);
            // Runs on "WiFiMgr": must not wait for that same thread.
            EXPECT_TRUE(once->manager->UnregisterConnectSvrCB(once->handle));
        }
    } once;
    once.manager = &NewManager();
    Subscriber subscriber;
    subscriber.RegisterAll(*once.manager);
    once.handle = once.manager->RegisterConnectSvrCB(&Once::OnConnect, &once);
    ASSERT_EQ(JoinAndConnect(subscriber, camera_).errCode, 0);
    ASSERT_TRUE(once.calls.Pop(nullptr));
    script_.Leave();
    ASSERT_TRUE(subscriber.connects.Pop(nullptr));
    EXPECT_FALSE(once.calls.Pop(nullptr, 100));
}

TEST(ServerConnectedTest, AssignMakesAnIndependentDeepCopy) {
    DscParams_t params{};
    params.infoId = 39;
    DscStatus_t status{};
    status.word16 = 7;
    auto source = std::make_unique<ServerConnected_t>(0, &params, &status, "KEY");
    source->product = 1;
    ServerConnected_t kept(5, nullptr, &status, "OLD");
    kept.Assign(*source);
    source.reset();  // the copy must not share the source's blocks
    EXPECT_EQ(kept.errCode, 0);
    EXPECT_EQ(kept.product, 1);
    ASSERT_TRUE(kept.params && kept.status && kept.dscKey);
    EXPECT_EQ(kept.params->infoId, 39u);
    EXPECT_EQ(kept.status->word16, 7u);
    EXPECT_STREQ(kept.dscKey.get(), "KEY");
    // A source without records leaves none.
    const ServerConnected_t lost(-1, nullptr, nullptr, nullptr);
    kept.Assign(lost);
    EXPECT_EQ(kept.errCode, -1);
    EXPECT_EQ(kept.product, -1);
    EXPECT_FALSE(kept.params || kept.status || kept.dscKey);
}

}  // namespace
