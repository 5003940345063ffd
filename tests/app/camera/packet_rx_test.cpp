#include "app/camera/packet_rx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app/camera/camera_protocol.h"
#include "app/camera/heart_beat_thread.h"
#include "app/camera/one_shot_timer.h"
#include "app/camera/packet_packer.h"
#include "app/camera/socket_wrapper.h"
#include "camera_test_util.h"
#include "platform/base/clock.h"
#include "platform/net/socket_error.h"
#include "platform/net/testing/tcp_listener.h"
#include "tools/camera_sim/camera_simulator.h"
#include "wire_camera.h"

namespace {

struct RxEvent {
    int event = -1;
    std::shared_ptr<CPacketRX::ReceiveACK_t> record;
};

void OnPacket(int event, CPacketRX::ReceiveACK_t* record, void* owner) {
    static_cast<EventQueue<RxEvent>*>(owner)->Push(RxEvent{event, std::shared_ptr<CPacketRX::ReceiveACK_t>(record)});
}

struct AckNotice {
    int kind;
    int command;
};

void OnAck(int kind, int command, uint32_t, void* owner) {
    static_cast<EventQueue<AckNotice>*>(owner)->Push(AckNotice{kind, command});
}

// A socket connected to a simulated camera, with a reader on it. Heartbeat ticks are 5 ms and the
// reader's select waits 50 ms.
class PacketRxTest : public ::testing::Test {
protected:
    void SetUp() override {
        CHeartBeatThread::SetTickForTesting(5);
        CPacketRX::SetSelectTimeoutForTesting(50);
        CSocketWrapper::SetRetryPauseForTesting(1);
        socket_ = std::make_unique<CSocketWrapper>();
        ASSERT_TRUE(socket_->Connect(camera_.Port(), "127.0.0.1"));
        ASSERT_TRUE(camera_.Accept());
    }
    void TearDown() override {
        reader_.reset();
        socket_.reset();
        CHeartBeatThread::SetTickForTesting(0);
        CPacketRX::SetSelectTimeoutForTesting(0);
        CSocketWrapper::SetRetryPauseForTesting(0);
        CAckTimeout::SetDelaysForTesting(0, 0);
    }
    void StartReader() { reader_ = std::make_unique<CPacketRX>(socket_.get(), &OnPacket, &events_); }

    // The next event other than heartbeat losses (a slow machine may see them between packets).
    RxEvent NextEvent(int timeout_ms = 5000) {
        const uint64_t deadline = platform::MonotonicMs() + static_cast<uint64_t>(timeout_ms);
        RxEvent event;
        for (uint64_t now = platform::MonotonicMs(); now < deadline; now = platform::MonotonicMs()) {
            if (!events_.Pop(&event, static_cast<int>(deadline - now))) break;
            if (event.event != CPacketRX::kHeartbeatLost) return event;
        }
        return RxEvent{};
    }

