/*
 * Runs the connection handshake of the three camera generations against a CameraSimulator and
 * checks both ends of it. ConnectToServer only starts the work; the outcome arrives through
 * OnConnect in the connects_ queue, and link notices arrive in notices_. The simulator's responder
 * decides how each request is answered, so a test provokes a failure by replacing or withholding
 * one answer. Its history then shows what the link really sent, retries included. The last test
 * needs no link and checks the clock value under several time zones.
 */
#include "app/camera/connect_to_server.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/camera/notify_kind.h"
#include "app/camera/wifi_mk1.h"
#include "app/camera/wifi_mk2.h"
#include "app/camera/wifi_mk3.h"
#include "link_fixture.h"

namespace {

using HandshakeTest = LinkTest;

// The full successful run, checked from four sides: the result handed to the callback, the order
// of stages in the log, the packets the camera received, and the link notices.
TEST_F(HandshakeTest, ThirdGenerationCompletesEveryStageInOrder) {
    LogCapture log;
    CreateLink<CWiFiMk3>();
    const ConnectResult result = ConnectWithHandshake("KEY-0123456789-ABCDEFGH");
    EXPECT_EQ(result.result, 0);
    EXPECT_EQ(result.key, "KEY-0123456789-ABCDEFGH");
    EXPECT_EQ(result.params.infoId, 0u);
    EXPECT_EQ(result.params.Word(DscParamOffset::kInfo10Supported), 0x10101010u);
    EXPECT_EQ(result.params.Word(DscParamOffset::kInfo28UnfoldMode), 0x28282828u);
    // 0x48 is 72: the status bytes sent here equal their own index, so the word at offset 72
    // arrives unchanged.
    EXPECT_EQ(result.status.word72, 0x4B4A4948u);  // the ordinary conversion
    EXPECT_EQ(result.status.notTaken52, 0u);

    const char* stages[] = {"FirstState>WaitInitAppACK",        "WaitInitAppACK>WaitDevNameCmd",
                            "WaitDevNameCmd>WaitDscStatusACK",  "WaitDscStatusACK>WaitDscParamsACK",
                            "WaitDscParamsACK>WaitDscKeyACK",   "WaitDscKeyACK>WaitSetDateTimeACK",
                            "WaitSetDateTimeACK>WaitSetWPO",    "WaitSetWPO>ReadyToComm"};
    const std::string text = log.Text();
    // Each search starts where the previous stage was found, so a stage logged too early counts as
    // missing.
    size_t at = 0;
    for (const char* stage : stages) {
        const size_t found = text.find(std::string("setWaitStage(") + stage + ")\r\n", at);
        ASSERT_NE(found, std::string::npos) << stage;
        at = found;
    }

    // The packets the link must send, in order. The second is an answer, not a request: the camera
    // asks for the device name in the middle of the handshake.
    const struct {
        uint32_t command;
        uint32_t type;
        uint32_t data_length;
    } expected[] = {
        {CameraCmd::SEND_APP_STATUS, SynAck::SYN_REQUEST, 48},
        {CameraCmd::GET_MOBILE_DEV_NAME, SynAck::ACK_SUCCESS, 72},
        {CameraCmd::GET_DSC_STATUS, SynAck::SYN_REQUEST, 0},
        {CameraCmd::GET_DSC_PARAM, SynAck::SYN_REQUEST, 0},
        {CameraCmd::GET_DSC_KEY, SynAck::SYN_REQUEST, 0},
        {CameraCmd::SEND_DATE_TIME, SynAck::SYN_REQUEST, 8},
        {CameraCmd::SET_PRIVATE_PROFILE, SynAck::SYN_REQUEST, 228},
    };
    const std::vector<CameraSimulator::Packet> sent = camera_.History();
    // Must stop the test on a mismatch, because the loop below indexes the expected table by the
    // number of packets sent.
    ASSERT_EQ(sent.size(), std::size(expected));
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(commandName(expected[i].command));
        EXPECT_EQ(sent[i].header.command, expected[i].command);
        EXPECT_EQ(sent[i].header.type, expected[i].type);
        EXPECT_EQ(sent[i].header.dataLength, expected[i].data_length);
        EXPECT_TRUE(sent[i].footerOk);
    }
    EXPECT_EQ(sent[0].Word(0), 2u);
    EXPECT_EQ(sent[0].Word(44), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[1].data.data())), "Windows");
    EXPECT_EQ(sent[6].Word(160), 3u);

    // Notices are taken in order of arrival: code 1 has to come before code 0.
    LinkNotice notice;
    ASSERT_TRUE(notices_.Pop(&notice));
    EXPECT_EQ(notice.code, 1);
    EXPECT_EQ(notice.kind, NotifyKind::SOCKET_STATUS);
    ASSERT_TRUE(notices_.Pop(&notice));
    EXPECT_EQ(notice.code, 0);
    EXPECT_EQ(notice.kind, NotifyKind::SOCKET_STATUS);
}

