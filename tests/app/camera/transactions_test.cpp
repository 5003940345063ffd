/*
 * Runs single requests over a connected link against a simulated camera and checks both ends: the
 * packet the camera receives and the completion the caller gets back. A typical test connects,
 * calls the link, takes the request with AnswerNext, which also sends the scripted answer, and
 * then pops the completion from the fixture's queue. The link handles one request at a time, so a
 * test lets one end before it starts the next, unless it wants to see a refusal. The derivation of
 * the camera mode is checked on bare records, without a link.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/camera/get_old_parameters.h"
#include "app/camera/notify_kind.h"
#include "app/camera/wifi_mk1.h"
#include "app/camera/wifi_mk2.h"
#include "app/camera/wifi_mk3.h"
#include "link_fixture.h"

namespace {

// Transactions on a connected link; the camera answers what each test scripts.
class TransactionTest : public LinkTest {
protected:
    // Leaves the camera's queue empty after the handshake, so that the first packet AnswerNext
    // takes is the test's own request and not a leftover of connecting.
    template <typename Link>
    void Connect() {
        CreateLink<Link>();
        ASSERT_EQ(ConnectWithHandshake().result, 0);
        DrainCamera();
    }
    // The next request of the link, which the camera answers with `type` and `elements`.
    CameraSimulator::Packet AnswerNext(uint32_t type, const std::vector<CameraSimulator::Element>& elements = {},
                                       uint32_t command = 0) {
        CameraSimulator::Packet request;
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(camera_.NextPacket(&request));
        // Command 0 echoes the command of the request. The link matches answers by command, so an
        // answer under another one would not end the request.
        camera_.Send(command != 0 ? command : request.header.command, type, 0, elements);
        return request;
    }
};

TEST_F(TransactionTest, SetModeForMovieAsksForLiveViewAndEndsWithItsAnswer) {
    Connect<CWiFiMk3>();
    ASSERT_EQ(link_->SetMode(0, &LinkTest::OnPlain, this), 0);
    // For mode 0 the session answer is only the halfway point: the link then sends LIVE_STREAM by
    // itself, and the completion waits for the answer to that.
    const CameraSimulator::Packet mode = AnswerNext(SynAck::ACK_SESSION_OK);
    EXPECT_EQ(mode.header.command, CameraCmd::SEND_APP_STATUS);
    EXPECT_EQ(mode.Word(0), 0x10u);
    EXPECT_EQ(mode.Word(44), 3u);
    EXPECT_FALSE(plain_.Pop(nullptr, 100));  // still waiting for the live view
    const CameraSimulator::Packet live = AnswerNext(SynAck::ACK_SUCCESS);
    EXPECT_EQ(live.header.command, CameraCmd::LIVE_STREAM);
    PlainCompletion done;
    ASSERT_TRUE(plain_.Pop(&done));
    EXPECT_EQ(done.code, 0);
    EXPECT_FALSE(plain_.Pop(nullptr, 100));  // once
}

TEST_F(TransactionTest, SetModeForPlaybackEndsWithTheSessionAnswer) {
    Connect<CWiFiMk3>();
    ASSERT_EQ(link_->SetMode(2, &LinkTest::OnPlain, this), 0);
    const CameraSimulator::Packet mode = AnswerNext(SynAck::ACK_SESSION_OK);
    EXPECT_EQ(mode.Word(0), 0x500u);
    PlainCompletion done;
    ASSERT_TRUE(plain_.Pop(&done));
    EXPECT_EQ(done.code, 0);
    EXPECT_FALSE(camera_.NextPacket(nullptr, 200));  // no LIVE_STREAM
    // A refusal is the camera's answer, told apart from none (-1): its negated type.
    const struct {
        uint32_t type;
        // The type is negated as a 32-bit number: 0x80002002 becomes 0x7FFFDFFE and 0x80001003
        // becomes 0x7FFFEFFD. The top bit of the type is set, so a refusal arrives as a large
        // positive code, and a caller that looks for negative codes would miss it.
        int code;
    } refusals[] = {{SynAck::ACK_SESSION_FAIL, 0x7FFFDFFE}, {SynAck::ACK_BUSY, 0x7FFFEFFD}};
    for (const auto& refusal : refusals) {
        // The result 0 in the second round also shows that the refusal before it left the link
        // free.
        ASSERT_EQ(link_->SetMode(3, &LinkTest::OnPlain, this), 0);
        AnswerNext(refusal.type);
        ASSERT_TRUE(plain_.Pop(&done));
        EXPECT_EQ(done.code, refusal.code);
        EXPECT_NE(done.code, kWiFiResultTimeout);
    }
}

TEST_F(TransactionTest, FailedAnswersGiveTheNegatedType) {
    LogCapture log;
    Connect<CWiFiMk3>();
    ASSERT_EQ(link_->StillCapture(&LinkTest::OnPlain, this), 0);
    const CameraSimulator::Packet capture = AnswerNext(SynAck::ACK_CAP_BUSY);
    EXPECT_EQ(capture.header.command, CameraCmd::CAPTURE);
    // The first data word tells the two requests of this test apart: 2 for StillCapture, 3 for
    // StopRec.
    EXPECT_EQ(capture.Word(0), 2u);
    PlainCompletion done;
    ASSERT_TRUE(plain_.Pop(&done));
    // ACK_CAP_BUSY is 0x80003002, and 0x100000000 - 0x80003002 = 0x7FFFCFFE.
    EXPECT_EQ(done.code, 0x7FFFCFFE);
    EXPECT_EQ(log.Count("Err:ACK_CAP_BUSY\n"), 1u);

    ASSERT_EQ(link_->StopRec(&LinkTest::OnPlain, this), 0);
    const CameraSimulator::Packet stop = AnswerNext(SynAck::ACK_FAIL);
    EXPECT_EQ(stop.Word(0), 3u);
    ASSERT_TRUE(plain_.Pop(&done));
    EXPECT_EQ(done.code, 0x7FFFEFFC);
}

TEST_F(TransactionTest, DeleteFilesSendsTheIndexesEndedByMinusOne) {
    Connect<CWiFiMk3>();
    const int indexes[] = {5, 9};
    ASSERT_EQ(link_->DeleteFiles(indexes, 2, &LinkTest::OnPlain, this), 0);
    const CameraSimulator::Packet request = AnswerNext(SynAck::ACK_BUSY);
    EXPECT_EQ(request.header.command, CameraCmd::DEL_FILE);
    // Two indexes still make a payload of 216 bytes, or 54 words: the indexes at offsets 0 and 4,
    // the end mark at 8 and 51 zero words from 12 on. A zero is therefore padding and does not end
    // the list.
    ASSERT_EQ(request.data.size(), 216u);
    EXPECT_EQ(request.Word(0), 5u);
    EXPECT_EQ(request.Word(4), 9u);
    EXPECT_EQ(request.Word(8), 0xFFFFFFFFu);
    for (size_t offset = 12; offset < 216; offset += 4) ASSERT_EQ(request.Word(offset), 0u) << offset;
    PlainCompletion done;
    ASSERT_TRUE(plain_.Pop(&done));
    EXPECT_EQ(done.code, -1);  // any failure is plain -1 here
}

TEST_F(TransactionTest, ProfilesAreReadAndWrittenAndTheLinkGoesOn) {
    Connect<CWiFiMk3>();
    // The element is zeroed first because the copies below leave out the terminating zero. The
    // name starts at offset 0, the pass phrase at 32 and the time in seconds at 96.
    std::vector<uint8_t> element(228, 0);
    std::memcpy(element.data(), "ORVIKA-1234", 11);
    std::memcpy(element.data() + 32, "pass phrase", 11);
    const uint32_t seconds = 450;
    std::memcpy(element.data() + 96, &seconds, 4);
    CameraSimulator::Element profile_element;
    profile_element.bytes = element;
    ASSERT_EQ(link_->GetProfile(&LinkTest::OnRecord<Profile_t>, this), 0);
    AnswerNext(SynAck::ACK_SUCCESS, {profile_element});
    Completion<Profile_t> read;
    ASSERT_TRUE(profile_done_.Pop(&read));
    EXPECT_EQ(read.code, 0);
    EXPECT_STREQ(read.record.ssid, "ORVIKA-1234");
    EXPECT_STREQ(read.record.passPhrase, "pass phrase");
    // The 450 seconds sent above read back as index -1. In the other direction, further down,
    // index 2 goes out as 300 seconds at offset 96 and as the index itself at offset 160.
    EXPECT_EQ(read.record.timeoutIndex, -1);

    Profile_t profile{};
    std::strcpy(profile.ssid, "NEW");
    profile.timeoutIndex = 2;
    ASSERT_EQ(link_->SetProfile(&profile, &LinkTest::OnPlain, this), 0);
    const CameraSimulator::Packet written = AnswerNext(SynAck::ACK_SUCCESS);
    ASSERT_EQ(written.data.size(), 228u);
    EXPECT_EQ(written.Word(96), 300u);
    EXPECT_EQ(written.Word(160), 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(written.data.data()), "NEW");
    PlainCompletion done;
    ASSERT_TRUE(plain_.Pop(&done));
    EXPECT_EQ(done.code, 0);

    ASSERT_EQ(link_->GetStatus(&LinkTest::OnRecord<DscStatus_t>, this), 0);
    // With each byte set to 3, a 32-bit field reads 0x03030303 wherever it lies in the element, so
    // this checks that the status is copied, not where from.
    AnswerNext(SynAck::ACK_SUCCESS, {CameraSimulator::Bytes(224, 3)});
    Completion<DscStatus_t> status;
    ASSERT_TRUE(status_done_.Pop(&status));
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(status.record.remainRecTime, 0x03030303u);
}

TEST_F(TransactionTest, LateAnswerOfAnotherCommandIsDropped) {
    Connect<CWiFiMk3>();
    ASSERT_EQ(link_->GetDscKey(&LinkTest::OnRecord<DscKey_t>, this), 0);
    CameraSimulator::Packet request;
    ASSERT_TRUE(camera_.NextPacket(&request));
    // This answer belongs to a command that is not pending. It must neither complete the key
    // request nor use up its wait, so the right answer sent afterwards still ends it with 0.
    ASSERT_TRUE(camera_.Send(CameraCmd::CAPTURE, SynAck::ACK_ACTION));
    EXPECT_FALSE(key_done_.Pop(nullptr, 100));
    CameraSimulator::Element key = CameraSimulator::Bytes(80, 0);
    std::memcpy(key.bytes.data(), "K3", 2);
    ASSERT_TRUE(camera_.Send(CameraCmd::GET_DSC_KEY, SynAck::ACK_SUCCESS, 0, {key}));
    Completion<DscKey_t> done;
    ASSERT_TRUE(key_done_.Pop(&done));
    EXPECT_EQ(done.code, 0);
    EXPECT_EQ(done.record.Text(), "K3");
}

TEST_F(TransactionTest, UnansweredRequestsEndByTimeOut) {
    Connect<CWiFiMk3>();
    // Called after the handshake, so that it bears on the two requests below. The camera answers
    // neither of them.
    ShortTimeOuts();
    ASSERT_EQ(link_->GetParameters(&LinkTest::OnRecord<DscParams_t>, this), 0);
    Completion<DscParams_t> params;
    ASSERT_TRUE(params_done_.Pop(&params));
    EXPECT_EQ(params.code, -1);
    // The two requests differ on time-out: parameters come without a record, while live view still
    // hands over one with its version filled in. The second call returning 0 shows that the
    // time-out freed the link.
    EXPECT_FALSE(params.has_record);
    ASSERT_EQ(link_->GetLiveViewParam(&LinkTest::OnRecord<LVParam_t>, this), 0);
    Completion<LVParam_t> live;
    ASSERT_TRUE(lv_done_.Pop(&live));
    EXPECT_EQ(live.code, -1);
    EXPECT_EQ(live.record.version, 2u);
}

TEST_F(TransactionTest, StartRecordingReadsTheSecondElement) {
    for (const bool third : {true, false}) {
        SCOPED_TRACE(third ? "third" : "first");
        CameraSimulator camera;
        ASSERT_EQ(ConnectFresh(third, camera,
                               CameraSimulator::HandshakeResponder(status_element_, parameter_elements_, "KEY"))
                      .result,
                  0);
        // Replaces the handshake's responder once the link is up. The record is in the second
        // element: word0 would be 1 if the first were read. Its words lie at offsets 0 to 28, so
        // value8 joins 0x11 at offset 8 and 0x12 at 12, low word first, into 0x0000001200000011.
        camera.SetResponder([](CameraSimulator& sim, const CameraSimulator::Packet& packet) {
            if (packet.header.command == CameraCmd::MOVIE_RECORD) {
                sim.Send(CameraCmd::MOVIE_RECORD, SynAck::ACK_REC_READY, 0,
                         {CameraSimulator::Words({1, 0}), CameraSimulator::Words({7, 9, 0x11, 0x12, 4, 20, 24, 5})});
            }
        });
        ASSERT_EQ(link_->StartRec(&LinkTest::OnRecord<LVParam_t>, this), 0);
        Completion<LVParam_t> done;
        ASSERT_TRUE(lv_done_.Pop(&done));
        EXPECT_EQ(done.code, 0);
        EXPECT_EQ(done.record.word0, 7u);
        EXPECT_EQ(done.record.value8, 0x0000001200000011ull);
        if (third) {
            // The third generation does not pass on the 9 and the 5 that were sent: zero4 stays 0
            // and the version is 2.
            EXPECT_EQ(done.record.zero4, 0u);
            EXPECT_EQ(done.record.LVSize, 4);
            EXPECT_EQ(done.record.word20, 20u);
            EXPECT_EQ(done.record.version, 2u);
        } else {
            EXPECT_EQ(done.record.zero4, 9u);  // taken whole
            // Here the words 4, 20 and 24 of the element are not used; these three fields keep
            // their defaults, while the version is the 5 that was sent.
            EXPECT_EQ(done.record.LVSize, -1);
            EXPECT_EQ(done.record.word20, 0u);
            EXPECT_EQ(done.record.word24, 0xFFFFFFFFu);
            EXPECT_EQ(done.record.version, 5u);
        }
        // The camera is local to this round, so the link is ended before the camera goes out of
        // scope.
        link_.reset();
    }
}

TEST(OldParametersTest, CameraModeIsDerivedFromTheSizeSettings) {
    const struct {
        uint32_t info18;
        uint64_t info11;
        uint32_t info10;
        uint32_t mode;
    } cases[] = {
        {0x40, 0x80000000ull, 0, 4},     {0x2000, 0x40000000000ull, 0, 4}, {0x8000, 0x200000000ull, 0x100, 2},
        {0x1, 0x80000000ull, 0x100, 4},  {0x1, 0, 0x400, 4},              {0x1, 0, 0x200, 2},
    };
    for (const auto& c : cases) {
        // A new record for each case, because the derivation writes its result into the record, at
        // info 35.
        DscParams_t record = MakeDscParams(0);
        record.SetWord(DscParamOffset::kInfo18Current, c.info18);
        // Info 11 is 64 bits wide. 0x40000000000 and 0x200000000 have no bit in the low half, so a
        // 32-bit access would turn both into 0.
        record.SetWord64(DscParamOffset::kInfo11Current, c.info11);
        record.SetWord(DscParamOffset::kInfo10Current, c.info10);
        CGetOldParameters::DeriveCameraMode(&record);
        EXPECT_EQ(record.Word(DscParamOffset::kInfo35Current), c.mode) << std::hex << c.info18 << " " << c.info11;
    }
}

TEST_F(TransactionTest, OldLiveViewParametersWithoutElementTakeTheDefaults) {
    Connect<CWiFiMk2>();
    ASSERT_EQ(link_->GetLiveViewParam(&LinkTest::OnRecord<LVParam_t>, this), 0);
    AnswerNext(SynAck::ACK_SUCCESS);
    Completion<LVParam_t> done;
    ASSERT_TRUE(lv_done_.Pop(&done));
    // Success without an element still counts as success: the code is 0, and the caller can't tell
    // from it that the record holds defaults.
    EXPECT_EQ(done.code, 0);
    EXPECT_EQ(done.record.word0, 2u);
    EXPECT_EQ(done.record.LVSize, -1);
    EXPECT_EQ(done.record.word24, 0xFFFFFFFFu);
    EXPECT_EQ(done.record.version, 1u);
}

// Second generation: the unfold mode goes first, the caller's record about 2000 ms (here 300 ms)
// after that step ended.
TEST_F(TransactionTest, SecondGenerationSetsTheUnfoldModeFirst) {
    // The delay belongs to the class and outlives the link, so the end of the test sets it back to
    // 0.
    CWiFiMk2::SetDelayForTesting(300);
    Connect<CWiFiMk2>();
    DscParams_t params = MakeDscParams(11);
    params.SetWord64(DscParamOffset::kInfo11Current, 0x10000000000ull);
    ASSERT_EQ(link_->SetParameter(&params, &LinkTest::OnRecord<DscParams_t>, this), 0);
    const CameraSimulator::Packet unfold = AnswerNext(SynAck::ACK_SUCCESS);
    EXPECT_EQ(unfold.header.command, CameraCmd::SET_DSC_PARAM);
    EXPECT_EQ(unfold.header.infoId, 28u);
    ASSERT_EQ(unfold.descriptors.size(), 1u);
    EXPECT_EQ(unfold.descriptors[0].infoId, 28u);
    // The caller never set info 28. The link sends this mode on its own for the info 11 value
    // given above.
    EXPECT_EQ(unfold.Word(0), UNFOLD_MODE_INDOME);
    EXPECT_FALSE(params_done_.Pop(nullptr, 0));  // the caller hears only of its own record
    CameraSimulator::Element changed = CameraSimulator::Bytes(48, 0, 11);
    const CameraSimulator::Packet own = AnswerNext(SynAck::ACK_SUCCESS, {changed});
    EXPECT_EQ(own.header.infoId, 11u);
    EXPECT_EQ(own.data.size(), 48u);
    Completion<DscParams_t> done;
    ASSERT_TRUE(params_done_.Pop(&done));
    EXPECT_EQ(done.code, 0);
    ASSERT_TRUE(done.has_record);

    // Refused unfold step (a request is pending): -1 at once, the caller's record still goes out.
    ASSERT_EQ(link_->GetStatus(&LinkTest::OnRecord<DscStatus_t>, this), 0);
    DscParams_t front = MakeDscParams(10);
    // The -1 stands for the unfold step alone. The caller's record is sent later all the same, so
    // -1 does not mean that the camera's settings stay as they were.
    EXPECT_EQ(link_->SetParameter(&front, &LinkTest::OnRecord<DscParams_t>, this), -1);
    // Answered before the 300 ms are over, so that the link is free when the delayed record is
    // due.
    AnswerNext(SynAck::ACK_SUCCESS, {CameraSimulator::Bytes(224)});  // the status request
    CameraSimulator::Packet late;
    ASSERT_TRUE(camera_.NextPacket(&late));
    EXPECT_EQ(late.header.command, CameraCmd::SET_DSC_PARAM);
    // Info 10 comes directly after the status request, which shows that the refused unfold step
    // was never sent.
    EXPECT_EQ(late.header.infoId, 10u);
    CWiFiMk2::SetDelayForTesting(0);
}

}  // namespace
