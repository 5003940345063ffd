// The camera link against a camera that misbehaves over time: it closes every connection, stops
// listening, leaves requests unanswered, answers after the link reconnected, or floods the link.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "app/camera/connect_to_server.h"
#include "app/camera/notify_kind.h"
#include "app/camera/private_profile_element.h"
#include "app/camera/wifi_callbacks.h"
#include "app/camera/wifi_messages.h"
#include "app/camera/wifi_mk1.h"
#include "app/camera/wifi_mk3.h"
#include "link_fixture.h"
#include "platform/base/clock.h"
#include "wire_camera.h"

namespace {

// The clock that times how long a connection lived, moved only by the tests that use it.
std::atomic<uint64_t> g_now_ms{1000000};
uint64_t TestNow() { return g_now_ms.load(); }

// A third-generation link that tells which connection it is on.
class CWiFiMk3WithSerial : public CWiFiMk3 {
public:
    using CWiFiMk3::CWiFiMk3;
    uint32_t Connection() const { return socket_.ConnectionSerial(); }
};

class LinkRecoveryTest : public LinkTest {
protected:
    // A connected third-generation link with a profile request the camera leaves unanswered (the
    // camera still answers handshakes).
    void ConnectAndAskUnanswered() {
        CreateLink<CWiFiMk3>();
        ASSERT_EQ(ConnectWithHandshake().result, 0);
        camera_.SetResponder(CameraSimulator::HandshakeResponder(status_element_, parameter_elements_, "KEY"));
        camera_.SetUnanswered({CameraCmd::GET_PRIVATE_PROFILE});
        ASSERT_EQ(link_->GetProfile(&LinkTest::OnRecord<Profile_t>, this), 0);
        ASSERT_TRUE(camera_.WaitFor(CameraCmd::GET_PRIVATE_PROFILE, SynAck::SYN_REQUEST, nullptr));
    }
};

TEST(ReconnectDelay, GrowsFromOneToTwoSecondsAndStaysThere) {
    const uint32_t expected[] = {1000, 1000, 1500, 2000, 2000, 2000};
    for (int failed = 0; failed < 6; ++failed) EXPECT_EQ(CWiFiBase::ReconnectDelayMs(failed), expected[failed]) << failed;
}

// A camera that accepts and closes at once used to get hundreds of connections a second: the
// attempts now come after growing pauses, end after a limit, and the loss is reported.
TEST_F(LinkRecoveryTest, CameraThatClosesEveryConnectionGetsPausedAttemptsThenTheLoss) {
    CWiFiBase::SetReconnectDelayUnitForTesting(100);  // pauses of 200, 300, 400, 400 ms
    CWiFiBase::SetClockForTesting(&TestNow);
    CreateLink<CWiFiMk3>();
    ASSERT_EQ(ConnectWithHandshake().result, 0);
    g_now_ms += CWiFiBase::kStableConnectionMs;  // the first connection lasted
    camera_.CloseEveryConnection(true);
    const auto lost_at_earliest = std::chrono::steady_clock::now() + std::chrono::milliseconds(1300);
    camera_.CloseConnection();

    ConnectResult lost;
    ASSERT_TRUE(connects_.Pop(&lost, 20000));
    EXPECT_EQ(lost.result, kWiFiResultLost);
    // Each pause is kept: the loss cannot come before their sum.
    EXPECT_GE(std::chrono::steady_clock::now(), lost_at_earliest);
    // The first connection, then one per attempt, and none after the loss.
    for (int waited = 0; waited < 5000 && camera_.ConnectionCount() < 1 + CWiFiBase::kMaxConnectAttempts; waited += 10) {
        platform::SleepMs(10);
    }
    platform::SleepMs(500);
    EXPECT_EQ(camera_.ConnectionCount(), 1 + CWiFiBase::kMaxConnectAttempts);
    // A reconnection is told nothing on the way; the requester hears of the loss only.
    LinkNotice notice;
    while (notices_.Pop(&notice, 0)) EXPECT_NE(notice.kind, NotifyKind::RECONNECTED);
}

// A camera that stops reading during every handshake: the link's answers to its heartbeats fill
// the buffers until a send of the handshake gives up and finds the connection gone. The camera
// ended that connection before the handshake ended, so it is a failed attempt like a connection
// the camera closes: pauses, then the loss, no reconnection result on the way, and nothing that
// the dead connections still report starts the attempts again.
TEST_F(LinkRecoveryTest, CameraThatStopsReadingInEveryHandshakeGetsPausedAttemptsThenTheLoss) {
    LogCapture log;
    CWiFiBase::SetReconnectDelayUnitForTesting(100);  // pauses of 200, 300, 400, 400 ms
    CWiFiBase::SetClockForTesting(&TestNow);
    CSocketWrapper::SetSendTimeoutForTesting(300);
    CHeartBeatThread::SetTickForTesting(60000);      // no heartbeat loss ends an attempt
    CSocketWrapper::SetRetryPauseForTesting(100);     // nor a pause in what the camera sends
    CAckTimeout::SetDelaysForTesting(5000, 5000);     // nor the handshake's own time-out
    camera_.SetReceiveBuffer(2048);
    CreateLink<CWiFiMk3>();
    ASSERT_EQ(ConnectWithHandshake().result, 0);
    g_now_ms += CWiFiBase::kStableConnectionMs;  // the first connection lasted
    camera_.CloseConnection();

    std::vector<uint8_t> group;
    for (int k = 0; k < 10; ++k) {
        const std::vector<uint8_t> heartbeat = CameraSimulator::PacketBytes(CameraCmd::GET_MOBILE_HEARTBEAT, SynAck::SYN_HEARTBEAT);
        group.insert(group.end(), heartbeat.begin(), heartbeat.end());
    }
    for (int attempt = 1; attempt <= CWiFiBase::kMaxConnectAttempts; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(camera_.Accept(20000));
        camera_.PauseReading(true);
        // Heartbeats in small groups until the link has let go of the connection.
        bool sending = true;
        for (int k = 0; k < 4000 && sending; ++k) {
            sending = camera_.SendRaw(group.data(), group.size());
            if (sending) platform::SleepMs(5);
        }
        ASSERT_FALSE(sending) << "the link kept a connection whose camera reads nothing";
    }
    ConnectResult lost;
    ASSERT_TRUE(connects_.Pop(&lost, 20000));
    EXPECT_EQ(lost.result, kWiFiResultLost);
    EXPECT_FALSE(camera_.Accept(1000));  // no attempt after the loss
    EXPECT_EQ(camera_.ConnectionCount(), 1 + CWiFiBase::kMaxConnectAttempts);
    EXPECT_GE(log.Count("send failed: connection"), static_cast<size_t>(CWiFiBase::kMaxConnectAttempts));
    for (int failed = 1; failed < CWiFiBase::kMaxConnectAttempts; ++failed) {
        const std::string pause = "next connection attempt in " + std::to_string(CWiFiBase::ReconnectDelayMs(failed)) +
                                  " ms (" + std::to_string(failed) + "/5 failed)";
        EXPECT_EQ(log.Count(pause), 1u) << pause;
    }
    EXPECT_EQ(log.Count("connection lost: 5 attempts failed"), 1u);
    LinkNotice notice;
    while (notices_.Pop(&notice, 0)) EXPECT_NE(notice.kind, NotifyKind::RECONNECTED);
}

// A camera that refuses every reconnection's handshake and then closes the connection: each
// refusal is a reconnection's result, and the connection that ends soon after it counts as
// failed, so the reconnections come after pauses and end with the loss rather than at once and
// for ever. Time stands still here, so no connection lasts.
TEST_F(LinkRecoveryTest, CameraThatRefusesEveryReconnectionGetsPausesThenTheLoss) {
    LogCapture log;
    CWiFiBase::SetClockForTesting(&TestNow);
    CWiFiBase::SetReconnectDelayUnitForTesting(1);
    constexpr uint32_t kRefusalsThatEndAHandshake = CConnectToServer::kMaxRetries + 1;
    // Once the link tries far more often than it may, the camera only closes, so that a link
    // that never gives up still ends with a loss here instead of connecting for ever.
    constexpr int kLastRefusingConnection = 2 * (1 + CWiFiBase::kMaxConnectAttempts);
    std::atomic<bool> refusing{false};
    std::atomic<uint32_t> refusals{0};
    wire::Camera camera;
    camera.SetBehaviour([&](wire::Session& session, const wire::Packet& packet) {
        if (!refusing.load()) {
            wire::Camera::AnswerHandshake(session, packet);
            return;
        }
        if (packet.command != wire::SEND_APP_STATUS || packet.type != wire::SYN_REQUEST) return;
        if (session.Index() > kLastRefusingConnection) {
            session.Close();
            return;
        }
        session.Send(wire::PacketBytes(wire::SEND_APP_STATUS, wire::ACK_SESSION_FAIL));
        // The link gives up on the session after its retries; then the camera ends the connection.
        if (refusals.fetch_add(1) % kRefusalsThatEndAHandshake == kRefusalsThatEndAHandshake - 1) session.Close();
    });
    CreateLink<CWiFiMk3>();
    ASSERT_EQ(link_->ConnectToServer(camera.Port(), "127.0.0.1", &OnConnect, this), 0);
    ConnectResult first;
    ASSERT_TRUE(connects_.Pop(&first, 20000));
    ASSERT_EQ(first.result, 0);
    refusing.store(true);
    g_now_ms += CWiFiBase::kStableConnectionMs;  // the first connection lasted
    camera.CloseNewest();

    ConnectResult lost;
    ASSERT_TRUE(connects_.Pop(&lost, 60000));
    EXPECT_EQ(lost.result, kWiFiResultLost);
    // The first connection, then one per attempt: the refused ones, each told as the result of a
    // reconnection, and their ends counted as failures.
    EXPECT_EQ(camera.Connections(), 1 + CWiFiBase::kMaxConnectAttempts);
    EXPECT_EQ(refusals.load(), CWiFiBase::kMaxConnectAttempts * kRefusalsThatEndAHandshake);
    // The link takes the last refusal's report after the camera's close, so it may come after
    // the loss.
    int refused = 0;
    LinkNotice notice;
    while (refused < CWiFiBase::kMaxConnectAttempts && notices_.Pop(&notice, 20000)) {
        if (notice.kind != NotifyKind::RECONNECTED) continue;
        EXPECT_EQ(notice.code, static_cast<int>(CameraCmd::SEND_APP_STATUS));
        ++refused;
    }
    EXPECT_EQ(refused, CWiFiBase::kMaxConnectAttempts);
    while (notices_.Pop(&notice, 0)) EXPECT_NE(notice.kind, NotifyKind::RECONNECTED);
    for (int failed = 1; failed <= CWiFiBase::kMaxConnectAttempts; ++failed) {
        EXPECT_EQ(log.Count("counted as failed (" + std::to_string(failed) + "/5)"), 1u) << failed;
    }
}

// The result of a reconnection is told also when a request has been taken before it: the link's
// own report is no answer for the transaction that runs.
TEST_F(LinkRecoveryTest, ReconnectionResultIsToldWhileATransactionRuns) {
    CAckTimeout::SetDelaysForTesting(5000, 5000);  // no time-out ends the request first
    ASSERT_NO_FATAL_FAILURE(ConnectAndAskUnanswered());
    while (notices_.Pop(nullptr, 0)) {
    }
    ASSERT_TRUE(link_->PostMsg(WiFiMsg::RECONNECTED, 0));
    LinkNotice reconnected;
    ASSERT_TRUE(NextNotice(NotifyKind::RECONNECTED, &reconnected));
    EXPECT_EQ(reconnected.code, 0);
    // The request still runs and takes its answer.
    PrivateProfileElement_t element{};
    ASSERT_TRUE(camera_.Send(CameraCmd::GET_PRIVATE_PROFILE, SynAck::ACK_SUCCESS, 0,
                             {CameraSimulator::Element{0, std::vector<uint8_t>(sizeof(element), 0)}}));
    Completion<Profile_t> done;
    ASSERT_TRUE(profile_done_.Pop(&done));
    EXPECT_EQ(done.code, 0);
}

TEST_F(LinkRecoveryTest, RefusedReconnectionIsReportedAsTheLoss) {
    CWiFiBase::SetReconnectDelayUnitForTesting(5);
    CreateLink<CWiFiMk1>();
    ASSERT_EQ(ConnectWithHandshake().result, 0);
    camera_.StopListening();
    camera_.CloseConnection();
    ConnectResult lost;
    ASSERT_TRUE(connects_.Pop(&lost, 20000));
    EXPECT_EQ(lost.result, kWiFiResultLost);
}

// A reconnection that a camera answers again, and that lasts, ends the attempts: the next failure
// starts anew.
TEST_F(LinkRecoveryTest, SuccessfulReconnectionStartsTheCountAnew) {
    CWiFiBase::SetReconnectDelayUnitForTesting(5);
    CWiFiBase::SetClockForTesting(&TestNow);
    CreateLink<CWiFiMk3>();
    ASSERT_EQ(ConnectWithHandshake().result, 0);
    camera_.SetResponder(CameraSimulator::HandshakeResponder(status_element_, parameter_elements_, "KEY"));
    for (int round = 0; round < 2 * CWiFiBase::kMaxConnectAttempts; ++round) {
        SCOPED_TRACE(round);
        g_now_ms += CWiFiBase::kStableConnectionMs;
        ASSERT_TRUE(link_->RequestReconnect());
        ASSERT_TRUE(camera_.Accept());
        LinkNotice reconnected;
        ASSERT_TRUE(NextNotice(NotifyKind::RECONNECTED, &reconnected));
        EXPECT_EQ(reconnected.code, 0);
    }
    EXPECT_EQ(connects_.Size(), 0u);
}

// A camera that drops every connection just after a successful handshake: none of them counts as
// good, so they are followed by the pauses of failed attempts, and the camera is shown as lost
// after as many failures as when it cannot be reached at all. Time stands still here, so no
// connection lasts. The camera is written from the packet layout alone.
TEST_F(LinkRecoveryTest, CameraThatDropsEveryConnectionAfterTheHandshakeGetsPausesThenTheLoss) {
    LogCapture log;
    CWiFiBase::SetClockForTesting(&TestNow);
    CWiFiBase::SetReconnectDelayUnitForTesting(1);  // pauses of 2, 3, 4 and 4 ms
    wire::Camera camera;
    camera.SetBehaviour([](wire::Session& session, const wire::Packet& packet) {
        wire::Camera::AnswerHandshake(session, packet);
        if (packet.command == wire::SET_PRIVATE_PROFILE) session.Close();
    });
    CreateLink<CWiFiMk3>();
    ASSERT_EQ(link_->ConnectToServer(camera.Port(), "127.0.0.1", &OnConnect, this), 0);
    ConnectResult first;
    ASSERT_TRUE(connects_.Pop(&first, 20000));
    EXPECT_EQ(first.result, 0);
    ConnectResult lost;
    ASSERT_TRUE(connects_.Pop(&lost, 60000));
    EXPECT_EQ(lost.result, kWiFiResultLost);
    // Every connection carried a whole handshake; there was one per failure allowed, no more.
    EXPECT_EQ(camera.Connections(), CWiFiBase::kMaxConnectAttempts);
    EXPECT_EQ(camera.Count(wire::SET_PRIVATE_PROFILE), static_cast<size_t>(CWiFiBase::kMaxConnectAttempts));
    EXPECT_EQ(log.Count("counted as failed"), static_cast<size_t>(CWiFiBase::kMaxConnectAttempts));
    for (int failed = 1; failed < CWiFiBase::kMaxConnectAttempts; ++failed) {
        const std::string pause = "next connection attempt in " + std::to_string(CWiFiBase::ReconnectDelayMs(failed)) +
                                  " ms (" + std::to_string(failed) + "/5 failed)";
        EXPECT_EQ(log.Count(pause), 1u) << pause;
    }
}

// A connection that lasted is followed by a reconnection at once, with a fresh count, however
// often that happens; one that ends a moment too soon counts as failed.
TEST_F(LinkRecoveryTest, ConnectionThatLastedIsFollowedByAnImmediateReconnection) {
    LogCapture log;
    CWiFiBase::SetClockForTesting(&TestNow);
    CWiFiBase::SetReconnectDelayUnitForTesting(1);
    wire::Camera camera;
    camera.SetBehaviour([](wire::Session& session, const wire::Packet& packet) { wire::Camera::AnswerHandshake(session, packet); });
    CreateLink<CWiFiMk3>();
    ASSERT_EQ(link_->ConnectToServer(camera.Port(), "127.0.0.1", &OnConnect, this), 0);
    ConnectResult first;
    ASSERT_TRUE(connects_.Pop(&first, 20000));
    ASSERT_EQ(first.result, 0);
    for (int round = 0; round < 2 * CWiFiBase::kMaxConnectAttempts; ++round) {
        SCOPED_TRACE(round);
        g_now_ms += CWiFiBase::kStableConnectionMs;
        camera.CloseNewest();
        LinkNotice reconnected;
        ASSERT_TRUE(NextNotice(NotifyKind::RECONNECTED, &reconnected, 20000));
        EXPECT_EQ(reconnected.code, 0);
    }
    EXPECT_EQ(log.Count("next connection attempt"), 0u);
    EXPECT_EQ(log.Count("counted as failed"), 0u);
    EXPECT_EQ(connects_.Size(), 0u);
    g_now_ms += CWiFiBase::kStableConnectionMs - 1;
    camera.CloseNewest();
    LinkNotice reconnected;
    ASSERT_TRUE(NextNotice(NotifyKind::RECONNECTED, &reconnected, 20000));
    EXPECT_EQ(log.Count("counted as failed (1/5)"), 1u);
    EXPECT_EQ(log.Count("next connection attempt in " + std::to_string(CWiFiBase::ReconnectDelayMs(1)) + " ms (1/5 failed)"), 1u);
}

// Every request hears back once, also when the link drops it.
TEST_F(LinkRecoveryTest, DroppedRequestsAreCalledBackWithAnError) {
    enum class Drop { kReceiveError, kReconnection, kLinkEnded };
    const struct {
        const char* name;
        Drop drop;
    } cases[] = {
        {"receive error", Drop::kReceiveError},
        {"reconnection asked for", Drop::kReconnection},
        {"link ended", Drop::kLinkEnded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        CAckTimeout::SetDelaysForTesting(5000, 5000);  // no time-out ends the request first
        ASSERT_NO_FATAL_FAILURE(ConnectAndAskUnanswered());
        const uint8_t footer_as_header[64] = {0xFF, 0xFF, 0xFF, 0xFF};
        switch (c.drop) {
            case Drop::kReceiveError: ASSERT_TRUE(camera_.SendRaw(footer_as_header, sizeof(footer_as_header))); break;
            case Drop::kReconnection: ASSERT_TRUE(link_->RequestReconnect()); break;
            case Drop::kLinkEnded: link_.reset(); break;
        }
        Completion<Profile_t> done;
        ASSERT_TRUE(profile_done_.Pop(&done));
        EXPECT_EQ(done.code, kWiFiResultDropped);
        EXPECT_TRUE(done.has_record);
        if (link_) {
            // The link reconnects and is ready again.
            ASSERT_TRUE(camera_.Accept());
            LinkNotice reconnected;
            ASSERT_TRUE(NextNotice(NotifyKind::RECONNECTED, &reconnected));
            EXPECT_EQ(reconnected.code, 0);
        }
        EXPECT_FALSE(profile_done_.Pop(nullptr, 100));
    }
}

TEST_F(LinkRecoveryTest, RequestThatCannotBeSentIsCalledBack) {
    CreateLink<CWiFiMk3>();
    ASSERT_EQ(ConnectWithHandshake().result, 0);
    // An accepted disconnection closes the socket: the next request cannot be sent.
    ASSERT_EQ(link_->Disconnect(&LinkTest::OnPlain, this), 0);
    ASSERT_TRUE(camera_.WaitFor(CameraCmd::SEND_APP_STATUS, SynAck::SYN_REQUEST, nullptr));
    ASSERT_TRUE(camera_.Send(CameraCmd::SEND_APP_STATUS, SynAck::ACK_SUCCESS));
    PlainCompletion disconnected;
    ASSERT_TRUE(plain_.Pop(&disconnected));
    EXPECT_EQ(disconnected.code, 0);
    ASSERT_EQ(link_->StillCapture(&LinkTest::OnPlain, this), 0);
    PlainCompletion dropped;
    ASSERT_TRUE(plain_.Pop(&dropped));
    EXPECT_EQ(dropped.code, kWiFiResultDropped);
}

// The time-out of a request sent before a reconnection must not end a request of the new
// connection: the camera answers the new one after the old one's time-out has come.
TEST_F(LinkRecoveryTest, TimeOutOfTheEarlierConnectionDoesNotEndANewRequest) {
    LogCapture log;
    CAckTimeout::SetDelaysForTesting(1500, 3500);
    ASSERT_NO_FATAL_FAILURE(ConnectAndAskUnanswered());
    // A gap, so that the new request's own time-out comes well after the old one's: the old
    // request's processing check, 1500 ms after it was sent, has come.
    ASSERT_TRUE(log.WaitFor("Processing(GET_PRIVATE_PROFILE)"));
    ASSERT_TRUE(link_->RequestReconnect());
    ASSERT_TRUE(camera_.Accept());
    LinkNotice reconnected;
    ASSERT_TRUE(NextNotice(NotifyKind::RECONNECTED, &reconnected));
    Completion<Profile_t> done;
    ASSERT_TRUE(profile_done_.Pop(&done));
    ASSERT_EQ(done.code, kWiFiResultDropped);  // the request of the earlier connection

    ASSERT_EQ(link_->GetProfile(&LinkTest::OnRecord<Profile_t>, this), 0);
    ASSERT_TRUE(camera_.WaitFor(CameraCmd::GET_PRIVATE_PROFILE, SynAck::SYN_REQUEST, nullptr));
    // The old wait times out and the link handles that: it drops it, or hands it to the new
    // request, which would end it.
    for (int waited = 0; waited < 15000; waited += 5) {
        if (log.Count("ACK_TIME_OUT(GET_PRIVATE_PROFILE) of connection") > 0 || log.Count("hook:GetProfile(ACK_TIME_OUT)") > 0)
            break;
        platform::SleepMs(5);
    }
    EXPECT_EQ(log.Count("hook:GetProfile(ACK_TIME_OUT)"), 0u);
    PrivateProfileElement_t element{};
    ASSERT_TRUE(camera_.Send(CameraCmd::GET_PRIVATE_PROFILE, SynAck::ACK_SUCCESS, 0,
                             {CameraSimulator::Element{0, std::vector<uint8_t>(sizeof(element), 0)}}));
    ASSERT_TRUE(profile_done_.Pop(&done));
    EXPECT_EQ(done.code, 0);
}

// A burst of heartbeats while the camera briefly stops reading: every one is answered on the
// same connection.
TEST_F(LinkRecoveryTest, BurstWhileTheCameraStopsReadingKeepsTheConnection) {
    CreateLink<CWiFiMk3>();
    ASSERT_EQ(ConnectWithHandshake().result, 0);
    DrainCamera();
    while (notices_.Pop(nullptr, 0)) {
    }
    constexpr int kPackets = 500;
    std::vector<uint8_t> burst;
    for (int k = 0; k < kPackets; ++k) {
        const std::vector<uint8_t> heartbeat = CameraSimulator::PacketBytes(CameraCmd::GET_MOBILE_HEARTBEAT, SynAck::SYN_HEARTBEAT);
        burst.insert(burst.end(), heartbeat.begin(), heartbeat.end());
    }
    // The answers fill the camera's small buffer and the link's sends wait while it does not read.
    camera_.SetReceiveBuffer(2048);
    camera_.PauseReading(true);
    ASSERT_TRUE(camera_.SendRaw(burst.data(), burst.size()));
    // Answers lie unread behind the camera's small window: the ones after them wait in the link.
    const size_t answer_bytes = CameraSimulator::PacketBytes(CameraCmd::GET_MOBILE_HEARTBEAT, SynAck::ACK_RESPONSE).size();
    for (int waited = 0; camera_.UnreadBytes() < answer_bytes && waited < 10000; waited += 5) platform::SleepMs(5);
    ASSERT_GE(camera_.UnreadBytes(), answer_bytes);
    camera_.PauseReading(false);
    for (int k = 0; k < kPackets; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(camera_.WaitFor(CameraCmd::GET_MOBILE_HEARTBEAT, SynAck::ACK_RESPONSE, nullptr, 10000));
    }
    EXPECT_EQ(camera_.ConnectionCount(), 1);
    LinkNotice notice;
    while (notices_.Pop(&notice, 0)) EXPECT_NE(notice.kind, NotifyKind::SOCKET_ERR);
}

// A camera that stops reading for good: the link's send gives up after its time-out, and the link
// connects again instead of sitting on the closed socket until the heartbeat is lost.
TEST_F(LinkRecoveryTest, CameraThatStopsReadingForGoodGetsANewConnection) {
    CSocketWrapper::SetSendTimeoutForTesting(300);
    CHeartBeatThread::SetTickForTesting(60000);  // no heartbeat loss comes to the rescue
    // The receive retries of the program: a pause in what the camera sends is no receive error.
    CSocketWrapper::SetRetryPauseForTesting(100);
    // A few hundred answers (72 bytes each) are far more than the camera's small window and the
    // link's send buffer hold.
    camera_.SetReceiveBuffer(2048);
    CreateLink<CWiFiMk3>();
    ASSERT_EQ(ConnectWithHandshake().result, 0);
    DrainCamera();
    camera_.PauseReading(true);
    camera_.SetResponder(CameraSimulator::HandshakeResponder(status_element_, parameter_elements_, "KEY"));
    // Heartbeats in small groups, so that the link reads them as they come; each is answered.
    // The camera stops sending once the link has let go of the connection.
    std::vector<uint8_t> group;
    for (int k = 0; k < 10; ++k) {
        const std::vector<uint8_t> heartbeat = CameraSimulator::PacketBytes(CameraCmd::GET_MOBILE_HEARTBEAT, SynAck::SYN_HEARTBEAT);
        group.insert(group.end(), heartbeat.begin(), heartbeat.end());
    }
    for (int k = 0; k < 100 && camera_.SendRaw(group.data(), group.size()); ++k) platform::SleepMs(5);

    ASSERT_TRUE(camera_.Accept(20000));
    LinkNotice reconnected;
    ASSERT_TRUE(NextNotice(NotifyKind::RECONNECTED, &reconnected, 20000));
    EXPECT_EQ(reconnected.code, 0);
    EXPECT_EQ(camera_.ConnectionCount(), 2);
    // The new connection works: a request is answered.
    DrainCamera();
    ASSERT_EQ(link_->GetStatus(&LinkTest::OnRecord<DscStatus_t>, this), 0);
    CameraSimulator::Packet request;
    ASSERT_TRUE(camera_.WaitFor(CameraCmd::GET_DSC_STATUS, SynAck::SYN_REQUEST, &request));
    ASSERT_TRUE(camera_.Send(CameraCmd::GET_DSC_STATUS, SynAck::ACK_SUCCESS, 0,
                             {CameraSimulator::Element{0, status_element_}}));
    Completion<DscStatus_t> done;
    ASSERT_TRUE(status_done_.Pop(&done));
    EXPECT_EQ(done.code, 0);
}


// What the reader of an earlier connection posted before it was stopped can reach the link after
// the reconnection: its answer, heartbeat loss or receive error must neither end nor answer
// anything of the current connection.
TEST_F(LinkRecoveryTest, EventsOfTheEarlierConnectionLeaveTheCurrentOneAlone) {
    CreateLink<CWiFiMk3WithSerial>();
    auto* link = static_cast<CWiFiMk3WithSerial*>(link_.get());
    ASSERT_EQ(ConnectWithHandshake().result, 0);
    const uint32_t earlier = link->Connection();
    camera_.SetResponder(CameraSimulator::HandshakeResponder(status_element_, parameter_elements_, "KEY"));
    ASSERT_TRUE(link_->RequestReconnect());
    ASSERT_TRUE(camera_.Accept());
    ASSERT_TRUE(NextNotice(NotifyKind::RECONNECTED, nullptr));
    ASSERT_NE(link->Connection(), earlier);
    camera_.SetResponder(nullptr);
    while (notices_.Pop(nullptr, 0)) {
    }
    DrainCamera();

    ASSERT_EQ(link_->GetStatus(&LinkTest::OnRecord<DscStatus_t>, this), 0);
    ASSERT_TRUE(camera_.WaitFor(CameraCmd::GET_DSC_STATUS, SynAck::SYN_REQUEST, nullptr));
    auto* stale_answer = new CPacketRX::ReceiveACK_t(CameraCmd::GET_DSC_STATUS, SynAck::ACK_FAIL);
    stale_answer->connection = earlier;
    ASSERT_TRUE(link_->PostMsg(WiFiMsg::ACK_RECEIVED, reinterpret_cast<uintptr_t>(stale_answer)));
    ASSERT_TRUE(link_->PostMsg(WiFiMsg::LOST_HB, earlier));
    ASSERT_TRUE(link_->PostMsg(WiFiMsg::RECV_ERR, earlier));
    // The camera's answer reaches the link after the posted events.
    ASSERT_TRUE(camera_.Send(CameraCmd::GET_DSC_STATUS, SynAck::ACK_SUCCESS, 0,
                             {CameraSimulator::Element{0, status_element_}}));
    Completion<DscStatus_t> done;
    ASSERT_TRUE(status_done_.Pop(&done));
    EXPECT_EQ(done.code, 0);
    EXPECT_FALSE(camera_.Accept(500));
    EXPECT_EQ(camera_.ConnectionCount(), 2);
    LinkNotice notice;
    while (notices_.Pop(&notice, 0)) {
        EXPECT_NE(notice.kind, NotifyKind::SOCKET_ERR);
        EXPECT_NE(notice.kind, NotifyKind::NONE_HB);
    }
}

}  // namespace
