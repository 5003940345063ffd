/*
 * Checks what the link does around its requests: how one is refused, timed out or dropped, how
 * heartbeats, a broken stream and a refused connection are handled, and how the camera's notices
 * are reported and acknowledged. Results reach a test through queues filled by callbacks:
 * completions for the requester, connects_ for the connect subscriber, notices_ for events of the
 * link and param_changes_ for changed parameters. Distinct result codes tell a request that was
 * not queued from one that timed out, was dropped or lost its connection. Several delays are
 * class-wide test settings, so they are set before the step that depends on them.
 */
#include "app/camera/wifi_base.h"

#include <gtest/gtest.h>

#include "app/camera/notify_kind.h"
#include "app/camera/wifi_messages.h"
#include "app/camera/wifi_mk1.h"
#include "app/camera/wifi_mk2.h"
#include "app/camera/wifi_mk3.h"
#include "link_fixture.h"

namespace {

using WiFiLinkTest = LinkTest;

// A refused request is reported twice: by the return value -1 and by the callback, which runs
// inside the call. A caller must therefore be ready for its callback before the call returns.
TEST_F(WiFiLinkTest, SecondRequestIsRefusedWhileTheFirstAwaitsItsAnswer) {
    CreateLink<CWiFiMk3>();
    ASSERT_EQ(ConnectWithHandshake().result, 0);
    ShortTimeOuts();
    LogCapture log;
    EXPECT_EQ(link_->GetStatus(&LinkTest::OnRecord<DscStatus_t>, this), 0);
    EXPECT_EQ(link_->StillCapture(&LinkTest::OnPlain, this), -1);
    PlainCompletion refused;
    ASSERT_TRUE(plain_.Pop(&refused, 0));  // called back at once, on this thread
    EXPECT_EQ(refused.code, kWiFiResultNotQueued);
    // Counted before the next refusal, which may log lines of its own.
    EXPECT_EQ(log.Count("Ack waiting\n"), 1u);
    EXPECT_EQ(log.Count("ACK Waiting!!\n"), 1u);
    // Record forms get their zero record with the refusal.
    EXPECT_EQ(link_->GetProfile(&LinkTest::OnRecord<Profile_t>, this), -1);
    Completion<Profile_t> profile;
    ASSERT_TRUE(profile_done_.Pop(&profile, 0));
    EXPECT_EQ(profile.code, kWiFiResultNotQueued);
    EXPECT_TRUE(profile.has_record);
    // Unanswered, the first request ends by time-out and frees the link.
    Completion<DscStatus_t> status;
    ASSERT_TRUE(status_done_.Pop(&status));
    EXPECT_EQ(status.code, kWiFiResultTimeout);
    EXPECT_TRUE(status.has_record);
    // Result 0 shows that the time-out cleared the wait; the same call was refused above.
    EXPECT_EQ(link_->StillCapture(&LinkTest::OnPlain, this), 0);
}

// A camera that answers at once may answer before the link has armed the wait for that answer;
// an answered request is never reported as still processing, nor timed out (which would end the
// next request of that command with "no answer").
TEST_F(WiFiLinkTest, RequestsAnsweredAtOnceNeverTimeOut) {
    // Checks after 1 s and 1 s more: an answer "at once" may still take a moment on a busy machine.
    CAckTimeout::SetDelaysForTesting(1000, 1000);
    CreateLink<CWiFiMk3>();
    LogCapture log;
    ASSERT_EQ(ConnectWithHandshake().result, 0);  // six requests, each answered at once
    // Replies to status requests alone. The check of the type keeps other packets under the same
    // command from being answered as if they were requests.
    camera_.SetResponder([](CameraSimulator& camera, const CameraSimulator::Packet& packet) {
        if (packet.header.command == CameraCmd::GET_DSC_STATUS && packet.header.type == SynAck::SYN_REQUEST)
            camera.Send(CameraCmd::GET_DSC_STATUS, SynAck::ACK_SUCCESS, 0, {CameraSimulator::Bytes(224, 1)});
    });
    Completion<DscStatus_t> done;
    // The race depends on timing, so it is given a hundred chances. Each completion is popped
    // before the next request, because the link takes one at a time.
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(link_->GetStatus(&LinkTest::OnRecord<DscStatus_t>, this), 0);
        ASSERT_TRUE(status_done_.Pop(&done));
        ASSERT_EQ(done.code, 0) << "request " << i;
    }
    // One request left unanswered: its wait is armed last, so once it has timed out every earlier
    // wait has had its checks.
    camera_.SetUnanswered({CameraCmd::GET_DSC_STATUS});
    ASSERT_EQ(link_->GetStatus(&LinkTest::OnRecord<DscStatus_t>, this), 0);
    // Two checks of 1 s each come before the time-out, so the wait has to be well over 2 s.
    ASSERT_TRUE(status_done_.Pop(&done, 10000));
    EXPECT_EQ(done.code, kWiFiResultTimeout);
    // The log has been captured since before the handshake, so it covers its six requests, the
    // hundred answered ones and the last. Just the last may log here: one line from the first
    // check and one from the second. A higher count means that the wait of an answered request was
    // still armed.
    EXPECT_EQ(log.Count("Processing("), 1u);
    EXPECT_EQ(log.Count("Timeout("), 1u);
}

