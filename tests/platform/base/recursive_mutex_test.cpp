/*
 * Checks a lock that its owning thread may take repeatedly, with WAIT_OBJECT_0 for a take and
 * WAIT_TIMEOUT for a wait that ran out. Since the owner's further takes succeed, these cases probe
 * whether the lock is still held from a second thread, which is joined before the result is read.
 * That probe follows the balance of takes and releases; the later cases cover waiting and
 * contention.
 */
#include "platform/base/recursive_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/event.h"

namespace {

// Pass `release` as true if the mutex is used afterwards: otherwise a successful take stays with a
// thread that has ended.
uint32_t WaitFromOtherThread(platform::RecursiveMutex& mutex, uint32_t timeout_ms, bool release) {
    uint32_t result = WAIT_FAILED;
    std::thread other([&] {
        result = mutex.WaitFor(timeout_ms);
        if (result == WAIT_OBJECT_0 && release) mutex.Release();
    });
    other.join();
    return result;
}

TEST(RecursiveMutex, OwnerTakesItAgainAndNeedsOneReleasePerTake) {
    platform::RecursiveMutex mutex;
    ASSERT_EQ(mutex.WaitFor(INFINITE), WAIT_OBJECT_0);
    ASSERT_EQ(mutex.WaitFor(0), WAIT_OBJECT_0);
    ASSERT_EQ(mutex.WaitFor(10), WAIT_OBJECT_0);
    EXPECT_EQ(WaitFromOtherThread(mutex, 20, true), WAIT_TIMEOUT);
    mutex.Release();
    mutex.Release();
    // Three takes less two releases leave one, so the owner still holds it.
    EXPECT_EQ(WaitFromOtherThread(mutex, 0, true), WAIT_TIMEOUT);
    mutex.Release();
    EXPECT_EQ(WaitFromOtherThread(mutex, 0, true), WAIT_OBJECT_0);
}

TEST(RecursiveMutex, TimeOutLastsItsDuration) {
    platform::RecursiveMutex mutex;
    mutex.WaitFor(INFINITE);
    const uint64_t start = platform::MonotonicMs();
    EXPECT_EQ(WaitFromOtherThread(mutex, 60, true), WAIT_TIMEOUT);
    EXPECT_GE(platform::MonotonicMs() - start, 60u);
    mutex.Release();
}

TEST(RecursiveMutex, ReleaseByAThreadThatDoesNotOwnItIsIgnored) {
    platform::RecursiveMutex mutex;
    mutex.WaitFor(INFINITE);
    std::thread stranger([&] { mutex.Release(); });
    stranger.join();
    EXPECT_EQ(WaitFromOtherThread(mutex, 0, true), WAIT_TIMEOUT);
    mutex.Release();
    mutex.Release();  // one too many: ignored as well
    EXPECT_EQ(WaitFromOtherThread(mutex, 0, true), WAIT_OBJECT_0);
}

TEST(RecursiveMutex, EndlessWaitEndsWithTheOwnersRelease) {
    platform::RecursiveMutex mutex;
    platform::Event held;
    std::atomic<bool> released{false};
    std::thread owner([&] {
        mutex.WaitFor(INFINITE);
        held.Set();
        platform::SleepMs(50);
        // Set before the release, so a waiter let in too early would read false.
        released = true;
        mutex.Release();
    });
    held.WaitFor(INFINITE);
    EXPECT_EQ(mutex.WaitFor(INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(released.load());
    mutex.Release();
    owner.join();
}

TEST(RecursiveMutex, GuardsACounterAcrossThreads) {
    platform::RecursiveMutex mutex;
    int counter = 0;
    std::thread threads[4];
    for (std::thread& thread : threads) {
        thread = std::thread([&] {
            for (int i = 0; i < 10000; ++i) {
                mutex.WaitFor(INFINITE);
                // The second take makes the first Release an inner one, which must not let another
                // thread in; 4 threads of 10000 rounds give 40000.
                mutex.WaitFor(INFINITE);
                ++counter;
                mutex.Release();
                mutex.Release();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counter, 40000);
}

}  // namespace
