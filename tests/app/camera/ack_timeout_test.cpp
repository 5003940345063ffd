/*
 * Tests the notices CAckTimeout gives for a command without an answer, kind 0 for processing and
 * then kind 1 for the time-out, and how an answer stops them. The tests arm waits with OnAck as
 * the callback, which puts its arguments into one queue for the whole process, and then pop the
 * queue to see what arrived or that nothing did. The fixture sets short delays, makes the instance
 * and empties the queue before each test.
 */
#include "app/camera/ack_timeout.h"

#include <gtest/gtest.h>

#include "app/camera/camera_protocol.h"
#include "app/camera/one_shot_timer.h"
#include "camera_test_util.h"

namespace {

struct Notice {
    int kind = 0;
    int command = 0;
    uint32_t connection = 0;
    void* owner = nullptr;
};

// OnAck is a plain function and cannot reach the fixture, so the queue is a static that outlives
// the single test.
EventQueue<Notice>& Notices() {
    static EventQueue<Notice> queue;
    return queue;
}

void OnAck(int kind, int command, uint32_t connection, void* owner) {
    Notices().Push(Notice{kind, command, connection, owner});
}

constexpr uint32_t kConnection = 7;

// Processing after 100 ms, time-out 400 ms later.
class AckTimeoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The delays are set before the instance exists, so they are in place before anything can
        // be armed.
        CAckTimeout::SetDelaysForTesting(100, 400);
        CAckTimeout::CreateInstance();
        // A notice left over from an earlier test would otherwise be taken for one of this test's.
        while (Notices().Pop(nullptr, 0)) {
        }
    }
    void TearDown() override {
        CAckTimeout::DestroyInstance();
        TimerStop();
        CAckTimeout::SetDelaysForTesting(0, 0);
    }
    // Only its address matters: it is passed as the owner and has to come back unchanged in the
    // notice.
    int owner_ = 0;
};

TEST_F(AckTimeoutTest, UnansweredCommandReportsProcessingThenTimeout) {
    // The capture starts before the command is armed, so that it covers both log lines.
    LogCapture log;
    ASSERT_TRUE(CAckTimeout::Arm(kConnection, CameraCmd::GET_DSC_STATUS, &OnAck, &owner_));
    Notice first, second;
    ASSERT_TRUE(Notices().Pop(&first));
    EXPECT_EQ(first.kind, 0);
    EXPECT_EQ(first.command, static_cast<int>(CameraCmd::GET_DSC_STATUS));
    EXPECT_EQ(first.owner, &owner_);
    EXPECT_EQ(first.connection, kConnection);
    ASSERT_TRUE(Notices().Pop(&second));
    EXPECT_EQ(second.kind, 1);
    EXPECT_EQ(log.Count("]Processing(GET_DSC_STATUS)\n"), 1u);
    EXPECT_EQ(log.Count("]Timeout(GET_DSC_STATUS)\n"), 1u);
}

TEST_F(AckTimeoutTest, AnswerBeforeTheFirstCheckTellsNothing) {
    ASSERT_TRUE(CAckTimeout::Arm(kConnection, CameraCmd::CAPTURE, &OnAck, &owner_));
    ASSERT_TRUE(CAckTimeout::Received(kConnection, CameraCmd::CAPTURE));
    // The time-out would be due after 100 + 400 = 500 ms, so a wait of 800 ms would still catch a
    // late notice.
    EXPECT_FALSE(Notices().Pop(nullptr, 800));
}

TEST_F(AckTimeoutTest, AnswerBetweenTheChecksGivesOnlyProcessing) {
    ASSERT_TRUE(CAckTimeout::Arm(kConnection, CameraCmd::CAPTURE, &OnAck, &owner_));
    Notice notice;
    ASSERT_TRUE(Notices().Pop(&notice));
    EXPECT_EQ(notice.kind, 0);
    ASSERT_TRUE(CAckTimeout::Received(kConnection, CameraCmd::CAPTURE));
    EXPECT_FALSE(Notices().Pop(nullptr, 800));
}

TEST_F(AckTimeoutTest, AnswerOfAnotherOrUnarmedCommandChangesNothing) {
    // Nothing is armed yet and the result is still true, so it does not tell whether a wait was
    // found.
    ASSERT_TRUE(CAckTimeout::Received(kConnection, CameraCmd::DEL_FILE));
    ASSERT_TRUE(CAckTimeout::Received(kConnection, 0));
    ASSERT_TRUE(CAckTimeout::Arm(kConnection, CameraCmd::CAPTURE, &OnAck, &owner_));
    // An answer to a different command on the same connection must leave the CAPTURE wait alone,
    // so both of its notices still follow.
    ASSERT_TRUE(CAckTimeout::Received(kConnection, CameraCmd::MOVIE_RECORD));
    Notice notice;
    ASSERT_TRUE(Notices().Pop(&notice));
    EXPECT_EQ(notice.kind, 0);
    ASSERT_TRUE(Notices().Pop(&notice));
    EXPECT_EQ(notice.kind, 1);
}

// A request sent again after its first answer: the first wait's end must not take the second
// wait's entry with it, or the second answer would go unnoticed and time out.
TEST_F(AckTimeoutTest, RearmedCommandIsStillEndedByItsOwnAnswer) {
    ASSERT_TRUE(CAckTimeout::Arm(kConnection, CameraCmd::GET_DSC_KEY, &OnAck, &owner_));
    ASSERT_TRUE(CAckTimeout::Received(kConnection, CameraCmd::GET_DSC_KEY));
    ASSERT_TRUE(CAckTimeout::Arm(kConnection, CameraCmd::GET_DSC_KEY, &OnAck, &owner_));
    // The second wait reports processing at its first check; the first wait's check has ended it
    // by then too.
    Notice notice;
    ASSERT_TRUE(Notices().Pop(&notice));
    EXPECT_EQ(notice.kind, 0);
    ASSERT_TRUE(CAckTimeout::Received(kConnection, CameraCmd::GET_DSC_KEY));
    EXPECT_FALSE(Notices().Pop(nullptr, 800));  // no time-out
}

// Waits belong to their connection: an answer on a new connection ends only its own wait, and
// the earlier connection's time-out says whose it is.
TEST_F(AckTimeoutTest, AnswerOnAnotherConnectionLeavesTheWaitRunning) {
    ASSERT_TRUE(CAckTimeout::Arm(kConnection, CameraCmd::GET_DSC_STATUS, &OnAck, &owner_));
    // Command, callback and owner are the same as above; only the connection tells the two waits
    // apart.
    ASSERT_TRUE(CAckTimeout::Arm(kConnection + 1, CameraCmd::GET_DSC_STATUS, &OnAck, &owner_));
    ASSERT_TRUE(CAckTimeout::Received(kConnection + 1, CameraCmd::GET_DSC_STATUS));
    Notice notice;
    ASSERT_TRUE(Notices().Pop(&notice));
    EXPECT_EQ(notice.kind, 0);
    EXPECT_EQ(notice.connection, kConnection);
    ASSERT_TRUE(Notices().Pop(&notice));
    EXPECT_EQ(notice.kind, 1);
    EXPECT_EQ(notice.connection, kConnection);
    // Both waits were armed one right after the other, so notices of the answered one would be due
    // at about the same time as those above. The queue staying empty shows that its wait has
    // ended.
    EXPECT_FALSE(Notices().Pop(nullptr, 300));
}

TEST_F(AckTimeoutTest, WithoutTheThreadNothingIsArmed) {
    // TearDown destroys the instance once more, so DestroyInstance has to bear a second call.
    CAckTimeout::DestroyInstance();
    EXPECT_FALSE(CAckTimeout::Exists());
    EXPECT_FALSE(CAckTimeout::Arm(kConnection, CameraCmd::CAPTURE, &OnAck, &owner_));
    // Unlike with a running instance, where an unarmed command gives true, the result is false
    // here.
    EXPECT_FALSE(CAckTimeout::Received(kConnection, CameraCmd::CAPTURE));
    EXPECT_FALSE(Notices().Pop(nullptr, 300));
}

}  // namespace