TEST_F(WiFiLinkTest, ModeOutsideTheRangeIsRefusedWithoutPosting) {
    CreateLink<CWiFiMk3>();
    ASSERT_EQ(ConnectWithHandshake().result, 0);
    DrainCamera();
    // Mode 6 is turned down before anything is queued, hence -1 and a callback within the call. A
    // request that fails later, such as the long DeleteFiles in the next test, returns 0 and is
    // reported as dropped.
    EXPECT_EQ(link_->SetMode(6, &LinkTest::OnPlain, this), -1);
    PlainCompletion done;
    ASSERT_TRUE(plain_.Pop(&done, 0));
    EXPECT_EQ(done.code, kWiFiResultNotQueued);
    EXPECT_EQ(link_->SetMode(1, &LinkTest::OnPlain, this), 0);  // not left waiting
}

TEST_F(WiFiLinkTest, TransactionThatFailsToStartIsCalledBackAndLeavesTheLinkReady) {
    CreateLink<CWiFiMk3>();
    ASSERT_EQ(ConnectWithHandshake().result, 0);
    DrainCamera();
    // Fifty indexes are more than the request takes. This is found when the transaction starts,
    // after the call has already returned 0, so 0 means queued and not sent.
    std::vector<int> indexes(50, 1);
    EXPECT_EQ(link_->DeleteFiles(indexes.data(), 50, &LinkTest::OnPlain, this), 0);
    // Nothing is sent; the requester hears that its request was dropped, and the next is taken.
    PlainCompletion dropped;
    ASSERT_TRUE(plain_.Pop(&dropped));
    EXPECT_EQ(dropped.code, kWiFiResultDropped);
    EXPECT_EQ(link_->GetStatus(&LinkTest::OnRecord<DscStatus_t>, this), 0);
    CameraSimulator::Packet packet;
    ASSERT_TRUE(camera_.NextPacket(&packet));
    // The camera's queue was drained before, so a deletion request, had one been sent, would have
    // come out here first.
    EXPECT_EQ(packet.header.command, CameraCmd::GET_DSC_STATUS);
    EXPECT_EQ(plain_.Size(), 0u);  // once only
}