    CameraSimulator camera_;
    std::unique_ptr<CSocketWrapper> socket_;
    std::unique_ptr<CPacketRX> reader_;
    EventQueue<RxEvent> events_;
};

TEST_F(PacketRxTest, AnswersAreDeliveredWithExactBuffers) {
    StartReader();
    ASSERT_TRUE(camera_.Send(CameraCmd::CAPTURE, SynAck::ACK_ACTION));
    ASSERT_TRUE(camera_.Send(CameraCmd::GET_DSC_PARAM, SynAck::ACK_SUCCESS, 7,
                             {CameraSimulator::Bytes(32, 0xAB, 10), CameraSimulator::Bytes(4, 0xCD, 28)}));
    RxEvent empty = NextEvent();
    ASSERT_EQ(empty.event, CPacketRX::kPacket);
    EXPECT_EQ(empty.record->command, CameraCmd::CAPTURE);
    EXPECT_EQ(empty.record->type, SynAck::ACK_ACTION);
    EXPECT_EQ(empty.record->buffer, nullptr);
    EXPECT_EQ(empty.record->size, 0u);

    RxEvent full = NextEvent();
    ASSERT_EQ(full.event, CPacketRX::kPacket);
    ASSERT_NE(full.record->buffer, nullptr);
    EXPECT_EQ(full.record->size, 64u + 2 * 24 + 36);
    const ReceivedPacket packet = full.record->Packet();
    EXPECT_EQ(packet.Header().infoId, 7u);
    EXPECT_EQ(packet.DataLength(), 36u);
    EXPECT_EQ(packet.Data()[0], 0xAB);
    EXPECT_EQ(packet.Data()[35], 0xCD);
}

// The body may come in parts: receive time-outs in between are retried.
TEST_F(PacketRxTest, BodyArrivingInPartsIsGathered) {
    LogCapture log;
    StartReader();
    CPacketPacker packet(CameraCmd::GET_DSC_KEY, SynAck::ACK_SUCCESS, 0);
    std::vector<uint8_t> key(80);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
    packet.AddElement(key.data(), 80, 0);
    const std::vector<uint8_t> bytes = packet.Serialize();
    ASSERT_TRUE(camera_.SendRaw(bytes.data(), 64 + 24 + 10));
    ASSERT_TRUE(log.WaitFor("WSAETIMEDOUT\n"));  // the reader met a receive time-out mid-packet
    ASSERT_TRUE(camera_.SendRaw(bytes.data() + 98, bytes.size() - 98));
    const RxEvent event = NextEvent();
    ASSERT_EQ(event.event, CPacketRX::kPacket);
    ASSERT_EQ(event.record->size, 64u + 24 + 80);
    EXPECT_EQ(std::memcmp(event.record->Packet().Data(), key.data(), key.size()), 0);
    // Reading goes on after it.
    ASSERT_TRUE(camera_.Send(CameraCmd::CAPTURE, SynAck::ACK_ACTION));
    EXPECT_EQ(NextEvent().event, CPacketRX::kPacket);
}

// A header or footer that arrives in pieces is gathered, wherever the cut falls: a camera
// sending a burst fills the small receive buffer at any byte.
TEST_F(PacketRxTest, HeaderAndFooterArrivingInPiecesAreGathered) {
    const std::vector<uint8_t> bytes = CameraSimulator::PacketBytes(CameraCmd::GET_DSC_PARAM, SynAck::ACK_SUCCESS, 7,
                                                                    {CameraSimulator::Bytes(32, 0xAB, 10)});
    const struct {
        const char* name;
        std::vector<size_t> cuts;
    } cases[] = {
        {"inside the first 8 bytes", {3}},
        {"inside the rest of the header", {20}},
        {"between every byte of the header", {1, 2, 4, 8, 9, 30, 63}},
        {"inside the footer", {bytes.size() - 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        StartReader();
        // Each pause outlasts the 10 ms receive time-out, so the reader sees every piece alone.
        ASSERT_TRUE(camera_.SendInPieces(bytes, c.cuts, 50));
        const RxEvent event = NextEvent();
        ASSERT_EQ(event.event, CPacketRX::kPacket);
        EXPECT_EQ(event.record->size, 64u + 24 + 32);
        EXPECT_EQ(event.record->Packet().Header().infoId, 7u);
        // The reading goes on with the next packet.
        ASSERT_TRUE(camera_.Send(CameraCmd::CAPTURE, SynAck::ACK_ACTION));
        const RxEvent next = NextEvent();
        ASSERT_EQ(next.event, CPacketRX::kPacket);
        EXPECT_EQ(next.record->command, CameraCmd::CAPTURE);
    }
}

TEST_F(PacketRxTest, BurstOfPacketsIsReadWithoutAnError) {
    StartReader();
    constexpr int kPackets = 500;
    std::vector<uint8_t> burst;
    for (int k = 0; k < kPackets; ++k) {
        // Mostly short answers, every tenth a notice with data.
        const std::vector<uint8_t> packet =
            k % 10 == 0 ? CameraSimulator::StatusNoticeBytes(static_cast<uint32_t>(k))
                        : CameraSimulator::PacketBytes(CameraCmd::CAPTURE, SynAck::ACK_ACTION, static_cast<uint32_t>(k));
        burst.insert(burst.end(), packet.begin(), packet.end());
    }
    ASSERT_TRUE(camera_.SendRaw(burst.data(), burst.size()));
    for (int k = 0; k < kPackets; ++k) {
        SCOPED_TRACE(k);
        const RxEvent event = NextEvent();
        ASSERT_EQ(event.event, CPacketRX::kPacket);
        EXPECT_EQ(event.record->command, k % 10 == 0 ? CameraCmd::NOTIFY_DSC_STATUS : CameraCmd::CAPTURE);
    }
}

TEST_F(PacketRxTest, HeartbeatsAndDeviceNameRequestsAreEvents) {
    StartReader();
    ASSERT_TRUE(camera_.Send(CameraCmd::GET_MOBILE_HEARTBEAT, SynAck::SYN_HEARTBEAT));
    ASSERT_TRUE(camera_.Send(CameraCmd::GET_MOBILE_DEV_NAME, SynAck::SYN_REQUEST));
    ASSERT_TRUE(camera_.Send(CameraCmd::GET_DSC_STATUS, SynAck::SYN_REQUEST));  // ignored
    ASSERT_TRUE(camera_.Send(CameraCmd::CAPTURE, SynAck::ACK_ACTION));
    EXPECT_EQ(NextEvent().event, CPacketRX::kHeartbeat);
    EXPECT_EQ(NextEvent().event, CPacketRX::kDeviceNameRequest);
    const RxEvent last = NextEvent();
    ASSERT_EQ(last.event, CPacketRX::kPacket);
    EXPECT_EQ(last.record->command, CameraCmd::CAPTURE);
}

TEST_F(PacketRxTest, SilenceIsReportedAsHeartbeatLossAgainAndAgain) {
    StartReader();
    RxEvent event;
    ASSERT_TRUE(events_.Pop(&event));
    EXPECT_EQ(event.event, CPacketRX::kHeartbeatLost);
    ASSERT_TRUE(events_.Pop(&event));
    EXPECT_EQ(event.event, CPacketRX::kHeartbeatLost);
}

TEST_F(PacketRxTest, MalformedHeadersAndFootersEndReadingWithAReceiveError) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool packet_first;  // a good packet is delivered before the error
        bool sock_err_line;
    } cases[] = {
        {"header equal to the footer", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, false, false},
        {"bad footer", {}, true, false},
        {"oversized lengths", {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        TearDown();
        SetUp();
        StartReader();
        if (std::string(c.name) == "bad footer") {
            CPacketPacker packet(CameraCmd::CAPTURE, SynAck::ACK_ACTION, 0);
            std::vector<uint8_t> bytes = packet.Serialize();
            bytes[bytes.size() - 1] = 1;
            ASSERT_TRUE(camera_.SendRaw(bytes.data(), bytes.size()));
        } else if (std::string(c.name) == "oversized lengths") {
            PacketHeader_t header{};
            header.command = CameraCmd::GET_DSC_PARAM;
            header.type = SynAck::ACK_SUCCESS;
            header.dataLength = 0xFFFFFFF0u;
            header.elementCount = 0x10000000u;
            ASSERT_TRUE(camera_.SendRaw(&header, sizeof(header)));
        } else {
            std::vector<uint8_t> bytes = c.bytes;
            bytes.resize(64, 0);
            ASSERT_TRUE(camera_.SendRaw(bytes.data(), bytes.size()));
        }
        if (c.packet_first) {
            EXPECT_EQ(NextEvent().event, CPacketRX::kPacket);
        }
        EXPECT_EQ(NextEvent().event, CPacketRX::kReceiveError);
        // Reading has ended: a later packet is not delivered.
        camera_.Send(CameraCmd::CAPTURE, SynAck::ACK_ACTION);
        EXPECT_EQ(NextEvent(300).event, -1);
        EXPECT_EQ(log.Count("SOCK_ERR"), 0u);
    }
}

TEST_F(PacketRxTest, ConnectionClosedDuringTheBodyGivesOneFailedAnswer) {
    StartReader();
    CPacketPacker packet(CameraCmd::GET_DSC_STATUS, SynAck::ACK_SUCCESS, 0);
    const std::vector<uint8_t> element(224, 1);
    packet.AddElement(element.data(), 224, 0);
    const std::vector<uint8_t> bytes = packet.Serialize();
    ASSERT_TRUE(camera_.SendRaw(bytes.data(), 64 + 24 + 100));
    camera_.CloseConnection();
    const RxEvent event = NextEvent();
    ASSERT_EQ(event.event, CPacketRX::kPacket);
    EXPECT_EQ(event.record->command, CameraCmd::GET_DSC_STATUS);
    EXPECT_EQ(event.record->type, SynAck::ACK_FAIL);
    EXPECT_EQ(event.record->buffer, nullptr);
    // No receive error follows; the ticker reports the loss.
    RxEvent next;
    ASSERT_TRUE(events_.Pop(&next));
    EXPECT_EQ(next.event, CPacketRX::kHeartbeatLost);
}

TEST_F(PacketRxTest, OnlyOpeningPacketsArmAnAcknowledgementWait) {
    EventQueue<AckNotice> notices;
    CAckTimeout::SetDelaysForTesting(50, 100);
    CAckTimeout::CreateInstance();
    socket_->SetAckCallback(&OnAck, &notices);
    EXPECT_EQ(socket_->SendCommand(CameraCmd::NOTIFY_DSC_STATUS, SynAck::ACK_RESPONSE, 3), 0);
    EXPECT_EQ(socket_->SendCommand(CameraCmd::GET_DSC_KEY, SynAck::SYN_REQUEST, 0), 0);
    AckNotice notice{};
    ASSERT_TRUE(notices.Pop(&notice));
    EXPECT_EQ(notice.kind, 0);
    EXPECT_EQ(notice.command, static_cast<int>(CameraCmd::GET_DSC_KEY));
    ASSERT_TRUE(notices.Pop(&notice));
    EXPECT_EQ(notice.kind, 1);
    EXPECT_FALSE(notices.Pop(nullptr, 300));  // nothing for the answer, one wait for the request
    CameraSimulator::Packet sent;
    ASSERT_TRUE(camera_.NextPacket(&sent));
    EXPECT_EQ(sent.header.type, SynAck::ACK_RESPONSE);
    EXPECT_EQ(sent.header.infoId, 3u);
}

TEST_F(PacketRxTest, SendingAfterTheSocketWasClosedFailsWith10038) {
    LogCapture log;
    EXPECT_TRUE(socket_->Close());
    EXPECT_FALSE(socket_->Close());
    EXPECT_EQ(socket_->SendCommand(CameraCmd::GET_DSC_STATUS, SynAck::SYN_REQUEST, 0), platform::WSAENOTSOCK);
    EXPECT_NE(log.Text().find("value:10038(0x00002736)"), std::string::npos);
    int readable = 1;
    EXPECT_EQ(socket_->Select(SelectTimeout{0, 1000}, &readable), platform::WSAENOTSOCK);
    EXPECT_EQ(readable, 0);
    int error = 0;
    char buffer[8];
    EXPECT_EQ(socket_->Receive(buffer, 8, &error), 0);
    EXPECT_EQ(error, platform::WSAENOTSOCK);
}

TEST_F(PacketRxTest, ConnectFailsOnAnOpenSocketAndOnAClosedPort) {
    LogCapture log;
    EXPECT_FALSE(socket_->Connect(camera_.Port(), "127.0.0.1"));  // already open: closed as well
    EXPECT_EQ(socket_->GetSocket(), -1);
    uint16_t port = 0;
    {
        platform::TcpListener gone;  // a port that nobody listens on once this is closed
        ASSERT_EQ(gone.Listen("127.0.0.1", 0), 0);
        port = gone.Port();
    }
    EXPECT_FALSE(socket_->Connect(port, "127.0.0.1"));
    EXPECT_FALSE(socket_->Connect(camera_.Port(), "not an address"));
    EXPECT_GE(log.Count("[EXP]["), 3u);
}

// A camera that sends a packet a byte at a time, slower than the heartbeat allows, is silent as
// far as the link can tell: the loss is reported while the packet is still being read, not once
// it is complete. The camera here is written from the packet layout alone.
TEST(PacketRxSlowCamera, HeartbeatLossIsFoundWhileAPacketTrickles) {
    CHeartBeatThread::SetTickForTesting(5);  // a loss after 150 ms without a header
    CPacketRX::SetSelectTimeoutForTesting(50);
    CSocketWrapper::SetRetryPauseForTesting(1);
    {
        // One 512 KiB element, a byte every 20 ms: the header alone takes 1.3 s, the packet hours.
        const std::vector<uint8_t> packet =
            wire::PacketBytes(wire::GET_DSC_KEY, wire::ACK_SUCCESS, 0, {wire::Element{0, std::vector<uint8_t>(512 * 1024, 7)}});
        wire::Camera camera;  // after the packet, which its thread sends until the camera goes
        camera.SetOnAccept([&](wire::Session& session) { session.SendSlowly(packet, 20, camera.Stopping()); });
        CSocketWrapper socket;
        ASSERT_TRUE(socket.Connect(camera.Port(), "127.0.0.1"));
        EventQueue<RxEvent> events;
        auto reader = std::make_unique<CPacketRX>(&socket, &OnPacket, &events);
        RxEvent first;
        ASSERT_TRUE(events.Pop(&first, 20000));
        EXPECT_EQ(first.event, CPacketRX::kHeartbeatLost);  // and not the packet, which cannot be complete yet
        // The count starts again: the loss is told again and again while the camera trickles.
        RxEvent second;
        ASSERT_TRUE(events.Pop(&second, 20000));
        EXPECT_EQ(second.event, CPacketRX::kHeartbeatLost);
        // Stopping the reader does not wait for the rest of the packet.
        reader.reset();
        socket.Close();
    }
    CHeartBeatThread::SetTickForTesting(0);
    CPacketRX::SetSelectTimeoutForTesting(0);
    CSocketWrapper::SetRetryPauseForTesting(0);
}

}  // namespace
