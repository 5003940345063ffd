/*
 * Checks a named event whose set is taken by a single wait, first through two objects in one
 * process, then across a fork. A wait time of 0 looks at the state without blocking. Children
 * report through SignalReady and their exit code, since a failed expectation inside a forked child
 * would not count in the parent.
 */
#include "platform/ipc/named_event.h"

#include <gtest/gtest.h>

#include "platform/ipc/ipc_wait.h"
#include "tests/platform/ipc/forked_child.h"

using platform::NamedEvent;

TEST(NamedEventTest, SetPersistsUntilOneWaiterTakesIt) {
    const std::string name = UniqueIpcName("event_auto");
    auto event = NamedEvent::Create(name);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->WaitFor(0), WAIT_TIMEOUT);
    event->Set();
    event->Set();  // setting a set event changes nothing
    auto other = NamedEvent::Open(name);
    ASSERT_NE(other, nullptr);
    // The set made through one object is taken through the other, and the two Set calls above
    // leave just one wake-up: the 10 ms wait that follows times out.
    EXPECT_EQ(other->WaitFor(0), WAIT_OBJECT_0);
    EXPECT_EQ(event->WaitFor(10), WAIT_TIMEOUT);
    event->Set();
    event->Reset();
    EXPECT_EQ(event->WaitFor(0), WAIT_TIMEOUT);
}

TEST(NamedEventTest, InitiallySetAndMissingName) {
    auto event = NamedEvent::Create(UniqueIpcName("event_initial"), true);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->WaitFor(0), WAIT_OBJECT_0);
    EXPECT_EQ(NamedEvent::Open(UniqueIpcName("event_missing")), nullptr);
}

TEST(NamedEventTest, WakesAWaiterInAnotherProcess) {
    const std::string name = UniqueIpcName("event_cross");
    auto event = NamedEvent::Create(name);
    ASSERT_NE(event, nullptr);
    ForkedChild waiter([&] {
        auto mine = NamedEvent::Open(name);
        if (!mine) return 1;
        // Ready is signalled before the wait starts, so the parent's Set may come first. The event
        // stays set until it is taken, so the child gets it in either order.
        ForkedChild::SignalReady();
        return mine->WaitFor(INFINITE, getppid()) == WAIT_OBJECT_0 ? 0 : 2;
    });
    ASSERT_TRUE(waiter.WaitReady());
    event->Set();
    EXPECT_EQ(waiter.Join(), 0);
    EXPECT_EQ(event->WaitFor(0), WAIT_TIMEOUT);  // the waiter took the set
}

TEST(NamedEventTest, WaitWithPeerGivesUpWhenPeerDies) {
    platform::SetIpcWaitSliceMsForTest(50);
    auto event = NamedEvent::Create(UniqueIpcName("event_peer"));
    ASSERT_NE(event, nullptr);
    ForkedChild peer([] {
        ForkedChild::SignalReady();
        pause();
        return 0;
    });
    ASSERT_TRUE(peer.WaitReady());
    EXPECT_EQ(event->WaitFor(60, peer.pid()), WAIT_TIMEOUT);  // alive: an ordinary time-out
    peer.KillHard();
    EXPECT_EQ(event->WaitFor(INFINITE, peer.pid()), platform::WAIT_PEER_GONE);
    // A set that is already there is still taken, dead peer or not.
    event->Set();
    EXPECT_EQ(event->WaitFor(INFINITE, peer.pid()), WAIT_OBJECT_0);
    platform::SetIpcWaitSliceMsForTest(0);
}