TEST_F(WiFiLinkTest, HeartbeatsAreAnsweredAndSilenceIsReported) {
    CreateLink<CWiFiMk3>();
    ASSERT_EQ(ConnectWithHandshake().result, 0);
    DrainCamera();
    // The camera's heartbeat is answered under the same command, with the type ACK_RESPONSE and
    // info id 0.
    ASSERT_TRUE(camera_.Send(CameraCmd::GET_MOBILE_HEARTBEAT, SynAck::SYN_HEARTBEAT));
    CameraSimulator::Packet answer;
    ASSERT_TRUE(camera_.NextPacket(&answer));
    EXPECT_EQ(answer.header.command, CameraCmd::GET_MOBILE_HEARTBEAT);
    EXPECT_EQ(answer.header.type, SynAck::ACK_RESPONSE);
    EXPECT_EQ(answer.header.infoId, 0u);
    // A request in flight is dropped by a heartbeat loss, and a reconnection is accepted. Its
    // time-out would come long after the loss.
    CAckTimeout::SetDelaysForTesting(5000, 5000);
    EXPECT_EQ(link_->GetStatus(&LinkTest::OnRecord<DscStatus_t>, this), 0);
    // A short tick makes the camera's silence count as a loss quickly. It is set after the status
    // request, so that this request is in flight when the loss comes.
    CHeartBeatThread::SetTickForTesting(10);
    LinkNotice lost;
    ASSERT_TRUE(NextNotice(NotifyKind::NONE_HB, &lost));
    EXPECT_EQ(lost.code, -1);
    // Back to the usual tick before reconnecting; otherwise the new connection could be given up
    // as silent in the same way.
    CHeartBeatThread::SetTickForTesting(0);
    // Must be in place before the reconnection, whose handshake starts as soon as the connection
    // is accepted.
    camera_.SetResponder(CameraSimulator::HandshakeResponder(status_element_, parameter_elements_, "KEY"));
    EXPECT_TRUE(link_->RequestReconnect());
    ASSERT_TRUE(camera_.Accept());
    LinkNotice reconnected;
    ASSERT_TRUE(NextNotice(NotifyKind::RECONNECTED, &reconnected));
    EXPECT_EQ(reconnected.code, 0);
    EXPECT_EQ(connects_.Size(), 0u);  // the connect subscriber hears nothing of a reconnection
    // The request dropped by the loss was told so, once.
    Completion<DscStatus_t> dropped;
    // No waiting here: the drop has to be reported by the time RECONNECTED arrives. With time-outs
    // of 5 s, the code also shows that the loss ended the request and not its timer.
    ASSERT_TRUE(status_done_.Pop(&dropped, 0));
    EXPECT_EQ(dropped.code, kWiFiResultDropped);
    EXPECT_TRUE(dropped.has_record);
    EXPECT_EQ(status_done_.Size(), 0u);
    // The first connection and the one after the loss; the link made no further attempts that got
    // through.
    EXPECT_EQ(camera_.ConnectionCount(), 2);
}