TEST_F(HandshakeTest, FirstGenerationCutsTheKeyAndConvertsTheOldStatus) {
    LogCapture log;
    CreateLink<CWiFiMk1>();
    const ConnectResult result = ConnectWithHandshake("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(result.result, 0);
    // The 26 letters are cut after the 17th, Q.
    EXPECT_EQ(result.key, "ABCDEFGHIJKLMNOPQ");
    // These are the fixed values that CopyOldDscStatus writes, whatever the camera sent.
    EXPECT_EQ(result.status.word72, 0xFFFFFFFFu);
    EXPECT_EQ(result.status.word76, 0u);
    EXPECT_EQ(result.status.word80, 0xFFFFFFFFu);
    // This generation logs the name with a capital S, the third with a small one, and the search
    // is case-sensitive.
    EXPECT_EQ(log.Count("SetWaitStage(FirstState>WaitInitAppACK)\r\n"), 1u);
}

TEST_F(HandshakeTest, SecondGenerationKeepsTheWholeKey) {
    CreateLink<CWiFiMk2>();
    const ConnectResult result = ConnectWithHandshake("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(result.result, 0);
    EXPECT_EQ(result.key, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

TEST_F(HandshakeTest, FourFailedSessionAnswersEndWith1001) {
    CreateLink<CWiFiMk3>();
    // Only the first request gets an answer, and that is always a session failure, so the
    // handshake never leaves its first exchange.
    camera_.SetResponder([](CameraSimulator& camera, const CameraSimulator::Packet& packet) {
        if (packet.header.command == CameraCmd::SEND_APP_STATUS) {
            camera.Send(CameraCmd::SEND_APP_STATUS, SynAck::ACK_SESSION_FAIL);
        }
    });
    // Zero means only that the attempt has started; the failure code comes later through the
    // callback.
    ASSERT_EQ(link_->ConnectToServer(camera_.Port(), "127.0.0.1", &OnConnect, this), 0);
    ASSERT_TRUE(camera_.Accept());
    ConnectResult result;
    ASSERT_TRUE(connects_.Pop(&result));
    EXPECT_EQ(result.result, 1001);
    EXPECT_EQ(result.params.Word(DscParamOffset::kInfo10Supported), 0u);
    EXPECT_EQ(result.key, "");
    size_t app_status = 0;
    // Each comparison adds 0 or 1, which counts the matching packets.
    for (const auto& packet : camera_.History()) app_status += packet.header.command == CameraCmd::SEND_APP_STATUS;
    EXPECT_EQ(app_status, 4u);
    // The link is free again.
    EXPECT_EQ(link_->GetStatus(&LinkTest::OnRecord<DscStatus_t>, this), 0);
}

TEST_F(HandshakeTest, ThirdGenerationRetriesAnUnansweredKeyThenGivesUp) {
    LogCapture log;
    CreateLink<CWiFiMk3>();
    auto answer = CameraSimulator::HandshakeResponder(status_element_, parameter_elements_, "KEY");
    camera_.SetResponder([answer](CameraSimulator& camera, const CameraSimulator::Packet& packet) {
        // Withholds the key alone, so the handshake passes the status and parameter stages
        // normally and then stalls.
        if (packet.header.command != CameraCmd::GET_DSC_KEY) answer(camera, packet);
    });
    ASSERT_EQ(link_->ConnectToServer(camera_.Port(), "127.0.0.1", &OnConnect, this), 0);
    ASSERT_TRUE(camera_.Accept());
    ConnectResult result;
    ASSERT_TRUE(connects_.Pop(&result, 30000));  // four time-outs
    EXPECT_EQ(result.result, 1020);
    EXPECT_EQ(result.key, "");
    // What arrived before the failing stage is still handed over: parameters and status are
    // filled, only the key is empty.
    EXPECT_EQ(result.params.Word(DscParamOffset::kInfo10Supported), 0x10101010u);
    EXPECT_EQ(result.status.word16, 0x13121110u);
    for (const char* line : {"retry:1\n", "retry:2\n", "retry:3\n"}) EXPECT_EQ(log.Count(line), 1u) << line;
    // The last request went out a time-out before the result; the camera may still be reading it.
    ASSERT_TRUE(camera_.WaitForReceived(CameraCmd::GET_DSC_KEY, 4));
    size_t key_requests = 0;
    for (const auto& packet : camera_.History()) key_requests += packet.header.command == CameraCmd::GET_DSC_KEY;
    // One first request and three retries.
    EXPECT_EQ(key_requests, 4u);
}

TEST_F(HandshakeTest, FirstGenerationWaitsOnSilenceWithoutResending) {
    ShortTimeOuts();
    CreateLink<CWiFiMk1>();
    ASSERT_EQ(link_->ConnectToServer(camera_.Port(), "127.0.0.1", &OnConnect, this), 0);
    ASSERT_TRUE(camera_.Accept());
    ASSERT_TRUE(camera_.WaitForReceived(CameraCmd::SEND_APP_STATUS, 1));
    // Well past the time-out (100 + 300 ms): nothing is resent and nobody is called.
    EXPECT_FALSE(connects_.Pop(nullptr, 1000));
    EXPECT_EQ(camera_.History().size(), 1u);
    // A heartbeat meanwhile is answered twice (by the link and by the handshake).
    ASSERT_TRUE(camera_.Send(CameraCmd::GET_MOBILE_HEARTBEAT, SynAck::SYN_HEARTBEAT));
    CameraSimulator::Packet packet;
    ASSERT_TRUE(camera_.WaitFor(CameraCmd::GET_MOBILE_HEARTBEAT, SynAck::ACK_RESPONSE, &packet));
    // The same wait a second time stands for the second of the two answers.
    ASSERT_TRUE(camera_.WaitFor(CameraCmd::GET_MOBILE_HEARTBEAT, SynAck::ACK_RESPONSE, &packet));
    EXPECT_EQ(packet.header.dataLength, 0u);
}

TEST_F(HandshakeTest, NotSupportedProfileEndsOnlyTheThirdGenerationsHandshake) {
    for (const bool third : {true, false}) {
        SCOPED_TRACE(third ? "third" : "first");
        CameraSimulator camera;
        auto answer = CameraSimulator::HandshakeResponder(status_element_, parameter_elements_, "KEY");
        // Each pass uses its own simulator and link, so the first pass leaves no state behind for
        // the second.
        const ConnectResult result =
            ConnectFresh(third, camera, [answer](CameraSimulator& sim, const CameraSimulator::Packet& packet) {
                if (packet.header.command == CameraCmd::SET_PRIVATE_PROFILE) {
                    sim.Send(CameraCmd::SET_PRIVATE_PROFILE, SynAck::ACK_NOT_SUPORT);
                } else {
                    answer(sim, packet);
                }
            });
        // The third generation takes the refusal of the profile as the end of a successful
        // handshake; the first reports 1023.
        EXPECT_EQ(result.result, third ? 0 : 1023);
        // The link has to go before the simulator it is connected to, which is destroyed at the
        // end of this pass.
        link_.reset();
    }
}

// The value is the UTC time minus 946684800, the Unix time of 2000-01-01, plus the zone's standard
// offset. For Japan: 1577836800 - 946684800 + 32400 = 631184400. In these zone strings the sign is
// reversed, so JST-9 is nine hours ahead of UTC.
TEST(HandshakeClockTest, SendsLocalStandardTimeSince2000) {
    const char* saved = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string previous = saved != nullptr ? saved : "";
    const struct {
        const char* zone;
        uint32_t expected;
    } cases[] = {
        {"JST-9", 631184400u},       // UTC+09:00, no daylight saving
        {"UTC0", 631152000u},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 631155600u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        setenv("TZ", c.zone, 1);
        // Makes the C library read TZ again; changing the variable alone need not take effect.
        tzset();
        EXPECT_EQ(CConnectToServer::DateTimeValue(1577836800), c.expected);  // 2020-01-01 00:00:00 UTC
    }
    // Summer: daylight saving is not added.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    // Central Europe is two hours ahead of UTC in July, yet only the standard 3600 seconds are
    // added.
    EXPECT_EQ(CConnectToServer::DateTimeValue(1593561600), 1593561600u - 946684800u + 3600u);  // 2020-07-01
    if (saved != nullptr) {
        setenv("TZ", previous.c_str(), 1);
    } else {
        // A variable that was not set is removed again, since an empty TZ is not the same as none.
        // The zone belongs to the whole process, so later tests would inherit it.
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace
