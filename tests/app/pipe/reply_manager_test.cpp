#include "app/pipe/reply_manager.h"

#include <gtest/gtest.h>

#include "app/pipe/pipe_accessor.h"
#include "common/ipc/pipe_job_bodies.h"
#include "fake_engine.h"
#include "reply_inbox.h"

namespace {

// Accessors that never make a request: no writer thread comes up.
struct RegistryFixture : ::testing::Test {
    ReplyInbox inboxA, inboxB;
    CPipeAccessor a{"A", ReplyInbox::Collect, &inboxA};
    CPipeAccessor b{"B", ReplyInbox::Collect, &inboxB};
    CReplyManager registry;

    void SetUp() override {
        a.SetNotifyCallback(ReplyInbox::CollectAndKeep, &inboxA);
        b.SetNotifyCallback(ReplyInbox::CollectAndKeep, &inboxB);
    }
};

PipeMsg_t TrimNotice(int32_t percent) {
    return FakeEngine::Notice(TRIM_NOTIFY, TrimNotify_t{0, 0, percent, 100});
}

}  // namespace

TEST_F(RegistryFixture, SequenceEntriesAnswerOnce) {
    CPipeAccessor* found = nullptr;
    EXPECT_TRUE(registry.Register(5, &a, a.GetSerial()));
    EXPECT_TRUE(registry.Lookup(5, &found));
    EXPECT_EQ(found, &a);
    // A newer request under the same number replaces the entry.
    EXPECT_TRUE(registry.Register(5, &b, b.GetSerial()));
    EXPECT_TRUE(registry.Lookup(5, &found));
    EXPECT_EQ(found, &b);
    EXPECT_TRUE(registry.Remove(5));
    EXPECT_FALSE(registry.Remove(5));
    EXPECT_FALSE(registry.Lookup(5, &found));

    // Notices carry 0: never looked up, even if something was registered under it.
    registry.Register(0, &a, a.GetSerial());
    EXPECT_FALSE(registry.Lookup(0, &found));
}

TEST_F(RegistryFixture, BroadcastFollowsTheSubscriberLists) {
    registry.Subscribe(CPipeAccessor::RM_TRIM_NOTIFY, &a, a.GetSerial());
    registry.Subscribe(CPipeAccessor::RM_TRIM_NOTIFY, &a, a.GetSerial());
    registry.Subscribe(CPipeAccessor::RM_TRIM_NOTIFY, &b, b.GetSerial());
    registry.Broadcast(TrimNotice(10));
    // Subscribed twice, notified twice, each with its own copy.
    ASSERT_EQ(inboxA.Items().size(), 2u);
    ASSERT_EQ(inboxB.Items().size(), 1u);
    EXPECT_EQ(inboxA.Items()[1].replyMsg, CPipeAccessor::RM_TRIM_NOTIFY);
    TrimNotify_t body{};
    std::memcpy(&body, inboxB.Items()[0].bytes.data(), sizeof(body));
    EXPECT_EQ(body.percent, 10);

    // Unsubscribe removes one occurrence only.
    registry.Unsubscribe(CPipeAccessor::RM_TRIM_NOTIFY, &a);
    registry.Broadcast(TrimNotice(20));
    EXPECT_EQ(inboxA.Items().size(), 3u);

    // Kinds that are never broadcast, and kinds nobody subscribed to, reach nobody.
    registry.Subscribe(CPipeAccessor::RM_SET_PLAY_RANGE, &b, b.GetSerial());
    PipeMsg_t range = FakeEngine::Notice(SET_PLAY_RANGE, PlayRangeResult_t{});
    registry.Broadcast(range);
    registry.Broadcast(FakeEngine::Notice(FCMB_NOTIFY, FcmbNotify_t{}));
    EXPECT_EQ(inboxB.Items().size(), 2u);
}

TEST_F(RegistryFixture, WithdrawnAccessorLeavesNothingBehind) {
    registry.Register(3, &a, a.GetSerial());
    registry.Register(4, &b, b.GetSerial());
    registry.Subscribe(CPipeAccessor::RM_TRIM_NOTIFY, &a, a.GetSerial());
    registry.Subscribe(CPipeAccessor::RM_TRIM_NOTIFY, &b, b.GetSerial());

    registry.RemoveAccessor(&a, a.GetSerial());
    CPipeAccessor* found = nullptr;
    EXPECT_FALSE(registry.Lookup(3, &found));
    EXPECT_TRUE(registry.Lookup(4, &found));
    registry.Broadcast(TrimNotice(50));
    EXPECT_EQ(inboxA.Items().size(), 0u);
    EXPECT_EQ(inboxB.Items().size(), 1u);

    // Requests of the withdrawn accessor still queued at the writer are not registered.
    EXPECT_FALSE(registry.Register(6, &a, a.GetSerial()));
    registry.Subscribe(CPipeAccessor::RM_TRIM_NOTIFY, &a, a.GetSerial());
    registry.Broadcast(TrimNotice(60));
    EXPECT_EQ(inboxA.Items().size(), 0u);
    EXPECT_EQ(registry.RegisteredCount(), 1u);
}