TEST_F(WiFiLinkTest, ReceiveErrorReconnectsToTheSameCamera) {
    CreateLink<CWiFiMk1>();
    ASSERT_EQ(ConnectWithHandshake().result, 0);
    // Set before the bad bytes are sent, because the link reconnects by itself after a receive
    // error. Nothing in this test asks for it.
    camera_.SetResponder(CameraSimulator::HandshakeResponder(status_element_, parameter_elements_, "KEY"));
    // The first four bytes are 0xFF and the other 60 are zero. Arriving where a header is
    // expected, they are taken as a receive error.
    const uint8_t footer_as_header[64] = {0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(camera_.SendRaw(footer_as_header, sizeof(footer_as_header)));
    LinkNotice notice;
    ASSERT_TRUE(NextNotice(NotifyKind::SOCKET_ERR, &notice));
    EXPECT_EQ(notice.code, -1);
    ASSERT_TRUE(camera_.Accept());
    ASSERT_TRUE(NextNotice(NotifyKind::RECONNECTED, &notice));
    EXPECT_EQ(notice.code, 0);
}

TEST_F(WiFiLinkTest, RefusedConnectionIsTriedAgainThenReportedAsLost) {
    LogCapture log;
    CWiFiBase::SetReconnectDelayUnitForTesting(5);
    CreateLink<CWiFiMk3>();
    uint16_t port = 0;
    {
        // Port 0 lets the system pick a free port. The listener closes at the end of this block,
        // so the port is known but nothing listens on it, and connecting is refused.
        platform::TcpListener gone;
        ASSERT_EQ(gone.Listen("127.0.0.1", 0), 0);
        port = gone.Port();
    }
    // Result 0 means that the attempt was started; the failure is reported later through the
    // callback.
    ASSERT_EQ(link_->ConnectToServer(port, "127.0.0.1", &OnConnect, this), 0);
    // Every attempt: busy, the socket error, not busy.
    for (int attempt = 0; attempt < CWiFiBase::kMaxConnectAttempts; ++attempt) {
        SCOPED_TRACE(attempt);
        // The order is part of the check, as the notices are popped one by one. Five attempts with
        // three notices each make 15, and the queue must be empty after them.
        const int expected[][2] = {{1, NotifyKind::SOCKET_STATUS}, {-1, NotifyKind::SOCKET_ERR}, {0, NotifyKind::SOCKET_STATUS}};
        for (const auto& e : expected) {
            LinkNotice notice;
            ASSERT_TRUE(notices_.Pop(&notice));
            EXPECT_EQ(notice.code, e[0]);
            EXPECT_EQ(notice.kind, e[1]);
        }
    }
    // Then the requester hears of the loss, once, and the link takes requests again.
    ConnectResult lost;
    ASSERT_TRUE(connects_.Pop(&lost));
    EXPECT_EQ(lost.result, kWiFiResultLost);
    // Waits 200 ms so that a second report, if there were one, would have time to arrive before
    // the notices are counted.
    EXPECT_FALSE(connects_.Pop(nullptr, 200));
    EXPECT_EQ(notices_.Size(), 0u);
    EXPECT_EQ(log.Count("connection lost: 5 attempts failed\n"), 1u);
    // Accepted although there is no connection: the result tells that the link is no longer busy,
    // not that a camera will answer.
    EXPECT_EQ(link_->GetDscKey(&LinkTest::OnRecord<DscKey_t>, this), 0);
    CWiFiBase::SetReconnectDelayUnitForTesting(0);
}

TEST_F(WiFiLinkTest, NoticesAreReportedAndAcknowledged) {
    CreateLink<CWiFiMk3>();
    ASSERT_EQ(ConnectWithHandshake().result, 0);
    // Removes the notices left by connecting, so that each case below pops its own.
    while (notices_.Pop(nullptr, 0)) {
    }
    DrainCamera();
    const CameraSimulator::Element status = CameraSimulator::Bytes(224, 0x5A);
    const CameraSimulator::Element code_word = CameraSimulator::Words({10, 0});
    // A kind of -1 is still a notice, reported for a code without a mapping, while -2 expects
    // silence. An acknowledgement repeats the code: 10 from the first word of a status notice, or
    // the second word of a system message. A notice with the wrong number of elements is
    // acknowledged with info id 0 and not reported, and the NFC notice gets neither.
    const struct {
        const char* name;
        uint32_t command;
        std::vector<CameraSimulator::Element> elements;
        int kind;               // reported kind, or -2 for none
        bool answered;
        uint32_t answer_info_id;
    } cases[] = {
        {"status", CameraCmd::NOTIFY_DSC_STATUS, {code_word, status}, 9, true, 10},
        {"status with 3 elements", CameraCmd::NOTIFY_DSC_STATUS, {code_word, status, code_word}, -2, true, 0},
        {"system message", CameraCmd::NOTIFY_DSC_SYSTEM_MSG, {CameraSimulator::Words({0, 0x90000029u})}, 63, true,
         0x90000029u},
        {"unknown system message", CameraCmd::NOTIFY_DSC_SYSTEM_MSG, {CameraSimulator::Words({0, 0x9000002Au})}, -1,
         true, 0x9000002Au},
        {"parameters with 2 elements", CameraCmd::NOTIFY_DSC_PARA_CHANGE,
         {CameraSimulator::Words({35}), CameraSimulator::Bytes(32, 1, 35)}, -2, true, 0},
        {"NFC", CameraCmd::NOTIFY_DSC_NFC_AAR, {CameraSimulator::Words({1})}, -2, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(camera_.Send(c.command, SynAck::SYN_NOTIFY, 0, c.elements));
        CameraSimulator::Packet answer;
        if (c.answered) {
            ASSERT_TRUE(camera_.NextPacket(&answer));
            EXPECT_EQ(answer.header.command, c.command);
            EXPECT_EQ(answer.header.type, SynAck::ACK_RESPONSE);
            EXPECT_EQ(answer.header.infoId, c.answer_info_id);
        } else {
            EXPECT_FALSE(camera_.NextPacket(&answer, 300));
        }
        LinkNotice notice;
        if (c.kind == -2) {
            EXPECT_FALSE(notices_.Pop(&notice, 100));
        } else {
            ASSERT_TRUE(notices_.Pop(&notice));
            EXPECT_EQ(notice.code, 0);
            EXPECT_EQ(notice.kind, c.kind);
            if (c.command == CameraCmd::NOTIFY_DSC_STATUS) {
                ASSERT_TRUE(notice.has_status);
                EXPECT_EQ(notice.status.word16, 0x5A5A5A5Au);
                // The camera sent 0x5A in this place too, so the zero shows that the link leaves
                // this word out of the record.
                EXPECT_EQ(notice.status.notTaken52, 0u);
            }
        }
    }
    // Parameter change with three elements: the first word is the info id, the rest are placed.
    ASSERT_TRUE(camera_.Send(CameraCmd::NOTIFY_DSC_PARA_CHANGE, SynAck::SYN_NOTIFY, 0,
                             {CameraSimulator::Words({35}), CameraSimulator::Bytes(32, 4, 35),
                              CameraSimulator::Bytes(4, 6, 28)}));
    // A parameter change goes to its own queue, not to notices_. The same command with two
    // elements was acknowledged above but not reported.
    ParamsNotice changed;
    ASSERT_TRUE(param_changes_.Pop(&changed));
    EXPECT_EQ(changed.code, 0);
    EXPECT_EQ(changed.params.infoId, 35u);
    EXPECT_EQ(changed.params.Word(DscParamOffset::kInfo35Current), 0x04040404u);
    EXPECT_EQ(changed.params.Word(DscParamOffset::kInfo28UnfoldMode), 0x06060606u);
    CameraSimulator::Packet answer;
    ASSERT_TRUE(camera_.NextPacket(&answer));
    EXPECT_EQ(answer.header.infoId, 35u);
}

// The mappings are the link's; any generation serves.
TEST_F(WiFiLinkTest, MappingsOfStatusCodesSystemMessagesAndAnswers) {
    CreateLink<CWiFiMk3>();
    const struct {
        uint32_t code;
        int kind;
    } status_cases[] = {{0, 0}, {1, -1}, {2, 1}, {20, 19}, {21, -1}, {0xFFFFFFFFu, -1}};
    // Code 2 gives 1 and code 20 gives 19, one less than the code. Code 1 would give 0 by that
    // rule, which is the kind of code 0, but it is left unmapped. From 21 on there is no kind.
    for (const auto& c : status_cases) EXPECT_EQ(link_->toNotifyKind(&c.code), c.kind) << c.code;

    const struct {
        uint32_t code;
        int kind;
    } system_cases[] = {{0x90000001u, 23}, {0x90000029u, 63}, {0x9000002Au, -1}, {0x90001001u, 64},
                        {0x90002001u, 65}, {0x90002003u, 67}, {0x90003001u, 68}, {0x90003002u, 69},
                        {0x90003003u, -1}, {0, -1}};
    for (const auto& c : system_cases) {
        // The code is the second word, as in the elements of the system message notices above; the
        // first word is 0 here.
        const uint32_t element[2] = {0, c.code};
        EXPECT_EQ(link_->sysMsgToNotifyKind(reinterpret_cast<const uint8_t*>(element)), c.kind) << std::hex << c.code;
    }

    const struct {
        uint32_t type;
        int result;
    } ack_cases[] = {
        {SynAck::ACK_SUCCESS, 0},      {SynAck::ACK_CAP_FINAL, 0},       {SynAck::ACK_SESSION_FAIL, 1},
        {SynAck::ACK_REC_FAIL, 1},     {SynAck::ACK_CAP_BUSY, 2},        {SynAck::ACK_NOT_SUPORT, 3},
        {SynAck::ACK_NAND_FULL, 4},    {SynAck::ACK_DISK_PROTECT, 5},    {SynAck::ACK_MAX_FOLDER, 6},
        {SynAck::ACK_BATTERY_END_LEVEL, 7}, {SynAck::ACK_MAX, 9},        {SynAck::ACK_REC_LENS_ERROR, -1},
        {SynAck::ACK_LENS_OK, -1},     {SynAck::ACK_RESPONSE, -1},       {SynAck::SYN_NOTIFY, -1},
        {SynAck::ACK_FLASH_NOT_READY, -1},
    };
    // A -1 says that the type has no result number of its own. That holds for some answers, such
    // as ACK_LENS_OK, as well as for SYN_NOTIFY, which is not an answer.
    for (const auto& c : ack_cases) EXPECT_EQ(link_->ackToResult(c.type), c.result) << synAckName(c.type);
    // RECONNECT_REQ is a declared message and still has no name, so "Unknown" in a log does not
    // prove that the message is a foreign one.
    EXPECT_STREQ(wifiMsgName(WiFiMsg::RECONNECT_REQ), "Unknown");
    EXPECT_STREQ(wifiMsgName(0x8019), "Unknown");
    EXPECT_STREQ(wifiMsgName(WiFiMsg::INIT_GET_DSC_STAT), "INIT_GET_DSC_STAT");
    // The product number of CWiFiMk3 is 2, not 3.
    EXPECT_EQ(link_->GetProduct(), 2);
}

}  // namespace
