#include "app/camera/one_shot_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "camera_test_util.h"
#include "platform/base/clock.h"

namespace {

struct Fired {
    uint32_t key = 0;
    int tag = 0;
    uint64_t at_ms = 0;
};

EventQueue<Fired>& Queue() {
    static EventQueue<Fired> queue;
    return queue;
}

void Record(uint32_t key, void* param) {
    Queue().Push(Fired{key, static_cast<int>(reinterpret_cast<intptr_t>(param)), platform::MonotonicMs()});
}

void* Tag(int tag) { return reinterpret_cast<void*>(static_cast<intptr_t>(tag)); }

class OneShotTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TimerStop();
        while (Queue().Pop(nullptr, 0)) {
        }
    }
    void TearDown() override { TimerStop(); }
};

TEST_F(OneShotTimerTest, EntriesFireOnceInOrderOfDueTime) {
    const uint64_t start = platform::MonotonicMs();
    // Far enough apart that neither this thread held up between the two calls nor the timer
    // thread held up past both due times (it fires what is due in the order of the keys) is
    // likely on a busy machine.
    const uint32_t late = TimerSchedule(2000, &Record, Tag(2));
    const uint32_t early = TimerSchedule(200, &Record, Tag(1));
    ASSERT_NE(late, 0u);
    ASSERT_NE(early, 0u);
    Fired first, second;
    ASSERT_TRUE(Queue().Pop(&first));
    ASSERT_TRUE(Queue().Pop(&second));
    EXPECT_EQ(first.tag, 1);
    EXPECT_EQ(first.key, early);
    EXPECT_EQ(second.tag, 2);
    EXPECT_GE(first.at_ms - start, 200u);
    EXPECT_GE(second.at_ms - start, 2000u);
    // Each fires once only.
    EXPECT_FALSE(Queue().Pop(nullptr, 300));
}

TEST_F(OneShotTimerTest, SchedulingOnAnExistingKeyReplacesTheEntry) {
    const uint32_t key = TimerPeekNextKeyForTesting();
    ASSERT_NE(TimerSchedule(300, &Record, Tag(1)), 0u);
    ASSERT_TRUE(TimerScheduleWithKeyForTesting(key, 100, &Record, Tag(2)));
    Fired fired;
    ASSERT_TRUE(Queue().Pop(&fired));
    EXPECT_EQ(fired.tag, 2);
    EXPECT_EQ(fired.key, key);
    EXPECT_FALSE(Queue().Pop(nullptr, 500));  // the replaced entry never runs
}

TEST_F(OneShotTimerTest, StopDropsPendingEntriesAndTheNextScheduleStartsAgain) {
    ASSERT_NE(TimerSchedule(200, &Record, Tag(1)), 0u);
    EXPECT_TRUE(TimerIsRunning());
    TimerStop();
    EXPECT_FALSE(TimerIsRunning());
    ASSERT_NE(TimerSchedule(50, &Record, Tag(2)), 0u);
    EXPECT_TRUE(TimerIsRunning());
    Fired fired;
    ASSERT_TRUE(Queue().Pop(&fired));
    EXPECT_EQ(fired.tag, 2);
    EXPECT_FALSE(Queue().Pop(nullptr, 400));  // the entry pending at the stop never fires
}

// A timer thread that is slow to start on a busy machine still takes the entry that started it.
TEST_F(OneShotTimerTest, EntryThatStartsASlowThreadIsKept) {
    TimerSetStartDelayForTesting(1500);
    const uint32_t key = TimerSchedule(50, &Record, Tag(3));
    TimerSetStartDelayForTesting(0);
    EXPECT_NE(key, 0u);
    Fired fired;
    ASSERT_TRUE(Queue().Pop(&fired, 10000));
    EXPECT_EQ(fired.tag, 3);
    EXPECT_EQ(fired.key, key);
}

TEST_F(OneShotTimerTest, DueTestHoldsAcrossTheTickWrap) {
    const struct {
        uint32_t now, due;
        bool expected;
    } cases[] = {
        {1000, 1000, true},
        {999, 1000, false},
        {0xFFFFFFF0u, 0x00000010u, false},  // due tick wrapped past zero: not yet
        {0x00000011u, 0x00000010u, true},
        {0x00000005u, 0xFFFFFFF0u, true},   // now wrapped, due just before the wrap: due
        {0xFFFFFFEFu, 0xFFFFFFF0u, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.now << " " << c.due);
        EXPECT_EQ(TimerIsDue(c.now, c.due), c.expected);
    }
}

}  // namespace
