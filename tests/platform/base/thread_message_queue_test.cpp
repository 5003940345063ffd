/*
 * Checks per-thread message queues addressed by thread id, in the style of the Win32 calls. Most
 * cases start a worker that owns a queue, post to its id from outside, and look at what it
 * collected once it has been joined. Others run the whole exchange on one fresh thread, where a
 * post to its own id is read back. Together they pin down when a queue exists, since posts are
 * refused before it is made, after it is closed and after its thread has ended.
 */
#include "platform/base/thread_message_queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/event.h"
#include "platform/base/win_defs.h"

namespace {

using platform::ThreadId;
using platform::ThreadMessage;

// A thread with a queue that answers its test's requests until it gets WM_QUIT.
class QueueThread {
public:
    // Returns only after the thread has made its queue and stored its id, so a test can post at
    // once and read id() without a lock.
    QueueThread() {
        thread_ = std::thread([this] {
            platform::EnsureMessageQueue();
            id_ = platform::CurrentThreadId();
            ready_.Set();
            ThreadMessage message;
            while (platform::GetMessage(message)) {
                // WM_QUIT is stored before the loop ends, so it counts in received(): a worker
                // sent nothing else ends with one message.
                received_.push_back(message);
                if (message.message == WM_QUIT) break;
            }
        });
        ready_.WaitFor(INFINITE);
    }
    // Waits for the thread, so a test must have posted WM_QUIT by the end of the scope or this
    // join does not return.
    ~QueueThread() {
        if (thread_.joinable()) Join();
    }
    void Join() { thread_.join(); }
    ThreadId id() const { return id_; }
    // The worker fills this vector without a lock, so read it only after Join().
    const std::vector<ThreadMessage>& received() const { return received_; }

private:
    platform::Event ready_;
    ThreadId id_ = 0;
    std::vector<ThreadMessage> received_;
    std::thread thread_;
};

TEST(ThreadMessageQueue, ThreadIdsAreTheKernelsAndDiffer) {
    const ThreadId own = platform::CurrentThreadId();
    EXPECT_NE(own, 0u);
    EXPECT_EQ(own, static_cast<ThreadId>(gettid()));
    ThreadId other = 0;
    std::thread([&] { other = platform::CurrentThreadId(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, own);
}

TEST(ThreadMessageQueue, PostToAThreadWithoutQueueFails) {
    EXPECT_FALSE(platform::PostThreadMessage(0, WM_USER, 0, 0));
    platform::Event posted;
    platform::Event done;
    ThreadId id = 0;
    std::thread bare([&] {
        id = platform::CurrentThreadId();
        posted.Set();
        // Keeps the thread alive during the post, so the refusal comes from the absent queue and
        // not from an ended thread.
        done.WaitFor(INFINITE);
    });
    posted.WaitFor(INFINITE);
    EXPECT_FALSE(platform::PostThreadMessage(id, WM_USER, 1, 2));
    done.Set();
    bare.join();
}

TEST(ThreadMessageQueue, MessagesArriveInOrderAndQuitIsAnOrdinaryMessage) {
    QueueThread worker;
    EXPECT_TRUE(platform::PostThreadMessage(worker.id(), WM_APP + 1, 11, 12));
    EXPECT_TRUE(platform::PostThreadMessage(worker.id(), WM_APP + 2, 21, 22));
    EXPECT_TRUE(platform::PostThreadMessage(worker.id(), WM_QUIT, 0, 0));
    worker.Join();
    ASSERT_EQ(worker.received().size(), 3u);
    EXPECT_EQ(worker.received()[0].message, WM_APP + 1);
    EXPECT_EQ(worker.received()[0].wParam, 11u);
    EXPECT_EQ(worker.received()[0].lParam, 12u);
    EXPECT_EQ(worker.received()[1].message, WM_APP + 2);
    // The literal pins the numeric value of WM_QUIT, which comparing with the constant itself
    // would not.
    EXPECT_EQ(worker.received()[2].message, 0x0012u);
}

TEST(ThreadMessageQueue, PostToAnEndedThreadFails) {
    QueueThread worker;
    const ThreadId id = worker.id();
    EXPECT_TRUE(platform::PostThreadMessage(id, WM_QUIT, 0, 0));
    // Once joined, the thread is certain to have ended, so the post that follows cannot race with
    // its exit.
    worker.Join();
    EXPECT_FALSE(platform::PostThreadMessage(id, WM_USER, 0, 0));
}

TEST(ThreadMessageQueue, ClosedQueueRefusesPostsAndDropsItsMessages) {
    std::thread([] {
        const ThreadId self = platform::CurrentThreadId();
        platform::EnsureMessageQueue();
        ASSERT_TRUE(platform::PostThreadMessage(self, WM_USER, 1, 0));
        platform::CloseMessageQueue();
        EXPECT_FALSE(platform::PostThreadMessage(self, WM_USER, 2, 0));
        platform::CloseMessageQueue();  // twice is harmless
        ThreadMessage message;
        EXPECT_FALSE(platform::PeekMessage(message, true));  // a new, empty queue
        EXPECT_TRUE(platform::PostThreadMessage(self, WM_USER, 3, 0));
        ASSERT_TRUE(platform::GetMessageTimeout(message, 0));
        // Message 1 was queued before the close and message 2 refused after it; reading 3 first
        // shows that neither survived into the new queue.
        EXPECT_EQ(message.wParam, 3u);
    }).join();
}

TEST(ThreadMessageQueue, OwnQueueTimeOutAndPeek) {
    // Runs on a fresh thread so that the test runner's queue is not involved.
    std::thread([] {
        ThreadMessage message;
        const uint64_t start = platform::MonotonicMs();
        // Nothing has been posted, so the wait has to run its full 50 ms before it reports
        // failure.
        EXPECT_FALSE(platform::GetMessageTimeout(message, 50));
        EXPECT_GE(platform::MonotonicMs() - start, 50u);
        EXPECT_FALSE(platform::PeekMessage(message, false));

        const ThreadId self = platform::CurrentThreadId();
        ASSERT_TRUE(platform::PostThreadMessage(self, WM_USER + 1, 1, 0));
        ASSERT_TRUE(platform::PostThreadMessage(self, WM_USER + 2, 2, 0));
        // With false the message stays queued, so the next peek sees WM_USER + 1 again; with true
        // it is removed, and WM_USER + 2 comes next.
        ASSERT_TRUE(platform::PeekMessage(message, false));
        EXPECT_EQ(message.message, WM_USER + 1);
        ASSERT_TRUE(platform::PeekMessage(message, true));
        EXPECT_EQ(message.message, WM_USER + 1);
        ASSERT_TRUE(platform::GetMessageTimeout(message, 0));
        EXPECT_EQ(message.message, WM_USER + 2);
        EXPECT_EQ(message.wParam, 2u);
        EXPECT_FALSE(platform::PeekMessage(message, true));
    }).join();
}

TEST(ThreadMessageQueue, PeekCreatesTheQueue) {
    platform::Event peeked;
    platform::Event go;
    ThreadId id = 0;
    ThreadMessage got;
    std::thread worker([&] {
        ThreadMessage message;
        // Called for its side effect: this thread never calls EnsureMessageQueue, yet the post
        // below must be accepted.
        platform::PeekMessage(message, false);
        id = platform::CurrentThreadId();
        peeked.Set();
        // Holds the worker back until the post has been made, so the get finds a message already
        // waiting.
        go.WaitFor(INFINITE);
        platform::GetMessage(got);
    });
    peeked.WaitFor(INFINITE);
    EXPECT_TRUE(platform::PostThreadMessage(id, WM_USER, 5, 6));
    go.Set();
    worker.join();
    EXPECT_EQ(got.message, WM_USER);
    EXPECT_EQ(got.lParam, 6u);
}

TEST(ThreadMessageQueue, EndlessGetWakesForAPostFromAnotherThread) {
    QueueThread worker;
    std::thread poster([&] {
        // Gives the worker time to block in its get, so that the post has to wake it; the outcome
        // is the same if it has not got that far.
        platform::SleepMs(30);
        platform::PostThreadMessage(worker.id(), WM_QUIT, 0, 0);
    });
    worker.Join();
    poster.join();
    ASSERT_EQ(worker.received().size(), 1u);
}

TEST(ThreadMessageQueue, ManyPostersLoseNothing) {
    QueueThread worker;
    constexpr int kPosters = 4;
    constexpr int kEach = 2000;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                // The message number tells the poster and wParam its position, which lets the
                // check below separate the interleaved streams.
                ASSERT_TRUE(platform::PostThreadMessage(worker.id(), WM_APP + p, static_cast<uintptr_t>(i), 0));
            }
        });
    }
    for (std::thread& poster : posters) poster.join();
    // Posted after all posters are joined, so it is last in the queue; the worker stops at WM_QUIT
    // and would leave anything behind it unread. The total is 4 * 2000 + 1 = 8001.
    platform::PostThreadMessage(worker.id(), WM_QUIT, 0, 0);
    worker.Join();
    ASSERT_EQ(worker.received().size(), static_cast<size_t>(kPosters * kEach + 1));
    // Each poster's messages keep their order.
    std::vector<uintptr_t> next(kPosters, 0);
    // The bound i + 1 leaves out the final WM_QUIT, which belongs to no poster.
    for (size_t i = 0; i + 1 < worker.received().size(); ++i) {
        const ThreadMessage& message = worker.received()[i];
        const int p = static_cast<int>(message.message - WM_APP);
        ASSERT_GE(p, 0);
        ASSERT_LT(p, kPosters);
        // next[p] is the wParam expected from poster p. Posters may interleave freely: 0 from
        // poster 0, 0 from poster 2, then 1 from poster 0 passes, while a lost, repeated or
        // swapped message fails.
        EXPECT_EQ(message.wParam, next[p]++);
    }
}

}  // namespace
